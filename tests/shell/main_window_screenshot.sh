#!/usr/bin/env bash
# Starts the browser program under Wine on the test display, writes a
# screenshot of its main window into the build tree for a reviewer, and
# checks two points of it: the sidebar shows the light palette's window
# background (#EEF0F3), and so does the content area, where the window opens
# on a blank tab (the content window is hidden in blank-tab mode).
#   main_window_screenshot.sh PROGRAM SCREENSHOT WINE_RUN
set -euo pipefail
program="$1"
screenshot="$2"
wine_run="$3"
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "screenshot: needs the Wine test environment (DISPLAY and WINEPREFIX)" >&2
  exit 1
fi
work="$(mktemp -d)"
browser=""
cleanup() {
  if [ -n "$browser" ]; then
    kill "$browser" 2>/dev/null || true
    wait "$browser" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

VELL_BROWSER_PROFILE_DIR="Z:${work//\//\\}\\profile" "$wine_run" "$program" &
browser=$!

# The main window is the process's window named "Vell Browser"; wait for it (bounded).
window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --pid "$browser" --name '^Vell Browser$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "screenshot: the main window did not appear" >&2
  exit 1
fi

# Raise it above other tests' windows and wait until both probe points show
# their colours (the window paints asynchronously), then keep the picture.
xdotool windowraise "$window"
probe() { convert "$screenshot" -format "%[hex:p{$1,$2}]" info: 2>/dev/null | cut -c1-6; }
sidebar=""
content=""
for _ in $(seq 1 100); do
  import -window "$window" "$screenshot"
  sidebar="$(probe 100 400)"
  content="$(probe 600 400)"
  [ "$sidebar" = "EEF0F3" ] && [ "$content" = "EEF0F3" ] && break
  sleep 0.1
done
echo "screenshot: $screenshot (sidebar #$sidebar, content #$content)"
[ "$sidebar" = "EEF0F3" ] && [ "$content" = "EEF0F3" ]
