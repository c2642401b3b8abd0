#!/usr/bin/env bash
# The compiler launcher of every preset: the compiler through ccache when it
# is installed, else the compiler itself. The cache lives outside the clone
# (ccache's own default folder), so a fresh clone on the same machine reuses
# it; paths inside the clone are hashed relative to its root, so a clone at
# another path hits too.
if command -v ccache >/dev/null 2>&1; then
  root="${BASH_SOURCE[0]%/scripts/*}"
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
  exec ccache "$@"
fi
exec "$@"
