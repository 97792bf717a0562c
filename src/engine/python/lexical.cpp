#include "engine/python/lexical.h"

#include <cstdio>
#include <string>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "util/unicode.h"

namespace tawn::engine::python {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_name_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char at(std::string_view text, std::size_t i) {
  return i < text.size() ? text[i] : '\0';
}

bool starts_with_at(std::string_view text, std::size_t i, std::string_view word) {
  return text.substr(i, word.size()) == word;
}

NumberScan fail(std::size_t offset, std::string message) {
  return NumberScan{offset, SyntaxError{std::move(message), static_cast<std::uint32_t>(offset)}};
}

// A keyword may follow a number directly ("1if x else y"); Python only warns about it. Any other
// letter glued to the number is an error.
NumberScan finish_number(std::string_view text, std::size_t end, const char* kind) {
  const char c = at(text, end);
  bool keyword = false;
  switch (c) {
    case 'a':
      keyword = starts_with_at(text, end, "and");
      break;
    case 'e':
      keyword = starts_with_at(text, end, "else");
      break;
    case 'f':
      keyword = starts_with_at(text, end, "for");
      break;
    case 'i': {
      const char next = at(text, end + 1);
      keyword = next == 'f' || next == 'n' || next == 's';
      break;
    }
    case 'o':
      keyword = starts_with_at(text, end, "or");
      break;
    case 'n':
      keyword = starts_with_at(text, end, "not");
      break;
    default:
      break;
  }
  if (!keyword && is_name_char(c)) {
    return fail(end, std::string("invalid ") + kind + " literal");
  }
  return NumberScan{end, std::nullopt};
}

// Digits with single underscores between them; `pos` is at the first digit. Returns the end,
// or npos when an underscore is not followed by a digit.
template <class IsDigit>
std::size_t scan_digits(std::string_view text, std::size_t pos, IsDigit is_digit_char) {
  while (true) {
    while (is_digit_char(at(text, pos))) {
      ++pos;
    }
    if (at(text, pos) != '_') {
      return pos;
    }
    ++pos;
    if (!is_digit_char(at(text, pos))) {
      return std::string_view::npos;
    }
  }
}

NumberScan scan_radix(std::string_view text, std::size_t start, int radix, const char* kind) {
  std::size_t pos = start + 2;
  const auto in_radix = [radix](char c) {
    if (radix == 16) {
      return is_hex(c);
    }
    return c >= '0' && c < static_cast<char>('0' + radix);
  };
  bool any = false;
  while (true) {
    if (at(text, pos) == '_') {
      ++pos;
    }
    if (!in_radix(at(text, pos))) {
      break;
    }
    any = true;
    while (in_radix(at(text, pos))) {
      ++pos;
    }
    if (at(text, pos) != '_') {
      break;
    }
  }
  const char c = at(text, pos);
  if (radix != 16 && is_digit(c)) {
    return fail(pos, std::string("invalid digit '") + c + "' in " + kind + " literal");
  }
  if (!any || at(text, pos - 1) == '_') {
    return fail(pos, std::string("invalid ") + kind + " literal");
  }
  return finish_number(text, pos, kind);
}

// Fraction, exponent and imaginary suffix after the integer part ending at `pos`.
NumberScan scan_decimal_tail(std::string_view text, std::size_t pos) {
  if (at(text, pos) == '.') {
    ++pos;
    if (is_digit(at(text, pos))) {
      const std::size_t fraction = pos;
      pos = scan_digits(text, pos, is_digit);
      if (pos == std::string_view::npos) {
        return fail(fraction, "invalid decimal literal");
      }
    }
  }
  if (at(text, pos) == 'e' || at(text, pos) == 'E') {
    std::size_t exponent = pos + 1;
    if (at(text, exponent) == '+' || at(text, exponent) == '-') {
      ++exponent;
      if (!is_digit(at(text, exponent))) {
        return fail(exponent, "invalid decimal literal");
      }
    } else if (!is_digit(at(text, exponent))) {
      // "1else": the "e" belongs to a keyword, not to an exponent.
      return finish_number(text, pos, "decimal");
    }
    pos = scan_digits(text, exponent, is_digit);
    if (pos == std::string_view::npos) {
      return fail(exponent, "invalid decimal literal");
    }
  }
  if (at(text, pos) == 'j' || at(text, pos) == 'J') {
    return finish_number(text, pos + 1, "imaginary");
  }
  return finish_number(text, pos, "decimal");
}

}  // namespace

NumberScan scan_number(std::string_view text, std::size_t start) {
  if (text[start] == '.') {
    return scan_decimal_tail(text, start);
  }
  if (text[start] == '0') {
    const char kind = at(text, start + 1);
    if (kind == 'x' || kind == 'X') {
      return scan_radix(text, start, 16, "hexadecimal");
    }
    if (kind == 'o' || kind == 'O') {
      return scan_radix(text, start, 8, "octal");
    }
    if (kind == 'b' || kind == 'B') {
      return scan_radix(text, start, 2, "binary");
    }
    // Zeros only, unless a fraction, exponent or "j" makes it a float or imaginary number.
    const std::size_t pos = scan_digits(text, start, is_digit);
    if (pos == std::string_view::npos) {
      return fail(start, "invalid decimal literal");
    }
    const std::string_view digits = text.substr(start, pos - start);
    const bool nonzero = digits.find_first_of("123456789") != std::string_view::npos;
    const char next = at(text, pos);
    if (nonzero && next != '.' && next != 'e' && next != 'E' && next != 'j' && next != 'J') {
      return fail(start,
                  "leading zeros in decimal integer literals are not permitted; use an 0o "
                  "prefix for octal integers");
    }
    return scan_decimal_tail(text, pos);
  }
  const std::size_t pos = scan_digits(text, start, is_digit);
  if (pos == std::string_view::npos) {
    return fail(start, "invalid decimal literal");
  }
  return scan_decimal_tail(text, pos);
}

namespace {

EscapeScan escape_error(std::size_t backslash, std::size_t end, std::string message) {
  return EscapeScan{end, SyntaxError{std::move(message), static_cast<std::uint32_t>(backslash)}};
}

std::optional<char32_t> character_by_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar32 code = u_charFromName(choice, upper.c_str(), &status);
    if (U_SUCCESS(status)) {
      return static_cast<char32_t>(code);
    }
  }
  return std::nullopt;
}

}  // namespace

EscapeScan scan_escape(std::string_view text, std::size_t backslash, LiteralType type) {
  const std::size_t pos = backslash + 1;
  const char c = at(text, pos);
  std::size_t digits = 0;
  if (c == 'x') {
    digits = 2;
  } else if (type == LiteralType::Text && c == 'u') {
    digits = 4;
  } else if (type == LiteralType::Text && c == 'U') {
    digits = 8;
  } else if (type == LiteralType::Text && c == 'N') {
    const char* const message = "(unicode error) unknown Unicode character name";
    if (at(text, pos + 1) != '{') {
      return escape_error(backslash, pos + 1, message);
    }
    const std::size_t close = text.find('}', pos + 2);
    if (close == std::string_view::npos) {
      return escape_error(backslash, pos + 2, message);
    }
    const std::string_view name = text.substr(pos + 2, close - pos - 2);
    const bool plausible = !name.empty() && name.size() < 256 &&
                           name.find_first_of("\"'\n\r\\") == std::string_view::npos;
    if (!plausible || !character_by_name(name)) {
      return escape_error(backslash, close + 1, message);
    }
    return EscapeScan{close + 1, std::nullopt};
  } else if (c == '\r' && at(text, pos + 1) == '\n') {
    return EscapeScan{pos + 2, std::nullopt};
  } else {
    // Any other escape, valid or merely warned about; a multi-byte character is skipped whole.
    std::size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
    return EscapeScan{pos < text.size() ? end : pos, std::nullopt};
  }
  char32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const char d = at(text, pos + 1 + i);
    if (!is_hex(d)) {
      return escape_error(
          backslash, pos + 1 + i, std::string("(unicode error) truncated \\") + c + "XX escape");
    }
    value = value * 16 + static_cast<char32_t>(is_digit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
  }
  if (value > 0x10FFFF) {
    return escape_error(backslash, pos + 1 + digits, "(unicode error) illegal Unicode character");
  }
  return EscapeScan{pos + 1 + digits, std::nullopt};
}

namespace {

bool is_identifier_text(const icu::UnicodeString& text, std::int32_t* bad_index) {
  std::int32_t i = 0;
  bool first = true;
  while (i < text.length()) {
    const UChar32 c = text.char32At(i);
    const bool ok = first ? (c == '_' || u_hasBinaryProperty(c, UCHAR_XID_START))
                          : u_hasBinaryProperty(c, UCHAR_XID_CONTINUE);
    if (!ok) {
      *bad_index = i;
      return false;
    }
    first = false;
    i = text.moveIndex32(i, 1);
  }
  return true;
}

}  // namespace

std::optional<std::size_t> find_invalid_identifier_char(std::string_view name) {
  const icu::UnicodeString original = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  std::int32_t bad = 0;
  if (is_identifier_text(original, &bad)) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_SUCCESS(status)) {
    const icu::UnicodeString normalized = nfkc->normalize(original, status);
    std::int32_t ignored = 0;
    if (U_SUCCESS(status) && is_identifier_text(normalized, &ignored)) {
      return std::nullopt;
    }
  }
  // Report the first character that fails in the text as written.
  std::size_t offset = 0;
  for (std::int32_t i = 0; i < bad && offset < name.size();) {
    const auto decoded = util::decode_utf8_at(name, offset);
    offset += decoded.length == 0 ? 1 : decoded.length;
    i += decoded.code_point >= 0x10000 ? 2 : 1;
  }
  return offset;
}

}  // namespace tawn::engine::python
