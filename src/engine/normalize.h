#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parse_source.h"
#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::engine {

// Analysis drops suppressed lines and cuts segments at them; audit keeps every line in one
// segment and records the suppression spans instead.
enum class NormalizeMode : std::uint8_t { Analysis, Audit };

// Why a source could not be prepared: a syntax error, or a source too large for the 32-bit
// fields of the prepared records.
enum class SourceParseErrorKind : std::uint8_t {
  Syntax,
  PhysicalLineLimit,     // a kept line's physical index does not fit
  SuppressionLineLimit,  // the suppression scan counts more lines than fit
  NormalizedLineLimit,   // a line index or segment end does not fit
  NormalizedSizeLimit,   // an offset into the normalized text does not fit
};

// The fixed message of a limit kind ("" for `Syntax`, whose message is the parser's).
std::string_view source_limit_message(SourceParseErrorKind kind);

// A source that could not be prepared: its path as given and the message ("{parser message} at
// line {line}, column {column}" for a syntax error, else the limit text).
struct SourceParseError {
  std::filesystem::path path;
  std::string message;
  SourceParseErrorKind kind = SourceParseErrorKind::Syntax;
};

// "{path}: {message}", the path in its plain display form.
std::string format_source_parse_error(const SourceParseError& error);

// The largest values the record fields may hold; only tests lower them, to reach the limits
// with small sources.
struct RecordLimits {
  static constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t max_physical_line = kU32Max;    // 0-based index, and 1-based number in the scan
  std::uint64_t max_normalized_line = kU32Max;  // line index and segment end
  std::uint64_t max_normalized_offset = kU32Max;
};

// The failure of `normalize_source`: the code is the whole error, the message its display text.
using NormalizeResult = Result<PreparedFile, SourceParseError>;

// Prepares one source: removes a leading UTF-8 byte-order mark from `text` (valid UTF-8),
// parses it with `options` and normalizes it. `path` and `text` are taken over. Fails on a
// syntax error or when the source exceeds the 32-bit limits.
NormalizeResult normalize_source(std::filesystem::path path,
                                 std::string text,
                                 const NormalizationOptions& options,
                                 NormalizeMode mode);

// The line-by-line core of `normalize_source`, over a `source` (byte-order mark removed) and
// its parse. One forward pass; the normalized text is one buffer that the lines index.
NormalizeResult normalize_parsed(std::filesystem::path path,
                                 std::string source,
                                 const ParsedSource& parsed,
                                 NormalizeMode mode,
                                 const RecordLimits& limits = {});

// The suppression regions of `source`, on 1-based physical lines, in order of start: each
// from a disable comment to the next enable comment or to the end of the file. `markers` are
// in offset order. Fails only when the source has more lines than a 32-bit line number holds.
Result<std::vector<SuppressionSpan>, SourceParseErrorKind> scan_suppression_regions(
    std::string_view source,
    const std::vector<SuppressionMarker>& markers,
    const RecordLimits& limits = {});

}  // namespace tawn::engine
