# Sourced by check-sanitizers.sh and run-fuzzers.sh.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Every report stops the program with an error; only what the suppression
# files next to this one list (each with its reason) is let through.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:print_suppressions=0:suppressions=$here/ubsan.supp"
export LSAN_OPTIONS="print_suppressions=0:suppressions=$here/lsan.supp"
# Qt, libc and the image and font libraries are not built for
# ThreadSanitizer: their own memory accesses cannot be checked, and their
# locks (futexes, atomics) are invisible to it, so checking what they do
# through the intercepted calls only gives false reports. Our code, built
# for it, is checked in full.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:print_suppressions=0:suppressions=$here/tsan.supp"

# configure_sanitizer_build <build dir> <sanitizers>
# clang, ccache when present. The AddressSanitizer build also carries the
# fuzz targets, so that the tests and the fuzzers share one compile of the
# engine.
configure_sanitizer_build() {
    local build=$1 sanitizers=$2
    local args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCARTOFOLIO_SANITIZE="$sanitizers")
    command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    [ "$sanitizers" = address,undefined ] && args+=(-DCARTOFOLIO_FUZZ=ON)
    cmake -S . -B "$build" "${args[@]}" >/dev/null
}
