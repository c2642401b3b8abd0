#!/usr/bin/env bash
# The Wine test environment: a project-local prefix booted once per build
# tree, an Xvfb display with GLX and one persistent wineserver.
#   testenv.sh prepare BUILD_DIR   boot the prefix (once) and install test files
#   testenv.sh start BUILD_DIR     start Xvfb and wineserver; prints the exports
#   testenv.sh stop BUILD_DIR      stop both by their process ids
set -euo pipefail
action="$1"
build="$(cd "$2" && pwd)"
env_dir="$build/testenv"
export WINEPREFIX="$env_dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d;mscoree=d;mshtml=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
mkdir -p "$env_dir"

start_display() {
  # One display per build tree: a second start reuses the running one.
  if [ -f "$env_dir/xvfb.pid" ] && kill -0 "$(cat "$env_dir/xvfb.pid")" 2>/dev/null && [ -f "$env_dir/display" ]; then
    return 0
  fi
  local display_number
  for display_number in $(seq 90 140); do
    [ -e "/tmp/.X${display_number}-lock" ] && continue
    setsid Xvfb ":$display_number" -screen 0 1280x1024x24 -dpi 96 +extension GLX -nolisten tcp >"$env_dir/xvfb.log" 2>&1 &
    echo $! > "$env_dir/xvfb.pid"
    for _ in $(seq 1 50); do
      if xdpyinfo -display ":$display_number" >/dev/null 2>&1; then
        echo ":$display_number" > "$env_dir/display"
        return 0
      fi
      sleep 0.1
    done
    kill "$(cat "$env_dir/xvfb.pid")" 2>/dev/null || true
  done
  echo "testenv: no X display could be started" >&2
  return 1
}

start_wineserver() {
  # The wineserver belongs to this tree's prefix; `wineserver -k` with the
  # same WINEPREFIX stops exactly this one.
  setsid "$wineserver" -p >/dev/null 2>&1 &
  sleep 0.2
}

start_desktop_holder() {
  # Wine's desktop process inherits the standard error of the first program
  # that opens a window and lives while any program uses the desktop: a
  # holder started here on /dev/null keeps it off the tests' output pipes.
  local holder="$build/tests/wine_desktop_holder.exe"
  if [ -f "$env_dir/desktop-holder.pid" ] && kill -0 "$(cat "$env_dir/desktop-holder.pid")" 2>/dev/null; then
    return 0
  fi
  if [ ! -f "$holder" ]; then
    echo "testenv: $holder is not built; Wine's desktop may hold a test's output open" >&2
    return 0
  fi
  rm -f "$env_dir/desktop-ready"
  DISPLAY="$(cat "$env_dir/display")" setsid "$wine" "$holder" "Z:$env_dir/desktop-ready" </dev/null >/dev/null 2>&1 &
  echo $! > "$env_dir/desktop-holder.pid"
  for _ in $(seq 1 200); do
    [ -f "$env_dir/desktop-ready" ] && return 0
    sleep 0.1
  done
  echo "testenv: Wine's desktop did not start within 20 s" >&2
}

case "$action" in
  prepare)
    if [ ! -f "$WINEPREFIX/.vell-booted" ]; then
      echo "testenv: booting the Wine prefix (once per build tree)" >&2
      rm -rf "$WINEPREFIX"
      "$wine" wineboot -i >/dev/null 2>&1 || true
      "$wineserver" -w
      # Crashes end the program: no debugger, no crash dialog.
      "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
      "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
      "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
      # The browser's fonts, mapped to installed fonts with Chinese glyphs.
      for font in "Segoe UI" "Consolas" "Microsoft YaHei"; do
        "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ /d "WenQuanYi Zen Hei" /f >/dev/null 2>&1
      done
      "$wineserver" -w
      touch "$WINEPREFIX/.vell-booted"
    fi
    # Windows 10 and later ship winsqlite3.dll in the system folder; Wine does not.
    if [ -f "$env_dir/winsqlite3.dll" ]; then
      cp -f "$env_dir/winsqlite3.dll" "$WINEPREFIX/drive_c/windows/system32/winsqlite3.dll"
    fi
    ;;
  start)
    start_display
    start_wineserver
    # Wine's background services start with the first program of a session
    # and inherit its standard handles; starting them here, on /dev/null,
    # keeps them from holding the tests' output pipes open.
    DISPLAY="$(cat "$env_dir/display")" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
    start_desktop_holder
    echo "export WINEPREFIX='$WINEPREFIX' DISPLAY='$(cat "$env_dir/display")' WINEDEBUG=-all"
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    rm -f "$env_dir/desktop-holder.pid"
    if [ -f "$env_dir/xvfb.pid" ]; then
      kill "$(cat "$env_dir/xvfb.pid")" 2>/dev/null || true
      rm -f "$env_dir/xvfb.pid" "$env_dir/display"
    fi
    ;;
  *)
    echo "usage: testenv.sh prepare|start|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
