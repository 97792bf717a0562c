#include "engine/parse_source.h"

namespace tawn::engine {

// First version: no parser yet, so a source yields no excluded ranges, markers or regions.
Result<ParsedSource, SourceSyntaxError> parse_python_source(std::string_view text,
                                                            const NormalizationOptions& options) {
  (void)text;
  (void)options;
  return ParsedSource{};
}

}  // namespace tawn::engine
