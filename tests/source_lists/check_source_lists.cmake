# cmake -DSOURCE_DIR=<dir> -DLISTS=<file> -P check_source_lists.cmake
#
# Fails, naming each file, when a file below <dir> that one of the patterns `covered` finds
# (recursively, relative to <dir>) is not in `listed`, or a listed file is not on disk. <file>
# sets both; the configure step writes it for the whole project (source_lists.cmake in the build
# folder) from the lists the build compiles, so a file in no list is one the build never sees.

cmake_minimum_required(VERSION 3.25)

foreach(variable SOURCE_DIR LISTS)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
include("${LISTS}")

set(on_disk "")
foreach(pattern IN LISTS covered)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${pattern}")
  list(APPEND on_disk ${found})
endforeach()
list(APPEND on_disk ${listed})
list(REMOVE_DUPLICATES on_disk)
list(SORT on_disk)

set(misses "")
foreach(file IN LISTS on_disk)
  if(NOT file IN_LIST listed)
    string(APPEND misses "\n  ${file}: in no source list")
  elseif(NOT EXISTS "${SOURCE_DIR}/${file}")
    string(APPEND misses "\n  ${file}: listed but not on disk")
  endif()
endforeach()

if(misses)
  message(FATAL_ERROR "source lists and the files on disk differ:${misses}\n")
endif()
