#!/usr/bin/env bash
# Checks that every program and library in the Windows output folder imports
# only Windows' own DLLs (and msvcrt): the deliverables are linked statically.
# The engine folder is the web engine's (here the stand-in, whose libraries
# import each other as the real engine's do) and is not ours to check.
set -euo pipefail
out="$1"
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|msvcrt|bcrypt|dbghelp|winhttp|d3d11|dxgi|d2d1|dwrite|dcomp|gdiplus|uxtheme|dwmapi|ws2_32|shlwapi|version|ntdll|imm32|winmm|crypt32|userenv|secur32|psapi|propsys|shcore|urlmon|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
count=0
while IFS= read -r -d '' binary; do
  count=$((count + 1))
  while read -r dll; do
    if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then
      echo "check-imports: ${binary#$out/} imports $dll" >&2
      status=1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$out" -path "$out/engine" -prune -o -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
echo "check-imports: $count binaries checked"
exit $status
