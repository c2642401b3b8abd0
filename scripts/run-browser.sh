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
sleep "${VELL_SCREENSHOT_DELAY:-8}"
import -window root "$screenshot"
echo "run-browser: screenshot written to $screenshot"
kill "$browser" 2>/dev/null || true
