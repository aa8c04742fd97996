#!/usr/bin/env bash
# Lists the declared operations and globals that no module defines yet
# (still served by a weak stand-in). Usage: tools/stubcheck.sh BUILD_DIR
set -euo pipefail
b=${1:-build}
stubs=$(find "$b" -name 'stubs.cpp.o' | head -1)
objs=$(find "$b/CMakeFiles/dalmo_core.dir" "$b/CMakeFiles/dalmo_main.dir" "$b/CMakeFiles/dalmo_ansi_out.dir" -name '*.o' ! -name 'stubs.cpp.o')
strong=$(nm -C --defined-only $objs 2>/dev/null | awk '$2 ~ /^[TDBR]$/ {$1="";$2=""; print substr($0,3)}' | sed 's/(.*//' | sort -u)
nm -C --defined-only "$stubs" | awk '$2 ~ /^[WV]$/ {$1="";$2=""; print substr($0,3)}' | sed 's/(.*//' | sort -u | comm -23 - <(echo "$strong")
