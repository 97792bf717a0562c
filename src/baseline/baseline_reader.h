#pragma once

#include <cstdint>
#include <string_view>

#include "baseline/baseline_file.h"
#include "util/result.h"

namespace tawn::baseline {

enum class BaselineReadFault : std::uint8_t {
  Syntax,     // the text is not strict JSON, or has more than white space after the value
  Structure,  // valid JSON that does not map onto the baseline records
};

// Parses baseline JSON text into the records without judging their values (version, switches
// and groups are checked by the caller). Each record is an object with exactly its members (any
// order, each once) or an array of its members in declared order. The message is the fault's
// description followed by " at line L column C" (1-based; the column counts bytes up to where
// the fault was noticed). A leading byte-order mark is a syntax fault.
Result<Baseline, BaselineReadFault> parse_baseline_text(std::string_view text);

}  // namespace tawn::baseline
