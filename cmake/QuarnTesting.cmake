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
# GCC 12 at -O3 reports std::string's inlined copies and searches in test files where a string is
# built from a literal and a temporary ("a" + std::string(x), operator+ inserting the literal in
# front) or searched right after it was made: a memcpy "bound between 9223372036854775810 and
# 18446744073709551615" (-Wstringop-overflow), the same copy as a "pointer overflow between offset
# [2, 9223372036854775807] and size [-9223372036854775806, -1]" (-Warray-bounds, once the first is
# silenced), a memchr "bound 18446744073709551615" (-Wstringop-overread): lengths no string can
# have. False positives of that compiler's access analysis (the family of the -Wrestrict one in
# CMakeLists.txt), reported in test files and in no file of src/: only test programs built by
# GCC 12 are told to keep quiet of them.
function(quarn_test_compile_options target)
  target_compile_options(${target} PRIVATE -pthread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-stringop-overflow -Wno-array-bounds
                                              -Wno-stringop-overread)
  endif()
  if(QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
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
function(quarn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;SLOW" ${ARGN})
  add_executable(${name} ${T_SOURCES})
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
