#!/usr/bin/env bash
# Build the editor and start it on a file: ./try.sh FILE [rows cols mode]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: ./try.sh FILE [rows cols mode]" >&2; exit 1; }
"$here/tools/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALMO_TESTS=OFF >/dev/null
cmake --build "$here/build" -j "$(nproc)" >/dev/null
rows=${2:-$(tput lines 2>/dev/null || echo 24)}
cols=${3:-$(tput cols 2>/dev/null || echo 80)}
[ "$rows" -gt 99 ] && rows=99
[ "$cols" -gt 132 ] && cols=132
PATH="$here/build:$PATH" exec "$here/build/dalmo-ansi" "$rows" "$cols" "${4:-0}" "$1"
