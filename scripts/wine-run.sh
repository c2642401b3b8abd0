#!/usr/bin/env bash
# Runs one Windows program under Wine for the tests, in the test's screen
# lane. A crash must fail its test: Wine's debugger and crash dialog are off,
# so a faulting program ends with its exception code instead of hanging or
# exiting 0.
set -euo pipefail
# shellcheck source=scripts/test-lane.sh
source "$(dirname "${BASH_SOURCE[0]}")/test-lane.sh"
vell_enter_test_lane "$0" "$@"
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run: WINEPREFIX is not set; run the tests through scripts/test.sh" >&2
  exit 125
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
# Without Wine's preloader (Debian ships none), address-space randomisation
# now and then maps a library over the fixed address of Wine's shared user
# data, and the program dies at start ("failed to map the shared user data",
# exit 1, no output). A fixed layout avoids it; its children inherit it.
exec setarch "$(uname -m)" -R /usr/lib/wine/wine64 "$@"
