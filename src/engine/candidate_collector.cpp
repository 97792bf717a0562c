#include "engine/candidate_collector.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

namespace tawn::engine {

namespace {

Error<DetectError> unmapped(std::uint64_t position, std::uint32_t length) {
  return Error<DetectError>{DetectError::UnmappedPosition,
                            "corpus position " + std::to_string(position) + " with length " +
                                std::to_string(length) +
                                " does not map to a contiguous normalized source range"};
}

// The line token that stands before every suffix of a run of ranks, if one does, and the
// lowest and highest positions among them. Runs merge as the interval walk closes intervals.
struct LeftContext {
  enum class Kind : std::uint8_t { Empty, Shared, Mixed };
  Kind kind = Kind::Empty;
  std::uint32_t token = 0;
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t highest = 0;

  void merge(const LeftContext& other) {
    lowest = std::min(lowest, other.lowest);
    highest = std::max(highest, other.highest);
    if (other.kind == Kind::Empty) {
      return;
    }
    if (kind == Kind::Empty) {
      kind = other.kind;
      token = other.token;
    } else if (other.kind == Kind::Mixed || token != other.token) {
      kind = Kind::Mixed;
    }
  }
};

// An occurrence with the corpus position it was found at.
struct Located {
  Occurrence occurrence;
  std::uint32_t position;
};

// Turns LCP intervals into candidate groups; the scratch lists are reused between intervals.
class CandidateBuilder {
 public:
  CandidateBuilder(const Corpus& corpus,
                   std::span<const std::uint32_t> suffix_array,
                   const SuffixPositions& positions,
                   std::uint32_t min_lines,
                   bool same_file,
                   Layout layout)
      : corpus_(corpus),
        suffix_array_(suffix_array),
        positions_(positions),
        min_lines_(min_lines),
        same_file_(same_file),
        layout_(layout) {}

  // The left context of the suffix of rank `r` alone.
  LeftContext left_context(std::uint32_t r) const {
    const std::uint32_t p = suffix_array_[r];
    if (!is_line(p, -1)) {
      return LeftContext{LeftContext::Kind::Mixed, 0, p, p};
    }
    return LeftContext{LeftContext::Kind::Shared, corpus_.tokens[p - 1], p, p};
  }

  // Adds the group of the suffixes of ranks `lb`..`rb` sharing `length` tokens, if any;
  // `left` is the merged left context of those ranks.
  Result<void, DetectError> add(std::uint32_t lb,
                                std::uint32_t rb,
                                std::uint32_t length,
                                const LeftContext& left,
                                std::vector<Candidate>& groups) {
    if (layout_ == Layout::Unchecked) {
      return add_sorted(lb, rb, length, groups);
    }
    // Every kept subset has the same line before it: most intervals of a repeated block are
    // of this kind (one per line of the block after its first).
    if (left.kind == LeftContext::Kind::Shared) {
      return {};
    }
    if (rb - lb < kSortedLimit) {
      return add_sorted(lb, rb, length, groups);
    }
    return add_skipping(lb, rb, length, left, groups);
  }

 private:
  // Intervals up to this many ranks are sorted; larger ones are walked position by position.
  // Sorting several hundred positions costs less than the whole-corpus index the walk needs,
  // which a tree of ordinary code then never builds.
  static constexpr std::uint32_t kSortedLimit = 512;

  // Sorts the interval's occurrences. Checks each position, so it also serves corpora whose
  // layout is not known to be sound.
  Result<void, DetectError> add_sorted(std::uint32_t lb,
                                       std::uint32_t rb,
                                       std::uint32_t length,
                                       std::vector<Candidate>& groups) {
    const std::uint32_t lowest = suffix_array_[lb];
    bool left_extensible = is_line(lowest, -1);
    const std::uint32_t before = left_extensible ? corpus_.tokens[lowest - 1] : 0;
    bool all_in_range = true;
    scratch_.clear();
    for (std::uint64_t r = lb; r <= rb; ++r) {
      const std::uint32_t p = suffix_array_[r];
      TAWN_TRY_ASSIGN(const Located located, locate(p, length));
      all_in_range = all_in_range && in_range(located.occurrence);
      left_extensible = left_extensible && is_line(p, -1) && corpus_.tokens[p - 1] == before;
      scratch_.push_back(located);
    }
    // When every suffix has the same line before it, so has every kept subset, and the
    // steps before the left-extension test cannot fail: skip the sort.
    if (left_extensible && all_in_range) {
      return {};
    }
    std::sort(scratch_.begin(), scratch_.end(), [](const Located& a, const Located& b) {
      return std::tie(a.occurrence.file, a.occurrence.first_line, a.position) <
             std::tie(b.occurrence.file, b.occurrence.first_line, b.position);
    });
    remove_overlaps(length);
    kept_.clear();
    for (const Located& located : scratch_) {
      kept_.push_back(located.position);
    }
    return finish(length, groups);
  }

  // With the corpus layout, position order is occurrence order and an occurrence at `p` ends
  // before `p` + `length`, so the kept occurrences are the lowest position and then, each
  // time, the next position at or after the end of the last one kept: as many steps as kept
  // occurrences, however many suffixes the interval holds.
  Result<void, DetectError> add_skipping(std::uint32_t lb,
                                         std::uint32_t rb,
                                         std::uint32_t length,
                                         const LeftContext& left,
                                         std::vector<Candidate>& groups) {
    kept_.clear();
    std::optional<std::uint32_t> next = left.lowest;
    while (next) {
      kept_.push_back(*next);
      const std::uint64_t end = std::uint64_t{*next} + length;
      next = end > left.highest ? std::nullopt : positions_.next_at_or_after(end, lb, rb);
    }
    return finish(length, groups);
  }

  // The steps after the overlaps are gone, on the kept positions in occurrence order.
  Result<void, DetectError> finish(std::uint32_t length, std::vector<Candidate>& groups) {
    if (kept_.size() < 2) {
      return {};
    }
    const TokenPosition& first = corpus_.positions[kept_.front()];
    if (!same_file_ && first.file == corpus_.positions[kept_.back()].file) {
      return {};
    }
    const Occurrence front{first.file, first.line, length};
    if (!in_range(front)) {
      return unmapped(0, length);
    }
    // The extension tests only drop candidates, so running them before the line count
    // (which costs `length` steps) changes nothing.
    if (can_extend(length)) {
      return {};
    }
    const std::uint32_t counted = count_word_lines(front);
    if (counted < min_lines_) {
      return {};
    }
    DuplicateGroup group;
    group.occurrences.reserve(kept_.size());
    for (const std::uint32_t p : kept_) {
      group.occurrences.push_back(
          Occurrence{corpus_.positions[p].file, corpus_.positions[p].line, length});
    }
    group.counted_lines = counted;
    group.length = length;
    groups.push_back(Candidate{std::move(group), repeat_gap()});
    return {};
  }

  // The smallest line distance between kept occurrences of one file. Places the overlap step
  // dropped do not lower it: the first place of the text inside each occurrence of a group
  // covering all kept ones is itself kept, so that group holds two kept ones of one file.
  // Without the corpus layout, tokens need not be the lines around an occurrence.
  std::uint32_t repeat_gap() const {
    if (layout_ == Layout::Unchecked) {
      return 1;
    }
    std::uint32_t gap = Candidate::kNoRepeat;
    for (std::size_t i = 1; i < kept_.size(); ++i) {
      const TokenPosition& before = corpus_.positions[kept_[i - 1]];
      const TokenPosition& at = corpus_.positions[kept_[i]];
      if (at.file == before.file) {
        gap = std::min(gap, at.line - before.line);
      }
    }
    return gap;
  }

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
    const std::uint32_t first = kept_.front();
    const auto all_match = [&](std::int64_t offset) {
      if (!is_line(first, offset)) {
        return false;
      }
      const std::uint32_t token = corpus_.tokens[first + offset];
      return std::all_of(kept_.begin() + 1, kept_.end(), [&](std::uint32_t other) {
        return is_line(other, offset) && corpus_.tokens[other + offset] == token;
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
  const SuffixPositions& positions_;
  std::uint32_t min_lines_;
  bool same_file_;
  Layout layout_;
  std::vector<Located> scratch_;
  std::vector<std::uint32_t> kept_;
};

// Walks the LCP intervals of length at least `min_lines` within `ranks` with a stack of (left
// bound, lcp, left context), in the order they close, handing each to `builder`. A rank whose
// both neighbouring LCP values are below `min_lines` lies in no such interval, so its context
// is not looked up.
Result<std::vector<Candidate>, DetectError> collect_candidates(std::span<const std::uint32_t> lcp,
                                                               RankRange ranks,
                                                               std::uint32_t min_lines,
                                                               CandidateBuilder& builder) {
  struct Open {
    std::uint32_t left;
    std::uint32_t lcp;
    LeftContext context;
  };
  std::vector<Candidate> groups;
  std::vector<Open> stack;
  const std::size_t n = ranks.end;
  for (std::size_t j = ranks.begin + 1; j <= n; ++j) {
    const std::uint32_t c = j < n ? lcp[j] : 0;
    auto left = static_cast<std::uint32_t>(j - 1);
    LeftContext context;
    if (c >= min_lines || lcp[j - 1] >= min_lines) {
      context = builder.left_context(left);
    }
    while (!stack.empty() && stack.back().lcp > c) {
      Open top = stack.back();
      stack.pop_back();
      top.context.merge(context);
      left = top.left;
      if (top.lcp >= min_lines) {
        TAWN_TRY(
            builder.add(top.left, static_cast<std::uint32_t>(j - 1), top.lcp, top.context, groups));
      }
      context = top.context;
    }
    if (stack.empty() ? c > 0 : c > stack.back().lcp) {
      stack.push_back(Open{left, c, context});
    } else if (!stack.empty()) {
      stack.back().context.merge(context);
    }
  }
  return groups;
}

}  // namespace

struct CandidateCollector::State {
  CandidateBuilder builder;
  std::span<const std::uint32_t> lcp;
  std::uint32_t min_lines;
};

CandidateCollector::CandidateCollector(const Corpus& corpus,
                                       const SuffixOrder& order,
                                       const SuffixPositions& positions,
                                       std::uint32_t min_lines,
                                       bool same_file,
                                       Layout layout)
    : state_(std::make_unique<State>(State{
          CandidateBuilder(corpus, order.suffix_array, positions, min_lines, same_file, layout),
          order.lcp,
          min_lines})) {}

CandidateCollector::~CandidateCollector() = default;
CandidateCollector::CandidateCollector(CandidateCollector&&) noexcept = default;
CandidateCollector& CandidateCollector::operator=(CandidateCollector&&) noexcept = default;

Result<std::vector<Candidate>, DetectError> CandidateCollector::collect(RankRange ranks) {
  return collect_candidates(state_->lcp, ranks, state_->min_lines, state_->builder);
}

}  // namespace tawn::engine
