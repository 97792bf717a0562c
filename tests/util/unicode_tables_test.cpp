// The generated Unicode tables against the ICU they come from; Linux only, where ICU is.
#ifndef _WIN32

#include "util/unicode_tables.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "support/temp_tree.h"
#include "unicode_tables/unicode_tables_source.h"
#include "util/unicode.h"
#include "util/unicode_names.h"
#include "util/unicode_normalization.h"

namespace tawn::util {
namespace {

// One past the last code point, U+10FFFF.
constexpr char32_t kCodePointCount = 0x110000;

// moveIndex32 steps over a surrogate pair as one unit and char32At joins it, so each code point
// lands once in the result.
std::u32string to_u32(const icu::UnicodeString& text) {
  std::u32string out;
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    out.push_back(static_cast<char32_t>(text.char32At(i)));
  }
  return out;
}

icu::UnicodeString to_icu(const std::u32string& text) {
  icu::UnicodeString out;
  for (const char32_t c : text) {
    out.append(static_cast<UChar32>(c));
  }
  return out;
}

// The status is checked after normalizing, so a failure of either call is reported as a test
// failure.
std::u32string icu_nfkc(const std::u32string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  const icu::UnicodeString normalized = nfkc->normalize(to_icu(text), status);
  EXPECT_TRUE(U_SUCCESS(status));
  return to_u32(normalized);
}

// A name that does not fit the 256 bytes, or any other error, gives the empty string, which the
// callers read as no name.
std::string icu_name(char32_t c, UCharNameChoice choice) {
  char buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length =
      u_charName(static_cast<UChar32>(c), choice, buffer, sizeof buffer, &status);
  return U_SUCCESS(status) ? std::string(buffer, static_cast<std::size_t>(length)) : "";
}

TEST(UnicodeTablesTest, RepositoryCopyIsWhatTheGeneratorWritesFromThisIcu) {
  // The file is read from the source tree, not the build, so the check sees the copy kept beside
  // the sources.
  const std::string kept =
      testing::read_file(std::filesystem::path(TAWN_SOURCE_DIR) / "src/util/unicode_tables.cpp");
  // An empty read stops the test here instead of being reported as stale.
  ASSERT_FALSE(kept.empty());
  // Not EXPECT_EQ: a difference would print two files of a megabyte and more.
  EXPECT_TRUE(kept == tools::render_unicode_tables_source())
      << "src/util/unicode_tables.cpp is stale: cmake --build build/test --target "
         "regenerate_unicode_tables";
  // The tables must also record the same Unicode version as the ICU they are compared against.
  EXPECT_EQ(unicode_tables::kUnicodeVersion, U_UNICODE_VERSION);
}

TEST(UnicodeTablesTest, PropertiesAgreeWithIcuForEveryCodePoint) {
  int mismatches = 0;
  // The loop runs two values past the code space, so out-of-range input must be answered as ICU
  // answers it, and it stops after ten mismatches to keep the log short.
  for (char32_t c = 0; c < kCodePointCount + 2 && mismatches < 10; ++c) {
    const auto u = static_cast<UChar32>(c);
    const auto category = static_cast<UCharCategory>(u_charType(u));
    // A word character is '_', anything alphabetic, or any number of category Nd, Nl or No.
    const bool word = c == '_' || u_hasBinaryProperty(u, UCHAR_ALPHABETIC) != 0 ||
                      category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
                      category == U_OTHER_NUMBER;
    // ASCII keeps its own rule: the space shows as itself.
    const bool printable =
        c < 0x80 ? c >= 0x20 && c < 0x7F
                 : u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND) == 0 &&
                       category != U_CONTROL_CHAR && category != U_FORMAT_CHAR &&
                       category != U_SURROGATE && category != U_PRIVATE_USE_CHAR &&
                       category != U_UNASSIGNED && category != U_LINE_SEPARATOR &&
                       category != U_PARAGRAPH_SEPARATOR && category != U_SPACE_SEPARATOR;
    // All six properties must match; a mismatch is reported once, by the code point in hex.
    const bool agrees =
        is_unicode_whitespace(c) == (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE) != 0) &&
        is_word_character(c) == word && is_printable_in_quotes(c) == printable &&
        is_xid_start(c) == (u_hasBinaryProperty(u, UCHAR_XID_START) != 0) &&
        is_xid_continue(c) == (u_hasBinaryProperty(u, UCHAR_XID_CONTINUE) != 0) &&
        canonical_combining_class(c) == u_getCombiningClass(u);
    if (!agrees) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      ++mismatches;
    }
  }
}

TEST(UnicodeTablesTest, NfkcAgreesWithIcuOnEveryCodePointAlone) {
  int mismatches = 0;
  for (char32_t c = 0; c < kCodePointCount && mismatches < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;
    }
    const std::u32string text(1, c);
    // Each code point is normalized alone, so this covers decompositions; order and composition
    // across characters are left to the mixed test below.
    if (normalize_nfkc(text) != icu_nfkc(text)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
      ++mismatches;
    }
  }
}

// Sequences where order and composition matter: marks of equal and different classes, blocked
// and unblocked pairs, Hangul jamo, singletons and compositions excluded from NFC.
TEST(UnicodeTablesTest, NfkcAgreesWithIcuOnMixedSequences) {
  const std::vector<char32_t> pieces = {
      U'a',      U'A',      U'e',      U'o',      U'\u0301', U'\u0300',     U'\u0323',
      U'\u031B', U'\u0308', U'\u0345', U'\u05B0', U'\u0F73', U'\u1100',     U'\u1161',
      U'\u11A8', U'\u11A7', U'\uAC00', U'\uAC01', U'\u212B', U'\u2126',     U'\u0958',
      U'\u0915', U'\u093C', U'\u0B47', U'\u0B3E', U'\uFB01', U'\u1E9B',     U'\u00C5',
      U'\u0041', U'\u030A', U'\uFF21', U'\u3099', U'\u304B', U'\U0001D15E', U'\U0001D165',
      U'\u0F71', U'\u0F72', U'\u1FBF', U'\u0313'};
  // The state advances by a fixed multiply-and-add from seed 7, so the same 20000 sequences are
  // drawn on every run and a failure repeats.
  std::uint32_t state = 7;
  for (int round = 0; round < 20000; ++round) {
    std::u32string text;
    state = state * 1103515245 + 12345;
    // The upper bits of the state pick a length from 1 to 6; for example (state >> 16) % 6 = 5
    // gives six characters.
    const std::size_t length = 1 + (state >> 16) % 6;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245 + 12345;
      text.push_back(pieces[(state >> 16) % pieces.size()]);
    }
    const std::u32string expected = icu_nfkc(text);
    if (normalize_nfkc(text) != expected) {
      std::string codes;
      for (const char32_t c : text) {
        codes += " " + std::to_string(static_cast<unsigned>(c));
      }
      // The failure lists the sequence's code points in decimal and ends the test at the first
      // mismatch.
      FAIL() << "sequence" << codes;
    }
  }
}

TEST(UnicodeTablesTest, EveryNameAndAliasOfIcuFindsItsCharacter) {
  int mismatches = 0;
  for (char32_t c = 0; c < kCodePointCount && mismatches < 10; ++c) {
    // Both the name and the alias of each code point are checked; an empty result from icu_name
    // means no name of that kind and is skipped.
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
      const std::string name = icu_name(c, choice);
      if (!name.empty() && find_character_by_name(name) != c) {
        ADD_FAILURE() << name;
        ++mismatches;
      }
    }
  }
}

// Well-formed or not as ICU's strict conversion decides, wherever in a run of ASCII bytes a
// sequence stands, on either side of each eight-byte block.
TEST(UnicodeTablesTest, Utf8ValidityAgreesWithIcu) {
  const std::string sequences[] = {"\xC3\xA9",
                                   "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80",
                                   "\x80",
                                   "\xC0\xAF",
                                   "\xC3",
                                   "\xE2\x82",
                                   "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80",
                                   "\xF0\x9F\x98",
                                   "\xFF",
                                   "\xEF\xBF\xBF"};
  for (const std::string& sequence : sequences) {
    for (std::size_t before = 0; before <= 17; ++before) {
      // Zero to seventeen bytes before and 0, 3, 6 or 9 after shift the sequence across two
      // eight-byte blocks, 864 texts in all over the twelve sequences.
      for (std::size_t after = 0; after <= 9; after += 3) {
        const std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        SCOPED_TRACE(text);
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t length = 0;
        // A null buffer of capacity zero only measures the conversion, so a well-formed text ends
        // with a buffer-overflow status, not success.
        u_strFromUTF8(
            nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), &status);
        // Hence only the two invalid-character codes mean malformed; the overflow from measuring
        // still counts as valid.
        const bool icu_valid = status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_CHAR_FOUND;
        EXPECT_EQ(is_valid_utf8(text), icu_valid);
      }
    }
  }
}

// ICU matches names in any case; callers upper-case them first.
TEST(UnicodeTablesTest, TextsThatNameNothingAgreeWithIcu) {
  const std::vector<std::string> texts = {"",
                                          "LATIN SMALL LETTER",
                                          "LATIN SMALL LETTER A ",
                                          " LATIN SMALL LETTER A",
                                          "LATIN SMALL LETTER A;0061",
                                          "latin small letter a",
                                          "HANGUL SYLLABLE",
                                          "HANGUL SYLLABLE ",
                                          "HANGUL SYLLABLE GGG",
                                          "HANGUL SYLLABLE GAGA",
                                          "HANGUL SYLLABLE GAX",
                                          "HANGUL SYLLABLE KAKK",
                                          "CJK UNIFIED IDEOGRAPH-",
                                          "CJK UNIFIED IDEOGRAPH-4E0",
                                          "CJK UNIFIED IDEOGRAPH-04E00",
                                          "CJK UNIFIED IDEOGRAPH-4e00",
                                          "CJK UNIFIED IDEOGRAPH-3400G",
                                          "CJK UNIFIED IDEOGRAPH-E000",
                                          "CJK UNIFIED IDEOGRAPH-2A6E0",
                                          "TANGUT IDEOGRAPH-187F8",
                                          "ZZZZ",
                                          "~"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 named = u_charFromName(U_UNICODE_CHAR_NAME, text.c_str(), &status);
    UErrorCode alias_status = U_ZERO_ERROR;
    const UChar32 aliased = u_charFromName(U_CHAR_NAME_ALIAS, text.c_str(), &alias_status);
    // ICU's answer is the character by name, else by alias, else none.
    std::optional<char32_t> expected;
    if (U_SUCCESS(status)) {
      expected = static_cast<char32_t>(named);
    } else if (U_SUCCESS(alias_status)) {
      expected = static_cast<char32_t>(aliased);
    }
    // Only ASCII letters are raised, so "latin small letter a", which ICU finds in any case,
    // becomes "LATIN SMALL LETTER A" and both sides agree on 'a'.
    std::string upper = text;
    for (char& c : upper) {
      c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    EXPECT_EQ(find_character_by_name(upper), expected);
  }
}

}  // namespace
}  // namespace tawn::util

#endif
