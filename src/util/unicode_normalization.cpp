/*
 * Computes NFKC for text that is already split into scalar values, in three passes. Each character
 * is replaced by its decomposition, each run of non-starters is sorted by combining class, and the
 * result is recomposed from left to right. Hangul syllables are split and joined by arithmetic;
 * everything else comes from sorted tables searched with lower_bound. The combining class comes
 * from a two-level block table, and both the sort and the composition depend on it.
 */
#include "util/unicode_normalization.h"

#include <algorithm>
#include <optional>

#include "util/unicode_tables.h"

namespace tawn::util {

namespace {

namespace tables = unicode_tables;

// Hangul syllables decompose and compose by arithmetic on the jamo.
constexpr char32_t kSyllableBase = 0xAC00;
constexpr char32_t kLeadBase = 0x1100;
constexpr char32_t kVowelBase = 0x1161;
constexpr char32_t kTrailBase = 0x11A7;
constexpr char32_t kLeadCount = 19;
constexpr char32_t kVowelCount = 21;
constexpr char32_t kTrailCount = 28;
// Each lead has 21 * 28 = 588 syllables, so there are 19 * 588 = 11172 syllables from U+AC00.
constexpr char32_t kSyllablesPerLead = kVowelCount * kTrailCount;
constexpr char32_t kSyllableCount = kLeadCount * kSyllablesPerLead;

bool is_syllable(char32_t c) {
  return c >= kSyllableBase && c < kSyllableBase + kSyllableCount;
}

void append_decomposition(char32_t c, std::u32string& out) {
  if (is_syllable(c)) {
    const char32_t index = c - kSyllableBase;
    // U+AC01 has index 1, which gives lead 0x1100, vowel 0x1161 and trail 0x11A7 + 1 = 0x11A8. A
    // trail index of 0 means no trailing consonant, so none is pushed.
    out.push_back(kLeadBase + index / kSyllablesPerLead);
    out.push_back(kVowelBase + (index % kSyllablesPerLead) / kTrailCount);
    if (index % kTrailCount != 0) {
      out.push_back(kTrailBase + index % kTrailCount);
    }
    return;
  }
  const auto entries = tables::kDecompositions;
  const auto it = std::lower_bound(
      entries.begin(), entries.end(), c, [](const tables::Decomposition& entry, char32_t value) {
        return entry.code_point < value;
      });
  if (it == entries.end() || it->code_point != c) {
    out.push_back(c);
    return;
  }
  // The slice of kDecompositionPool is appended as stored and is not decomposed again here; a
  // character with no entry is kept as it is.
  const auto mapping = tables::kDecompositionPool.subspan(it->offset, it->length);
  out.append(mapping.begin(), mapping.end());
}

std::optional<char32_t> compose_pair(char32_t first, char32_t second) {
  // A lead followed by a vowel gives a syllable without a trail: 0x1100 and 0x1161 give 0xAC00.
  if (first >= kLeadBase && first < kLeadBase + kLeadCount && second >= kVowelBase &&
      second < kVowelBase + kVowelCount) {
    return kSyllableBase +
           ((first - kLeadBase) * kVowelCount + (second - kVowelBase)) * kTrailCount;
  }
  // Only a syllable without a trail can take one, and 0x11A7 is excluded because it stands for
  // trail index 0. For example, 0xAC00 with 0x11A8 gives 0xAC01.
  if (is_syllable(first) && (first - kSyllableBase) % kTrailCount == 0 && second > kTrailBase &&
      second < kTrailBase + kTrailCount) {
    return first + (second - kTrailBase);
  }
  const auto entries = tables::kCompositions;
  // kCompositions must be sorted by the (first, second) pair for lower_bound to find an entry.
  const auto it =
      std::lower_bound(entries.begin(),
                       entries.end(),
                       std::pair{first, second},
                       [](const tables::Composition& entry, std::pair<char32_t, char32_t> value) {
                         return std::pair{entry.first, entry.second} < value;
                       });
  if (it == entries.end() || it->first != first || it->second != second) {
    return std::nullopt;
  }
  return it->composite;
}

// Sorts every run of non-starters by combining class, keeping equal classes in order.
void order_canonically(std::u32string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (canonical_combining_class(text[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && canonical_combining_class(text[end]) != 0) {
      ++end;
    }
    // The sort is stable so marks of equal class keep their order. Classes 230, 220, 230 become
    // 220, 230, 230, and the two 230 marks stay in their original order.
    std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) {
                       return canonical_combining_class(a) < canonical_combining_class(b);
                     });
    i = end;
  }
}

// A character joins the last starter unless something between them blocks it: a starter, or a
// non-starter of the same or a higher class.
std::u32string compose(const std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  std::optional<std::size_t> starter;
  int last_class = -1;  // of the last character kept after the starter; -1 when none
  for (const char32_t c : text) {
    const int c_class = canonical_combining_class(c);
    // last_class -1 means nothing has been kept since the starter, so even a following starter may
    // join it, as a vowel joins a leading jamo.
    if (starter && (last_class == -1 || last_class < c_class)) {
      if (const auto composite = compose_pair(out[*starter], c)) {
        out[*starter] = *composite;
        // A character that joined is not kept, so last_class stays as it was.
        continue;
      }
    }
    if (c_class == 0) {
      // A class-0 character that could not join becomes the new starter; until the first starter
      // appears, nothing composes.
      starter = out.size();
      last_class = -1;
    } else {
      last_class = c_class;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::uint8_t canonical_combining_class(char32_t code_point) {
  // Values past U+10FFFF return 0 before they can index the tables.
  if (code_point >= 0x110000) {
    return 0;
  }
  const std::uint16_t block = tables::kCombiningClassIndex[code_point >> tables::kBlockBits];
  return tables::kCombiningClassBlocks[block][code_point & (tables::kBlockSize - 1)];
}

std::u32string normalize_nfkc(std::u32string_view text) {
  std::u32string decomposed;
  decomposed.reserve(text.size());
  for (const char32_t c : text) {
    append_decomposition(c, decomposed);
  }
  order_canonically(decomposed);
  return compose(decomposed);
}

}  // namespace tawn::util
