/*
 * Maps the --format and --color enumerations to and from their names by position in two fixed name
 * tables. It also parses the --workers value and 32-bit counts through one digit loop that refuses
 * overflow. Both directions convert by index, so each enumerator's order must match its table.
 */
#include "app/option_values.h"

#include <array>
#include <limits>

#include "platform/process.h"

namespace tawn::app {

namespace {

// A name's index is its OutputFormat value, so reordering either the table or the enumeration
// alone changes which format a name selects.
constexpr std::array<std::string_view, 4> kFormatNames = {"text", "json", "markdown", "sarif"};
constexpr std::array<std::string_view, 3> kColorNames = {"auto", "always", "never"};
constexpr std::uint64_t kAutoWorkerCap = 4;

template <std::size_t N>
std::optional<std::size_t> find_name(const std::array<std::string_view, N>& names,
                                     std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) {
      return i;
    }
  }
  return std::nullopt;
}

template <std::size_t N>
std::vector<std::string> copy_names(const std::array<std::string_view, N>& names) {
  return {names.begin(), names.end()};
}

// An optional "+" then one or more ASCII digits, within `limit`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t limit) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Refuses overflow before it happens: value·10+digit ≤ limit exactly when value ≤
    // (limit−digit)/10 in integer division. With the 32-bit limit and value 429496729, digit 5
    // gives (4294967290)/10 = 429496729 and passes, but digit 6 gives 429496728 and "4294967296"
    // is refused.
    if (value > (limit - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view output_format_name(OutputFormat format) {
  return kFormatNames[static_cast<std::size_t>(format)];
}

std::string_view color_choice_name(ColorChoice choice) {
  return kColorNames[static_cast<std::size_t>(choice)];
}

std::vector<std::string> collect_format_names() {
  return copy_names(kFormatNames);
}

std::vector<std::string> collect_color_names() {
  return copy_names(kColorNames);
}

std::optional<OutputFormat> find_output_format(std::string_view text) {
  const auto index = find_name(kFormatNames, text);
  if (!index) {
    return std::nullopt;
  }
  return static_cast<OutputFormat>(*index);
}

std::optional<ColorChoice> find_color_choice(std::string_view text) {
  const auto index = find_name(kColorNames, text);
  if (!index) {
    return std::nullopt;
  }
  return static_cast<ColorChoice>(*index);
}

std::uint64_t auto_worker_count(unsigned logical_processors) {
  if (logical_processors == 0) {
    return 1;
  }
  // e.g. 16 logical processors give 4 workers and 2 give 2.
  return std::min<std::uint64_t>(logical_processors, kAutoWorkerCap);
}

Result<std::uint64_t, WorkersError> parse_workers(std::string_view value) {
  if (value == "auto") {
    return auto_worker_count(platform::processor_count());
  }
  const auto count = parse_unsigned(value, std::numeric_limits<std::uint64_t>::max());
  if (!count) {
    return Error<WorkersError>{WorkersError::NotACount,
                               "worker count must be a positive integer or 'auto'"};
  }
  // "+0" and "000" parse as 0 and land here with the Zero error rather than NotACount.
  if (*count == 0) {
    return Error<WorkersError>{WorkersError::Zero, "worker count must be at least 1"};
  }
  return *count;
}

std::optional<std::uint32_t> parse_count32(std::string_view value) {
  const auto count = parse_unsigned(value, std::numeric_limits<std::uint32_t>::max());
  if (!count) {
    return std::nullopt;
  }
  // The narrowing cannot lose bits, because parse_unsigned already held the value to the 32-bit
  // maximum.
  return static_cast<std::uint32_t>(*count);
}

}  // namespace tawn::app
