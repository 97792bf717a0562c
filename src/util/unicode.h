#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tawn::util {

// One decoded scalar value and the number of bytes it took; `length` 0 marks bytes that are
// not well-formed UTF-8 (then `code_point` is the first byte's value).
struct DecodedChar {
  char32_t code_point;
  std::size_t length;
};

// Decodes the UTF-8 sequence at `offset` of `text` (which must be below its size).
DecodedChar decode_utf8_at(std::string_view text, std::size_t offset);

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

// Length of the ill-formed sequence at `offset`: the longest prefix that could still have begun
// a well-formed character (at least one byte), so one replacement character stands for it.
std::size_t ill_formed_length(std::string_view text, std::size_t offset);

// `text` with every ill-formed sequence replaced by U+FFFD, so that names which are bytes
// (paths) show alike in every text and JSON output.
std::string to_lossy_utf8(std::string_view text);

// Appends the UTF-8 form of `code_point` to `out`.
template <class String>
void append_utf8(String& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t code_point);

// A word character: underscore, Alphabetic, or general category Nd, Nl or No.
bool is_word_character(char32_t code_point);

// True when `text` (UTF-8) holds at least one word character.
bool has_word_character(std::string_view text);

// `text` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Number of scalar values in `text`; an ill-formed byte counts as one.
std::size_t count_scalar_values(std::string_view text);

// Whether the character is shown as itself in quoted form: printable and not a combining mark.
bool is_printable_in_quotes(char32_t code_point);

// The XID_Start and XID_Continue properties, which identifiers are made of.
bool is_xid_start(char32_t code_point);
bool is_xid_continue(char32_t code_point);

}  // namespace tawn::util
