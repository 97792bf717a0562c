# tawn_add_library(NAME DIR DEPS...): a static library of every .cpp below DIR (the folder's
# subfolders included), so adding a module needs no edit here.
function(tawn_add_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    set(sources ${CMAKE_CURRENT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN} PRIVATE tawn_warnings)
endfunction()

# tawn_add_test(NAME DIR DEPS...): one GoogleTest binary of every *_test.cpp below DIR.
# A test of the platform layer alone names PLATFORM_ONLY first among its DEPS: it neither
# needs the tawn binary nor waits for it, so it builds where the rest does not yet.
function(tawn_add_test name dir)
  set(deps ${ARGN})
  set(platform_only OFF)
  if(deps AND "${ARGV2}" STREQUAL "PLATFORM_ONLY")
    list(POP_FRONT deps)
    set(platform_only ON)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${support})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gtest_main tawn_warnings)
  # Under Wine the host's root is drive Z:, so the Windows tests see the paths there.
  if(WIN32)
    set(drive "Z:")
  else()
    set(drive "")
  endif()
  target_compile_definitions(${name} PRIVATE
    TAWN_BINARY="${drive}$<TARGET_FILE:tawn>"
    TAWN_SOURCE_DIR="${drive}${PROJECT_SOURCE_DIR}")
  if(NOT platform_only)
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
