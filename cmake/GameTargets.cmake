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
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 300 ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null")
endfunction()
