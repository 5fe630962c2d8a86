# CARTOFOLIO_SANITIZE: a list of sanitizers for the whole build, tests
# included, e.g. "address,undefined" or "thread" (empty: none). Reports stop
# the program (no recovery), so a test that triggers one fails.
#
# CARTOFOLIO_FUZZ: also builds the libFuzzer targets of fuzz/ (clang only).
# The project's own code then carries libFuzzer's coverage instrumentation.
set(CARTOFOLIO_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
option(CARTOFOLIO_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(CARTOFOLIO_SANITIZE)
    if(CARTOFOLIO_SANITIZE MATCHES "thread" AND CARTOFOLIO_SANITIZE MATCHES "address")
        message(FATAL_ERROR "CARTOFOLIO_SANITIZE: thread cannot be combined with address")
    endif()
    # The usual trade for sanitizer builds: -O1 keeps reports exact and the
    # build quick; frame pointers and line tables make stacks readable.
    set(sanitize_flags -fsanitize=${CARTOFOLIO_SANITIZE} -O1 -fno-omit-frame-pointer)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        list(APPEND sanitize_flags -gline-tables-only)
    else()
        list(APPEND sanitize_flags -g1)
    endif()
    if(CARTOFOLIO_SANITIZE MATCHES "undefined")
        list(APPEND sanitize_flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${sanitize_flags})
    add_link_options(-fsanitize=${CARTOFOLIO_SANITIZE})
    message(STATUS "Sanitizers: ${CARTOFOLIO_SANITIZE}")
endif()

if(CARTOFOLIO_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "CARTOFOLIO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    # Coverage feedback for everything we build; only the fuzz targets link
    # libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
