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
