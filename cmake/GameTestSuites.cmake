# Lists the GoogleTest suites of a test program as CTest tests, one test per
# suite. Run by CTest before the tests (see game_test_suites), as
#   cmake -D PROGRAM=<test program> -D OUTPUT=<file> -P GameTestSuites.cmake
# It asks the program for its tests (--gtest_list_tests) and writes to OUTPUT
# one add_test per suite that has a test not marked DISABLED_, running the
# program with --gtest_filter=<suite>.*, headless.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${errors}${listing}")
endif()

# A suite line is "<suite>." (a parameterised or typed suite adds a comment:
# "Prefix/Suite.  # TypeParam = ..."); its tests follow, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([^ ]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
      set(suite "")  # one test per suite
    endif()
  endif()
endforeach()

set(script "")
foreach(suite IN LISTS suites)
  string(APPEND script "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
         "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT 900\n"
         "  ENVIRONMENT [==[SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${script}")
