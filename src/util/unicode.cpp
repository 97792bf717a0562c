/*
 * Decodes and checks UTF-8 and answers character-property questions. decode_utf8_at is the core:
 * validation, lossy conversion, trimming, counting and word searches all walk a text by calling it
 * at each offset and stepping by the length it returns. Each of them handles ill-formed bytes its
 * own way: it stops, skips one byte, or replaces a maximal prefix. Property lookups take an ASCII
 * shortcut where there is one, then fall back to flags_of.
 */
#include "util/unicode.h"

#include <cstdint>
#include <cstring>

#include "util/unicode_tables.h"

namespace tawn::util {

namespace {

// A two-level lookup: the high bits of the code point pick a block number from kFlagIndex, and the
// low kBlockBits bits index that block in kFlagBlocks. Values past U+10FFFF get no flags and never
// index the tables.
std::uint8_t flags_of(char32_t code_point) {
  namespace tables = unicode_tables;
  if (code_point >= 0x110000) {
    return 0;
  }
  const std::uint16_t block = tables::kFlagIndex[code_point >> tables::kBlockBits];
  return tables::kFlagBlocks[block][code_point & (tables::kBlockSize - 1)];
}

}  // namespace

DecodedChar decode_utf8_at(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(offset);
  if (first < 0x80) {
    return {first, 1};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    value = first & 0x1F;
    minimum = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    value = first & 0x0F;
    minimum = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    value = first & 0x07;
    minimum = 0x10000;
  } else {
    return {first, 0};
  }
  // Checked before any continuation byte is read, so a sequence cut off by the end of the text
  // fails instead of reading past it.
  if (offset + length > text.size()) {
    return {first, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(offset + i);
    if ((next & 0xC0) != 0x80) {
      return {first, 0};
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Catches what the lead byte alone cannot. E0 80 80 decodes to 0, below the 0x800 minimum, and
  // fails. E2 82 AC builds 0x2, then 0x82, then 0x20AC, and passes.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {first, 0};
  }
  return {value, length};
}

bool is_valid_utf8(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080U;
  std::size_t i = 0;
  while (i < text.size()) {
    // Eight bytes at a time while they are ASCII, as nearly all of a source file is.
    if (std::uint64_t eight = 0; i + sizeof eight <= text.size()) {
      // memcpy reads the eight bytes without any alignment requirement; the mask sets the top bit
      // of every byte, so byte order does not matter.
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & kHighBits) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const DecodedChar c = decode_utf8_at(text, i);
    if (c.length == 0) {
      return false;
    }
    i += c.length;
  }
  return true;
}

std::size_t ill_formed_length(std::string_view text, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0xC2 || lead > 0xF4) {
    return 1;
  }
  const std::size_t continuations = lead >= 0xF0 ? 3 : (lead >= 0xE0 ? 2 : 1);
  // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = lead == 0xE0 ? 0xA0 : (lead == 0xF0 ? 0x90 : 0x80);
  unsigned char high = lead == 0xED ? 0x9F : (lead == 0xF4 ? 0x8F : 0xBF);
  std::size_t length = 1;
  // Stops at the first byte outside the allowed range or at the end of the text. E0 80 gives 1, so
  // each byte gets its own replacement. E2 82 at the end of the text gives 2, so one replacement
  // covers both.
  while (length <= continuations && offset + length < text.size()) {
    const auto next = static_cast<unsigned char>(text[offset + length]);
    if (next < low || next > high) {
      break;
    }
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return length;
}

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  // A lower bound only: each replaced sequence becomes three bytes, so a single bad byte grows the
  // output.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(text, i);
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  return out;
}

bool is_unicode_whitespace(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point == ' ' || (code_point >= 0x09 && code_point <= 0x0D);
  }
  return (flags_of(code_point) & unicode_tables::kWhiteSpace) != 0;
}

bool is_word_character(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point == '_' || (code_point >= '0' && code_point <= '9') ||
           (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z');
  }
  return (flags_of(code_point) & unicode_tables::kWord) != 0;
}

bool has_word_character(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    if (c.length != 0 && is_word_character(c.code_point)) {
      return true;
    }
    i += c.length == 0 ? 1 : c.length;
  }
  return false;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedChar c = decode_utf8_at(text, begin);
    if (c.length == 0 || !is_unicode_whitespace(c.code_point)) {
      break;
    }
    begin += c.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the previous scalar value.
    std::size_t start = end - 1;
    // Backs over at most three continuation bytes and never below begin. The decoded length must
    // reach exactly to end, so a stray continuation byte or a cut sequence stops trimming. With E3
    // 80 80 (U+3000) at the end, start lands on E3, the length 3 matches and the space is trimmed.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    const DecodedChar c = decode_utf8_at(text, start);
    if (c.length != end - start || !is_unicode_whitespace(c.code_point)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    // Each ill-formed byte counts once on its own: E2 82 counts as 2 here, while to_lossy_utf8
    // turns it into one U+FFFD.
    i += c.length == 0 ? 1 : c.length;
    ++count;
  }
  return count;
}

bool is_printable_in_quotes(char32_t code_point) {
  if (code_point < 0x80) {
    return code_point >= 0x20 && code_point < 0x7F;
  }
  return (flags_of(code_point) & unicode_tables::kPrintable) != 0;
}

bool is_xid_start(char32_t code_point) {
  // There is no ASCII shortcut here: every value goes through the flag table.
  return (flags_of(code_point) & unicode_tables::kXidStart) != 0;
}

bool is_xid_continue(char32_t code_point) {
  return (flags_of(code_point) & unicode_tables::kXidContinue) != 0;
}

}  // namespace tawn::util
