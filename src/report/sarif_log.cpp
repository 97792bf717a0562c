/*
 * Turns a complete Report into the text of a SARIF 2.1.0 log. render_sarif_report first builds one
 * SarifResult per finding, with the first location as the primary one, the others as related
 * locations and the finding's counts as properties. It then writes a single object holding the
 * version, the schema and one run, whose driver lists the one rule and whose results follow
 * finding order. Each nested record is written by a named function, which the JSON helpers call
 * with a writer already inside that record. A failing write stops the chain, and its error is
 * passed up to become a SerializeSarif error.
 */
#include "report/sarif_log.h"

#include <span>
#include <utility>

#include "report/json_fields.h"
#include "report/json_report.h"
#include "util/assert.h"
#include "util/json_writer.h"
#include "util/path_components.h"

namespace tawn::report {
namespace {

// Only a count of exactly one takes `one`: 0 and 2 both take `many`.
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// The bytes copied as they are. ':' is not among them, so a drive colon is appended before the
// loop, and every byte of a multi-byte UTF-8 character gets escaped.
bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '/' || byte == '_' ||
         byte == '~';
}

// Each record writer is a named function: TAWN_TRY inside a lambda nested in another TAWN_TRY
// would shadow its temporary.
util::JsonResult serialize_region_members(util::JsonWriter& region, const SarifLocation& location) {
  TAWN_TRY(serialize_field(region, "startLine", location.start_line));
  TAWN_TRY(serialize_field(region, "endLine", location.end_line));
  // A location without shown source gets no snippet member at all, not an empty one.
  if (!location.snippet) {
    return {};
  }
  return serialize_record_field(region, "snippet", [&](util::JsonWriter& snippet) {
    return serialize_field(snippet, "text", *location.snippet);
  });
}

util::JsonResult serialize_physical_members(util::JsonWriter& physical,
                                            const SarifLocation& location) {
  TAWN_TRY(serialize_record_field(physical, "artifactLocation", [&](util::JsonWriter& artifact) {
    // The URI was already encoded by build_sarif_location.
    return serialize_field(artifact, "uri", location.uri);
  }));
  return serialize_record_field(physical, "region", [&](util::JsonWriter& region) {
    return serialize_region_members(region, location);
  });
}

// Unlike the record writers, the list element writers open and close their own object.
util::JsonResult serialize_sarif_location(util::JsonWriter& writer, const SarifLocation& location) {
  writer.begin_object();
  TAWN_TRY(serialize_record_field(writer, "physicalLocation", [&](util::JsonWriter& physical) {
    return serialize_physical_members(physical, location);
  }));
  writer.end_object();
  return {};
}

util::JsonResult serialize_result_properties(util::JsonWriter& properties,
                                             const SarifResult& result) {
  TAWN_TRY(serialize_field(properties, "lines", result.lines));
  TAWN_TRY(serialize_field(properties, "context", result.context));
  TAWN_TRY(serialize_field(properties, "scope", result.scope));
  TAWN_TRY(serialize_field(properties, "occurrences", result.occurrences));
  TAWN_TRY(serialize_field(properties, "files", result.files));
  return serialize_field(properties, "distribution", result.distribution);
}

util::JsonResult serialize_sarif_result(util::JsonWriter& writer, const SarifResult& result) {
  writer.begin_object();
  TAWN_TRY(serialize_field(writer, "ruleId", result.rule_id));
  TAWN_TRY(serialize_record_field(writer, "message", [&](util::JsonWriter& message) {
    return serialize_field(message, "text", result.message);
  }));
  TAWN_TRY(serialize_record_field(writer, "partialFingerprints", [&](util::JsonWriter& prints) {
    return serialize_field(prints, "tawnFindingFingerprint/v1", result.fingerprint);
  }));
  // A one-element span over the primary location lets the same list writer serve both "locations"
  // and "relatedLocations".
  TAWN_TRY(serialize_list_field(
      writer, "locations", std::span(&result.location, 1), serialize_sarif_location));
  // A finding with a single location writes no "relatedLocations" member.
  if (!result.related_locations.empty()) {
    TAWN_TRY(serialize_list_field(
        writer, "relatedLocations", result.related_locations, serialize_sarif_location));
  }
  TAWN_TRY(serialize_record_field(writer, "properties", [&](util::JsonWriter& properties) {
    return serialize_result_properties(properties, result);
  }));
  writer.end_object();
  return {};
}

struct SarifRule {
  std::string_view id;
  std::string_view description;
};

// The only rule that the driver lists.
constexpr SarifRule kRules[] = {{kFindingCode, "Duplicate code"}};

util::JsonResult serialize_rule(util::JsonWriter& rule, const SarifRule& value) {
  rule.begin_object();
  TAWN_TRY(serialize_field(rule, "id", value.id));
  TAWN_TRY(serialize_record_field(rule, "shortDescription", [&](util::JsonWriter& description) {
    return serialize_field(description, "text", value.description);
  }));
  rule.end_object();
  return {};
}

util::JsonResult serialize_driver_members(util::JsonWriter& driver, const Report& report) {
  TAWN_TRY(serialize_field(driver, "name", "Tawn"));
  TAWN_TRY(serialize_field(driver, "version", report.tool_version));
  return serialize_list_field(driver, "rules", kRules, serialize_rule);
}

util::JsonResult serialize_run(util::JsonWriter& run,
                               const Report& report,
                               const std::vector<SarifResult>& results) {
  run.begin_object();
  TAWN_TRY(serialize_record_field(run, "tool", [&](util::JsonWriter& tool) {
    return serialize_record_field(tool, "driver", [&](util::JsonWriter& driver) {
      return serialize_driver_members(driver, report);
    });
  }));
  TAWN_TRY(serialize_list_field(run, "results", results, serialize_sarif_result));
  run.end_object();
  return {};
}

util::JsonResult serialize_log(util::JsonWriter& writer,
                               const Report& report,
                               const std::vector<SarifResult>& results) {
  TAWN_TRY(serialize_field(writer, "version", kSarifVersion));
  TAWN_TRY(serialize_field(writer, "$schema", kSarifSchemaUri));
  // The log always holds exactly one run.
  return serialize_list_field(
      writer, "runs", std::span(&results, 1), [&](util::JsonWriter& run, const auto& run_results) {
        // The span's single element is the whole results vector, so `run_results` is `results`.
        return serialize_run(run, report, run_results);
      });
}

}  // namespace

// The reference is into `error`, so it is valid only while `error` lives.
const std::string& format_sarif_error(const SarifError& error) {
  return error.message;
}

SarifLocation build_sarif_location(const FindingLocation& location) {
  return {
      encode_artifact_uri(location.path), location.source, location.start_line, location.end_line};
}

SarifResult build_sarif_result(const Finding& finding) {
  TAWN_ASSERT(!finding.locations.empty() && "Tawn findings always contain at least one location");
  SarifResult result;
  result.rule_id = finding.code;
  // For example, 12 lines, 3 occurrences and 1 file give "12 duplicated lines across 3 occurrences
  // in 1 file"; "occurrences" is never made singular.
  result.message = std::to_string(finding.lines) + " duplicated " +
                   std::string(plural(finding.lines, "line", "lines")) + " across " +
                   std::to_string(finding.occurrences) + " occurrences in " +
                   std::to_string(finding.files) + ' ' +
                   std::string(plural(finding.files, "file", "files"));
  result.fingerprint = finding.fingerprint;
  result.location = build_sarif_location(finding.locations.front());
  // Starting at 1 skips the primary location and keeps the rest in their original order.
  for (std::size_t i = 1; i < finding.locations.size(); ++i) {
    result.related_locations.push_back(build_sarif_location(finding.locations[i]));
  }
  result.lines = finding.lines;
  result.context = finding.context;
  result.scope = finding.scope;
  result.occurrences = finding.occurrences;
  result.files = finding.files;
  result.distribution = finding.distribution;
  return result;
}

std::string encode_artifact_uri(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  uri.reserve(path.size() + 8);
  // A relative reference must not begin with a slash, so a path outside the project root is
  // written as an absolute file URI.
  if (util::path_from_text(path).is_absolute()) {
    uri = "file://";
    // A Windows drive ("C:") opens the URI's path, its colon kept: file:///C:/...
    if (path.size() >= 2 && path[0] != '/' && path[1] == ':') {
      uri += '/';
      uri.append(path.substr(0, 2));
      // Dropping the drive here keeps the loop from encoding its colon as "%3A".
      path.remove_prefix(2);
    }
  }
  // Only the system's separators become "/": on POSIX a backslash is part of a name, and a
  // slash there would name another file.
  for (const char c : path) {
    // The unsigned byte keeps `byte >> 4` within 0 to 15 for bytes of 0x80 and above; for example,
    // 0xC3 is written as "%C3".
    const auto byte = static_cast<unsigned char>(util::is_path_separator(c) ? '/' : c);
    if (is_unreserved(byte)) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri;
}

Result<std::string, SarifErrorCode> render_sarif_report(const Report& report) {
  // Checked before any result is built, so an incomplete report costs nothing.
  if (!report.complete) {
    return SarifError{SarifErrorCode::IncompleteReport,
                      "cannot render SARIF for an incomplete report"};
  }
  std::vector<SarifResult> results;
  results.reserve(report.findings.size());
  for (const Finding& finding : report.findings) {
    results.push_back(build_sarif_result(finding));
  }
  util::JsonWriter writer;
  // The outer object that serialize_log writes its members into.
  writer.begin_object();
  // On failure the half-written writer is discarded, so no partial text leaves this function.
  if (auto written = serialize_log(writer, report, results); !written) {
    return SarifError{SarifErrorCode::SerializeSarif,
                      "failed to serialize SARIF report: " + written.error().message};
  }
  writer.end_object();
  return writer.finish();
}

}  // namespace tawn::report
