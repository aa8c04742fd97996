#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build directory, runs each
# for a bounded time (FUZZ_SECONDS, 6 by default) under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every kept regression input once.
# Findings go to build-fuzz/findings/.  Usage: tests/fuzz/run.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
secs=${FUZZ_SECONDS:-6}
dir=$root/build-fuzz
targets=(keys cmdline readfile regexp regexp_diff doset enveval fixname tags keys_bios)
[ $# -gt 0 ] && targets=("$@")

cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DDALMO_FUZZ=ON -DDALMO_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --target fuzz_all -j "$(nproc)"

# The targets work in directories of their own under TMPDIR; a crash
# leaves its directory behind, so they all go at the end.
export TMPDIR=$dir/tmp
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Leaks are not checked: a run that ends the way the editor ends the
# program (a quit, the keys used up) leaves what was in use then.
export ASAN_OPTIONS=detect_leaks=0
opts=(-detect_leaks=0 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0)
found=$dir/findings
mkdir -p "$found"
failed=()
for t in "${targets[@]}"; do
    bin=$dir/tests/fuzz/fuzz_$t
    src=$t                            # keys_bios shares the keys seeds,
    [ "$t" = keys_bios ] && src=keys  # regexp_diff those of regexp
    [ "$t" = regexp_diff ] && src=regexp
    work=$dir/fuzz-corpus/$t          # new inputs stay out of the tree
    mkdir -p "$work"
    log=$found/$t.log
    echo "fuzz $t: ${secs}s"
    dict=()
    [ -f "$root/tests/fuzz/$src.dict" ] && dict=(-dict="$root/tests/fuzz/$src.dict")
    if ! "$bin" "${opts[@]}" "${dict[@]}" -max_total_time="$secs" -artifact_prefix="$found/$t-" \
            "$work" "$root/tests/fuzz/corpus/$src" >"$log" 2>&1; then
        tail -n 60 "$log"
        failed+=("$t")
    fi
    regs=("$root"/tests/fuzz/regressions/"$t"/*)
    if [ -e "${regs[0]}" ]; then
        echo "regressions $t: ${#regs[@]}"
        if ! "$bin" "${opts[@]}" "${regs[@]}" >"$found/$t-regressions.log" 2>&1; then
            tail -n 60 "$found/$t-regressions.log"
            failed+=("$t regressions")
        fi
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $found)" >&2
    exit 1
fi
echo "fuzzing: all clean"
