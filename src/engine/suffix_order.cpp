#include "engine/suffix_order.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/suffix_array.h"

namespace tawn::engine {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace tawn::engine
