#!/usr/bin/env bash
# Build everything and run every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for
# a bounded time (FUZZ_SECONDS each).  The plain tree's tests also build the
# Debian package and use it unpacked.  Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
jobs=$(nproc)
for kind in plain sanitize; do
  dir=build-check-$kind
  opt=OFF; [ "$kind" = sanitize ] && opt=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALMO_SANITIZE=$opt >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2)
done
tests/fuzz/run.sh
