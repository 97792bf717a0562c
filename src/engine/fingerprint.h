#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"
#include "util/result.h"

namespace tawn::engine {

enum class FingerprintError : std::uint8_t {
  NoOccurrences,         // "duplicate group has no occurrences"
  FileIdOutOfRange,      // "duplicate group references unknown file id {}"
  OccurrenceOutOfRange,  // "{}: duplicate occurrence start {} with length {} is outside ..."
  LineOutOfBuffer,       // "{}: normalized line range {}..{} is outside the normalized ..."
};

// "tawn-finding-v1:sha256:" and 64 lower-case hex digits: the SHA-256 of a fixed prefix, the
// group's counted lines and length, and the normalized texts of its first occurrence (each
// with its byte length), so the same block gives the same fingerprint wherever it occurs.
// `files` are the corpus files the group's indexes refer to.
Result<std::string, FingerprintError> compute_finding_fingerprint(
    std::span<const PreparedFile> files, const DuplicateGroup& group);

// The message of a fingerprint error.
std::string format_fingerprint_error(const Error<FingerprintError>& error);

}  // namespace tawn::engine
