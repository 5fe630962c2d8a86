#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (the build check-sanitizers.sh
# uses too), then runs each one for FUZZ_SECONDS (default 30) on its seed
# corpus, several at once. Any crash, sanitizer report, leak, time-out or
# broken check fails the run; the input that did it is kept in
# build-asan/artifacts/.
#
#   scripts/run-fuzzers.sh                   every target
#   scripts/run-fuzzers.sh fuzz_txt_data     some of them
#   FUZZ_SECONDS=600 scripts/run-fuzzers.sh  a longer hunt
#   JOBS=2 scripts/run-fuzzers.sh            at most two at once (default:
#                                            every core, as many as memory holds)
#
# New inputs found along the way go to build-asan/corpus/<target>/, never
# into the repository's seeds; copy an interesting one to
# fuzz/corpus/<target>/ by hand (a crash's input goes there with its fix).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${SANITIZE_BUILD_DIR:-build-asan}
seconds=${FUZZ_SECONDS:-30}
# One input taking this long counts as a hang; one fuzzer growing past this
# much memory, or asking for it at once, as a runaway allocation.
timeout_seconds=10
rss_limit_mb=2048
if [ -n "${JOBS:-}" ]; then
    jobs=$JOBS
else
    # Each fuzzer may grow to the limit: more at once than memory holds
    # would swap, and a swapping machine turns quick inputs into time-outs.
    jobs=$(nproc)
    available_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
    by_memory=$((available_mb / (rss_limit_mb + 512)))
    [ "$by_memory" -ge 1 ] || by_memory=1
    [ "$by_memory" -ge "$jobs" ] || jobs=$by_memory
fi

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
# Time-outs met while the fuzzers share the machine, to be tried again once
# it is quiet.
pending="$build/logs/time-outs"
: >"$pending"

# What tells the failure apart, before the log's tail.
report_failure() {
    local log=$1
    echo "FAIL $(basename "$log" .log): see $root/$log"
    grep -a -m12 -E '^INFO: Seed|^==[0-9]+==ERROR|^SUMMARY|fuzz check failed|ALARM|out-of-memory|Test unit written' \
        "$log" || true
    echo "--- last lines of the log:"
    tail -n 60 "$log"
}

run_one() {
    local target=$1
    local work="$build/corpus/$target"
    local log="$build/logs/$target.log"
    mkdir -p "$work"
    if "$build/bin/$target" -max_total_time="$seconds" -timeout="$timeout_seconds" \
        -rss_limit_mb="$rss_limit_mb" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        echo "ok   $target ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
            grep -o '[0-9]*$') inputs)"
        return 0
    fi
    local artifact
    artifact=$(grep -a -o 'Test unit written to .*' "$log" | tail -n1 | sed 's/^Test unit written to //')
    if grep -q -a 'ERROR: libFuzzer: timeout' "$log" && [ -f "$artifact" ]; then
        echo "slow $target: an input took over ${timeout_seconds} s; tried again once the others are done"
        printf '%s %s\n' "$target" "$artifact" >>"$pending"
        return 0
    fi
    report_failure "$log"
    return 1
}
export -f run_one report_failure
export build seconds root timeout_seconds rss_limit_mb pending

for target in "${targets[@]}"; do
    [ -x "$build/bin/$target" ] || { echo "no fuzz target $target in $build/bin" >&2; exit 1; }
done
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1

# A time-out stands as a finding when the input, run alone on the quiet
# machine, still takes more than half the limit: sharing the cores can
# slow a run, not make it several times slower.
while read -r target artifact; do
    log="$build/logs/$target-again.log"
    "$build/bin/$target" -timeout="$timeout_seconds" -rss_limit_mb="$rss_limit_mb" "$artifact" >"$log" 2>&1 &&
        ms=$(grep -a -o 'Executed .* in [0-9]* ms' "$log" | grep -o '[0-9]* ms$' | grep -o '[0-9]*') || ms=
    if [ -n "$ms" ] && [ "$ms" -le $((timeout_seconds * 500)) ]; then
        echo "ok   $target: the slow input takes $ms ms alone (kept in $artifact)"
    else
        report_failure "$build/logs/$target.log"
        took="over $timeout_seconds s, or fails"
        [ -z "$ms" ] || took="$ms ms"
        echo "--- alone, the input still takes $took: $root/$log"
        status=1
    fi
done <"$pending"
exit "$status"
