#include "util/quoted.h"

#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::util {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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

}  // namespace

std::string quoted_form(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodedChar c = decode_utf8_at(text, i);
    if (c.length == 0) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out.push_back("0123456789ABCDEF"[byte >> 4]);
      out.push_back("0123456789ABCDEF"[byte & 0xF]);
      ++i;
      continue;
    }
    switch (c.code_point) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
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
        if (is_printable_in_quotes(c.code_point)) {
          out.append(text.substr(i, c.length));
        } else {
          out += "\\u{";
          append_hex(out, c.code_point);
          out.push_back('}');
        }
    }
    i += c.length;
  }
  out.push_back('"');
  return out;
}

std::string quoted_path(const std::filesystem::path& path) {
  return quoted_form(std::string_view(path_text(path)));
}

}  // namespace tawn::util
