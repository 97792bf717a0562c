#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace tawn::baseline {

struct BaselineNormalization;

// Every failure of baseline management. Paths and user texts appear in their quoted form in
// the messages, fingerprints as they are.
enum class BaselineError : std::uint8_t {
  // Building baseline groups from detected groups.
  NoOccurrences,                 // "duplicate group has no occurrences"
  FileIdOutOfRange,              // "duplicate group references unknown file id {}"
  OccurrenceOutOfRange,          // "{}: duplicate occurrence start {} with length {} is ..."
  LineOutOfBuffer,               // "{}: normalized line range {}..{} is outside the ..."
  OutsideProjectRoot,            // "source path {} is outside project root {}"
  UncleanPath,                   // "source path {} cannot be represented as a clean ..."
  NonUtf8Path,                   // "source path {} is not valid UTF-8"
  CountOverflow,                 // "duplicate occurrence count exceeds u32 capacity for {}"
  DuplicateDetectedFingerprint,  // "multiple detected groups have the same baseline ..."
  // Reading, rendering and writing a file.
  ReadFailed,             // "failed to read baseline {}: {}"
  WriteFailed,            // "failed to write baseline {}: {}"
  ParseFailed,            // "failed to parse baseline {}: {}"
  SerializeFailed,        // "failed to serialize baseline: {}"
  UnsupportedVersion,     // "unsupported baseline schema version {}; supported version is {}"
  NormalizationMismatch,  // "baseline normalization settings do not match current settings: ..."
  // Validation of the groups.
  InvalidFingerprint,         // "invalid baseline fingerprint {}"
  NoDuplicateLines,           // "baseline group {} must contain at least one duplicate line"
  NoOccurrencePaths,          // "baseline group {} has no occurrence paths"
  InvalidPath,                // "invalid baseline path {}"
  ZeroCount,                  // "baseline occurrence count for {} in group {} must be at least 1"
  DuplicateGroupFingerprint,  // "baseline contains duplicate group fingerprint {}"
  DuplicatePathEntry,         // "baseline group {} contains duplicate path entry {}"
};

using BaselineFailure = Error<BaselineError>;
template <class T>
using BaselineResult = Result<T, BaselineError>;

// The supported file version.
inline constexpr std::uint8_t kBaselineVersion = 1;

// One constructor per variant; each renders the fixed message.
BaselineFailure no_occurrences_error();
BaselineFailure file_id_out_of_range_error(std::uint32_t file);
BaselineFailure occurrence_out_of_range_error(const std::filesystem::path& path,
                                              std::uint32_t first_line,
                                              std::uint32_t length);
BaselineFailure line_out_of_buffer_error(const std::filesystem::path& path,
                                         std::uint32_t start,
                                         std::uint32_t end);
BaselineFailure outside_project_root_error(const std::filesystem::path& path,
                                           const std::filesystem::path& project_root);
BaselineFailure unclean_path_error(const std::filesystem::path& path);
BaselineFailure non_utf8_path_error(const std::filesystem::path& path);
BaselineFailure count_overflow_error(std::string_view relative_path);
BaselineFailure duplicate_detected_fingerprint_error(std::string_view fingerprint);
BaselineFailure read_failed_error(const std::filesystem::path& path, std::string_view io_error);
BaselineFailure write_failed_error(const std::filesystem::path& path, std::string_view io_error);
// What the run puts before a failed write of the baseline, also one it makes itself later.
inline constexpr std::string_view kWriteBaselineStep = "failed to write baseline: ";
BaselineFailure parse_failed_error(const std::filesystem::path& path,
                                   std::string_view reader_error);
BaselineFailure serialize_failed_error(std::string_view writer_error);
BaselineFailure unsupported_version_error(std::uint8_t found);
BaselineFailure normalization_mismatch_error(const BaselineNormalization& found,
                                             const BaselineNormalization& current);
BaselineFailure invalid_fingerprint_error(std::string_view fingerprint);
BaselineFailure no_duplicate_lines_error(std::string_view fingerprint);
BaselineFailure no_occurrence_paths_error(std::string_view fingerprint);
BaselineFailure invalid_path_error(std::string_view path);
BaselineFailure zero_count_error(std::string_view fingerprint, std::string_view path);
BaselineFailure duplicate_group_fingerprint_error(std::string_view fingerprint);
BaselineFailure duplicate_path_entry_error(std::string_view fingerprint, std::string_view path);

// "BaselineNormalization { ignore_comments: true, ... }", the form the mismatch message uses.
std::string describe_normalization(const BaselineNormalization& normalization);

// The message of a baseline error.
std::string format_baseline_error(const BaselineFailure& error);

}  // namespace tawn::baseline
