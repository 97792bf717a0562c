/*
 * Builds a stable fingerprint string for a duplicate group from its first occurrence only. The
 * group and that occurrence's line range are checked against the file, then a zero-terminated
 * domain tag, the group's counted lines and length, and each line's byte length and bytes are fed
 * to SHA-256. The hex digest follows a fixed prefix. Each failure returns its code with a message
 * that the formatter passes through.
 */
#include "engine/fingerprint.h"

#include <string_view>
#include <utility>

#include "engine/sha256.h"
#include "util/quoted.h"

namespace tawn::engine {

namespace {

constexpr std::string_view kFingerprintPrefix = "tawn-finding-v1:sha256:";
// The domain tag with its terminating zero byte.
constexpr std::string_view kDigestPrefix{"tawn-finding-v1\0", 16};

Error<FingerprintError> fail(FingerprintError code, std::string message) {
  return Error<FingerprintError>{code, std::move(message)};
}

// True at the end of the text or where the byte is not a UTF-8 continuation byte (10xxxxxx), so
// slicing there never splits a character.
bool is_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}  // namespace

Result<std::string, FingerprintError> compute_finding_fingerprint(
    std::span<const PreparedFile> files, const DuplicateGroup& group) {
  if (group.occurrences.empty()) {
    return fail(FingerprintError::NoOccurrences, "duplicate group has no occurrences");
  }
  const Occurrence& occurrence = group.occurrences.front();
  if (occurrence.file >= files.size()) {
    return fail(FingerprintError::FileIdOutOfRange,
                "duplicate group references unknown file id " + std::to_string(occurrence.file));
  }
  const PreparedFile& file = files[occurrence.file];
  // Widened to 64 bits so that first_line plus length cannot wrap past the line count.
  const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
  if (occurrence.length != group.length || occurrence.length == 0 || end > file.lines.size()) {
    return fail(FingerprintError::OccurrenceOutOfRange,
                util::quoted_path(file.path) + ": duplicate occurrence start " +
                    std::to_string(occurrence.first_line) + " with length " +
                    std::to_string(occurrence.length) + " is outside normalized source lines");
  }
  Sha256 digest;
  digest.update(kDigestPrefix);
  digest.update_u32_be(group.counted_lines);
  digest.update_u32_be(group.length);
  const std::string_view text = file.normalized;
  for (std::uint64_t i = occurrence.first_line; i < end; ++i) {
    const NormalizedLine& line = file.lines[i];
    if (line.start > line.end || line.end > text.size() || !is_char_boundary(text, line.start) ||
        !is_char_boundary(text, line.end)) {
      return fail(FingerprintError::LineOutOfBuffer,
                  util::quoted_path(file.path) + ": normalized line range " +
                      std::to_string(line.start) + ".." + std::to_string(line.end) +
                      " is outside the normalized source buffer");
    }
    // The length before each line's bytes keeps line boundaries in the hash, so lines "ab","c" and
    // "a","bc" give different digests.
    digest.update_u32_be(line.end - line.start);
    digest.update(text.substr(line.start, line.end - line.start));
  }
  std::string result;
  // A SHA-256 digest is 32 bytes, which is 64 hex digits.
  result.reserve(kFingerprintPrefix.size() + 64);
  result.append(kFingerprintPrefix);
  result.append(format_digest_hex(digest.finish()));
  return result;
}

std::string format_fingerprint_error(const Error<FingerprintError>& error) {
  return error.message;
}

}  // namespace tawn::engine
