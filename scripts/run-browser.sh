#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine: on the current
# display, or, when there is none, under Xvfb, writing a screenshot of the
# window to the file it names. On a display without a window manager Wine
# places its windows itself (scripts/testenv.sh match-display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
program="$root/build/windows/out/VellBrowser.exe"
if [ ! -f "$program" ]; then
  echo "run-browser: VellBrowser.exe is not built yet; nothing to start." >&2
  exit 1
fi
# The browser runs in the test environment's lane 0; no screen lanes are needed.
export VELL_TEST_LANES=0
"$root/scripts/testenv.sh" prepare build/windows
screenshot="$root/build/windows/screenshot.png"
if [ -n "${DISPLAY:-}" ]; then
  "$root/scripts/testenv.sh" match-display build/windows
  export WINEPREFIX="$root/build/windows/testenv/prefix"
  exec "$root/scripts/wine-run.sh" "$program" "$@"
fi
eval "$("$root/scripts/testenv.sh" start build/windows)"
trap '"$root/scripts/testenv.sh" stop build/windows' EXIT
# The start-up trace tells when the chrome was first painted.
trace="$root/build/windows/startup.trace"
rm -f "$trace"
export VELL_STARTUP_TRACE="Z:${trace//\//\\}"
"$root/scripts/wine-run.sh" "$program" "$@" &
browser=$!
# Wait, bounded, for the first painted chrome frame (not for pixels: a dark
# theme is dark), then for the main window: the process's visible window
# titled "Vell Browser" (a private window adds to the title).
limit="${VELL_FIRST_FRAME_WAIT:-60}"
frame=""
for _ in $(seq 1 $((limit * 10))); do
  frame="$(grep -m 1 '^first_chrome_frame' "$trace" 2>/dev/null || true)"
  [ -n "$frame" ] && break
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.1
done
window=""
for _ in $(seq 1 100); do
  window="$(xdotool search --onlyvisible --pid "$browser" --name '^Vell Browser' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.1
done
created="$(grep -m 1 '^process_created' "$trace" 2>/dev/null | cut -f 2 || true)"
if [ -n "$frame" ] && [ "$(echo "$frame" | cut -f 3)" != "skipped" ]; then
  painted="$(echo "$frame" | cut -f 2)"
  echo "run-browser: the first chrome frame was painted $(( (painted - ${created:-0}) / 1000 )) ms after the process was created ($(( painted / 1000 )) ms after its entry)"
else
  echo "run-browser: no chrome frame was painted within ${limit} s; the screenshot may show an unpainted window" >&2
fi
if [ -n "$window" ]; then
  xdotool windowraise "$window"
  import -window "$window" "$screenshot"
else
  echo "run-browser: no main window appeared; the screenshot shows the whole display" >&2
  import -window root "$screenshot"
fi
echo "run-browser: screenshot written to $screenshot"
kill "$browser" 2>/dev/null || true
