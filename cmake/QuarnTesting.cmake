# Every test file includes GoogleTest, most also GoogleMock, and reading their headers was about
# half of a test file's compile: the test programs share one precompiled header of the two, made
# once by this target with the flags they have.
add_library(quarn_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(quarn_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(quarn_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

# The sanitized build compiles the test programs' own files without optimisation: the code under
# test keeps its libraries' -Og, and test code, which runs little, compiles faster at -O0.
# A precompiled header serves only compiles whose macros match its own: GTK's and WebKit's
# pkg-config flags bring -pthread (_REENTRANT) to some test programs, so every one gets it.
# ccache (where the developer uses it) caches a compile that uses the precompiled header only
# when told to leave the header's macros and time macros aside.
# Test files compile without optimisation in every configuration: the code under test keeps the
# configuration's flags (its libraries, the support libraries), and a test file's own lines gain
# nothing from -O3 but their compile time, most of an optimised build's. At -O3, GCC 12 also
# reported std::string's inlined copies in test files as overflows (-Wstringop-overflow,
# -Warray-bounds, -Wstringop-overread with "bounds" no string can have): false positives that
# stopped the default configuration's build.
function(quarn_test_compile_options target)
  target_compile_options(${target} PRIVATE -pthread -O0)
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                 CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()
quarn_test_compile_options(quarn_test_pch)

# quarn_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                [SLOW <Suite.Case...>])
# One GoogleTest executable. CTest runs each of its suites as one test, PROGRAM/SUITE, in one
# process (cmake/QuarnSuites.cmake); the SLOW cases run alone, labelled `slow`, and start first.
# Every test program gets the tests' temporary folder (tests/support/temp).
# Tests labelled `db` need the private MariaDB started by the `mariadb` fixture, tests labelled
# `smtp` the mail receiver started by the `smtp` fixture (tests/support/smtp).
set(QUARN_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuarnSuites.cmake)
#
# Programs labelled `sanitized` (the unit tests of the code that takes bytes from outside: JSON,
# UTF-8 and regex, HTTP framing and the client, uploads and records, the engine's readers of
# repository bytes, and the fuzz targets over their seeds) are built by the target
# `sanitized_tests`. CI builds and runs only those in the sanitized build (scripts/test,
# QUARN_TEST_BUILD=sanitized-code), where a sanitizer sees what an optimised run cannot, and every
# other test in the optimised build: both builds whole would not fit its time.
add_custom_target(sanitized_tests)
function(quarn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;SLOW" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if("sanitized" IN_LIST T_LABELS)
    if(NOT QUARN_SANITIZED_TESTS)
      # Defined still, so that the lines after the call that name it hold.
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
    add_dependencies(sanitized_tests ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support_temp GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM quarn_test_pch)
  quarn_test_compile_options(${name})
  set(fixtures "")
  if("db" IN_LIST T_LABELS)
    list(APPEND fixtures mariadb)
  endif()
  if("smtp" IN_LIST T_LABELS)
    list(APPEND fixtures smtp)
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  file(GENERATE OUTPUT "${script}" CONTENT
       "set(quarn_suites_name \"${name}\")
set(quarn_suites_program \"$<TARGET_FILE:${name}>\")
set(quarn_suites_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
set(quarn_suites_slow \"${T_SLOW}\")
set(quarn_suites_labels \"${T_LABELS}\")
set(quarn_suites_fixtures \"${fixtures}\")
set(quarn_suites_environment
    \"QUARN_TEST_DATABASE_URL_FILE=${CMAKE_BINARY_DIR}/test-servers/mariadb/url\")
include(\"${QUARN_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
