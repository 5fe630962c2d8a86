# cartofolio_add_test(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
#
# One QtTest executable run through CTest under the offscreen platform. It
# links Qt Test and only the LIBS given (cartofolio_core, cartofolio_gui,
# cartofolio_test_support ...).
function(cartofolio_add_test name)
    cmake_parse_arguments(arg "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT 300)
    endif()
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${arg_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${arg_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
