# What a configure step would write for this tree: two patterns, the files the lists name.
set(covered
  src/*.cpp
  bench/*.cpp)
set(listed
  bench/kept.cpp
  src/engine/kept.cpp
  src/kept.cpp
  src/removed.cpp)
