#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/prepared_file.h"
#include "report/model.h"
#include "util/result.h"

namespace tawn::report {

inline constexpr std::string_view kSarifVersion = "2.1.0";
inline constexpr std::string_view kSarifSchemaUri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

enum class SarifErrorCode : std::uint8_t {
  IncompleteReport,  // "cannot render SARIF for an incomplete report"
  SerializeSarif,    // "failed to serialize SARIF report: {}"
};

using SarifError = Error<SarifErrorCode>;

// The message of `error`.
const std::string& format_sarif_error(const SarifError& error);

// One physical location of a result: the artifact URI, the shown source when there is one,
// and the 1-based inclusive lines.
struct SarifLocation {
  std::string uri;
  std::optional<std::string> snippet;
  std::uint64_t start_line = 0;
  std::uint64_t end_line = 0;
  friend bool operator==(const SarifLocation&, const SarifLocation&) = default;
};

// One finding as a SARIF result: its first location, the others as related locations, and
// the finding's numbers and names as properties.
struct SarifResult {
  std::string rule_id;
  std::string message;
  std::string fingerprint;
  SarifLocation location;
  std::vector<SarifLocation> related_locations;  // possibly empty
  std::uint32_t lines = 0;
  engine::Context context = engine::Context::Executable;
  engine::Scope scope = engine::Scope::Module;
  std::uint32_t occurrences = 0;
  std::uint32_t files = 0;
  Distribution distribution = Distribution::SameFile;
};

// The result of `finding`. A finding without a location is a bug and aborts.
SarifResult build_sarif_result(const Finding& finding);

SarifLocation build_sarif_location(const FindingLocation& location);

// `path` with "/" separators and every UTF-8 byte other than an ASCII letter, digit or one of
// "-._~/" percent-encoded in upper-case hexadecimal. Relative paths stay relative; an absolute
// path (one outside the project root) becomes a "file://" URI.
std::string encode_artifact_uri(std::string_view path);

// The SARIF 2.1.0 log of a complete report (one run, one result per finding in report order),
// pretty-printed, without a final newline. An incomplete report fails with `IncompleteReport`
// before anything is built; a writer failure is `SerializeSarif`. No partial text is returned.
Result<std::string, SarifErrorCode> render_sarif_report(const Report& report);

}  // namespace tawn::report
