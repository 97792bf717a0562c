#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::engine {

// A half-open byte range [start, end) of the source text.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// A "tawn: disable" / "tawn: enable" comment; `offset` is that of its "#".
struct SuppressionMarker {
  std::uint64_t offset = 0;
  bool enable = false;
  friend bool operator==(const SuppressionMarker&, const SuppressionMarker&) = default;
};

// One statement's range with the context and scope its lines take.
struct StatementRegion {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Context context = Context::Executable;
  Scope scope = Scope::Module;
  friend bool operator==(const StatementRegion&, const StatementRegion&) = default;
};

// What normalization needs of one parse: excluded ranges (sorted, merged, disjoint and not
// touching), markers by offset, and statement regions by (start, end), parents first on ties.
struct ParsedSource {
  std::vector<ByteRange> excluded;
  std::vector<SuppressionMarker> markers;
  std::vector<StatementRegion> regions;
};

enum class SourceSyntaxError { SyntaxError };

// Parses `text` (UTF-8, byte-order mark removed) once. Fails only on a syntax error, whose
// message is "{parser message} at line {line}, column {column}".
Result<ParsedSource, SourceSyntaxError> parse_python_source(std::string_view text,
                                                            const NormalizationOptions& options);

}  // namespace tawn::engine
