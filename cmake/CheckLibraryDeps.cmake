# Checks that every library of platform/, engine/ and game/ names in its DEPS
# each library whose headers its sources include, so that the DEPS (and the
# comments beside them) say what each folder uses. Run by CTest as
# LibraryDepsCoverIncludes:
#
#   cmake -DROOT=<source folder> -P CheckLibraryDeps.cmake
#
# The libraries are the game_library() calls of each folder's CMakeLists.txt.
# A header belongs to the library of its folder; in a folder of several
# libraries (or of one with a SOURCES_GLOB), to the one whose glob takes the
# .cpp of the header's name, and a header that no glob takes (inline code
# shared by all) belongs to none and asks for nothing. Every "game/...",
# "engine/..." and "platform/..." include of a library's .h and .cpp files
# must name the library itself or one of its DEPS; each that does not is
# reported with the file, the include and the missing entry, and the check
# fails. It fails too when a library's DEPS name a library of a layer above
# its own (platform_ under engine_ under game_).
cmake_minimum_required(VERSION 3.20)
if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P CheckLibraryDeps.cmake")
endif()

# The libraries: for each, its folder, its source globs and its DEPS.
file(GLOB_RECURSE lists RELATIVE ${ROOT} ${ROOT}/game/*/CMakeLists.txt ${ROOT}/engine/*/CMakeLists.txt
     ${ROOT}/platform/*/CMakeLists.txt)
set(libraries "")
foreach(list IN LISTS lists)
  get_filename_component(folder ${list} DIRECTORY)
  file(STRINGS ${ROOT}/${list} lines)
  set(text "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#")
      string(APPEND text " ${line}")
    endif()
  endforeach()
  string(REGEX MATCHALL "game_library\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^game_library\\((.*)\\)$" "\\1" call "${call}")
    separate_arguments(words UNIX_COMMAND "${call}")
    list(POP_FRONT words name)
    set(part "")
    set(globs "")
    set(deps "")
    foreach(word IN LISTS words)
      if(word STREQUAL "SOURCES_GLOB" OR word STREQUAL "DEPS")
        set(part ${word})
      elseif(part STREQUAL "SOURCES_GLOB")
        list(APPEND globs ${word})
      elseif(part STREQUAL "DEPS")
        list(APPEND deps ${word})
      endif()
    endforeach()
    set(explicit_${name} FALSE)
    if(globs)
      set(explicit_${name} TRUE)
    else()
      set(globs "*.cpp")
    endif()
    list(APPEND libraries ${name})
    set(folder_${name} ${folder})
    set(deps_${name} ${deps})
    # Each glob as a regular expression on a file name.
    set(patterns "")
    foreach(glob IN LISTS globs)
      string(REPLACE "." "\\." glob "${glob}")
      string(REPLACE "*" "[^/]*" glob "${glob}")
      list(APPEND patterns "^${glob}$")
    endforeach()
    set(patterns_${name} ${patterns})
    list(APPEND libraries_in_${folder} ${name})
  endforeach()
endforeach()

# The library a file of the tree belongs to, or "" for none.
function(owner_of path result)
  get_filename_component(folder ${path} DIRECTORY)
  get_filename_component(stem ${path} NAME_WE)
  set(owner "")
  list(LENGTH libraries_in_${folder} count)
  if(count EQUAL 1)
    set(only ${libraries_in_${folder}})
    if(NOT explicit_${only})
      set(${result} ${only} PARENT_SCOPE)
      return()
    endif()
  endif()
  foreach(name IN LISTS libraries_in_${folder})
    foreach(pattern IN LISTS patterns_${name})
      if("${stem}.cpp" MATCHES "${pattern}")
        set(owner ${name})
      endif()
    endforeach()
  endforeach()
  set(${result} "${owner}" PARENT_SCOPE)
endfunction()

# The layers, bottom up: a library's DEPS name none of a layer above its own.
set(layers platform engine game)
function(layer_of name result)
  string(REGEX REPLACE "_.*$" "" prefix "${name}")
  list(FIND layers "${prefix}" index)
  set(${result} ${index} PARENT_SCOPE)
endfunction()

set(missing 0)
foreach(name IN LISTS libraries)
  set(folder ${folder_${name}})
  layer_of(${name} own)
  foreach(dep IN LISTS deps_${name})
    layer_of(${dep} other)
    if(other GREATER own)
      message("${folder}/CMakeLists.txt: the DEPS of ${name} name ${dep}, of a layer above it")
      math(EXPR missing "${missing} + 1")
    endif()
  endforeach()
  file(GLOB files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    owner_of(${file} owner)
    if(NOT owner STREQUAL name)
      continue()
    endif()
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(game|engine|platform)/")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${include}")
      owner_of(${header} used)
      if(used STREQUAL "" OR used STREQUAL name OR used IN_LIST deps_${name})
        continue()
      endif()
      message("${file}: includes \"${header}\" of ${used}, which the DEPS of ${name} in "
              "${folder}/CMakeLists.txt do not name")
      math(EXPR missing "${missing} + 1")
    endforeach()
  endforeach()
endforeach()
if(missing GREATER 0)
  message(FATAL_ERROR "${missing} faults: includes of libraries the DEPS leave out, or DEPS of a layer above")
endif()
list(LENGTH libraries count)
message(STATUS "The DEPS of ${count} libraries name every library their sources include")
