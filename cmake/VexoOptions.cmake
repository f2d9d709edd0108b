# Warnings and sanitizers for every target of the project.
add_library(vexo_warnings INTERFACE)
target_compile_options(vexo_warnings INTERFACE -Wall -Wextra -Werror)

if(VEXO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(VEXO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VEXO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VEXO_SANITIZE must be address, thread or empty")
endif()

# vexo_add_test(<name> SOURCES ... [LABELS ...] [LIBS ...] [ENVIRONMENT VAR=value])
# One GoogleTest executable per subsystem; each test case is its own ctest entry.
# ENVIRONMENT (one variable) is set for every test case of the executable.
function(vexo_add_test name)
    cmake_parse_arguments(ARG "" "ENVIRONMENT" "SOURCES;LABELS;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE vexo vexo_warnings GTest::gtest_main ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    # Shared test helpers: #include "support/....h".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE VEXO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(props "")
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    if(ARG_ENVIRONMENT)
        list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(props)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
