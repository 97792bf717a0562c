#pragma once

// The duplicate detector as it was before the candidate builder learned to skip through
// repetitive intervals: it sorts every LCP interval, so it is quadratic on repeated lines but
// plain enough to trust. Tests compare the engine with it group for group.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/corpus.h"
#include "engine/detect.h"
#include "engine/duplicate_group.h"
#include "engine/suffix_array.h"
#include "util/result.h"

namespace tawn::engine::detect_oracle {

inline Error<DetectError> unmapped(std::uint64_t position, std::uint32_t length) {
  return Error<DetectError>{DetectError::UnmappedPosition,
                            "corpus position " + std::to_string(position) + " with length " +
                                std::to_string(length) +
                                " does not map to a contiguous normalized source range"};
}

inline Error<DetectError> from_suffix_array_error(Error<SuffixArrayError> error) {
  DetectError code = DetectError::SuffixCapacityExceeded;
  switch (error.code) {
    case SuffixArrayError::SuffixCapacityExceeded:
      code = DetectError::SuffixCapacityExceeded;
      break;
    case SuffixArrayError::LengthMismatch:
      code = DetectError::LengthMismatch;
      break;
    case SuffixArrayError::PositionOutOfRange:
      code = DetectError::PositionOutOfRange;
      break;
    case SuffixArrayError::DuplicatePosition:
      code = DetectError::DuplicatePosition;
      break;
  }
  return Error<DetectError>{code, std::move(error.message)};
}

inline bool occurrence_less(const Occurrence& a, const Occurrence& b) {
  return std::tie(a.file, a.first_line, a.length) < std::tie(b.file, b.first_line, b.length);
}

inline bool occurrences_less(const DuplicateGroup& a, const DuplicateGroup& b) {
  return std::lexicographical_compare(a.occurrences.begin(),
                                      a.occurrences.end(),
                                      b.occurrences.begin(),
                                      b.occurrences.end(),
                                      occurrence_less);
}

// An occurrence with the corpus position it was found at.
struct Located {
  Occurrence occurrence;
  std::uint32_t position;
};

// Turns LCP intervals into candidate groups; `scratch` is reused between intervals.
class CandidateBuilder {
 public:
  CandidateBuilder(const Corpus& corpus,
                   std::span<const std::uint32_t> suffix_array,
                   std::uint32_t min_lines,
                   bool same_file)
      : corpus_(corpus),
        suffix_array_(suffix_array),
        min_lines_(min_lines),
        same_file_(same_file) {}

  // Adds the group of the suffixes of ranks `lb`..`rb` sharing `length` tokens, if any.
  Result<void, DetectError> add(std::uint32_t lb,
                                std::uint32_t rb,
                                std::uint32_t length,
                                std::vector<DuplicateGroup>& groups) {
    const std::uint32_t lowest = suffix_array_[lb];
    bool left_extensible = is_line(lowest, -1);
    const std::uint32_t before = left_extensible ? corpus_.tokens[lowest - 1] : 0;
    bool all_in_range = true;
    scratch_.clear();
    for (std::uint64_t r = lb; r <= rb; ++r) {
      const std::uint32_t p = suffix_array_[r];
      auto located = locate(p, length);
      if (!located) {
        return std::move(located).error();
      }
      const Occurrence& o = located->occurrence;
      all_in_range = all_in_range && in_range(o);
      left_extensible = left_extensible && is_line(p, -1) && corpus_.tokens[p - 1] == before;
      scratch_.push_back(*located);
    }
    // When every suffix has the same line before it, so has every kept subset, and the
    // steps before the left-extension test cannot fail: skip the sort. Most intervals of
    // a repeated block are of this kind (one per line of the block after its first).
    if (left_extensible && all_in_range) {
      return {};
    }
    std::sort(scratch_.begin(), scratch_.end(), [](const Located& a, const Located& b) {
      return std::tie(a.occurrence.file, a.occurrence.first_line, a.position) <
             std::tie(b.occurrence.file, b.occurrence.first_line, b.position);
    });
    remove_overlaps(length);
    if (scratch_.size() < 2) {
      return {};
    }
    if (!same_file_ && scratch_.front().occurrence.file == scratch_.back().occurrence.file) {
      return {};
    }
    if (!in_range(scratch_.front().occurrence)) {
      return unmapped(0, length);
    }
    // The extension tests only drop candidates, so running them before the line count
    // (which costs `length` steps) changes nothing.
    if (can_extend(length)) {
      return {};
    }
    const std::uint32_t counted = count_word_lines(scratch_.front().occurrence);
    if (counted < min_lines_) {
      return {};
    }
    DuplicateGroup group;
    group.occurrences.reserve(scratch_.size());
    for (const Located& located : scratch_) {
      group.occurrences.push_back(located.occurrence);
    }
    group.counted_lines = counted;
    group.length = length;
    groups.push_back(std::move(group));
    return {};
  }

 private:
  // True when the token at `p` + `offset` exists and is a line.
  bool is_line(std::uint64_t p, std::int64_t offset) const {
    if (offset < 0 && p < static_cast<std::uint64_t>(-offset)) {
      return false;
    }
    const std::uint64_t at = p + static_cast<std::uint64_t>(offset);
    return at < corpus_.positions.size() && corpus_.positions[at].tag == 1;
  }

  Result<Located, DetectError> locate(std::uint32_t p, std::uint32_t length) const {
    const std::uint64_t last = std::uint64_t{p} + length - 1;
    if (last >= corpus_.positions.size()) {
      return unmapped(p, length);
    }
    const TokenPosition& first = corpus_.positions[p];
    const TokenPosition& end = corpus_.positions[last];
    if (first.tag != 1 || end.tag != 1 || first.file != end.file ||
        std::uint64_t{end.line} != std::uint64_t{first.line} + length - 1) {
      return unmapped(p, length);
    }
    return Located{Occurrence{first.file, first.line, length}, p};
  }

  bool in_range(const Occurrence& o) const {
    return o.file < corpus_.files.size() &&
           std::uint64_t{o.first_line} + o.length <= corpus_.files[o.file].lines.size();
  }

  // Keeps, per file, only occurrences that start at or after the end of the last kept one.
  void remove_overlaps(std::uint32_t length) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < scratch_.size(); ++i) {
      const Occurrence& o = scratch_[i].occurrence;
      if (kept > 0) {
        const Occurrence& last = scratch_[kept - 1].occurrence;
        if (o.file == last.file && o.first_line < std::uint64_t{last.first_line} + length) {
          continue;
        }
      }
      scratch_[kept++] = scratch_[i];
    }
    scratch_.resize(kept);
  }

  // True when the same line stands before, or after, every kept occurrence.
  bool can_extend(std::uint32_t length) const {
    const std::uint32_t first = scratch_.front().position;
    const auto all_match = [&](std::int64_t offset) {
      if (!is_line(first, offset)) {
        return false;
      }
      const std::uint32_t token = corpus_.tokens[first + offset];
      return std::all_of(scratch_.begin() + 1, scratch_.end(), [&](const Located& other) {
        return is_line(other.position, offset) && corpus_.tokens[other.position + offset] == token;
      });
    };
    return all_match(-1) || all_match(std::int64_t{length});
  }

  std::uint32_t count_word_lines(const Occurrence& o) const {
    const auto& lines = corpus_.files[o.file].lines;
    const auto begin = lines.begin() + o.first_line;
    return static_cast<std::uint32_t>(std::count_if(
        begin, begin + o.length, [](const NormalizedLine& line) { return line.has_word; }));
  }

  const Corpus& corpus_;
  std::span<const std::uint32_t> suffix_array_;
  std::uint32_t min_lines_;
  bool same_file_;
  std::vector<Located> scratch_;
};

// Walks the LCP intervals of length at least `min_lines` with a stack of (left bound, lcp),
// in the order they close, handing each to `builder`.
inline Result<std::vector<DuplicateGroup>, DetectError> collect_candidates(
    std::span<const std::uint32_t> lcp, std::uint32_t min_lines, CandidateBuilder& builder) {
  struct Open {
    std::uint32_t left;
    std::uint32_t lcp;
  };
  std::vector<DuplicateGroup> groups;
  std::vector<Open> stack;
  const std::size_t n = lcp.size();
  for (std::size_t j = 1; j <= n; ++j) {
    const std::uint32_t c = j < n ? lcp[j] : 0;
    auto left = static_cast<std::uint32_t>(j - 1);
    while (!stack.empty() && stack.back().lcp > c) {
      const Open top = stack.back();
      stack.pop_back();
      left = top.left;
      if (top.lcp >= min_lines) {
        TAWN_TRY(builder.add(top.left, static_cast<std::uint32_t>(j - 1), top.lcp, groups));
      }
    }
    if (stack.empty() ? c > 0 : c > stack.back().lcp) {
      stack.push_back(Open{left, c});
    }
  }
  return groups;
}

// Drops every group lying wholly inside the occurrences of one longer group already kept.
// Groups come longest first; kept groups enter the index only once the length drops, so a
// group is only ever compared with strictly longer ones, and only with those that have an
// occurrence covering its first occurrence.
class SubsumptionFilter {
 public:
  explicit SubsumptionFilter(std::size_t file_count) : longest_in_file_(file_count, 0) {}

  std::vector<DuplicateGroup> filter(std::vector<DuplicateGroup> groups) {
    for (DuplicateGroup& group : groups) {
      if (!pending_.empty() && kept_[pending_.front()].length > group.length) {
        index_pending();
      }
      if (!is_subsumed(group)) {
        pending_.push_back(kept_.size());
        kept_.push_back(std::move(group));
      }
    }
    return std::move(kept_);
  }

 private:
  static std::uint64_t key(std::uint32_t file, std::uint32_t line) {
    return (std::uint64_t{file} << 32) | line;
  }

  void index_pending() {
    for (const std::size_t g : pending_) {
      for (const Occurrence& o : kept_[g].occurrences) {
        starts_.emplace(key(o.file, o.first_line), g);
        if (o.file >= longest_in_file_.size()) {
          longest_in_file_.resize(std::size_t{o.file} + 1, 0);
        }
        longest_in_file_[o.file] = std::max(longest_in_file_[o.file], o.length);
      }
    }
    pending_.clear();
  }

  bool is_subsumed(const DuplicateGroup& group) const {
    const Occurrence& first = group.occurrences.front();
    if (first.file >= longest_in_file_.size()) {
      return false;
    }
    const std::uint64_t end = std::uint64_t{first.first_line} + group.length;
    const std::uint32_t longest = longest_in_file_[first.file];
    const std::uint64_t lowest = end > longest ? end - longest : 0;
    auto it = starts_.lower_bound(key(first.file, static_cast<std::uint32_t>(lowest)));
    const auto stop = starts_.upper_bound(key(first.file, first.first_line));
    for (; it != stop; ++it) {
      const DuplicateGroup& longer = kept_[it->second];
      const std::uint64_t covered_to = (it->first & 0xFFFFFFFFU) + std::uint64_t{longer.length};
      if (covered_to >= end && contains_all(longer, group)) {
        return true;
      }
    }
    return false;
  }

  // Occurrences of one group in one file do not overlap, so the only one that can cover an
  // occurrence is the last one starting at or before it.
  static bool contains_all(const DuplicateGroup& longer, const DuplicateGroup& group) {
    for (const Occurrence& o : group.occurrences) {
      auto after =
          std::upper_bound(longer.occurrences.begin(),
                           longer.occurrences.end(),
                           o,
                           [](const Occurrence& a, const Occurrence& b) {
                             return std::tie(a.file, a.first_line) < std::tie(b.file, b.first_line);
                           });
      if (after == longer.occurrences.begin()) {
        return false;
      }
      const Occurrence& cover = *(after - 1);
      if (cover.file != o.file ||
          std::uint64_t{cover.first_line} + cover.length < std::uint64_t{o.first_line} + o.length) {
        return false;
      }
    }
    return true;
  }

  std::vector<DuplicateGroup> kept_;
  std::vector<std::size_t> pending_;
  std::multimap<std::uint64_t, std::size_t> starts_;
  std::vector<std::uint32_t> longest_in_file_;
};

inline Result<std::vector<DuplicateGroup>, DetectError> detect_duplicates(const Corpus& corpus,
                                                                          std::uint32_t min_lines,
                                                                          bool same_file) {
  if (min_lines == 0) {
    return Error<DetectError>{DetectError::MinLinesZero, "min-lines must be at least 1"};
  }
  auto suffix_array = build_suffix_array(corpus.tokens);
  if (!suffix_array) {
    return from_suffix_array_error(std::move(suffix_array).error());
  }
  auto lcp = build_lcp_array(corpus.tokens, *suffix_array);
  if (!lcp) {
    return from_suffix_array_error(std::move(lcp).error());
  }
  if (corpus.tokens.size() < 2) {
    return std::vector<DuplicateGroup>{};
  }
  CandidateBuilder builder(corpus, *suffix_array, min_lines, same_file);
  auto candidates = collect_candidates(*lcp, min_lines, builder);
  if (!candidates) {
    return std::move(candidates).error();
  }
  std::vector<DuplicateGroup> groups = std::move(candidates).value();
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    if (a.length != b.length) {
      return a.length > b.length;
    }
    if (a.counted_lines != b.counted_lines) {
      return a.counted_lines > b.counted_lines;
    }
    return occurrences_less(a, b);
  });
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  groups = SubsumptionFilter(corpus.files.size()).filter(std::move(groups));
  std::stable_sort(groups.begin(), groups.end(), occurrences_less);
  return groups;
}

}  // namespace tawn::engine::detect_oracle
