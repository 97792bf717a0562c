/*
 * Reads a file below the source tree's tests/golden in binary mode, so line endings stay byte for
 * byte. A failed open is recorded as a non-fatal test failure.
 */
#include "support/golden.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tawn::testing {

std::string golden(std::string_view name) {
  const std::filesystem::path path = std::filesystem::path(TAWN_SOURCE_DIR) / "tests/golden" / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read golden file " << path;
    return "<unreadable golden file " + path.string() + ">";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tawn::testing
