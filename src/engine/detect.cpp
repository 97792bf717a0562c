#include "engine/detect.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "engine/subsumption_filter.h"
#include "engine/suffix_array.h"
#include "util/thread_group.h"

namespace tawn::engine {

namespace {

Error<DetectError> unmapped(std::uint64_t position, std::uint32_t length) {
  return Error<DetectError>{DetectError::UnmappedPosition,
                            "corpus position " + std::to_string(position) + " with length " +
                                std::to_string(length) +
                                " does not map to a contiguous normalized source range"};
}

Error<DetectError> from_suffix_array_error(Error<SuffixArrayError> error) {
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

bool occurrence_less(const Occurrence& a, const Occurrence& b) {
  return std::tie(a.file, a.first_line, a.length) < std::tie(b.file, b.first_line, b.length);
}

bool occurrences_less(const DuplicateGroup& a, const DuplicateGroup& b) {
  return std::lexicographical_compare(a.occurrences.begin(),
                                      a.occurrences.end(),
                                      b.occurrences.begin(),
                                      b.occurrences.end(),
                                      occurrence_less);
}

// True when the corpus is laid out as `build_corpus` lays it out: line tokens below `distinct`,
// separators above it and increasing (so each occurs once), and line positions running through
// consecutive lines of in-range files, in (file, line) order. Then no shared prefix holds a
// separator, every position maps, and position order is (file, line) order; corpora built by
// hand may break this and are then searched interval by interval, as the checks require.
bool has_corpus_layout(const Corpus& corpus) {
  const std::size_t n = corpus.tokens.size();
  if (corpus.positions.size() != n) {
    return false;
  }
  const TokenPosition* last_line = nullptr;
  bool after_line = false;
  std::optional<std::uint32_t> last_separator;
  for (std::size_t p = 0; p < n; ++p) {
    const TokenPosition& at = corpus.positions[p];
    const std::uint32_t token = corpus.tokens[p];
    if (at.tag == 0) {
      if (token < corpus.distinct || (last_separator && token <= *last_separator)) {
        return false;
      }
      last_separator = token;
      after_line = false;
      continue;
    }
    if (at.tag != 1 || token >= corpus.distinct || at.file >= corpus.files.size() ||
        at.line >= corpus.files[at.file].lines.size()) {
      return false;
    }
    if (last_line != nullptr) {
      const bool next_line = at.file == last_line->file &&
                             std::uint64_t{at.line} == std::uint64_t{last_line->line} + 1;
      const bool later = std::tie(at.file, at.line) > std::tie(last_line->file, last_line->line);
      if (after_line ? !next_line : !later) {
        return false;
      }
    }
    last_line = &at;
    after_line = true;
  }
  return true;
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

// A wavelet matrix over a sequence of distinct 32-bit values: the smallest value at or above a
// bound within a range of indexes in O(bit width) rank steps, for n bits per bit of width.
class WaveletMatrix {
 public:
  explicit WaveletMatrix(std::span<const std::uint32_t> values) {
    const std::size_t n = values.size();
    std::uint32_t highest = 0;
    for (const std::uint32_t v : values) {
      highest = std::max(highest, v);
    }
    width_ = std::max(1, static_cast<int>(std::bit_width(highest)));
    std::vector<std::uint32_t> current(values.begin(), values.end());
    std::vector<std::uint32_t> next(n);
    levels_.resize(width_);
    for (int k = 0; k < width_; ++k) {
      Level& level = levels_[k];
      const int shift = width_ - 1 - k;
      level.words.assign(n / 64 + 1, 0);
      level.ones_before.assign(n / 64 + 1, 0);
      for (std::size_t i = 0; i < n; ++i) {
        level.words[i / 64] |= std::uint64_t{(current[i] >> shift) & 1U} << (i % 64);
      }
      std::uint32_t ones = 0;
      for (std::size_t w = 0; w < level.words.size(); ++w) {
        level.ones_before[w] = ones;
        ones += static_cast<std::uint32_t>(std::popcount(level.words[w]));
      }
      level.zeros = n - ones;
      std::size_t zero_at = 0;
      std::size_t one_at = level.zeros;
      for (const std::uint32_t v : current) {
        next[((v >> shift) & 1U) != 0 ? one_at++ : zero_at++] = v;
      }
      current.swap(next);
    }
  }

  // The smallest value at least `bound` among the values at indexes `begin`..`end` - 1.
  std::optional<std::uint32_t> next_value(std::size_t begin,
                                          std::size_t end,
                                          std::uint64_t bound) const {
    if (begin >= end || (bound >> width_) != 0) {
      return std::nullopt;
    }
    // Follow the bits of `bound`; the deepest level where it has a 0 and the range holds a 1
    // is where the smallest larger value branches off.
    struct Branch {
      int level;
      std::size_t begin;
      std::size_t end;
      std::uint64_t value;
    };
    std::optional<Branch> branch;
    std::uint64_t value = 0;
    for (int k = 0; k < width_; ++k) {
      const Level& level = levels_[k];
      const int shift = width_ - 1 - k;
      const std::size_t begin_ones = ones(level, begin);
      const std::size_t end_ones = ones(level, end);
      if (((bound >> shift) & 1U) == 0) {
        if (end_ones > begin_ones) {
          branch = Branch{k + 1,
                          level.zeros + begin_ones,
                          level.zeros + end_ones,
                          value | (std::uint64_t{1} << shift)};
        }
        begin -= begin_ones;
        end -= end_ones;
      } else {
        begin = level.zeros + begin_ones;
        end = level.zeros + end_ones;
        value |= std::uint64_t{1} << shift;
      }
      if (begin == end) {
        return branch ? std::optional<std::uint32_t>{lowest_below(*branch)} : std::nullopt;
      }
    }
    return static_cast<std::uint32_t>(value);
  }

 private:
  struct Level {
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> ones_before;  // set bits in the words before each word
    std::size_t zeros = 0;
  };

  static std::size_t ones(const Level& level, std::size_t i) {
    const std::uint64_t below = (std::uint64_t{1} << (i % 64)) - 1;
    return level.ones_before[i / 64] +
           static_cast<std::size_t>(std::popcount(level.words[i / 64] & below));
  }

  template <class Branch>
  std::uint32_t lowest_below(Branch branch) const {
    for (int k = branch.level; k < width_; ++k) {
      const Level& level = levels_[k];
      const std::size_t begin_ones = ones(level, branch.begin);
      const std::size_t end_ones = ones(level, branch.end);
      if (branch.end - end_ones > branch.begin - begin_ones) {
        branch.begin -= begin_ones;
        branch.end -= end_ones;
      } else {
        branch.begin = level.zeros + begin_ones;
        branch.end = level.zeros + end_ones;
        branch.value |= std::uint64_t{1} << (width_ - 1 - k);
      }
    }
    return static_cast<std::uint32_t>(branch.value);
  }

  int width_ = 1;
  std::vector<Level> levels_;
};

// The next position at or after a bound among the suffixes of a range of ranks. Repetitive
// text puts the next one within a few positions (one period on), so nearby positions are
// tried by rank first; the wavelet matrix answers the rest. Both indexes are built on the
// first need, once, whichever thread asks.
class SuffixPositions {
 public:
  // `suffix_array` holds corpus positions, of all `corpus_size` suffixes or some of them.
  SuffixPositions(std::span<const std::uint32_t> suffix_array, std::size_t corpus_size)
      : suffix_array_(suffix_array), corpus_size_(corpus_size) {}

  std::optional<std::uint32_t> next_at_or_after(std::uint64_t bound,
                                                std::uint32_t lb,
                                                std::uint32_t rb) const {
    std::call_once(rank_built_, [this] {
      rank_.assign(corpus_size_, kAbsent);
      for (std::size_t r = 0; r < suffix_array_.size(); ++r) {
        rank_[suffix_array_[r]] = static_cast<std::uint32_t>(r);
      }
    });
    const std::uint64_t n = corpus_size_;
    const std::uint64_t tried_to = std::min(n, bound + kNearby);
    for (std::uint64_t q = bound; q < tried_to; ++q) {
      if (rank_[q] >= lb && rank_[q] <= rb) {
        return static_cast<std::uint32_t>(q);
      }
    }
    if (tried_to >= n) {
      return std::nullopt;
    }
    std::call_once(wavelet_built_, [this] { wavelet_.emplace(suffix_array_); });
    return wavelet_->next_value(lb, std::size_t{rb} + 1, tried_to);
  }

 private:
  static constexpr std::uint64_t kNearby = 32;
  // The rank of a position whose suffix is not in the array: above every rank.
  static constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

  std::span<const std::uint32_t> suffix_array_;
  std::size_t corpus_size_;
  mutable std::once_flag rank_built_;
  mutable std::vector<std::uint32_t> rank_;
  mutable std::once_flag wavelet_built_;
  mutable std::optional<WaveletMatrix> wavelet_;
};

// An occurrence with the corpus position it was found at.
struct Located {
  Occurrence occurrence;
  std::uint32_t position;
};

// Whether the corpus passed `has_corpus_layout`.
enum class Layout : std::uint8_t { Built, Unchecked };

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

// Suffixes in an order whose LCP intervals of at least `min_lines` are those of the corpus:
// corpus positions by rank and, for each rank, the tokens shared with the rank before.
struct SuffixOrder {
  std::vector<std::uint32_t> suffix_array;
  std::vector<std::uint32_t> lcp;
};

// A range of ranks that no LCP interval of at least `min_lines` crosses.
struct RankRange {
  std::size_t begin;
  std::size_t end;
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

// Ranges of about `share` ranks covering all, each starting at rank 0 or at a rank whose LCP
// with the one before is below `min_lines`, so intervals of interest lie within one range.
std::vector<RankRange> independent_ranges(std::span<const std::uint32_t> lcp,
                                          std::uint32_t min_lines,
                                          std::size_t share) {
  std::vector<RankRange> ranges;
  std::size_t begin = 0;
  while (begin < lcp.size()) {
    std::size_t end = std::min(lcp.size(), begin + share);
    while (end < lcp.size() && lcp[end] >= min_lines) {
      ++end;
    }
    ranges.push_back({begin, end});
    begin = end;
  }
  return ranges;
}

// Ranges are handed out this many ranks at a time at least, and a thread is started only for
// each such share.
constexpr std::size_t kRanksPerClaim = 4096;

// The candidates of every range, in range order (so the first failure is the one the walk
// over all ranks would meet first), on up to `threads` threads that claim ranges in order.
Result<std::vector<Candidate>, DetectError> collect_all_candidates(const Corpus& corpus,
                                                                   const SuffixOrder& order,
                                                                   std::uint32_t min_lines,
                                                                   bool same_file,
                                                                   Layout layout,
                                                                   std::uint64_t threads) {
  const std::size_t n = order.lcp.size();
  const std::size_t most = std::max<std::size_t>(1, n / kRanksPerClaim);
  const auto used = static_cast<std::size_t>(std::clamp<std::uint64_t>(threads, 1, most));
  // Several ranges per thread even out ranges of unequal cost.
  const std::vector<RankRange> ranges = independent_ranges(
      order.lcp, min_lines, used == 1 ? n : std::max(kRanksPerClaim, n / (8 * used)));
  const SuffixPositions positions(order.suffix_array, corpus.tokens.size());
  using Candidates = Result<std::vector<Candidate>, DetectError>;
  std::vector<std::optional<Candidates>> slots(ranges.size());
  util::ThreadGroup group(ranges.size());
  group.run_shared(std::min(used, ranges.size()), [&] {
    CandidateBuilder builder(corpus, order.suffix_array, positions, min_lines, same_file, layout);
    while (const std::optional<std::size_t> claim = group.claim()) {
      std::optional<Candidates>& slot = slots[*claim];
      slot.emplace(collect_candidates(order.lcp, ranges[*claim], min_lines, builder));
      if (!*slot) {
        group.stop();
      }
    }
  });
  // A range is left unclaimed only after a failure in an earlier one.
  std::vector<Candidate> groups;
  for (std::optional<Candidates>& slot : slots) {
    TAWN_TRY_ASSIGN(std::vector<Candidate> found, std::move(*slot));
    groups.insert(
        groups.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return groups;
}

// The arrays of all of `tokens`, the LCP entries filled on up to `threads` threads.
Result<SuffixOrder, DetectError> whole_corpus_order(std::span<const std::uint32_t> tokens,
                                                    std::uint64_t threads) {
  auto suffix_array = build_suffix_array(tokens);
  if (!suffix_array) {
    return from_suffix_array_error(std::move(suffix_array).error());
  }
  auto lcp = build_lcp_array(tokens, *suffix_array, threads);
  if (!lcp) {
    return from_suffix_array_error(std::move(lcp).error());
  }
  return SuffixOrder{std::move(suffix_array).value(), std::move(lcp).value()};
}

using Run = std::pair<std::uint32_t, std::uint32_t>;  // start, length

// `runs` cut at every token that occurs in them fewer than twice (separators included), keeping
// the pieces of at least `min_lines` tokens; `seen` is a scratch list of `distinct` + 1
// entries, the last one shared by all separators and never read.
std::vector<Run> split_runs(const Corpus& corpus,
                            const std::vector<Run>& runs,
                            std::uint32_t min_lines,
                            std::vector<std::uint8_t>& seen) {
  const std::vector<std::uint32_t>& tokens = corpus.tokens;
  const std::uint32_t distinct = corpus.distinct;
  std::fill(seen.begin(), seen.end(), 0);
  // Bit 0 is set on the first sight, bit 1 on the second: no branch on what was seen before.
  for (const auto& [start, length] : runs) {
    for (std::uint32_t p = start; p < start + length; ++p) {
      std::uint8_t& mark = seen[std::min(tokens[p], distinct)];
      mark = static_cast<std::uint8_t>(mark | (mark << 1) | 1);
    }
  }
  std::vector<Run> pieces;
  for (const auto& [start, length] : runs) {
    // 64 bits, as the end of a run may be the last 32-bit position.
    const std::uint64_t end = std::uint64_t{start} + length;
    std::uint64_t piece = start;
    for (std::uint64_t p = start; p <= end; ++p) {
      if (p < end && tokens[p] < distinct && (seen[tokens[p]] & 2) != 0) {
        continue;
      }
      if (p - piece >= min_lines) {
        pieces.emplace_back(static_cast<std::uint32_t>(piece),
                            static_cast<std::uint32_t>(p - piece));
      }
      piece = p + 1;
    }
  }
  return pieces;
}

// Runs of at least `min_lines` line tokens, holding every place where a run of that many
// lines repeats: the corpus cut at the tokens found once, then what is left cut again at the
// tokens now found once in it, while a round still cuts a good part (every cut is sound, so
// stopping early only leaves more to sort).
std::vector<Run> repeated_runs(const Corpus& corpus, std::uint32_t min_lines) {
  std::vector<std::uint8_t> seen(std::size_t{corpus.distinct} + 1, 0);
  std::vector<Run> runs = {{0, static_cast<std::uint32_t>(corpus.tokens.size())}};
  std::size_t before = corpus.tokens.size() + 1;
  for (;;) {
    std::vector<Run> pieces = split_runs(corpus, runs, min_lines, seen);
    std::size_t kept = 0;
    for (const auto& run : pieces) {
      kept += run.second;
    }
    runs = std::move(pieces);
    // Later rounds cut less and less; one that cuts little ends the search.
    if (16 * (before - kept) <= before) {
      return runs;
    }
    before = kept;
  }
}

// With the corpus layout, a token that occurs once (a separator, or a line found nowhere
// else) ends every shared prefix that reaches it, so only the suffixes inside the repeated
// runs of at least `min_lines` tokens can lie in the intervals detection looks at, and what
// they share is decided inside their runs. The arrays are built over those runs alone, each
// closed by a separator of its own and renumbered densely by first appearance: the order
// within an interval changes, the intervals do not. Most lines of ordinary code occur once,
// so this is a small part of the corpus; when it is most of it (copied trees), the copy would
// cost more memory than it saves time, and the whole corpus is sorted instead.
Result<SuffixOrder, DetectError> repeated_run_order(const Corpus& corpus,
                                                    std::uint32_t min_lines,
                                                    std::uint64_t threads) {
  const auto runs = repeated_runs(corpus, min_lines);
  std::size_t kept = runs.size();
  for (const auto& run : runs) {
    kept += run.second;
  }
  if (4 * kept > 3 * corpus.tokens.size()) {
    return whole_corpus_order(corpus.tokens, threads);
  }
  SuffixOrder order;
  {
    constexpr std::uint32_t kUnnamed = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> names(corpus.distinct, kUnnamed);
    std::vector<std::uint32_t> text;
    text.reserve(kept);
    std::uint32_t named = 0;
    for (const auto& [start, length] : runs) {
      for (std::uint32_t p = start; p < start + length; ++p) {
        std::uint32_t& name = names[corpus.tokens[p]];
        if (name == kUnnamed) {
          name = named++;
        }
        text.push_back(name);
      }
      text.push_back(kUnnamed);
    }
    // Separators take the names above the lines', in run order, so they rank last and are
    // cut off below.
    std::uint32_t separator = named;
    for (std::uint32_t& token : text) {
      if (token == kUnnamed) {
        token = separator++;
      }
    }
    TAWN_TRY_ASSIGN(order, whole_corpus_order(text, threads));
  }
  // The corpus position of each index of the text, its separators' slots included; made only
  // once the text is gone, to keep the peak down.
  std::vector<std::uint32_t> origin;
  origin.reserve(kept);
  for (const auto& [start, length] : runs) {
    for (std::uint64_t p = start; p <= std::uint64_t{start} + length; ++p) {
      origin.push_back(static_cast<std::uint32_t>(p));
    }
  }
  const std::size_t lines = kept - runs.size();
  order.suffix_array.resize(lines);
  order.lcp.resize(lines);
  for (std::uint32_t& position : order.suffix_array) {
    position = origin[position];
  }
  return order;
}

}  // namespace

Result<std::vector<DuplicateGroup>, DetectError> detect_duplicates(const Corpus& corpus,
                                                                   std::uint32_t min_lines,
                                                                   bool same_file,
                                                                   std::uint64_t threads) {
  if (min_lines == 0) {
    return Error<DetectError>{DetectError::MinLinesZero, "min-lines must be at least 1"};
  }
  // The arrays of fewer than two tokens cannot fail.
  const std::size_t n = corpus.tokens.size();
  if (n < 2) {
    return std::vector<DuplicateGroup>{};
  }
  // Past 32 bits the whole corpus's arrays give their capacity error.
  const bool fits = n <= std::numeric_limits<std::uint32_t>::max();
  const Layout layout = fits && has_corpus_layout(corpus) ? Layout::Built : Layout::Unchecked;
  // A hand-made corpus may claim more distinct lines than it has tokens; it is searched whole.
  const bool by_runs = layout == Layout::Built && corpus.distinct <= n;
  TAWN_TRY_ASSIGN(const SuffixOrder order,
                  by_runs ? repeated_run_order(corpus, min_lines, threads)
                          : whole_corpus_order(corpus.tokens, threads));
  TAWN_TRY_ASSIGN(std::vector<Candidate> candidates,
                  collect_all_candidates(corpus, order, min_lines, same_file, layout, threads));
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& ca, const auto& cb) {
    const DuplicateGroup& a = ca.group;
    const DuplicateGroup& b = cb.group;
    if (a.length != b.length) {
      return a.length > b.length;
    }
    if (a.counted_lines != b.counted_lines) {
      return a.counted_lines > b.counted_lines;
    }
    return occurrences_less(a, b);
  });
  // Equal groups come from one interval, so they carry the same gap.
  candidates.erase(std::unique(candidates.begin(),
                               candidates.end(),
                               [](const auto& a, const auto& b) { return a.group == b.group; }),
                   candidates.end());
  std::vector<DuplicateGroup> groups =
      filter_subsumed_groups(std::move(candidates), corpus.files.size());
  std::stable_sort(groups.begin(), groups.end(), occurrences_less);
  return groups;
}

std::string format_detect_error(const Error<DetectError>& error) {
  return error.message;
}

}  // namespace tawn::engine
