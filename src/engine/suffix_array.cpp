#include "engine/suffix_array.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "util/work_split.h"

namespace tawn::engine {

namespace {

using Positions = std::vector<std::uint32_t>;
using Text = std::span<const std::uint32_t>;
using Slots = std::span<std::uint32_t>;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// An unfilled slot. Positions stay below n <= 2^32 - 1 and names below n / 2, so no entry
// takes this value.
constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

Error<SuffixArrayError> capacity_exceeded() {
  return Error<SuffixArrayError>{SuffixArrayError::SuffixCapacityExceeded,
                                 "suffix array exceeds u32 indexing capacity"};
}

// The type of every suffix, one bit each: S when it sorts before the suffix that follows it,
// L otherwise. The sequence ends in a virtual sentinel below every identifier, so the last
// suffix is L and the sentinel itself counts as the last LMS suffix.
class SuffixTypes {
 public:
  explicit SuffixTypes(Text text) : bits_((text.size() + 63) / 64, 0) {
    bool next_is_s = false;
    for (std::size_t i = text.size(); i-- > 1;) {
      next_is_s = text[i - 1] < text[i] || (text[i - 1] == text[i] && next_is_s);
      if (next_is_s) {
        bits_[(i - 1) / 64] |= std::uint64_t{1} << ((i - 1) % 64);
      }
    }
  }

  bool is_s(std::size_t i) const { return ((bits_[i / 64] >> (i % 64)) & 1U) != 0; }
  // Leftmost S: an S suffix right after an L one (the sentinel is not asked about).
  bool is_lms(std::size_t i) const { return i > 0 && is_s(i) && !is_s(i - 1); }

 private:
  std::vector<std::uint64_t> bits_;
};

// Bucket boundaries, kept across the levels of the recursion so that each level reuses the
// allocation of the largest alphabet seen: `bounds[c]` is where identifier c's bucket starts
// (`bounds[alphabet]` is n), `cursor` the moving head or tail of each bucket during a pass.
struct Buckets {
  Positions bounds;
  Positions cursor;

  void count(Text text, std::size_t alphabet) {
    bounds.assign(alphabet + 1, 0);
    for (const std::uint32_t c : text) {
      ++bounds[std::size_t{c} + 1];
    }
    for (std::size_t c = 1; c <= alphabet; ++c) {
      bounds[c] += bounds[c - 1];
    }
    cursor.resize(alphabet);
  }
  void start_at_heads() { std::copy(bounds.begin(), bounds.end() - 1, cursor.begin()); }
  void start_at_tails() { std::copy(bounds.begin() + 1, bounds.end(), cursor.begin()); }
};

// Induces the L suffixes from the sorted LMS suffixes at the bucket tails, left to right: the
// sentinel (rank -1) first places its L predecessor, then each filled slot its predecessor when
// that is L. Afterwards the S suffixes from the right, each placed before its successor.
void induce(Text text, const SuffixTypes& types, Buckets& buckets, Slots sa) {
  const std::size_t n = text.size();
  buckets.start_at_heads();
  sa[buckets.cursor[text[n - 1]]++] = static_cast<std::uint32_t>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t j = sa[i];
    if (j != kEmpty && j > 0 && !types.is_s(j - 1)) {
      sa[buckets.cursor[text[j - 1]]++] = j - 1;
    }
  }
  buckets.start_at_tails();
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t j = sa[i];
    if (j != kEmpty && j > 0 && types.is_s(j - 1)) {
      sa[--buckets.cursor[text[j - 1]]] = j - 1;
    }
  }
}

// Whether the LMS substrings (from an LMS position to the next, both included) at `a` and `b`
// are equal in identifiers and types. The one that runs into the sentinel equals no other.
bool equal_lms_substrings(Text text, const SuffixTypes& types, std::size_t a, std::size_t b) {
  const std::size_t n = text.size();
  for (std::size_t d = 0;; ++d) {
    if (a + d == n || b + d == n || text[a + d] != text[b + d] ||
        types.is_s(a + d) != types.is_s(b + d)) {
      return false;
    }
    if (d > 0 && types.is_lms(a + d)) {
      return true;
    }
  }
}

// Names the `lms_count` LMS substrings sorted in sa[0, lms_count) by rank (equal substrings,
// equal names) and leaves the names in text order in sa[n - lms_count, n): the reduced
// sequence. LMS positions are at least two apart, so position p parks its name in slot
// lms_count + p / 2, which stays below n as lms_count <= n / 2. Returns the number of names.
std::size_t name_lms_substrings(Text text,
                                const SuffixTypes& types,
                                Slots sa,
                                std::size_t lms_count) {
  const std::size_t n = text.size();
  std::fill(sa.begin() + static_cast<std::ptrdiff_t>(lms_count), sa.end(), kEmpty);
  std::size_t names = 0;
  for (std::size_t r = 0; r < lms_count; ++r) {
    const std::uint32_t p = sa[r];
    if (r == 0 || !equal_lms_substrings(text, types, sa[r - 1], p)) {
      ++names;
    }
    sa[lms_count + p / 2] = static_cast<std::uint32_t>(names - 1);
  }
  std::size_t top = n;
  for (std::size_t slot = n; slot-- > lms_count;) {
    if (sa[slot] != kEmpty) {
      sa[--top] = sa[slot];
    }
  }
  return names;
}

// Sorts the suffixes of `text` (identifiers below `alphabet`) into `sa` of the same length by
// induced sorting: sort the LMS substrings by one induction, name them, sort the suffixes of
// the sequence of names (recursively when two names repeat), and induce the whole order from
// the sorted LMS suffixes. The reduced sequence and its suffix array share `sa`, in its upper
// and lower halves, so each level needs only its type bits besides the shared buckets; with
// at most n / 2 LMS suffixes per level the recursion is at most 32 levels deep.
void induced_sort(Text text, Slots sa, std::size_t alphabet, Buckets& buckets) {
  const std::size_t n = text.size();
  const SuffixTypes types(text);
  buckets.count(text, alphabet);
  std::fill(sa.begin(), sa.end(), kEmpty);
  buckets.start_at_tails();
  for (std::size_t i = 1; i < n; ++i) {
    if (types.is_lms(i)) {
      sa[--buckets.cursor[text[i]]] = static_cast<std::uint32_t>(i);
    }
  }
  induce(text, types, buckets, sa);

  std::size_t lms_count = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (sa[r] != kEmpty && types.is_lms(sa[r])) {
      sa[lms_count++] = sa[r];
    }
  }
  const std::size_t names = name_lms_substrings(text, types, sa, lms_count);
  const Slots reduced = sa.subspan(n - lms_count);
  const Slots reduced_sa = sa.first(lms_count);
  if (names < lms_count) {
    induced_sort(reduced, reduced_sa, names, buckets);
    buckets.count(text, alphabet);
  } else {
    for (std::size_t i = 0; i < lms_count; ++i) {
      reduced_sa[reduced[i]] = static_cast<std::uint32_t>(i);
    }
  }

  // The reduced sequence is spent: its slots take the LMS positions in text order, which
  // turn the ranks of the reduced suffixes back into positions.
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (types.is_lms(i)) {
      reduced[k++] = static_cast<std::uint32_t>(i);
    }
  }
  for (std::uint32_t& slot : reduced_sa) {
    slot = reduced[slot];
  }
  std::fill(sa.begin() + static_cast<std::ptrdiff_t>(lms_count), sa.end(), kEmpty);
  // From the largest down, each LMS suffix moves to its bucket's tail, never left of its slot.
  buckets.start_at_tails();
  for (std::size_t r = lms_count; r-- > 0;) {
    const std::uint32_t p = sa[r];
    sa[r] = kEmpty;
    sa[--buckets.cursor[text[p]]] = p;
  }
  induce(text, types, buckets, sa);
}

// `tokens` renumbered densely in order (0 for the smallest identifier), for identifiers too
// large to index a bucket array directly. Corpus identifiers are always below n and never
// come here.
Positions compress_identifiers(Text tokens, std::size_t& alphabet) {
  Positions values(tokens.begin(), tokens.end());
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  alphabet = values.size();
  Positions dense(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    dense[i] = static_cast<std::uint32_t>(
        std::lower_bound(values.begin(), values.end(), tokens[i]) - values.begin());
  }
  return dense;
}

// A thread is started for the LCP entries of at least this many text positions.
constexpr std::size_t kLcpPositionsPerThread = std::size_t{1} << 16;

// Kasai's walk over the text positions `begin`..`end` - 1: the shared length carried from one
// position to the next drops by at most one, so the walk is linear; a run started anywhere
// starts from nothing. `n` is at most 2^32 - 1, so every length fits 32 bits.
void fill_lcp(Text tokens,
              Text suffix_array,
              const Positions& rank,
              Positions& lcp,
              std::size_t begin,
              std::size_t end) {
  const std::size_t n = tokens.size();
  std::size_t h = 0;
  for (std::size_t j = begin; j < end; ++j) {
    const std::uint32_t r = rank[j];
    if (r == 0) {
      h = 0;
      continue;
    }
    const std::size_t p = suffix_array[r - 1];
    while (j + h < n && p + h < n && tokens[j + h] == tokens[p + h]) {
      ++h;
    }
    lcp[r] = static_cast<std::uint32_t>(h);
    if (h > 0) {
      --h;
    }
  }
}

}  // namespace

Result<Positions, SuffixArrayError> build_suffix_array(std::span<const std::uint32_t> tokens) {
  const std::uint64_t n = tokens.size();
  if (n == 0) {
    return Positions{};
  }
  if (n > kMaxU32) {
    return capacity_exceeded();
  }
  Positions sa(n);
  Buckets buckets;
  const std::uint32_t largest = *std::max_element(tokens.begin(), tokens.end());
  if (largest < n) {
    induced_sort(tokens, sa, std::size_t{largest} + 1, buckets);
  } else {
    std::size_t alphabet = 0;
    const Positions dense = compress_identifiers(tokens, alphabet);
    induced_sort(dense, sa, alphabet, buckets);
  }
  return sa;
}
Result<Positions, SuffixArrayError> build_lcp_array(std::span<const std::uint32_t> tokens,
                                                    std::span<const std::uint32_t> suffix_array,
                                                    std::uint64_t threads_wanted) {
  const std::size_t n = tokens.size();
  if (suffix_array.size() != n) {
    return Error<SuffixArrayError>{SuffixArrayError::LengthMismatch,
                                   "suffix array length " + std::to_string(suffix_array.size()) +
                                       " does not match token length " + std::to_string(n)};
  }
  if (n == 0) {
    return Positions{};
  }
  if (n > kMaxU32) {
    return capacity_exceeded();
  }
  // Ranks start out as n ("not seen") so a repeated position is caught in the same pass.
  Positions rank(n, static_cast<std::uint32_t>(n));
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint32_t p = suffix_array[r];
    if (p >= n) {
      return Error<SuffixArrayError>{SuffixArrayError::PositionOutOfRange,
                                     "suffix array position " + std::to_string(p) +
                                         " is outside corpus length " + std::to_string(n)};
    }
    if (rank[p] != n) {
      return Error<SuffixArrayError>{
          SuffixArrayError::DuplicatePosition,
          "suffix array contains duplicate position " + std::to_string(p)};
    }
    rank[p] = static_cast<std::uint32_t>(r);
  }
  Positions lcp(n, 0);
  // Each thread takes a run of text positions; every position writes its own rank's entry.
  util::for_each_run(util::WorkSplit(n, threads_wanted, kLcpPositionsPerThread),
                     [&](std::size_t, std::size_t begin, std::size_t end) {
                       fill_lcp(tokens, suffix_array, rank, lcp, begin, end);
                     });
  return lcp;
}

std::string format_suffix_array_error(const Error<SuffixArrayError>& error) {
  return error.message;
}

}  // namespace tawn::engine
