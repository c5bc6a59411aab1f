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
