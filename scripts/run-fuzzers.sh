#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (the build check-sanitizers.sh
# uses too), then runs each one for FUZZ_SECONDS (default 30) on its seed
# corpus, as many at once as there are cores. Any crash, sanitizer report, leak, time-out or broken check fails
# the run; the input that did it is kept in build-asan/artifacts/.
#
#   scripts/run-fuzzers.sh                   every target
#   scripts/run-fuzzers.sh fuzz_txt_data     some of them
#   FUZZ_SECONDS=600 scripts/run-fuzzers.sh  a longer hunt
#   JOBS=2 scripts/run-fuzzers.sh            at most two at once (default: every core)
#
# New inputs found along the way go to build-asan/corpus/<target>/, never
# into the repository's seeds; copy an interesting one to
# fuzz/corpus/<target>/ by hand (a crash's input goes there with its fix).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SANITIZE_BUILD_DIR:-build-asan}
seconds=${FUZZ_SECONDS:-30}
jobs=${JOBS:-$(nproc)}

source scripts/sanitizers/common.sh
configure_sanitizer_build "$build" address,undefined
cmake --build "$build" -j"$jobs" --target fuzzers

if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

mkdir -p "$build/artifacts" "$build/logs"

run_one() {
    local target=$1
    local work="$build/corpus/$target"
    mkdir -p "$work"
    # -timeout: one input taking this long counts as a hang.
    # -rss_limit_mb: a runaway allocation counts as a failure.
    if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work" "fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1; then
        echo "ok   $target ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" |
            grep -o '[0-9]*$') inputs)"
    else
        echo "FAIL $target: see $root/$build/logs/$target.log"
        tail -n 60 "$build/logs/$target.log"
        return 1
    fi
}
export -f run_one
export build seconds root

for target in "${targets[@]}"; do
    [ -x "$build/bin/$target" ] || { echo "no fuzz target $target in $build/bin" >&2; exit 1; }
done
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {}
