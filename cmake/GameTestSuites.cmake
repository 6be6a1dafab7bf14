# Lists the GoogleTest suites of a test program as CTest tests, one test per
# suite. Run by CTest before the tests (see game_test_suites), as
#   cmake -D PROGRAM=<test program> -D OUTPUT=<file> [-D PER_CASE=ON] -P GameTestSuites.cmake
# It asks the program for its tests (--gtest_list_tests) and writes to OUTPUT
# one add_test per suite that has a test not marked DISABLED_, running the
# program with --gtest_filter=<suite>.* (each program sets its own headless
# environment: tests/support/test_environment.cpp); with PER_CASE, one
# add_test per test case instead.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}${listing}")
endif()

# A suite line is "<suite>." (a parameterised or typed suite adds a comment:
# "Prefix/Suite.  # TypeParam = ..."); its tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(tests "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    set(suite_listed OFF)
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    set(case "${CMAKE_MATCH_1}")
    if(case MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    if(PER_CASE)
      list(APPEND tests "${suite}.${case}")
    elseif(NOT suite_listed)
      list(APPEND tests "${suite}")
      set(suite_listed ON)
    endif()
  endif()
endforeach()

set(script "")
foreach(test IN LISTS tests)
  if(PER_CASE)
    set(filter "${test}")
  else()
    set(filter "${test}.*")
  endif()
  string(APPEND script "add_test([==[${test}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${test}]==] PROPERTIES TIMEOUT 900)\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
