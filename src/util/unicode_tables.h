#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The Unicode data tawn needs, generated from ICU by tools/unicode_tables into
// unicode_tables.cpp and kept in the repository, so that no build needs ICU at run time.
// util/unicode.h is the interface; these are its raw tables.
namespace tawn::util::unicode_tables {

// The Unicode version of the ICU the tables came from, as "major.minor".
extern const std::string_view kUnicodeVersion;

// Per-code-point flags.
inline constexpr std::uint8_t kWhiteSpace = 1;    // White_Space
inline constexpr std::uint8_t kWord = 2;          // Alphabetic, or category Nd, Nl or No
inline constexpr std::uint8_t kPrintable = 4;     // shown as itself in quoted form
inline constexpr std::uint8_t kXidStart = 8;      // XID_Start
inline constexpr std::uint8_t kXidContinue = 16;  // XID_Continue

// Two-level tables: the stage-one index, by code point / kBlockSize, names a block of
// kBlockSize values; identical blocks are stored once.
inline constexpr unsigned kBlockBits = 7;
inline constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
inline constexpr std::size_t kStageOneSize = 0x110000 >> kBlockBits;

extern const std::array<std::uint16_t, kStageOneSize> kFlagIndex;
extern const std::span<const std::uint8_t[kBlockSize]> kFlagBlocks;
// The canonical combining class.
extern const std::array<std::uint16_t, kStageOneSize> kCombiningClassIndex;
extern const std::span<const std::uint8_t[kBlockSize]> kCombiningClassBlocks;

// The full compatibility decomposition of `code_point`: `length` code points of
// kDecompositionPool from `offset`. Sorted by code point; Hangul syllables are not listed.
struct Decomposition {
  char32_t code_point;
  std::uint16_t offset;
  std::uint8_t length;
};
extern const std::span<const Decomposition> kDecompositions;
extern const std::span<const char32_t> kDecompositionPool;

// A canonical composition of NFC (composition exclusions left out), sorted by the pair; Hangul
// syllables compose by arithmetic.
struct Composition {
  char32_t first;
  char32_t second;
  char32_t composite;
};
extern const std::span<const Composition> kCompositions;

// Code points `first` to `last` are named `prefix` followed by their hexadecimal digits (four
// at least, upper case).
struct HexNameRange {
  std::string_view prefix;
  char32_t first;
  char32_t last;
};
extern const std::span<const HexNameRange> kHexNameRanges;

// Every other character name and name alias as a line "NAME;HEX\n", sorted by name; Hangul
// syllables are named by arithmetic and not listed.
extern const std::string_view kNames;

}  // namespace tawn::util::unicode_tables
