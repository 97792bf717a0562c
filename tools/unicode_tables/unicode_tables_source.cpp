#include "unicode_tables/unicode_tables_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/unicode_tables.h"

namespace tawn::tools {

namespace {

namespace tables = util::unicode_tables;

constexpr UChar32 kCodePointCount = 0x110000;
constexpr UChar32 kHangulFirst = 0xAC00;
constexpr UChar32 kHangulLast = 0xD7A3;
constexpr std::size_t kBlockSize = std::size_t{1} << tables::kBlockBits;

// The generator runs at build time only; a broken ICU is a bug to stop at, not an error value.
void require(bool condition, const char* what) {
  if (!condition) {
    std::cerr << "tawn_unicode_tables: " << what << "\n";
    std::abort();
  }
}

std::uint8_t flags_of(UChar32 c) {
  std::uint8_t flags = 0;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0) {
    flags |= tables::kWhiteSpace;
  }
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 || category == U_DECIMAL_DIGIT_NUMBER ||
      category == U_LETTER_NUMBER || category == U_OTHER_NUMBER) {
    flags |= tables::kWord;
  }
  const bool hidden_category = category == U_CONTROL_CHAR || category == U_FORMAT_CHAR ||
                               category == U_SURROGATE || category == U_PRIVATE_USE_CHAR ||
                               category == U_UNASSIGNED || category == U_LINE_SEPARATOR ||
                               category == U_PARAGRAPH_SEPARATOR || category == U_SPACE_SEPARATOR;
  if (!hidden_category && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) == 0) {
    flags |= tables::kPrintable;
  }
  if (u_hasBinaryProperty(c, UCHAR_XID_START) != 0) {
    flags |= tables::kXidStart;
  }
  if (u_hasBinaryProperty(c, UCHAR_XID_CONTINUE) != 0) {
    flags |= tables::kXidContinue;
  }
  return flags;
}

// Appends `values` as comma-separated numbers, wrapped before column 100.
template <class Number>
void append_numbers(std::string& out, const std::vector<Number>& values, const char* indent) {
  std::string line = indent;
  for (const Number value : values) {
    const std::string item = std::to_string(static_cast<unsigned long>(value)) + ",";
    if (line.size() + item.size() + 1 > 100) {
      out += line + "\n";
      line = indent;
    }
    if (line.size() > std::string_view(indent).size()) {
      line += " ";
    }
    line += item;
  }
  if (line.size() > std::string_view(indent).size()) {
    out += line + "\n";
  }
}

// A table of one byte per code point as a stage-one index of identical blocks.
void append_two_level_table(std::string& out, const char* name, std::uint8_t (*value_of)(UChar32)) {
  std::map<std::vector<std::uint8_t>, std::uint16_t> block_numbers;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::vector<std::uint16_t> index;
  for (UChar32 start = 0; start < kCodePointCount; start += static_cast<UChar32>(kBlockSize)) {
    std::vector<std::uint8_t> block(kBlockSize);
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      block[i] = value_of(start + static_cast<UChar32>(i));
    }
    const auto [it, added] =
        block_numbers.emplace(block, static_cast<std::uint16_t>(blocks.size()));
    if (added) {
      blocks.push_back(block);
    }
    index.push_back(it->second);
  }
  out += "const std::array<std::uint16_t, kStageOneSize> k" + std::string(name) + "Index = {\n";
  append_numbers(out, index, "    ");
  out += "};\n\n";
  out += "const std::uint8_t k" + std::string(name) + "BlockData[][kBlockSize] = {\n";
  for (const auto& block : blocks) {
    out += "    {\n";
    append_numbers(out, block, "        ");
    out += "    },\n";
  }
  out += "};\n";
  out += "const std::span<const std::uint8_t[kBlockSize]> k" + std::string(name) + "Blocks = k" +
         name + "BlockData;\n\n";
}

std::uint8_t combining_class_of(UChar32 c) {
  return u_getCombiningClass(c);
}

std::vector<UChar32> code_points_of(const icu::UnicodeString& text) {
  std::vector<UChar32> out;
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    out.push_back(text.char32At(i));
  }
  return out;
}

// Full compatibility decompositions; Hangul syllables decompose by arithmetic instead.
void append_decompositions(std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  require(U_SUCCESS(status), "no NFKD data");
  std::vector<std::pair<UChar32, std::vector<UChar32>>> entries;
  for (UChar32 c = 0; c < kCodePointCount; ++c) {
    if ((c >= kHangulFirst && c <= kHangulLast) || U_IS_SURROGATE(c)) {
      continue;
    }
    const icu::UnicodeString single(c);
    const icu::UnicodeString decomposed = nfkd->normalize(single, status);
    require(U_SUCCESS(status), "NFKD failed");
    if (decomposed != single) {
      entries.emplace_back(c, code_points_of(decomposed));
    }
  }
  std::vector<std::uint32_t> pool;
  out += "const Decomposition kDecompositionData[] = {\n";
  for (const auto& [c, mapping] : entries) {
    require(mapping.size() < 256 && pool.size() < 65536, "decomposition too long");
    out += "    {" + std::to_string(c) + ", " + std::to_string(pool.size()) + ", " +
           std::to_string(mapping.size()) + "},\n";
    pool.insert(pool.end(), mapping.begin(), mapping.end());
  }
  out += "};\n";
  out += "const std::span<const Decomposition> kDecompositions = kDecompositionData;\n\n";
  out += "const char32_t kDecompositionPoolData[] = {\n";
  append_numbers(out, pool, "    ");
  out += "};\n";
  out += "const std::span<const char32_t> kDecompositionPool = kDecompositionPoolData;\n\n";
}

// The primary composites: canonical pairs that NFC composes (exclusions left out).
void append_compositions(std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  require(U_SUCCESS(status), "no NFC data");
  std::vector<std::array<UChar32, 3>> pairs;
  for (UChar32 c = 0; c < kCodePointCount; ++c) {
    icu::UnicodeString raw;
    if ((c >= kHangulFirst && c <= kHangulLast) || !nfc->getRawDecomposition(c, raw)) {
      continue;
    }
    const std::vector<UChar32> parts = code_points_of(raw);
    if (parts.size() == 2 && nfc->composePair(parts[0], parts[1]) == c) {
      pairs.push_back({parts[0], parts[1], c});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  out += "const Composition kCompositionData[] = {\n";
  for (const auto& [first, second, composite] : pairs) {
    out += "    {" + std::to_string(first) + ", " + std::to_string(second) + ", " +
           std::to_string(composite) + "},\n";
  }
  out += "};\n";
  out += "const std::span<const Composition> kCompositions = kCompositionData;\n\n";
}

std::string name_of(UChar32 c, UCharNameChoice choice) {
  char buffer[256];
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_charName(c, choice, buffer, sizeof buffer, &status);
  require(U_SUCCESS(status), "u_charName failed");
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string hex_of(UChar32 c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
  return buffer;
}

// Names that end in the code point's own hexadecimal digits become ranges of a prefix; Hangul
// syllables are named by arithmetic; every other name and alias is listed.
void append_names(std::string& out) {
  std::vector<tables::HexNameRange> ranges;
  std::vector<std::string> prefixes;
  std::vector<std::pair<std::string, UChar32>> listed;
  for (UChar32 c = 0; c < kCodePointCount; ++c) {
    const std::string alias = name_of(c, U_CHAR_NAME_ALIAS);
    if (!alias.empty()) {
      listed.emplace_back(alias, c);
    }
    const std::string name = name_of(c, U_UNICODE_CHAR_NAME);
    if (name.empty() || (c >= kHangulFirst && c <= kHangulLast)) {
      continue;
    }
    const std::string hex = hex_of(c);
    if (name.size() > hex.size() + 1 && name.ends_with("-" + hex)) {
      const std::string prefix = name.substr(0, name.size() - hex.size());
      if (!ranges.empty() && prefixes.back() == prefix && ranges.back().last + 1 == char32_t(c) &&
          hex_of(static_cast<UChar32>(ranges.back().first)).size() == hex.size()) {
        ranges.back().last = static_cast<char32_t>(c);
      } else {
        prefixes.push_back(prefix);
        ranges.push_back({{}, static_cast<char32_t>(c), static_cast<char32_t>(c)});
      }
      continue;
    }
    listed.emplace_back(name, c);
  }
  out += "const HexNameRange kHexNameRangeData[] = {\n";
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    out += "    {\"" + prefixes[i] + "\", 0x" + hex_of(static_cast<UChar32>(ranges[i].first)) +
           ", 0x" + hex_of(static_cast<UChar32>(ranges[i].last)) + "},\n";
  }
  out += "};\n";
  out += "const std::span<const HexNameRange> kHexNameRanges = kHexNameRangeData;\n\n";
  std::sort(listed.begin(), listed.end());
  for (std::size_t i = 1; i < listed.size(); ++i) {
    require(listed[i - 1].first != listed[i].first, "a name names two characters");
  }
  out += "const std::string_view kNames =\n";
  for (const auto& [name, c] : listed) {
    out += "    \"" + name + ";" + hex_of(c) + "\\n\"\n";
  }
  out += "    \"\";\n\n";
}

}  // namespace

std::string render_unicode_tables_source() {
  UVersionInfo version;
  u_getUnicodeVersion(version);
  const std::string version_text = std::to_string(version[0]) + "." + std::to_string(version[1]);
  std::string out;
  out += "// Generated from ICU (Unicode " + version_text +
         ") by tools/unicode_tables; do not edit.\n"
         "// Rebuild with: cmake --build build/test --target regenerate_unicode_tables\n"
         "// clang-format off\n"
         "#include \"util/unicode_tables.h\"\n\n"
         "namespace tawn::util::unicode_tables {\n\n";
  out += "const std::string_view kUnicodeVersion = \"" + version_text + "\";\n\n";
  append_two_level_table(out, "Flag", flags_of);
  append_two_level_table(out, "CombiningClass", combining_class_of);
  append_decompositions(out);
  append_compositions(out);
  append_names(out);
  out += "}  // namespace tawn::util::unicode_tables\n";
  return out;
}

}  // namespace tawn::tools
