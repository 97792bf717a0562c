# The Windows build's libraries. Debian ships no Windows builds, so: the header-only CLI11,
# toml++ and nlohmann-json from the host's packages, each folder linked alone into the build
# tree (the host's /usr/include itself would bring Linux headers in), and GoogleTest built from
# Debian's sources. Tests run under Wine, in a prefix inside the build folder.
set(TAWN_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TAWN_HOST_HEADERS})
foreach(folder CLI toml++ nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/bootstrap")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${TAWN_HOST_HEADERS}/${folder} SYMBOLIC)
endforeach()

add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${TAWN_HOST_HEADERS})
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE ${TAWN_HOST_HEADERS})
target_compile_definitions(tomlplusplus::tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${TAWN_HOST_HEADERS})

# Wine runs the test programs (and lists their tests for CTest) through this wrapper.
set(TAWN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
find_program(TAWN_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TAWN_WINE64 wine64 REQUIRED)
find_program(TAWN_WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(TAWN_WINESERVER wineserver REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

function(tawn_add_googletest)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its own CMake file names the targets GTest::gtest and GTest::gtest_main, as the package does.
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endfunction()
