#include "engine/detect.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "engine/candidate_collector.h"
#include "engine/subsumption_filter.h"
#include "engine/suffix_order.h"
#include "engine/suffix_positions.h"
#include "util/in_order_work.h"

namespace tawn::engine {

namespace {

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
// over all ranks would meet first), on up to `threads` threads.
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
  std::vector<Candidate> groups;
  std::optional<Error<DetectError>> failure;
  // A run whose calling thread works never fails to start.
  static_cast<void>(util::for_each_result_in_order(
      util::InOrderWork{ranges.size(), used},
      [&] {
        return [&,
                collector =
                    CandidateCollector(corpus, order, positions, min_lines, same_file, layout)](
                   std::size_t range) mutable { return collector.collect(ranges[range]); };
      },
      [](const Candidates& found) { return !found; },
      [&](Candidates found) {
        if (!found) {
          failure = std::move(found).error();
          return false;
        }
        groups.insert(groups.end(),
                      std::make_move_iterator(found->begin()),
                      std::make_move_iterator(found->end()));
        return true;
      }));
  if (failure) {
    return std::move(*failure);
  }
  return groups;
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
