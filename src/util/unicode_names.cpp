/*
 * Turns a character name into its code point by trying three sources in turn: a sorted name list
 * searched by halving, the spelled-out names of Hangul syllables, and ranges whose names end in
 * the code point's hex digits. Each source matches the whole name byte for byte, so case and
 * spacing must already be exactly as stored. The order of the three jamo arrays is their index in
 * the syllable formula, so reordering them changes every result.
 */
#include "util/unicode_names.h"

#include <array>

#include "util/unicode_tables.h"

namespace tawn::util {

namespace {

namespace tables = unicode_tables;

constexpr std::string_view kSyllablePrefix = "HANGUL SYLLABLE ";
// Index 11 has an empty name, so a syllable whose name begins with its vowel takes that lead.
constexpr std::array<std::string_view, 19> kLeadNames = {"G",
                                                         "GG",
                                                         "N",
                                                         "D",
                                                         "DD",
                                                         "R",
                                                         "M",
                                                         "B",
                                                         "BB",
                                                         "S",
                                                         "SS",
                                                         "",
                                                         "J",
                                                         "JJ",
                                                         "C",
                                                         "K",
                                                         "T",
                                                         "P",
                                                         "H"};
constexpr std::array<std::string_view, 21> kVowelNames = {
    "A",  "AE", "YA", "YAE", "EO", "E",  "YEO", "YE", "O",  "WA", "WAE",
    "OE", "YO", "U",  "WEO", "WE", "WI", "YU",  "EU", "YI", "I"};
// Index 0, the empty name, stands for a syllable without a trailing consonant.
constexpr std::array<std::string_view, 28> kTrailNames = {
    "",   "G",  "GG", "GS", "N",  "NJ", "NH", "D",  "L", "LG", "LM", "LB", "LS", "LT",
    "LP", "LH", "M",  "B",  "BS", "S",  "SS", "NG", "J", "C",  "K",  "T",  "P",  "H"};

// A linear scan that returns the position of part, which is the jamo's index in the syllable
// formula; nullopt when no entry matches.
template <std::size_t N>
std::optional<char32_t> index_of(const std::array<std::string_view, N>& names,
                                 std::string_view part) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == part) {
      return static_cast<char32_t>(i);
    }
  }
  return std::nullopt;
}

// A syllable's name spells its jamo: leading consonants, vowels, trailing consonants. The
// vowel letters never occur in a consonant's name, so the split is unambiguous.
std::optional<char32_t> find_syllable(std::string_view name) {
  if (!name.starts_with(kSyllablePrefix)) {
    return std::nullopt;
  }
  const std::string_view jamo = name.substr(kSyllablePrefix.size());
  // A part that is not found yields npos, which is clamped to the size so the substrings below are
  // empty rather than out of range.
  const std::size_t vowel_start = std::min(jamo.find_first_of("AEIOUWY"), jamo.size());
  const std::size_t trail_start =
      std::min(jamo.find_first_not_of("AEIOUWY", vowel_start), jamo.size());
  const auto lead = index_of(kLeadNames, jamo.substr(0, vowel_start));
  const auto vowel = index_of(kVowelNames, jamo.substr(vowel_start, trail_start - vowel_start));
  const auto trail = index_of(kTrailNames, jamo.substr(trail_start));
  if (!lead || !vowel || !trail) {
    return std::nullopt;
  }
  // For HANGUL SYLLABLE AN: lead empty = 11, vowel A = 0, trail N = 4. That gives 0xAC00 + (11 *
  // 21 + 0) * 28 + 4 = 0xAC00 + 6472 = 0xC548.
  return static_cast<char32_t>(0xAC00 + (*lead * kVowelNames.size() + *vowel) * kTrailNames.size() +
                               *trail);
}

std::optional<char32_t> find_numbered(std::string_view name) {
  for (const tables::HexNameRange& range : tables::kHexNameRanges) {
    if (!name.starts_with(range.prefix)) {
      continue;
    }
    const std::string_view digits = name.substr(range.prefix.size());
    // Ranges starting above U+FFFF take five digits and the rest take four, so a name of the wrong
    // width skips this range.
    if (digits.size() != (range.first > 0xFFFF ? 5U : 4U)) {
      continue;
    }
    char32_t value = 0;
    for (const char d : digits) {
      if (d >= '0' && d <= '9') {
        value = value * 16 + static_cast<char32_t>(d - '0');
      } else if (d >= 'A' && d <= 'F') {
        value = value * 16 + static_cast<char32_t>(d - 'A' + 10);
      } else {
        // Any character other than 0-9 and upper-case A-F ends the whole search at once; later
        // ranges are not tried.
        return std::nullopt;
      }
    }
    // A well-formed number outside this range moves on to the next range that has a matching
    // prefix.
    if (value >= range.first && value <= range.last) {
      return value;
    }
  }
  return std::nullopt;
}

char32_t parse_hex(std::string_view digits) {
  char32_t value = 0;
  for (const char d : digits) {
    // Reads only 0-9 and upper-case A-F, with no check, so the list must hold nothing else after
    // the separator.
    value = value * 16 + static_cast<char32_t>(d <= '9' ? d - '0' : d - 'A' + 10);
  }
  return value;
}

// Binary search over the sorted lines of kNames; lo and hi always sit at line starts.
std::optional<char32_t> find_listed(std::string_view name) {
  const std::string_view lines = tables::kNames;
  std::size_t lo = 0;
  std::size_t hi = lines.size();
  while (lo < hi) {
    std::size_t start = lo + (hi - lo) / 2;
    // Moves the midpoint back to the start of its line, never below lo, so each probe compares a
    // whole entry.
    while (start > lo && lines[start - 1] != '\n') {
      --start;
    }
    const std::size_t end = lines.find('\n', start);
    const std::string_view line = lines.substr(start, end - start);
    const std::size_t separator = line.find(';');
    const std::string_view entry = line.substr(0, separator);
    // Names compare byte by byte, as string_view does, so kNames must be sorted in that order for
    // the halving to reach every entry.
    if (name < entry) {
      hi = start;
    } else if (entry < name) {
      lo = end + 1;
    } else {
      // The text after the first semicolon is the code point in hex.
      return parse_hex(line.substr(separator + 1));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<char32_t> find_character_by_name(std::string_view name) {
  if (const auto listed = find_listed(name)) {
    return listed;
  }
  if (const auto syllable = find_syllable(name)) {
    return syllable;
  }
  return find_numbered(name);
}

}  // namespace tawn::util
