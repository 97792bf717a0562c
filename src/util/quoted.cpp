/*
 * Renders text for messages. quoted_form wraps the text in double quotes and escapes each
 * ill-formed byte, quote, backslash and any character is_printable_in_quotes refuses.
 * escape_controls escapes only control characters and leaves everything else as it was, ill-formed
 * bytes included. Both walk the text one decoded UTF-8 character at a time and share
 * append_escape; display_form runs escape_controls and then to_lossy_utf8.
 */
#include "util/quoted.h"

#include <algorithm>

#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::util {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes minimal lowercase hex with no leading zeros: 0x85 gives 85 and 0 gives 0. Eight digits
// hold any 32-bit value.
void append_hex(std::string& out, char32_t value) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count > 0) {
    out.push_back(digits[--count]);
  }
}

// \t \r \n \0 for those controls, \u{hex} for any other code point.
void append_escape(std::string& out, char32_t code_point) {
  switch (code_point) {
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      out += "\\u{";
      append_hex(out, code_point);
      out.push_back('}');
  }
}

// Covers C0 controls, DEL and the C1 range U+0080 to U+009F.
bool is_control(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    // An ill-formed byte is shown by value as \x with two uppercase digits, so 0xFF appears as
    // \xFF. The walk then moves on one byte, so the next byte may start a character.
    if (c.length == 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back("0123456789ABCDEF"[byte >> 4]);
      out.push_back("0123456789ABCDEF"[byte & 0xF]);
      ++i;
      continue;
    }
    if (c.code_point == '\\' || c.code_point == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c.code_point));
    } else if (is_printable_in_quotes(c.code_point)) {
      out.append(text.substr(i, c.length));
    } else {
      append_escape(out, c.code_point);
    }
    i += c.length;
  }
  out.push_back('"');
  return out;
}

std::string quoted_path(const std::filesystem::path& path) {
  return quoted_form(std::string_view(path_text(path)));
}

std::string escape_controls(std::string_view text, LineFeeds line_feeds) {
  // Only these bytes can begin a control character, and most names hold none.
  const auto starts_control = [](char byte) {
    const auto b = static_cast<unsigned char>(byte);
    // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F, so 0xC2 is the only non-ASCII
    // byte that can start one. Text holding none of these bytes is returned as it is.
    return b < 0x20 || b == 0x7F || b == 0xC2;
  };
  if (std::none_of(text.begin(), text.end(), starts_control)) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    // A byte that is not UTF-8 stays for the caller's own handling of such bytes.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    // With LineFeeds::Keep a line feed passes through, so multi-line text keeps its lines. Every
    // other control, tab included, is escaped, so a tab becomes \t.
    const bool kept_feed = c.code_point == '\n' && line_feeds == LineFeeds::Keep;
    if (c.length != 0 && is_control(c.code_point) && !kept_feed) {
      append_escape(out, c.code_point);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Escaping comes first, so the ill-formed bytes escape_controls leaves untouched are still in
// place when to_lossy_utf8 sees them.
std::string display_form(std::string_view text, LineFeeds line_feeds) {
  return to_lossy_utf8(escape_controls(text, line_feeds));
}

}  // namespace tawn::util
