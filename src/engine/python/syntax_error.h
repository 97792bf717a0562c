#pragma once

#include <cstdint>
#include <string>

namespace tawn::engine::python {

// The first syntax error of a source: the parser's message and the byte offset it points at.
struct SyntaxError {
  std::string message;
  std::uint32_t offset = 0;
};

}  // namespace tawn::engine::python
