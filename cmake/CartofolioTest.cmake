# cartofolio_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
#
# One QtTest executable run through CTest under the offscreen platform. It
# links Qt Test and only the LIBS given (cartofolio_core, cartofolio_gui,
# cartofolio_test_support ...).
#
# A test that links the window carries the CTest label "window", every other
# one the label "core"; the target core_tests builds the latter alone, which
# is what the sanitizer runs need (ctest -L core).
function(cartofolio_add_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set(label core)
    foreach(lib IN LISTS arg_LIBS)
        if(lib STREQUAL "cartofolio_gui" OR lib STREQUAL "cartofolio_window_test_support")
            set(label window)
        endif()
    endforeach()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${arg_TIMEOUT}
        LABELS ${label}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(label STREQUAL "core")
        if(NOT TARGET core_tests)
            add_custom_target(core_tests)
        endif()
        add_dependencies(core_tests ${name})
    endif()
endfunction()
