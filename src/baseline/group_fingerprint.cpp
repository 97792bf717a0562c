/*
 * Turns the engine's duplicate groups into baseline records. Each group is fingerprinted from the
 * normalized text of its first occurrence, and all of its occurrences are counted per path
 * relative to the project root. build_baseline collects the groups, sorts them and refuses two
 * neighbouring groups with the same fingerprint. resolve_occurrence_lines is the range check that
 * fingerprinting and counting both use, so a bad file id or line span fails either one the same
 * way.
 */
#include "baseline/group_fingerprint.h"

#include <algorithm>
#include <limits>
#include <map>

#include "engine/sha256.h"
#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::baseline {

namespace {

// The length of 23 counts the NUL after the 22 visible bytes, so the NUL is hashed as part of the
// prefix.
constexpr std::string_view kDigestPrefix("tawn-baseline-group-v1\0", 23);

bool is_char_boundary(std::string_view text, std::uint32_t offset) {
  if (offset == text.size()) {
    return true;
  }
  // A byte of the form 10xxxxxx continues a UTF-8 character. In "é" (C3 A9), offset 1 lands on A9
  // and is refused, while the offset equal to the size is accepted as the end.
  return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// The "/"-joined names of `path` after `project_root`, checked component by component.
BaselineResult<std::string> relative_text(const std::filesystem::path& path,
                                          const std::filesystem::path& project_root) {
  const auto& path_bytes = util::exact_path_text(path);
  const auto& root_bytes = util::exact_path_text(project_root);
  // This yields nothing when the path does not lie below the root, and that case becomes the
  // outside-root error.
  auto rest = util::components_below(path_bytes, root_bytes);
  if (!rest) {
    return outside_project_root_error(path, project_root);
  }
  std::string joined;
  bool any = false;
  util::PathComponent have{};
  while (rest->next(have)) {
    // Any component that is not a plain name is refused, so the joined text holds only names.
    if (have.kind != util::ComponentKind::Normal) {
      return unclean_path_error(path);
    }
    if (!util::is_valid_utf8(have.text)) {
      return non_utf8_path_error(path);
    }
    if (any) {
      joined.push_back('/');
    }
    joined.append(have.text);
    any = true;
  }
  // A path equal to the root leaves no components and would join to an empty string, so it is
  // refused as well.
  if (!any) {
    return unclean_path_error(path);
  }
  return joined;
}

}  // namespace

BaselineResult<ResolvedOccurrence> resolve_occurrence_lines(
    std::span<const engine::PreparedFile> files,
    std::uint32_t group_length,
    const engine::Occurrence& occurrence) {
  if (occurrence.file >= files.size()) {
    return file_id_out_of_range_error(occurrence.file);
  }
  const engine::PreparedFile& file = files[occurrence.file];
  const auto out_of_range = [&] {
    return occurrence_out_of_range_error(file.path, occurrence.first_line, occurrence.length);
  };
  // The end is summed in 64 bits so it cannot wrap. For example, a first_line of 4294967295 with a
  // length of 2 gives 4294967297, which is beyond any line count.
  const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
  // The occurrence must span exactly the group's length, and a zero-length one is refused even
  // though its range fits.
  if (occurrence.length != group_length || end > file.lines.size() || occurrence.length == 0) {
    return out_of_range();
  }
  return ResolvedOccurrence{
      &file, std::span(file.lines).subspan(occurrence.first_line, occurrence.length)};
}

BaselineResult<std::string> compute_baseline_fingerprint(
    std::span<const engine::PreparedFile> files, const engine::DuplicateGroup& group) {
  if (group.occurrences.empty()) {
    return no_occurrences_error();
  }
  TAWN_TRY_ASSIGN(auto resolved,
                  resolve_occurrence_lines(files, group.length, group.occurrences.front()));
  const engine::PreparedFile& file = *resolved.file;
  const std::string_view text = file.normalized;
  engine::Sha256 digest;
  digest.update(kDigestPrefix);
  // The counted line total is hashed before the text, so the same lines with a different total
  // yield a different fingerprint.
  digest.update_u32_be(group.counted_lines);
  for (const engine::NormalizedLine& line : resolved.lines) {
    if (line.start > line.end || !is_char_boundary(text, line.start) ||
        !is_char_boundary(text, line.end)) {
      return line_out_of_buffer_error(file.path, line.start, line.end);
    }
    // Each line is prefixed with its byte length, so line breaks matter: "ab","c" and "a","bc"
    // hash differently.
    digest.update_u32_be(line.end - line.start);
    digest.update(text.substr(line.start, line.end - line.start));
  }
  return std::string("sha256:") + engine::format_digest_hex(digest.finish());
}

BaselineResult<std::vector<BaselinePathCount>> count_occurrence_paths(
    std::span<const engine::PreparedFile> files,
    const engine::DuplicateGroup& group,
    const std::filesystem::path& project_root) {
  if (group.occurrences.empty()) {
    return no_occurrences_error();
  }
  // The ordered map merges repeat visits to one path and hands the paths back sorted by byte
  // value.
  std::map<std::string, std::uint32_t> counts;
  for (const engine::Occurrence& occurrence : group.occurrences) {
    TAWN_TRY_ASSIGN(auto resolved, resolve_occurrence_lines(files, group.length, occurrence));
    TAWN_TRY_ASSIGN(auto text, relative_text(resolved.file->path, project_root));
    std::uint32_t& count = counts[text];
    // The check comes before the increment, so a count already at 4294967295 fails instead of
    // wrapping to 0.
    if (count == std::numeric_limits<std::uint32_t>::max()) {
      return count_overflow_error(text);
    }
    ++count;
  }
  std::vector<BaselinePathCount> result;
  result.reserve(counts.size());
  for (auto& [path, count] : counts) {
    result.push_back(BaselinePathCount{path, count});
  }
  return result;
}

BaselineResult<BaselineGroup> build_baseline_group(std::span<const engine::PreparedFile> files,
                                                   const engine::DuplicateGroup& group,
                                                   const std::filesystem::path& project_root) {
  TAWN_TRY_ASSIGN(auto fingerprint, compute_baseline_fingerprint(files, group));
  TAWN_TRY_ASSIGN(auto occurrences, count_occurrence_paths(files, group, project_root));
  return BaselineGroup{std::move(fingerprint), group.counted_lines, std::move(occurrences)};
}

BaselineResult<Baseline> build_baseline(std::span<const engine::PreparedFile> files,
                                        std::span<const engine::DuplicateGroup> groups,
                                        const BaselineNormalization& normalization,
                                        const std::filesystem::path& project_root) {
  Baseline baseline{kBaselineVersion, normalization, {}};
  baseline.groups.reserve(groups.size());
  for (const engine::DuplicateGroup& group : groups) {
    TAWN_TRY_ASSIGN(auto built, build_baseline_group(files, group, project_root));
    baseline.groups.push_back(std::move(built));
  }
  // The stable sort keeps input order among equal groups, and adjacent_find then catches equal
  // fingerprints only where the sort leaves them side by side.
  std::stable_sort(baseline.groups.begin(), baseline.groups.end(), canonical_group_less);
  const auto repeated = std::adjacent_find(baseline.groups.begin(),
                                           baseline.groups.end(),
                                           [](const BaselineGroup& a, const BaselineGroup& b) {
                                             return a.fingerprint == b.fingerprint;
                                           });
  if (repeated != baseline.groups.end()) {
    return duplicate_detected_fingerprint_error(repeated->fingerprint);
  }
  return baseline;
}

}  // namespace tawn::baseline
