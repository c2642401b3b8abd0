#!/usr/bin/env bash
# Runs a test command in its screen lane (scripts/testenv.sh): the Wine
# prefix and X display of the "screens" slot that ctest gave the test. A test
# that needs a screen (VELL_SCREEN_TEST=1) but got no slot, because ctest ran
# without the lanes' resource file, waits for screen lane 1's lock instead.
# Also sourced by scripts/wine-run.sh, so the programs a test starts run in
# its lane too.
#   test-lane.sh COMMAND [ARGUMENTS...]
vell_enter_test_lane() {
  [ -n "${VELL_TEST_LANE:-}" ] && return 0
  [ -n "${VELL_TESTENV_DIR:-}" ] || return 0
  local lane="" wait_for_lock=0
  if [ -n "${CTEST_RESOURCE_GROUP_0_SCREENS:-}" ]; then
    lane="${CTEST_RESOURCE_GROUP_0_SCREENS#id:}"
    lane="${lane%%,*}"
  elif [ "${VELL_SCREEN_TEST:-}" = "1" ] && [ -f "$VELL_TESTENV_DIR/lanes/1/display" ]; then
    lane=1
    wait_for_lock=1
  fi
  [ -n "$lane" ] || return 0
  export VELL_TEST_LANE="$lane"
  export WINEPREFIX="$VELL_TESTENV_DIR/lanes/$lane/prefix"
  DISPLAY="$(cat "$VELL_TESTENV_DIR/lanes/$lane/display")"
  export DISPLAY
  if [ "$wait_for_lock" -eq 1 ]; then
    exec flock "$VELL_TESTENV_DIR/lanes/1/screen.lock" "$@"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  vell_enter_test_lane "$0" "$@"
  exec "$@"
fi
