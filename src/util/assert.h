#pragma once

#include <cstdio>
#include <cstdlib>

// Bugs are not errors: a broken invariant aborts with its place in the source.
#define TAWN_ASSERT(cond)                                                               \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)
