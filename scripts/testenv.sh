#!/usr/bin/env bash
# The Wine test environment of a build tree: lanes, each a Wine prefix with
# its own Xvfb display (with GLX) and its own persistent wineserver. Lane 0 is
# the tree's main prefix, where every test runs that does not need a screen
# of its own. A test that does (focus, typing, clicks, pixel probes) asks
# ctest for one "screens" slot and runs in the screen lane it is given
# (scripts/test-lane.sh): such tests run side by side, each alone on its
# display, and no other test's window takes their focus.
#   testenv.sh prepare BUILD_DIR   boot the prefix (once), copy it into the
#                                  screen lanes and install test files
#   testenv.sh start BUILD_DIR     start the displays and wineservers; prints the exports
#   testenv.sh match-display BUILD_DIR   run the main prefix managed or not as
#                                  $DISPLAY has a window manager or not
#   testenv.sh stop BUILD_DIR      stop them all
# VELL_TEST_LANES sets the number of screen lanes (default: half the cores, 2 to
# 4; 0 for none, as scripts/run-browser.sh needs only lane 0).
set -euo pipefail
action="$1"
build="$(cd "$2" && pwd)"
env_dir="$build/testenv"
main_prefix="$env_dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;winemenubuilder.exe=d;mscoree=d;mshtml=d"
# With a fixed address-space layout, as scripts/wine-run.sh explains.
wine=(setarch "$(uname -m)" -R /usr/lib/wine/wine64)
wineserver=/usr/lib/wine/wineserver
mkdir -p "$env_dir"
# The set-up step that came last: a prefix without it takes it (and the
# screen lanes copy the prefix again).
screen_marker=.vell-fonts-linked-unmanaged

lane_count() {
  if [ -n "${VELL_TEST_LANES:-}" ]; then echo "$VELL_TEST_LANES"; return; fi
  local lanes=$(( $(nproc) / 2 ))
  [ "$lanes" -lt 2 ] && lanes=2
  [ "$lanes" -gt 4 ] && lanes=4
  echo "$lanes"
}
lane_dir() {  # lane number
  if [ "$1" -eq 0 ]; then echo "$env_dir"; else echo "$env_dir/lanes/$1"; fi
}

start_display() {  # lane folder
  local dir="$1"
  # A second start reuses the running display.
  if [ -f "$dir/xvfb.pid" ] && kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null && [ -f "$dir/display" ]; then
    return 0
  fi
  local display_number
  for display_number in $(seq 90 190); do
    [ -e "/tmp/.X${display_number}-lock" ] && continue
    setsid Xvfb ":$display_number" -screen 0 1280x1024x24 -dpi 96 +extension GLX -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    local server=$!
    echo "$server" > "$dir/xvfb.pid"
    for _ in $(seq 1 50); do
      # Another environment starting at the same moment may have taken the
      # number: then this server has exited and the display answering is
      # not ours, so the lock must name our server.
      kill -0 "$server" 2>/dev/null || break
      if xdpyinfo -display ":$display_number" >/dev/null 2>&1 &&
         [ "$(tr -d ' \n' < "/tmp/.X${display_number}-lock" 2>/dev/null)" = "$server" ]; then
        echo ":$display_number" > "$dir/display"
        return 0
      fi
      sleep 0.1
    done
    kill "$server" 2>/dev/null || true
  done
  echo "testenv: no X display could be started" >&2
  return 1
}

start_wineserver() {  # lane folder
  # The wineserver belongs to the lane's prefix; `wineserver -k` with the
  # same WINEPREFIX stops exactly this one.
  WINEPREFIX="$1/prefix" setsid "$wineserver" -p >/dev/null 2>&1 &
  sleep 0.2
  # Wine's background services start with the first program of a session
  # and inherit its standard handles; starting them here, on /dev/null,
  # keeps them from holding the tests' output pipes open.
  WINEPREFIX="$1/prefix" DISPLAY="$(cat "$1/display")" "${wine[@]}" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

boot_main_prefix() {
  export WINEPREFIX="$main_prefix"
  if [ ! -f "$WINEPREFIX/.vell-booted" ]; then
    echo "testenv: booting the Wine prefix (once per build tree)" >&2
    rm -rf "$WINEPREFIX" "$env_dir/lanes"
    "${wine[@]}" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
    # Crashes end the program: no debugger, no crash dialog.
    "${wine[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
    "${wine[@]}" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
    "${wine[@]}" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    # The browser's fonts, mapped to installed fonts with Chinese glyphs.
    for font in "Segoe UI" "Consolas" "Microsoft YaHei"; do
      "${wine[@]}" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /t REG_SZ /d "WenQuanYi Zen Hei" /f >/dev/null 2>&1
    done
    "$wineserver" -w
    touch "$WINEPREFIX/.vell-booted"
  fi
  if [ ! -f "$WINEPREFIX/.vell-browser-without-3d" ]; then
    # Wine has no composition swap chain, so the browser's chrome device
    # always fails and the fallback painter paints, as on a Windows without
    # composition. Wine builds the Direct3D device first, compiling its
    # shaders in software on every paint: in the browser program that made
    # most of the suites' processor time. Without a 3D renderer for the
    # browser program the device fails at its first step instead; the test
    # programs of the Direct2D painter keep the software renderer.
    "${wine[@]}" reg add 'HKCU\Software\Wine\AppDefaults\VellBrowser.exe\Direct3D' /v renderer /t REG_SZ /d no3d /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true  # saves the registry, also of a running server
    touch "$WINEPREFIX/.vell-browser-without-3d"
  fi
  if [ ! -f "$WINEPREFIX/$screen_marker" ]; then
    link_fonts
    # The prefix's own displays have no window manager (see unmanaged_when_bare).
    "${wine[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true
    touch "$WINEPREFIX/$screen_marker"
  fi
}

# Every text and symbol the program, its dialogs and the stand-in engine
# draw, in installed fonts (scripts/setup.sh installs them). Wine's menus,
# captions, message boxes and dialogs use the fonts of the non-client
# metrics, Tahoma, which "MS Shell Dlg" and "MS Shell Dlg 2" stand for; Wine's
# Tahoma has no Chinese glyphs, so it links WenQuanYi Zen Hei (captions use
# its bold face, which Wine links by the name "Tahoma Bold"). The chrome's
# symbols (arrows, squares, check marks, the restore mark) are in neither
# font: both link STIX, which has every one and draws them clearly at the
# chrome's 14 px (Symbola loses its horizontal strokes there). A bold text
# takes a linked family's bold face, and STIX's has fewer symbols: DejaVu
# Sans comes after it.
link_fonts() {
  # This Wine reads no fonts from its data folder, where Debian's fonts-wine
  # puts them: the prefix's Fonts folder holds its copies.
  local font
  for font in tahoma.ttf tahomabd.ttf marlett.ttf; do
    cp -f "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/$font"
  done
  local links='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
  local substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  local chinese='wqy-zenhei.ttc,WenQuanYi Zen Hei'
  local symbols='STIXGeneral-Regular.otf,STIXGeneral\0DejaVuSans.ttf,DejaVu Sans'
  local face
  for face in "MS Shell Dlg" "MS Shell Dlg 2"; do
    "${wine[@]}" reg add "$substitutes" /v "$face" /t REG_SZ /d Tahoma /f >/dev/null 2>&1
  done
  for face in Tahoma "Tahoma Bold" "Microsoft Sans Serif"; do
    "${wine[@]}" reg add "$links" /v "$face" /t REG_MULTI_SZ /d "$chinese\\0$symbols" /f >/dev/null 2>&1
  done
  "${wine[@]}" reg add "$links" /v "WenQuanYi Zen Hei" /t REG_MULTI_SZ /d "$symbols" /f >/dev/null 2>&1
}

# Wine's X11 driver in managed mode leaves a window's placement to the
# window manager and waits for it when a window hides: without one, a
# maximised window keeps its size on the screen, every pop-up and dialog
# takes about two seconds to close, and a new window does not take the
# keyboard focus. On a display without a window manager the prefix runs
# unmanaged; with one, managed, leaving the user's desktop as it is.
unmanaged_when_bare() {  # prefix, display
  local managed=Y
  if ! has_window_manager "$2"; then managed=N; fi
  WINEPREFIX="$1" DISPLAY="$2" "${wine[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d "$managed" /f >/dev/null 2>&1
}

# A window manager that follows the desktop conventions names its check
# window on the root window, and that window names it back.
has_window_manager() {  # display
  local check
  check="$(xprop -display "$1" -root -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-fA-F]*\).*/\1/p')"
  [ -n "$check" ] && xprop -display "$1" -id "$check" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "$check"
}

# Windows 10 and later ship winsqlite3.dll in the system folder; Wine does not.
install_test_files() {  # prefix
  if [ -f "$env_dir/winsqlite3.dll" ]; then
    cp -f "$env_dir/winsqlite3.dll" "$1/drive_c/windows/system32/winsqlite3.dll"
  fi
}

copy_lane_prefixes() {
  local lanes lane dir
  lanes="$(lane_count)"
  for lane in $(seq 1 "$lanes"); do
    dir="$(lane_dir "$lane")"
    if [ ! -f "$dir/prefix/.vell-copied" ] || [ "$main_prefix/$screen_marker" -nt "$dir/prefix/.vell-copied" ]; then
      WINEPREFIX="$dir/prefix" "$wineserver" -k 2>/dev/null || true
      rm -rf "$dir/prefix"
      mkdir -p "$dir/prefix"
      # Without what tests left in the temporary folders: a copy per lane
      # would multiply it.
      (cd "$main_prefix" && tar --exclude='./drive_c/users/*/Temp/*' -cf - .) | (cd "$dir/prefix" && tar -xf -)
      touch "$dir/prefix/.vell-copied"
    fi
    install_test_files "$dir/prefix"
  done
}

write_resource_spec() {
  local lanes lane slots=""
  lanes="$(lane_count)"
  for lane in $(seq 1 "$lanes"); do
    slots="$slots${slots:+,}{\"id\":\"$lane\",\"slots\":1}"
  done
  printf '{"version":{"major":1,"minor":0},"local":[{"screens":[%s]}]}\n' "$slots" > "$env_dir/lanes.json"
}

start_desktop_holder() {  # lane folder
  # Wine's desktop process inherits the standard error of the first program
  # that opens a window and lives while any program uses the desktop: a
  # holder started here on /dev/null keeps it off the tests' output pipes.
  local dir="$1" holder="$build/tests/wine_desktop_holder.exe"
  if [ -f "$dir/desktop-holder.pid" ] && kill -0 "$(cat "$dir/desktop-holder.pid")" 2>/dev/null; then
    return 0
  fi
  if [ ! -f "$holder" ]; then
    echo "testenv: $holder is not built; Wine's desktop may hold a test's output open" >&2
    return 0
  fi
  rm -f "$dir/desktop-ready"
  WINEPREFIX="$dir/prefix" DISPLAY="$(cat "$dir/display")" setsid "${wine[@]}" "$holder" "Z:$dir/desktop-ready" </dev/null >/dev/null 2>&1 &
  echo $! > "$dir/desktop-holder.pid"
  for _ in $(seq 1 200); do
    [ -f "$dir/desktop-ready" ] && return 0
    sleep 0.1
  done
  echo "testenv: Wine's desktop of $dir did not start within 20 s" >&2
}

stop_desktop_holder() {  # lane folder; the lane's wineserver is already stopped
  local dir="$1"
  if [ -f "$dir/desktop-holder.pid" ]; then
    kill "$(cat "$dir/desktop-holder.pid")" 2>/dev/null || true
    rm -f "$dir/desktop-holder.pid" "$dir/desktop-ready"
  fi
}

case "$action" in
  prepare)
    boot_main_prefix
    install_test_files "$main_prefix"
    copy_lane_prefixes
    ;;
  start)
    lanes="$(lane_count)"
    for lane in $(seq 0 "$lanes"); do
      dir="$(lane_dir "$lane")"
      mkdir -p "$dir"
      start_display "$dir"
      start_wineserver "$dir"
      unmanaged_when_bare "$dir/prefix" "$(cat "$dir/display")"
      start_desktop_holder "$dir"
    done
    write_resource_spec
    echo "export WINEPREFIX='$main_prefix' DISPLAY='$(cat "$env_dir/display")' WINEDEBUG=-all VELL_TESTENV_DIR='$env_dir'"
    ;;
  match-display)
    # For a program run in the main prefix on the display named by DISPLAY.
    unmanaged_when_bare "$main_prefix" "$DISPLAY"
    ;;
  stop)
    for dir in "$env_dir" "$env_dir"/lanes/*; do
      [ -d "$dir/prefix" ] || continue
      WINEPREFIX="$dir/prefix" "$wineserver" -k 2>/dev/null || true
      stop_desktop_holder "$dir"
      if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
        rm -f "$dir/xvfb.pid" "$dir/display"
      fi
    done
    ;;
  *)
    echo "usage: testenv.sh prepare|start|match-display|stop BUILD_DIR" >&2
    exit 2
    ;;
esac
