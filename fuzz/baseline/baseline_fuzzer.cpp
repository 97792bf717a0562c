// Reads and validates one baseline text as load_baseline does; an accepted baseline must render
// and read back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "baseline/baseline_file.h"
#include "baseline/baseline_reader.h"
#include "util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tawn::util::is_valid_utf8(text)) {
    return 0;
  }
  auto parsed = tawn::baseline::parse_baseline_text(text);
  if (!parsed) {
    return 0;
  }
  tawn::baseline::Baseline baseline = std::move(parsed).value();
  if (baseline.version != tawn::baseline::kBaselineVersion ||
      !tawn::baseline::validate_baseline_groups(baseline.groups)) {
    return 0;
  }
  auto rendered = tawn::baseline::render_baseline_json(baseline);
  if (!rendered) {
    std::abort();
  }
  auto reread = tawn::baseline::parse_baseline_text(*rendered);
  if (!reread || !tawn::baseline::validate_baseline_groups(reread->groups) ||
      !(*reread == baseline)) {
    std::abort();
  }
  return 0;
}
