// Tokenizes, parses and normalizes one source, as a worker does after reading a file, and checks
// that the prepared records stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/normalize.h"
#include "util/unicode.h"

namespace {

void check_records(const tawn::engine::PreparedFile& file) {
  for (const auto& line : file.lines) {
    if (line.start > line.end || line.end > file.normalized.size()) {
      std::abort();
    }
  }
  // The segments partition the lines, in order.
  std::uint32_t next = 0;
  for (const auto& segment : file.segments) {
    if (segment.start != next || segment.end < segment.start) {
      std::abort();
    }
    next = segment.end;
  }
  if (next != file.lines.size()) {
    std::abort();
  }
}

void prepare(std::string_view text,
             const tawn::engine::NormalizationOptions& options,
             tawn::engine::NormalizeMode mode) {
  auto prepared = tawn::engine::normalize_source("fuzz.py", std::string(text), options, mode);
  if (prepared) {
    check_records(*prepared);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Readers refuse anything else before normalization sees it.
  if (!tawn::util::is_valid_utf8(text)) {
    return 0;
  }
  // The defaults for analysis; then, so the seeds stay plain Python, the input's length picks
  // the switches of a second, audit pass.
  prepare(text, {true, true, true, true}, tawn::engine::NormalizeMode::Analysis);
  const tawn::engine::NormalizationOptions options{
      (size & 1U) != 0, (size & 2U) != 0, (size & 4U) != 0, (size & 8U) != 0};
  prepare(text, options, tawn::engine::NormalizeMode::Audit);
  return 0;
}
