# cmake -DPROGRAMS=<a;b...> -DFORBIDDEN=<regex> -P CheckNotLinked.cmake
#
# Fails when a program loads, directly or through another library, a
# shared library whose name matches FORBIDDEN (as ldd lists them).

if(NOT PROGRAMS OR NOT FORBIDDEN)
    message(FATAL_ERROR "PROGRAMS and FORBIDDEN must be set")
endif()
set(found "")
foreach(program IN LISTS PROGRAMS)
    execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "ldd ${program} failed")
    endif()
    string(REGEX MATCHALL "[^\n\t ]*(${FORBIDDEN})[^\n\t ]*" matches "${libraries}")
    list(REMOVE_DUPLICATES matches)
    foreach(match IN LISTS matches)
        list(APPEND found "${program}: ${match}")
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "Loaded at start:\n  ${text}")
endif()
message(STATUS "None of the programs loads ${FORBIDDEN}")
