/*
 * Builds the failure values for baseline management. Each public constructor pairs one
 * BaselineError code with a message assembled from its arguments, through the local make helper.
 * Paths and free text pass through the util quoting helpers before they are inserted. Fingerprints
 * and numbers go in as they are. describe_normalization spells out the four switches for the
 * mismatch message, and format_baseline_error returns the stored message unchanged, so the text
 * fixed here is exactly what callers display.
 */
#include "baseline/baseline_error.h"

#include <utility>

#include "baseline/baseline_file.h"
#include "util/quoted.h"

namespace tawn::baseline {

namespace {

// Moves the finished message into the failure, so each constructor builds its string once and the
// code and text travel together.
BaselineFailure make(BaselineError code, std::string message) {
  return BaselineFailure{code, std::move(message)};
}

// There are two overloads so a call site picks by argument type: plain text goes through
// quoted_form and a filesystem path through quoted_path. Both return a new string ready for
// concatenation.
std::string quoted(std::string_view text) {
  return util::quoted_form(text);
}

std::string quoted(const std::filesystem::path& path) {
  return util::quoted_path(path);
}

// Spells a switch as a lower-case literal, so describe_normalization shows, for example,
// "ignore_comments: true".
const char* bool_text(bool value) {
  return value ? "true" : "false";
}

}  // namespace

BaselineFailure no_occurrences_error() {
  return make(BaselineError::NoOccurrences, "duplicate group has no occurrences");
}

// The id is a number, so it is printed in plain decimal and not quoted; for example, file 7 gives
// "...references unknown file id 7".
BaselineFailure file_id_out_of_range_error(std::uint32_t file) {
  return make(BaselineError::FileIdOutOfRange,
              "duplicate group references unknown file id " + std::to_string(file));
}

BaselineFailure occurrence_out_of_range_error(const std::filesystem::path& path,
                                              std::uint32_t first_line,
                                              std::uint32_t length) {
  // Example: a path, first_line 10 and length 5 give the quoted path followed by ": duplicate
  // occurrence start 10 with length 5 is outside normalized source lines".
  return make(BaselineError::OccurrenceOutOfRange,
              quoted(path) + ": duplicate occurrence start " + std::to_string(first_line) +
                  " with length " + std::to_string(length) + " is outside normalized source lines");
}

BaselineFailure line_out_of_buffer_error(const std::filesystem::path& path,
                                         std::uint32_t start,
                                         std::uint32_t end) {
  // The range is printed as start, "..", end; for example, start 3 and end 9 give "normalized line
  // range 3..9".
  return make(BaselineError::LineOutOfBuffer,
              quoted(path) + ": normalized line range " + std::to_string(start) + ".." +
                  std::to_string(end) + " is outside the normalized source buffer");
}

BaselineFailure outside_project_root_error(const std::filesystem::path& path,
                                           const std::filesystem::path& project_root) {
  // Both the source path and the root are quoted, so spaces or unusual characters in either cannot
  // run into the surrounding words.
  return make(BaselineError::OutsideProjectRoot,
              "source path " + quoted(path) + " is outside project root " + quoted(project_root));
}

BaselineFailure unclean_path_error(const std::filesystem::path& path) {
  return make(
      BaselineError::UncleanPath,
      "source path " + quoted(path) + " cannot be represented as a clean project-relative path");
}

BaselineFailure non_utf8_path_error(const std::filesystem::path& path) {
  return make(BaselineError::NonUtf8Path, "source path " + quoted(path) + " is not valid UTF-8");
}

// The path arrives as project-relative text, not as a filesystem path, so the string_view overload
// quotes it.
BaselineFailure count_overflow_error(std::string_view relative_path) {
  return make(BaselineError::CountOverflow,
              "duplicate occurrence count exceeds u32 capacity for " + quoted(relative_path));
}

// The fingerprint is inserted unquoted, like every fingerprint message here except
// invalid_fingerprint_error.
BaselineFailure duplicate_detected_fingerprint_error(std::string_view fingerprint) {
  return make(
      BaselineError::DuplicateDetectedFingerprint,
      "multiple detected groups have the same baseline fingerprint " + std::string(fingerprint));
}

// The caller supplies io_error, and it is appended after a colon; the read, write and parse
// constructors share this "path: detail" shape.
BaselineFailure read_failed_error(const std::filesystem::path& path, std::string_view io_error) {
  return make(BaselineError::ReadFailed,
              "failed to read baseline " + quoted(path) + ": " + std::string(io_error));
}

BaselineFailure write_failed_error(const std::filesystem::path& path, std::string_view io_error) {
  return make(BaselineError::WriteFailed,
              "failed to write baseline " + quoted(path) + ": " + std::string(io_error));
}

BaselineFailure parse_failed_error(const std::filesystem::path& path,
                                   std::string_view reader_error) {
  return make(BaselineError::ParseFailed,
              "failed to parse baseline " + quoted(path) + ": " + std::string(reader_error));
}

BaselineFailure serialize_failed_error(std::string_view writer_error) {
  return make(BaselineError::SerializeFailed,
              "failed to serialize baseline: " + std::string(writer_error));
}

// std::to_string has no uint8_t overload, so both values promote to int and print as numbers. For
// example, found 2 gives "...version 2; supported version is 1".
BaselineFailure unsupported_version_error(std::uint8_t found) {
  return make(BaselineError::UnsupportedVersion,
              "unsupported baseline schema version " + std::to_string(found) +
                  "; supported version is " + std::to_string(kBaselineVersion));
}

BaselineFailure normalization_mismatch_error(const BaselineNormalization& found,
                                             const BaselineNormalization& current) {
  // Both settings are rendered by the same describe_normalization, so the two halves of the
  // message can be compared switch by switch.
  return make(BaselineError::NormalizationMismatch,
              "baseline normalization settings do not match current settings: baseline " +
                  describe_normalization(found) + ", current " + describe_normalization(current));
}

// Unlike the other fingerprint messages, this one is quoted, because the text has just failed
// validation and may hold any characters.
BaselineFailure invalid_fingerprint_error(std::string_view fingerprint) {
  return make(BaselineError::InvalidFingerprint,
              "invalid baseline fingerprint " + quoted(fingerprint));
}

BaselineFailure no_duplicate_lines_error(std::string_view fingerprint) {
  return make(
      BaselineError::NoDuplicateLines,
      "baseline group " + std::string(fingerprint) + " must contain at least one duplicate line");
}

BaselineFailure no_occurrence_paths_error(std::string_view fingerprint) {
  return make(BaselineError::NoOccurrencePaths,
              "baseline group " + std::string(fingerprint) + " has no occurrence paths");
}

BaselineFailure invalid_path_error(std::string_view path) {
  return make(BaselineError::InvalidPath, "invalid baseline path " + quoted(path));
}

// The path is quoted and the fingerprint is not, matching the other validation messages.
BaselineFailure zero_count_error(std::string_view fingerprint, std::string_view path) {
  return make(BaselineError::ZeroCount,
              "baseline occurrence count for " + quoted(path) + " in group " +
                  std::string(fingerprint) + " must be at least 1");
}

BaselineFailure duplicate_group_fingerprint_error(std::string_view fingerprint) {
  return make(BaselineError::DuplicateGroupFingerprint,
              "baseline contains duplicate group fingerprint " + std::string(fingerprint));
}

BaselineFailure duplicate_path_entry_error(std::string_view fingerprint, std::string_view path) {
  return make(BaselineError::DuplicatePathEntry,
              "baseline group " + std::string(fingerprint) + " contains duplicate path entry " +
                  quoted(path));
}

// The switches appear in member order. For example, all false gives "BaselineNormalization {
// ignore_comments: false, ignore_docstrings: false, ignore_imports: false, ignore_signatures:
// false }".
std::string describe_normalization(const BaselineNormalization& normalization) {
  return std::string("BaselineNormalization { ignore_comments: ") +
         bool_text(normalization.ignore_comments) +
         ", ignore_docstrings: " + bool_text(normalization.ignore_docstrings) +
         ", ignore_imports: " + bool_text(normalization.ignore_imports) +
         ", ignore_signatures: " + bool_text(normalization.ignore_signatures) + " }";
}

// No code name or prefix is added: the message alone is the display text, and baseline_mode copies
// it into its step failure.
std::string format_baseline_error(const BaselineFailure& error) {
  return error.message;
}

}  // namespace tawn::baseline
