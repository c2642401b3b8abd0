#!/usr/bin/env bash
# Runs a test command in its screen lane (scripts/testenv.sh): the Wine
# prefix and X display of the "screens" slot that ctest gave the test. A test
# that needs a screen (VELL_SCREEN_TEST=1) but got no slot, because ctest ran
# without the lanes' resource file, takes the lock of the first free lane
# instead (waiting while every lane is taken) and holds it until it ends.
# Also sourced by scripts/wine-run.sh, so the programs a test starts run in
# its lane too.
#   test-lane.sh COMMAND [ARGUMENTS...]
vell_enter_test_lane() {
  [ -n "${VELL_TEST_LANE:-}" ] && return 0
  [ -n "${VELL_TESTENV_DIR:-}" ] || return 0
  local lane=""
  if [ -n "${CTEST_RESOURCE_GROUP_0_SCREENS:-}" ]; then
    lane="${CTEST_RESOURCE_GROUP_0_SCREENS#id:}"
    lane="${lane%%,*}"
  elif [ "${VELL_SCREEN_TEST:-}" = "1" ] && [ -f "$VELL_TESTENV_DIR/lanes/1/display" ]; then
    vell_lock_free_lane
    lane="$vell_locked_lane"
  fi
  [ -n "$lane" ] || return 0
  export VELL_TEST_LANE="$lane"
  export WINEPREFIX="$VELL_TESTENV_DIR/lanes/$lane/prefix"
  DISPLAY="$(cat "$VELL_TESTENV_DIR/lanes/$lane/display")"
  export DISPLAY
}

# Takes the lock of a free screen lane on file descriptor 9, which the test's
# command inherits and so holds until it ends; sets vell_locked_lane to the
# lane's number (not printed: a subshell's lock would end with the subshell).
vell_lock_free_lane() {
  local lane_dir
  while true; do
    for lane_dir in "$VELL_TESTENV_DIR"/lanes/*/; do
      [ -f "$lane_dir/display" ] || continue
      exec 9>"$lane_dir/screen.lock"
      if flock -n 9; then
        vell_locked_lane="$(basename "$lane_dir")"
        return 0
      fi
      exec 9>&-
    done
    sleep 0.2
  done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  vell_enter_test_lane "$0" "$@"
  exec "$@"
fi
