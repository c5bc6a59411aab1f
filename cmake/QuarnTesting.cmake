# quarn_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest one by one.
# Tests labelled `db` need the private MariaDB started by the `mariadb` fixture, tests labelled
# `smtp` the mail receiver started by the `smtp` fixture (tests/support/smtp).
function(quarn_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env "QUARN_TEST_DATABASE_URL_FILE=${CMAKE_BINARY_DIR}/test-servers/mariadb/url")
  set(props ENVIRONMENT "${env}")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if("db" IN_LIST T_LABELS)
    list(APPEND props FIXTURES_REQUIRED mariadb)
  endif()
  if("smtp" IN_LIST T_LABELS)
    list(APPEND props FIXTURES_REQUIRED smtp)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
