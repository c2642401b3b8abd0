#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine: on the current
# display, or, when there is none, under Xvfb, writing a screenshot of the
# window to the file it names.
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
"$root/scripts/testenv.sh" prepare build/windows
screenshot="$root/build/windows/screenshot.png"
if [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX="$root/build/windows/testenv/prefix"
  exec "$root/scripts/wine-run.sh" "$program" "$@"
fi
eval "$("$root/scripts/testenv.sh" start build/windows)"
trap '"$root/scripts/testenv.sh" stop build/windows' EXIT
"$root/scripts/wine-run.sh" "$program" "$@" &
browser=$!
# The main window is the process's visible window titled "Vell Browser" (a
# private window adds to the title); wait for it, bounded, then let it paint.
window=""
for _ in $(seq 1 600); do
  window="$(xdotool search --onlyvisible --pid "$browser" --name '^Vell Browser' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] && break
  kill -0 "$browser" 2>/dev/null || break
  sleep 0.1
done
sleep "${VELL_SCREENSHOT_DELAY:-2}"
if [ -n "$window" ]; then
  xdotool windowraise "$window"
  import -window "$window" "$screenshot"
else
  echo "run-browser: no main window appeared; the screenshot shows the whole display" >&2
  import -window root "$screenshot"
fi
echo "run-browser: screenshot written to $screenshot"
kill "$browser" 2>/dev/null || true
