# Warnings and sanitizers for every target of the project.
#
# Warnings as errors are for our own builds (scripts/test.sh, scripts/fuzz.sh, CI); a
# packager building a release with another compiler version gets warnings, not a stop.
option(VEXO_WERROR "Treat compiler warnings as errors" OFF)

add_library(vexo_warnings INTERFACE)
target_compile_options(vexo_warnings INTERFACE -Wall -Wextra)
if(VEXO_WERROR)
    target_compile_options(vexo_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Checks the lock annotations of vexo/core/thread_annotations.h on every target:
    # library, programs, tests, benchmarks and fuzz targets. The beta checks add the lock
    # order (VEXO_ACQUIRED_BEFORE / VEXO_ACQUIRED_AFTER).
    target_compile_options(vexo_warnings INTERFACE -Wthread-safety -Wthread-safety-beta)
endif()

if(VEXO_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                        -fno-sanitize-recover=undefined,float-cast-overflow)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(VEXO_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VEXO_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VEXO_SANITIZE must be address, thread or empty")
endif()

# vexo_add_test(<name> SOURCES ... [LABELS ...] [LIBS ...] [PRIVATE_HEADERS]
#               [ENVIRONMENT VAR=value])
# One GoogleTest executable per subsystem; each test case is its own ctest entry. A test
# sees the public headers only; PRIVATE_HEADERS adds src/ for a test that needs a
# library-internal header (say so next to the call). ENVIRONMENT (one variable) is set
# for every test case of the executable; PROPERTIES adds more test properties (say,
# FIXTURES_REQUIRED) to every case.
function(vexo_add_test name)
    cmake_parse_arguments(ARG "PRIVATE_HEADERS" "ENVIRONMENT" "SOURCES;LABELS;LIBS;PROPERTIES"
        ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A ThreadSanitizer build runs only the threaded tests: the others stay defined (their
    # CMake lists may still set them up) but are neither built by default nor registered.
    if(VEXO_ONLY_THREADED_TESTS AND NOT "threaded" IN_LIST ARG_LABELS)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
        target_link_libraries(${name} PRIVATE vexo GTest::gtest_main ${ARG_LIBS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        return()
    endif()
    target_link_libraries(${name} PRIVATE vexo vexo_warnings GTest::gtest_main ${ARG_LIBS})
    if(ARG_PRIVATE_HEADERS)
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    endif()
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
    if(ARG_PROPERTIES)
        list(APPEND props ${ARG_PROPERTIES})
    endif()
    if(props)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
