/*
 * Checks the Python tokens whose validity a parse must decide: number literals, backslash escapes
 * inside string and bytes literals, and identifiers. scan_number and scan_escape take the offset
 * where a token starts and return the offset just past it, with an optional SyntaxError whose
 * offset marks the offending byte. A caller can therefore resume scanning at the returned end, or
 * report the error. Escape names are looked up in three places in turn: the library name table, a
 * sorted alias table, then the variation selectors. find_invalid_identifier_char decodes a name
 * and tests it both as written and after NFKC normalization.
 */
#include "engine/python/lexical.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "util/unicode.h"
#include "util/unicode_names.h"
#include "util/unicode_normalization.h"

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

// Reads past the end as NUL, so lookahead never goes out of range. NUL fails every digit, letter
// and underscore test, so it acts as a stop.
char at(std::string_view text, std::size_t i) {
  return i < text.size() ? text[i] : '\0';
}

bool starts_with_at(std::string_view text, std::size_t i, std::string_view word) {
  // substr clamps at the end of the text, so a tail shorter than `word` compares unequal.
  return text.substr(i, word.size()) == word;
}

NumberScan fail(std::size_t offset, std::string message) {
  // Scanning resumes at the same offset the error points to.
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
    // Only the letter after "i" is checked, which admits "if", "in" and "is".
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
  // A character that is not part of a name ends the number cleanly. For example, "12+x" ends at
  // "+" with no error, while "12abc" fails at "a" because "abc" is not "and".
  if (!keyword && is_name_char(c)) {
    return fail(end, std::string("invalid ") + kind + " literal");
  }
  return NumberScan{end, std::nullopt};
}

// Digits with single underscores between them; `pos` is at the first digit. Returns the end,
// or npos when an underscore is not followed by a digit.
template <class IsDigit>
std::size_t scan_digits(std::string_view text, std::size_t pos, IsDigit is_digit_char) {
  // A run may hold zero digits: if `pos` does not start at a digit, `pos` comes back unchanged.
  // Examples: "1_000" ends after the last "0"; "1__0" and "1_" give npos.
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
  // Skips the two-character prefix, e.g. "0x".
  std::size_t pos = start + 2;
  const auto in_radix = [radix](char c) {
    if (radix == 16) {
      return is_hex(c);
    }
    // For radix 8 the digits are "0" to "7"; for radix 2 they are "0" and "1".
    return c >= '0' && c < static_cast<char>('0' + radix);
  };
  bool any = false;
  while (true) {
    // One underscore may come before each digit group, including right after the prefix, so
    // "0x_ff" is accepted.
    if (at(text, pos) == '_') {
      ++pos;
    }
    if (!in_radix(at(text, pos))) {
      break;
    }
    // Records that at least one digit was seen, so a bare prefix fails below.
    any = true;
    while (in_radix(at(text, pos))) {
      ++pos;
    }
    if (at(text, pos) != '_') {
      break;
    }
  }
  const char c = at(text, pos);
  // A decimal digit outside the radix gets a specific message. For example, "0b102" stops at "2"
  // and reports invalid digit '2' in binary literal, and "0o8" reports '8'.
  if (radix != 16 && is_digit(c)) {
    return fail(pos, std::string("invalid digit '") + c + "' in " + kind + " literal");
  }
  // Catches "0x", "0x_" and a trailing underscore such as "0x1_". In the last case the loop has
  // consumed the "_", so `pos - 1` is that underscore.
  if (!any || at(text, pos - 1) == '_') {
    return fail(pos, std::string("invalid ") + kind + " literal");
  }
  return finish_number(text, pos, kind);
}

// Fraction, exponent and imaginary suffix after the integer part ending at `pos`.
NumberScan scan_decimal_tail(std::string_view text, std::size_t pos) {
  // Fraction digits are optional, so "1." and "1.e5" are both accepted.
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
    // A signed exponent needs a digit after the sign: "1e+" fails at the byte after "+".
    if (at(text, exponent) == '+' || at(text, exponent) == '-') {
      ++exponent;
      if (!is_digit(at(text, exponent))) {
        return fail(exponent, "invalid decimal literal");
      }
    } else if (!is_digit(at(text, exponent))) {
      // "1else": the "e" belongs to a keyword, not to an exponent.
      return finish_number(text, pos, "decimal");
    }
    // Example: "2e1_0" scans the exponent digits "1_0".
    pos = scan_digits(text, exponent, is_digit);
    if (pos == std::string_view::npos) {
      return fail(exponent, "invalid decimal literal");
    }
  }
  if (at(text, pos) == 'j' || at(text, pos) == 'J') {
    // The "j" is consumed first, so a letter glued after it fails as an imaginary literal: "2jx"
    // fails at "x".
    return finish_number(text, pos + 1, "imaginary");
  }
  return finish_number(text, pos, "decimal");
}

}  // namespace

// `start` must index a digit or "." inside `text`, because `text[start]` is read without a bounds
// check.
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
    // Only a nonzero digit triggers the leading-zero rule, so "0", "00" and "0_0" are accepted as
    // integers.
    const bool nonzero = digits.find_first_of("123456789") != std::string_view::npos;
    const char next = at(text, pos);
    // "007" fails, while "007.5", "09e1" and "01j" pass as float or imaginary literals, because
    // the tail scan takes over.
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
  // The error points at the backslash, while `end` is where scanning resumes.
  return EscapeScan{end, SyntaxError{std::move(message), static_cast<std::uint32_t>(backslash)}};
}

// Aliases of the Unicode name-alias list that the character-name lookup does not know: the
// names and abbreviations of control and format characters. Sorted by name.
struct NameAlias {
  std::string_view name;
  char32_t code_point;
};
// Must stay sorted by byte order of `name`: character_by_name binary-searches it with lower_bound
// and would miss an entry that is out of place.
constexpr NameAlias kNameAliases[] = {
    {"ACK", 0x0006},
    {"ACKNOWLEDGE", 0x0006},
    {"ALERT", 0x0007},
    {"ALM", 0x061C},
    {"APC", 0x009F},
    {"APPLICATION PROGRAM COMMAND", 0x009F},
    {"BACKSPACE", 0x0008},
    {"BEL", 0x0007},
    {"BOM", 0xFEFF},
    {"BPH", 0x0082},
    {"BREAK PERMITTED HERE", 0x0082},
    {"BS", 0x0008},
    {"BYTE ORDER MARK", 0xFEFF},
    {"CAN", 0x0018},
    {"CANCEL", 0x0018},
    {"CANCEL CHARACTER", 0x0094},
    {"CARRIAGE RETURN", 0x000D},
    {"CCH", 0x0094},
    {"CGJ", 0x034F},
    {"CHARACTER TABULATION", 0x0009},
    {"CHARACTER TABULATION SET", 0x0088},
    {"CHARACTER TABULATION WITH JUSTIFICATION", 0x0089},
    {"CONTROL SEQUENCE INTRODUCER", 0x009B},
    {"CR", 0x000D},
    {"CSI", 0x009B},
    {"DATA LINK ESCAPE", 0x0010},
    {"DC1", 0x0011},
    {"DC2", 0x0012},
    {"DC3", 0x0013},
    {"DC4", 0x0014},
    {"DCS", 0x0090},
    {"DEL", 0x007F},
    {"DELETE", 0x007F},
    {"DEVICE CONTROL FOUR", 0x0014},
    {"DEVICE CONTROL ONE", 0x0011},
    {"DEVICE CONTROL STRING", 0x0090},
    {"DEVICE CONTROL THREE", 0x0013},
    {"DEVICE CONTROL TWO", 0x0012},
    {"DLE", 0x0010},
    {"END OF GUARDED AREA", 0x0097},
    {"END OF LINE", 0x000A},
    {"END OF MEDIUM", 0x0019},
    {"END OF PROTECTED AREA", 0x0097},
    {"END OF SELECTED AREA", 0x0087},
    {"END OF TEXT", 0x0003},
    {"END OF TRANSMISSION", 0x0004},
    {"END OF TRANSMISSION BLOCK", 0x0017},
    {"ENQ", 0x0005},
    {"ENQUIRY", 0x0005},
    {"EOL", 0x000A},
    {"EOM", 0x0019},
    {"EOT", 0x0004},
    {"EPA", 0x0097},
    {"ESA", 0x0087},
    {"ESC", 0x001B},
    {"ESCAPE", 0x001B},
    {"ETB", 0x0017},
    {"ETX", 0x0003},
    {"FF", 0x000C},
    {"FILE SEPARATOR", 0x001C},
    {"FORM FEED", 0x000C},
    {"FS", 0x001C},
    {"FSI", 0x2068},
    {"FVS1", 0x180B},
    {"FVS2", 0x180C},
    {"FVS3", 0x180D},
    {"FVS4", 0x180F},
    {"GROUP SEPARATOR", 0x001D},
    {"GS", 0x001D},
    {"HIGH OCTET PRESET", 0x0081},
    {"HOP", 0x0081},
    {"HORIZONTAL TABULATION", 0x0009},
    {"HORIZONTAL TABULATION SET", 0x0088},
    {"HORIZONTAL TABULATION WITH JUSTIFICATION", 0x0089},
    {"HT", 0x0009},
    {"HTJ", 0x0089},
    {"HTS", 0x0088},
    {"IND", 0x0084},
    {"INDEX", 0x0084},
    {"INFORMATION SEPARATOR FOUR", 0x001C},
    {"INFORMATION SEPARATOR ONE", 0x001F},
    {"INFORMATION SEPARATOR THREE", 0x001D},
    {"INFORMATION SEPARATOR TWO", 0x001E},
    {"LF", 0x000A},
    {"LINE FEED", 0x000A},
    {"LINE TABULATION", 0x000B},
    {"LINE TABULATION SET", 0x008A},
    {"LOCKING-SHIFT ONE", 0x000E},
    {"LOCKING-SHIFT ZERO", 0x000F},
    {"LRE", 0x202A},
    {"LRI", 0x2066},
    {"LRM", 0x200E},
    {"LRO", 0x202D},
    {"MESSAGE WAITING", 0x0095},
    {"MMSP", 0x205F},
    {"MVS", 0x180E},
    {"MW", 0x0095},
    {"NAK", 0x0015},
    {"NBH", 0x0083},
    {"NBSP", 0x00A0},
    {"NEGATIVE ACKNOWLEDGE", 0x0015},
    {"NEL", 0x0085},
    {"NEW LINE", 0x000A},
    {"NEXT LINE", 0x0085},
    {"NL", 0x000A},
    {"NNBSP", 0x202F},
    {"NO BREAK HERE", 0x0083},
    {"NUL", 0x0000},
    {"NULL", 0x0000},
    {"OPERATING SYSTEM COMMAND", 0x009D},
    {"OSC", 0x009D},
    {"PAD", 0x0080},
    {"PADDING CHARACTER", 0x0080},
    {"PARTIAL LINE BACKWARD", 0x008C},
    {"PARTIAL LINE DOWN", 0x008B},
    {"PARTIAL LINE FORWARD", 0x008B},
    {"PARTIAL LINE UP", 0x008C},
    {"PDF", 0x202C},
    {"PDI", 0x2069},
    {"PLD", 0x008B},
    {"PLU", 0x008C},
    {"PM", 0x009E},
    {"PRIVACY MESSAGE", 0x009E},
    {"PRIVATE USE ONE", 0x0091},
    {"PRIVATE USE TWO", 0x0092},
    {"PRIVATE USE-1", 0x0091},
    {"PRIVATE USE-2", 0x0092},
    {"PU1", 0x0091},
    {"PU2", 0x0092},
    {"RECORD SEPARATOR", 0x001E},
    {"REVERSE INDEX", 0x008D},
    {"REVERSE LINE FEED", 0x008D},
    {"RI", 0x008D},
    {"RLE", 0x202B},
    {"RLI", 0x2067},
    {"RLM", 0x200F},
    {"RLO", 0x202E},
    {"RS", 0x001E},
    {"SCI", 0x009A},
    {"SET TRANSMIT STATE", 0x0093},
    {"SGC", 0x0099},
    {"SHIFT IN", 0x000F},
    {"SHIFT OUT", 0x000E},
    {"SHY", 0x00AD},
    {"SI", 0x000F},
    {"SINGLE CHARACTER INTRODUCER", 0x009A},
    {"SINGLE GRAPHIC CHARACTER INTRODUCER", 0x0099},
    {"SINGLE SHIFT THREE", 0x008F},
    {"SINGLE SHIFT TWO", 0x008E},
    {"SINGLE-SHIFT-2", 0x008E},
    {"SINGLE-SHIFT-3", 0x008F},
    {"SO", 0x000E},
    {"SOH", 0x0001},
    {"SOS", 0x0098},
    {"SP", 0x0020},
    {"SPA", 0x0096},
    {"SS2", 0x008E},
    {"SS3", 0x008F},
    {"SSA", 0x0086},
    {"ST", 0x009C},
    {"START OF GUARDED AREA", 0x0096},
    {"START OF HEADING", 0x0001},
    {"START OF PROTECTED AREA", 0x0096},
    {"START OF SELECTED AREA", 0x0086},
    {"START OF STRING", 0x0098},
    {"START OF TEXT", 0x0002},
    {"STRING TERMINATOR", 0x009C},
    {"STS", 0x0093},
    {"STX", 0x0002},
    {"SUB", 0x001A},
    {"SUBSTITUTE", 0x001A},
    {"SYN", 0x0016},
    {"SYNCHRONOUS IDLE", 0x0016},
    {"TAB", 0x0009},
    {"UNIT SEPARATOR", 0x001F},
    {"US", 0x001F},
    {"VERTICAL TABULATION", 0x000B},
    {"VERTICAL TABULATION SET", 0x008A},
    {"VT", 0x000B},
    {"VTS", 0x008A},
    {"WJ", 0x2060},
    {"ZWJ", 0x200D},
    {"ZWNBSP", 0xFEFF},
    {"ZWNJ", 0x200C},
    {"ZWSP", 0x200B},
};

// The variation selectors VS1 to VS256.
std::optional<char32_t> variation_selector(std::string_view name) {
  // Accepts only "VS" followed by one to three digits with no leading zero, so "VS", "VS0" and
  // "VS01" fail. At most three digits also keeps `number` small.
  if (name.size() < 3 || name.size() > 5 || name.substr(0, 2) != "VS" || name[2] == '0') {
    return std::nullopt;
  }
  int number = 0;
  for (const char c : name.substr(2)) {
    if (!is_digit(c)) {
      return std::nullopt;
    }
    number = number * 10 + (c - '0');
  }
  // Example: "VS3" gives 0xFE00 + 2 = 0xFE02, and "VS17" gives 0xE0100.
  if (number >= 1 && number <= 16) {
    return static_cast<char32_t>(0xFE00 + number - 1);
  }
  if (number >= 17 && number <= 256) {
    return static_cast<char32_t>(0xE0100 + number - 17);
  }
  return std::nullopt;
}

std::optional<char32_t> character_by_name(std::string_view name) {
  // Only ASCII letters are uppercased, so the lookup ignores case for ASCII only. The first of the
  // three sources that matches wins.
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (const auto named = util::find_character_by_name(upper)) {
    return named;
  }
  const auto alias = std::lower_bound(
      std::begin(kNameAliases),
      std::end(kNameAliases),
      std::string_view(upper),
      [](const NameAlias& entry, std::string_view value) { return entry.name < value; });
  if (alias != std::end(kNameAliases) && alias->name == upper) {
    return alias->code_point;
  }
  return variation_selector(upper);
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
      // Without a "{" after "\N", the error ends just after the "N".
      return escape_error(backslash, pos + 1, message);
    }
    const std::size_t close = text.find('}', pos + 2);
    if (close == std::string_view::npos) {
      return escape_error(backslash, pos + 2, message);
    }
    const std::string_view name = text.substr(pos + 2, close - pos - 2);
    // A name that is empty, 256 bytes or longer, or holding a quote, line break or backslash is
    // rejected without a lookup.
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
    // Continuation bytes have the bit pattern 10xxxxxx.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      ++end;
    }
    // A backslash at the very end of the text consumes nothing more.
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
  // Only "\U" can reach this limit: "\U00110000" fails, while "\U0010FFFF" passes.
  if (value > 0x10FFFF) {
    return escape_error(backslash, pos + 1 + digits, "(unicode error) illegal Unicode character");
  }
  return EscapeScan{pos + 1 + digits, std::nullopt};
}

namespace {

// The index of the first code point that breaks the identifier rule.
std::optional<std::size_t> find_non_identifier_char(std::u32string_view text) {
  // The first code point may be "_" or XID_Start; later ones must be XID_Continue. Empty text
  // passes.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool ok = i == 0 ? (c == '_' || util::is_xid_start(c)) : util::is_xid_continue(c);
    if (!ok) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_invalid_identifier_char(std::string_view name) {
  std::u32string original;
  std::vector<std::size_t> offsets;  // where each code point starts in `name`
  // An ill-formed sequence becomes U+FFFD and is skipped by its ill-formed length, so `offsets`
  // stays aligned with the bytes of `name`.
  for (std::size_t offset = 0; offset < name.size();) {
    const util::DecodedChar decoded = util::decode_utf8_at(name, offset);
    offsets.push_back(offset);
    original.push_back(decoded.length == 0 ? U'\uFFFD' : decoded.code_point);
    offset += decoded.length == 0 ? util::ill_formed_length(name, offset) : decoded.length;
  }
  const auto bad = find_non_identifier_char(original);
  // A name that fails as written but passes after NFKC is accepted, as Python normalizes
  // identifiers with NFKC. The returned byte offset refers to the original text, because
  // normalization can change the length.
  if (!bad || !find_non_identifier_char(util::normalize_nfkc(original))) {
    return std::nullopt;
  }
  // Report the first character that fails in the text as written.
  return offsets[*bad];
}

}  // namespace tawn::engine::python
