# Read by CTest before it runs anything (a test program's include file sets the variables below):
# registers one test per GoogleTest suite of the program, named PROGRAM/SUITE, which runs the
# suite's cases in one process. A sanitized program pays its start and its leak check at exit for
# every process, which for one case at a time cost more than most cases themselves. The cases
# named in quarn_suites_slow run alone, each as PROGRAM/SUITE.CASE, labelled `slow`.
#
#   quarn_suites_name        the program's target name
#   quarn_suites_program     the program's path
#   quarn_suites_dir         the working directory of its tests
#   quarn_suites_slow        Suite.Case names that run alone
#   quarn_suites_labels      the program's labels
#   quarn_suites_fixtures    the CTest fixtures its tests need
#   quarn_suites_environment its tests' environment
#
# The program's list of cases is asked for once per build of the program and kept beside it.
if(NOT EXISTS "${quarn_suites_program}")
  add_test("${quarn_suites_name}_NOT_BUILT" "${quarn_suites_name}_NOT_BUILT")
  return()
endif()
set(listing "${quarn_suites_program}.cases")
if(NOT EXISTS "${listing}" OR "${quarn_suites_program}" IS_NEWER_THAN "${listing}")
  execute_process(COMMAND "${quarn_suites_program}" --gtest_list_tests
                  WORKING_DIRECTORY "${quarn_suites_dir}"
                  OUTPUT_VARIABLE cases ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${quarn_suites_program} --gtest_list_tests failed (${result}):\n"
                        "${cases}${errors}")
  endif()
  file(WRITE "${listing}" "${cases}")
else()
  file(READ "${listing}" cases)
endif()

# The listing is "Suite." lines, each followed by "  Case" lines; parameterised ones add
# "  # GetParam() = ..." comments, which are dropped before the text is split into lines.
string(REGEX REPLACE "  *#[^\n]*" "" cases "${cases}")
string(REPLACE ";" "" cases "${cases}")
string(REPLACE "\n" ";" lines "${cases}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
    set(slow_${suite} "")
  elseif(line MATCHES "^  (.+)$" AND suite)
    set(case "${suite}.${CMAKE_MATCH_1}")
    list(FIND quarn_suites_slow "${case}" at)
    if(NOT at EQUAL -1)
      list(APPEND slow_${suite} "${case}")
    else()
      math(EXPR count_${suite} "${count_${suite}} + 1")
    endif()
  endif()
endforeach()

# A suite whose every case skipped itself (GTEST_SKIP, nothing failed) is reported as skipped.
set(slow_labels ${quarn_suites_labels} slow)
set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n(\\[  SKIPPED \\][^\n]*\n)+$")
foreach(suite IN LISTS suites)
  foreach(case IN LISTS slow_${suite})
    set(test "${quarn_suites_name}/${case}")
    add_test("${test}" "${quarn_suites_program}" "--gtest_filter=${case}")
    set_tests_properties("${test}" PROPERTIES
      WORKING_DIRECTORY "${quarn_suites_dir}"
      SKIP_REGULAR_EXPRESSION "${all_skipped}"
      LABELS "${slow_labels}"
      # Started first, so that on a machine with few cores they do not run on alone at the end.
      COST 1000
      FIXTURES_REQUIRED "${quarn_suites_fixtures}"
      ENVIRONMENT "${quarn_suites_environment}")
  endforeach()
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  set(filter "${suite}.*")
  if(slow_${suite})
    list(JOIN slow_${suite} ":" slow)
    string(APPEND filter "-${slow}")
  endif()
  set(test "${quarn_suites_name}/${suite}")
  add_test("${test}" "${quarn_suites_program}" "--gtest_filter=${filter}")
  # CTest's usual ten minutes, and two more for every further case.
  math(EXPR timeout "600 + 120 * (${count_${suite}} - 1)")
  set_tests_properties("${test}" PROPERTIES
    WORKING_DIRECTORY "${quarn_suites_dir}"
    SKIP_REGULAR_EXPRESSION "${all_skipped}"
    TIMEOUT ${timeout}
    COST ${count_${suite}}
    LABELS "${quarn_suites_labels}"
    FIXTURES_REQUIRED "${quarn_suites_fixtures}"
    ENVIRONMENT "${quarn_suites_environment}")
endforeach()
