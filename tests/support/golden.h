#pragma once

#include <string>
#include <string_view>

namespace tawn::testing {

// The expected document `name` (a path below tests/golden/), byte for byte. A file that cannot
// be read fails the test and gives a text that no output equals.
std::string golden(std::string_view name);

}  // namespace tawn::testing
