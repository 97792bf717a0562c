#pragma once

#include <string>

namespace tawn::tools {

// The text of src/util/unicode_tables.cpp, built from the system's ICU: the per-code-point
// flags and canonical combining classes as two-level tables, the compatibility decompositions
// and canonical compositions of NFKC, and the character names and aliases. Deterministic: the
// same ICU gives the same bytes.
std::string render_unicode_tables_source();

}  // namespace tawn::tools
