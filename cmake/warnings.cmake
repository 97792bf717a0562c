add_library(tawn_warnings INTERFACE)
target_compile_options(tawn_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wcast-align -Wnull-dereference)
if(TAWN_WERROR)
  target_compile_options(tawn_warnings INTERFACE -Werror)
endif()
target_compile_definitions(tawn_warnings INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(TAWN_SANITIZE)
  target_compile_options(tawn_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(tawn_warnings INTERFACE -fsanitize=address,undefined)
endif()
# Coverage feedback for libFuzzer and the sanitizers on every library; fuzz/ links the fuzzer's
# own main. A sanitizer report aborts, so a finding is never lost in the log.
if(TAWN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAWN_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(tawn_warnings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tawn_warnings INTERFACE -fsanitize=address,undefined)
endif()
# g++ 12 at -O3 takes some inlined std::string concatenations for overlapping copies (a known
# false -Wrestrict); the Release cross build is where that compiler meets that level.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tawn_warnings INTERFACE -Wno-restrict)
endif()
