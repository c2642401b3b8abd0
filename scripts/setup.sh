#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: a second run only checks. Everything comes from Debian's
# packages and the npm registry; third-party source is never copied into the repo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deps_src="$root/build/deps-src"
# The unpacked sources are also kept outside the clone, so that a fresh clone
# on the same machine copies them instead of fetching them again.
deps_cache="${VELL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vell-browser/deps-src}"
deps_complete() { [ -d "$1/lua5.4" ] && [ -d "$1/libsodium" ] && [ -f "$1/sqlite3/sqlite3.c" ]; }
if ! deps_complete "$deps_src" && deps_complete "$deps_cache"; then
  mkdir -p "$deps_src"
  cp -a "$deps_cache/." "$deps_src/"
fi

# Fonts for the Wine prefix (scripts/testenv.sh): WenQuanYi Zen Hei for Chinese
# text, Wine's own Tahoma and Marlett for its menus, captions and dialogs, and
# STIX, then DejaVu Sans, for the symbols the chrome draws as text.
packages=(
  cmake ninja-build ccache g++ clang libclang-rt-14-dev pkg-config dpkg-dev tcl
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 xvfb xauth x11-utils xdotool imagemagick libgl1-mesa-dri libglx-mesa0
  googletest rapidjson-dev liblua5.4-dev libsqlite3-dev libsodium-dev
  fonts-wqy-zenhei fonts-wine fonts-stix fonts-dejavu-core chromium openssl
)
# Node.js for the page tests: the machine's own when present, else Debian's.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

enable_deb_src() {
  local sources=/etc/apt/sources.list.d/debian.sources
  if [ -f "$sources" ] && ! grep -q '^Types:.*deb-src' "$sources"; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    return 0
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
    return 0
  fi
  return 1
}

updated=0
if enable_deb_src; then updated=1; fi
if [ ${#missing[@]} -gt 0 ] || [ $updated -eq 1 ] || [ ! -d "$deps_src/lua5.4" ] || [ ! -f "$deps_src/sqlite3/sqlite3.c" ] || [ ! -d "$deps_src/libsodium" ]; then
  echo "setup: apt-get update" >&2
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian's source packages for the Windows build of Lua, SQLite and libsodium.
mkdir -p "$deps_src"
fetch_source() {  # package, folder name
  local package="$1" folder="$2"
  [ -d "$deps_src/$folder" ] && return 0
  local work
  work="$(mktemp -d "$deps_src/.fetch.XXXXXX")"
  (cd "$work" && apt-get source -qq "$package" >/dev/null 2>&1)
  local unpacked
  unpacked="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  [ -n "$unpacked" ] || { echo "setup: apt-get source $package failed" >&2; exit 1; }
  mv "$unpacked" "$deps_src/$folder"
  rm -rf "$work"
}
fetch_source lua5.4 lua5.4
fetch_source libsodium libsodium
fetch_source sqlite3 sqlite3

# The SQLite amalgamation, made with the source's own Makefile and the installed tclsh.
if [ ! -f "$deps_src/sqlite3/sqlite3.c" ]; then
  echo "setup: generating sqlite3.c" >&2
  (cd "$deps_src/sqlite3" && make -s -f Makefile.linux-gcc TOP="$deps_src/sqlite3" TCLSH=tclsh sqlite3.c >/dev/null)
fi

if ! deps_complete "$deps_cache"; then
  mkdir -p "$(dirname "$deps_cache")"
  staging="$(mktemp -d "$(dirname "$deps_cache")/.deps-src.XXXXXX")"
  cp -a "$deps_src/." "$staging/"
  rm -rf "$deps_cache"
  mv "$staging" "$deps_cache"
fi

# Node modules for the page tests (lock file records no registry address).
if [ -f "$root/package.json" ] && { [ ! -d "$root/node_modules" ] || [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; }; then
  (cd "$root" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
fi
echo "setup: ready" >&2
