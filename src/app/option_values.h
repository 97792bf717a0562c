#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tawn::app {

// The primary output format of --format, in the order help and errors list the names.
enum class OutputFormat : std::uint8_t { Text, Json, Markdown, Sarif };

// The colour request of --color, in the order help and errors list the names.
enum class ColorChoice : std::uint8_t { Auto, Always, Never };

// The value names of each enumeration in enumeration order, as a fresh list.
std::vector<std::string> collect_format_names();
std::vector<std::string> collect_color_names();

// The value whose name equals `text` exactly (case-sensitive, no trimming, no prefixes).
std::optional<OutputFormat> find_output_format(std::string_view text);
std::optional<ColorChoice> find_color_choice(std::string_view text);

enum class WorkersError : std::uint8_t {
  NotACount,  // "worker count must be a positive integer or 'auto'"
  Zero,       // "worker count must be at least 1"
};

// The --workers value: "auto" is the machine's logical processor count capped at 4 (1 when
// unknown); otherwise an optional "+" and decimal digits within 64 bits, at least 1.
Result<std::uint64_t, WorkersError> parse_workers(std::string_view value);

// The "auto" worker count for a machine reporting `logical_processors` (0 when unknown).
std::uint64_t auto_worker_count(unsigned logical_processors);

// A decimal count from 0 to 4294967295 (one leading "+" allowed); none for anything else.
std::optional<std::uint32_t> parse_count32(std::string_view value);

}  // namespace tawn::app
