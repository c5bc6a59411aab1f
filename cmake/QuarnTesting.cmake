# Every test file includes GoogleTest, most also GoogleMock, and reading their headers was about
# half of a test file's compile: the test programs share one precompiled header of the two, made
# once by this target with the flags they have.
add_library(quarn_test_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(quarn_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(quarn_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

# The sanitized build compiles the test programs' own files without optimisation: the code under
# test keeps its libraries' -O1, and test code, which runs little, compiles faster at -O0.
# A precompiled header serves only compiles whose macros match its own: GTK's and WebKit's
# pkg-config flags bring -pthread (_REENTRANT) to some test programs, so every one gets it.
# ccache (where the developer uses it) caches a compile that uses the precompiled header only
# when told to leave the header's macros and time macros aside.
function(quarn_test_compile_options target)
  target_compile_options(${target} PRIVATE -pthread)
  if(QUARN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                 CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()
quarn_test_compile_options(quarn_test_pch)

# quarn_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest one by one. Every test program
# gets the tests' temporary folder (tests/support/temp).
# Tests labelled `db` need the private MariaDB started by the `mariadb` fixture, tests labelled
# `smtp` the mail receiver started by the `smtp` fixture (tests/support/smtp).
function(quarn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support_temp GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_precompile_headers(${name} REUSE_FROM quarn_test_pch)
  quarn_test_compile_options(${name})
  set(env "QUARN_TEST_DATABASE_URL_FILE=${CMAKE_BINARY_DIR}/test-servers/mariadb/url")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES ENVIRONMENT "${env}")
  # Labels and fixtures can hold several values, which do not survive test discovery's own
  # handling of properties; a script run after the discovered tests are defined sets them.
  if(T_LABELS)
    set(fixtures "")
    if("db" IN_LIST T_LABELS)
      list(APPEND fixtures mariadb)
    endif()
    if("smtp" IN_LIST T_LABELS)
      list(APPEND fixtures smtp)
    endif()
    set(more_properties "")
    if(fixtures)
      set(more_properties " FIXTURES_REQUIRED \"${fixtures}\"")
    endif()
    # Slow tests start first, so that on a machine with few cores they do not run on alone at
    # the end.
    if("slow" IN_LIST T_LABELS)
      string(APPEND more_properties " COST 1000")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
         "foreach(t IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\"${more_properties})\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
