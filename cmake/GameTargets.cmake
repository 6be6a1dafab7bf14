# game_library(<name> [SOURCES_GLOB <pattern>...] [DEPS <target>...])
# One static library per source folder. Sources are the folder's *.cpp files
# (or those matching SOURCES_GLOB), so a new file joins its library by being
# added to the folder. The repository root is the include root: headers are
# included as "engine/core/kiv_memory.h".
function(game_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES_GLOB;DEPS" ${ARGN})
  if(NOT ARG_SOURCES_GLOB)
    set(ARG_SOURCES_GLOB "*.cpp")
  endif()
  set(globs "")
  foreach(g IN LISTS ARG_SOURCES_GLOB)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${g}")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  if(NOT sources)
    return()  # a library joins the build once its folder has sources
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(GAME_FUZZ)
    # Coverage for the fuzz targets, without libFuzzer's main: the tests link
    # the same objects.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# game_test(<name> [DIRS <dir>...] [FILES <pattern>...] DEPS <target>...)
# One test program per area; every *.cpp under the given folders and every
# file matching the given patterns (both relative to the calling folder) is
# compiled in, and each GoogleTest case becomes its own CTest test.
function(game_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;FILES;DEPS" ${ARGN})
  set(globs "")
  foreach(d IN LISTS ARG_DIRS)
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
  endforeach()
  set(sources "")
  if(globs)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${globs})
  endif()
  foreach(f IN LISTS ARG_FILES)
    file(GLOB matches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${f}")
    list(APPEND sources ${matches})
  endforeach()
  # Every test program sets its headless, silent environment itself.
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test program's own code is mostly calls into the libraries, which keep
  # their optimisation; optimising it took most of its compile time. The
  # test framework's headers, which every test file reads, are read once.
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint> <cstring>
                            <functional> <map> <memory> <string> <vector>)
  if(CCACHE_PROGRAM)
    # The compiler cache takes files built on a precompiled header only with
    # these relaxations.
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
  game_test_suites(${name})
endfunction()

# game_test_suites(<test program>)
# Each GoogleTest suite of the program becomes one CTest test, named after
# the suite, which runs the suite's tests in one process: most tests take
# less time than a process start of a sanitizer build. The suites are listed
# when CTest runs, from the program as it is then (GameTestSuites.cmake).
# Under ThreadSanitizer each test case keeps a process of its own (named
# <suite>.<case>): its deadlock detector has room for a bounded number of
# locks in a process, which the software OpenGL driver's compiler exhausts
# over a whole suite.
set(GAME_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/GameTestSuites.cmake)
function(game_test_suites name)
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  set(program "$<TARGET_FILE:${name}>")
  set(per_case OFF)
  if(GAME_SANITIZE_THREAD)
    set(per_case ON)
  endif()
  file(GENERATE OUTPUT "${include_file}" CONTENT
"if(NOT EXISTS [==[${suites_file}]==] OR [==[${program}]==] IS_NEWER_THAN [==[${suites_file}]==])
  execute_process(COMMAND [==[${CMAKE_COMMAND}]==] -D [==[PROGRAM=${program}]==] -D [==[OUTPUT=${suites_file}]==]
                          -D PER_CASE=${per_case} -P [==[${GAME_TEST_SUITES_SCRIPT}]==] RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE [==[${suites_file}]==])
    add_test([==[${name}_lists_its_tests]==] [==[${program}]==] --gtest_list_tests)
    return()
  endif()
endif()
include([==[${suites_file}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# game_sanitizer_defaults()
# Compiles the sanitizers' default options and suppressions
# (sanitizer_defaults.cpp.in, with tests/lsan.supp or tests/tsan.supp) into
# every program of a sanitizer build, so that each runs alike however it is
# started. Called once, after every program is defined.
function(game_sanitizer_defaults)
  if(NOT GAME_SANITIZE AND NOT GAME_SANITIZE_THREAD)
    return()
  endif()
  file(READ ${PROJECT_SOURCE_DIR}/tests/lsan.supp GAME_LSAN_SUPPRESSIONS)
  file(READ ${PROJECT_SOURCE_DIR}/tests/tsan.supp GAME_TSAN_SUPPRESSIONS)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/tests/lsan.supp ${PROJECT_SOURCE_DIR}/tests/tsan.supp)
  set(source ${PROJECT_BINARY_DIR}/sanitizer_defaults.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sanitizer_defaults.cpp.in ${source} @ONLY)
  set(programs "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        list(APPEND programs ${target})
      endif()
    endforeach()
  endwhile()
  foreach(program IN LISTS programs)
    target_sources(${program} PRIVATE ${source})
    # A unit of its own, without the test framework's precompiled header.
    set_source_files_properties(${source} TARGET_DIRECTORY ${program} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
endfunction()
