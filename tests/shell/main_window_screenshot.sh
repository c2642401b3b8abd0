#!/usr/bin/env bash
# Starts the browser program under Wine on the test display, writes a
# screenshot of its main window into the build tree for a reviewer, and
# checks points of the chrome: sidebar, logo, search box, separators, the
# content frame, the one blank tab's row and the blank-tab page.
#   main_window_screenshot.sh PROGRAM SCREENSHOT WINE_RUN [PROGRAM ARGUMENTS...]
set -euo pipefail
program="$1"
screenshot="$2"
wine_run="$3"
shift 3
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "screenshot: needs the Wine test environment (DISPLAY and WINEPREFIX)" >&2
  exit 1
fi
work="$(mktemp -d)"
browser=""
cleanup() {
  if [ -n "$browser" ]; then
    # A Wine program may outlive SIGTERM (a private window did, and covered
    # the next test's window on the shared display).
    kill -KILL "$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

VELL_BROWSER_PROFILE_DIR="Z:${work//\//\\}\\profile" "$wine_run" "$program" "$@" &
browser=$!

# The main window is the process's window named "Vell Browser"; wait for it (bounded).
window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --pid "$browser" --name '^Vell Browser' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshot: the main window did not appear" >&2
  exit 1
fi

# At the screen's corner, above other tests' windows, the pointer parked
# away from every hover region.
xdotool windowmove "$window" 0 0
xdotool windowraise "$window"
xdotool mousemove 1200 900

# Point (window pixels at 96 DPI) and colour; SCREENSHOT_POINTS replaces them
# ("x y RRGGBB" separated by commas).
points=(
  "230 30 EEF0F3" "22 30 5B4DF0" "200 70 F1F3F6"
  "140 125 E3E6EB" "140 712 E3E6EB" "140 124 EEF0F3" "140 711 EEF0F3"
  "280 400 E3E6EB" "1111 400 E3E6EB" "700 751 E3E6EB" "279 400 EEF0F3" "1112 400 EEF0F3" "700 752 EEF0F3"
  "245 150 FFFFFF" "13 150 5B4DF0" "24 150 EDEBFD" "31 150 5B4DF0"
  "350 170 5B4DF0" "1050 237 F1F3F6" "340 340 F1F3F6" "526 340 F1F3F6" "712 340 F1F3F6" "516 340 FFFFFF"
)
if [ -n "${SCREENSHOT_POINTS:-}" ]; then
  IFS=',' read -r -a points <<<"$SCREENSHOT_POINTS"
fi
# The window paints asynchronously: keep the picture once every point shows its colour.
failed=""
for _ in $(seq 1 100); do
  import -window "$window" "$screenshot"
  failed=""
  for point in "${points[@]}"; do
    read -r x y colour <<<"$point"
    seen="$(convert "$screenshot" -format "%[hex:p{$x,$y}]" info: 2>/dev/null | cut -c1-6)"
    [ "$seen" = "$colour" ] || failed="$failed ($x, $y) #$seen, not #$colour;"
  done
  [ -z "$failed" ] && break
  sleep 0.1
done
echo "screenshot: $screenshot"
if [ -n "$failed" ]; then
  echo "screenshot: wrong colours:$failed" >&2
  exit 1
fi
