#!/usr/bin/env bash
# Build everything and run every test: once in a plain build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets for
# a bounded time (FUZZ_SECONDS each).  The plain tree's tests also build the
# Debian package and use it unpacked.  Installs what it needs.
#
# A test that fails is run once more; one that passes only then is named at
# the end (and in build-check-*/retried.txt): it passed, but it is flaky.
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
jobs=$(nproc)

# The tests ctest last saw fail in tree $1, one name a line.
failed_in() {
  local log=$1/Testing/Temporary/LastTestsFailed.log
  [ -f "$log" ] && sed 's/^[0-9]*://' "$log" || true
}

retried_all=()
for kind in plain sanitize; do
  dir=build-check-$kind
  opt=OFF; [ "$kind" = sanitize ] && opt=ON
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDALMO_SANITIZE=$opt >/dev/null
  cmake --build "$dir" -j "$jobs"
  : >"$dir/retried.txt"
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300); then
    mapfile -t first < <(failed_in "$dir")
    echo "== $kind: ${#first[@]} test(s) failed; running them once more"
    if ! (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 --rerun-failed); then
      echo "== $kind: failed again:"
      failed_in "$dir" | sed 's/^/   /'
      exit 1
    fi
    printf '%s\n' "${first[@]}" >"$dir/retried.txt"
    for t in "${first[@]}"; do retried_all+=("$kind: $t"); done
  fi
done

if [ ${#retried_all[@]} -gt 0 ]; then
  echo "== passed only on their retry (flaky, to be mended):"
  printf '   %s\n' "${retried_all[@]}"
fi

tests/fuzz/run.sh
