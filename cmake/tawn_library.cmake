# The sources are named in lists, not globbed, so that a build with nothing to do checks no
# folder. The SourceLists test (tests/source_lists) fails when a file on disk is in no list or a
# listed file is not on disk: every list goes through tawn_sources, and tawn_sources_cover names
# the files that must all be in one.

# tawn_sources(VAR DIR FILES...): VAR gets DIR/FILE for each of FILES (DIR relative to the
# project), and the SourceLists test sees them listed.
function(tawn_sources var dir)
  set(paths)
  foreach(file IN LISTS ARGN)
    list(APPEND paths ${dir}/${file})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TAWN_LISTED_SOURCES ${paths})
  list(TRANSFORM paths PREPEND ${PROJECT_SOURCE_DIR}/)
  set(${var} ${paths} PARENT_SCOPE)
endfunction()

# tawn_sources_cover(PATTERNS...): every file below the project that a recursive glob of one of
# PATTERNS (relative to the project) finds must be in a list.
function(tawn_sources_cover)
  set_property(GLOBAL APPEND PROPERTY TAWN_COVERED_SOURCES ${ARGN})
endfunction()

# tawn_write_source_lists(FILE): the lists and the patterns they cover, for the SourceLists
# test; called once every list is made.
function(tawn_write_source_lists file)
  get_property(listed GLOBAL PROPERTY TAWN_LISTED_SOURCES)
  get_property(covered GLOBAL PROPERTY TAWN_COVERED_SOURCES)
  list(JOIN listed "\n  " listed)
  list(JOIN covered "\n  " covered)
  file(CONFIGURE OUTPUT ${file} CONTENT "set(covered\n  ${covered})\nset(listed\n  ${listed})\n")
endfunction()

# The files of one platform-split list: SOURCES on every system, POSIX or WINDOWS on that one
# only. Every file is listed for the SourceLists test, whichever system builds.
macro(tawn_split_sources dir)
  tawn_sources(all_systems ${dir} ${arg_SOURCES})
  tawn_sources(posix ${dir} ${arg_POSIX})
  tawn_sources(windows ${dir} ${arg_WINDOWS})
  if(WIN32)
    set(sources ${all_systems} ${windows})
  else()
    set(sources ${all_systems} ${posix})
  endif()
endmacro()

# tawn_add_library(NAME DIR SOURCES FILES... [POSIX FILES...] [WINDOWS FILES...] DEPS DEPS...):
# a static library of FILES (relative to DIR, itself relative to the project) linked with DEPS.
function(tawn_add_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;POSIX;WINDOWS;DEPS")
  tawn_split_sources(${dir})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${arg_DEPS} PRIVATE tawn_warnings)
endfunction()

# tawn_add_test(NAME DIR [PLATFORM_ONLY] SOURCES FILES... [POSIX FILES...] [WINDOWS FILES...]
#               DEPS DEPS...): one GoogleTest binary of FILES (relative to tests/DIR) and the
# support files (tawn_test_support, set in tests/CMakeLists.txt); none on a system for which it
# has no FILES. A test of the platform layer alone says PLATFORM_ONLY: it neither needs the
# tawn binary nor waits for it, so it builds where the rest does not yet.
function(tawn_add_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PLATFORM_ONLY" "" "SOURCES;POSIX;WINDOWS;DEPS")
  tawn_split_sources(tests/${dir})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${tawn_test_support})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_DEPS} GTest::gtest GTest::gtest_main tawn_warnings)
  # Under Wine the host's root is drive Z:, so the Windows tests see the paths there.
  if(WIN32)
    set(drive "Z:")
  else()
    set(drive "")
  endif()
  target_compile_definitions(${name} PRIVATE
    TAWN_BINARY="${drive}$<TARGET_FILE:tawn>"
    TAWN_SOURCE_DIR="${drive}${PROJECT_SOURCE_DIR}")
  if(NOT arg_PLATFORM_ONLY)
    add_dependencies(${name} tawn)
  endif()
  # Listing a cross-compiled program's tests needs Wine: CTest does it when it starts, so that
  # building needs no Wine and scripts/test-windows creates the prefix before any listing.
  set(discovery_mode)
  if(CMAKE_CROSSCOMPILING)
    set(discovery_mode DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${discovery_mode} PROPERTIES TIMEOUT 600)
endfunction()
