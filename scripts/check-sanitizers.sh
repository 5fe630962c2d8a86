#!/usr/bin/env bash
# Builds the engine and its tests with sanitizers (clang) and runs them; any
# report stops the test with an error, so the run fails.
#
#   scripts/check-sanitizers.sh          AddressSanitizer + UndefinedBehaviorSanitizer,
#                                        every core (non-window) test, in build-asan/
#   scripts/check-sanitizers.sh thread   ThreadSanitizer, the batch tests, in build-tsan/
#
# Extra arguments go to ctest (e.g. -R test_txt_data); JOBS limits the
# parallel jobs (default: every core). Reports that come from system
# libraries are let through only by scripts/sanitizers/*.supp.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=address
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    mode=$1
    shift
fi
case "$mode" in
address)
    sanitizers=address,undefined build=${SANITIZE_BUILD_DIR:-build-asan} label=core ;;
thread)
    sanitizers=thread build=${SANITIZE_BUILD_DIR:-build-tsan} label=batch ;;
*)
    echo "usage: $0 [address|thread] [ctest arguments]" >&2
    exit 2 ;;
esac

source scripts/sanitizers/common.sh
jobs=${JOBS:-$(nproc)}
configure_sanitizer_build "$build" "$sanitizers"
# Only the tests that will run (test names are their targets' names). The
# core set has one target of its own: Makefiles build several named targets
# one after another, which would leave the cores idle.
if [ "$label" = core ]; then
    targets=(core_tests)
else
    mapfile -t targets < <(ctest --test-dir "$build" -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: //p')
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

ctest --test-dir "$build" --output-on-failure -j"$jobs" -L "$label" "$@"
