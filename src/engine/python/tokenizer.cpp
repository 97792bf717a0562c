/*
 * Splits Python source into Tokens. Every successful run ends with a Newline where the last line
 * needs one, a Dedent for each open indentation level, and an EndMarker. run rejects oversized
 * input and null bytes, then calls step until the text is used up. step either reads the literal
 * text of an f-string or dispatches on the next byte to indentation, whitespace, comments,
 * continuations, strings, numbers, names or operators. Three stacks carry state between steps:
 * indents_ for indentation levels, brackets_ for open brackets and replacement fields, and
 * fstrings_ for open f-strings. The first error is stored and stops the run.
 */
#include "engine/python/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/python/lexical.h"

namespace tawn::engine::python {
namespace {

constexpr std::size_t kMaxIndentLevels = 100;
constexpr std::size_t kMaxFStringDepth = 150;
// A tab advances the column to the next multiple of kTabSize: from column 0 or 3 it reaches 8, and
// from 8 it reaches 16.
constexpr int kTabSize = 8;
// Replacement fields nested through format specs, as in f"{a:{b:{c}}}".
constexpr std::size_t kMaxNestedFields = 3;

// Bytes at or above 0x80 count as name starts so that UTF-8 identifiers reach lex_name, which
// validates them there.
bool is_ascii_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
// Bytes that may continue a name.
constexpr auto kNameChars = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    // Digits continue a name but do not start one, because step sends a leading digit to
    // scan_number first.
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80 ||
               (c >= '0' && c <= '9');
  }
  return table;
}();

bool is_name_char(unsigned char c) {
  return kNameChars[c];
}

// The entries of a table of spellings grouped by first byte, in table order, so that a lookup
// compares the few that start as the text does. A group outgrowing its array fails to compile.
template <std::size_t Size>
struct FirstByteGroup {
  std::uint8_t count = 0;
  std::array<std::uint8_t, Size> index{};
};
// Indices are stored as uint8_t, so a table can hold at most 256 entries.
template <std::size_t Size, class Entry, std::size_t N>
constexpr std::array<FirstByteGroup<Size>, 256> group_by_first_byte(const Entry (&table)[N]) {
  std::array<FirstByteGroup<Size>, 256> groups{};
  for (std::size_t i = 0; i < N; ++i) {
    FirstByteGroup<Size>& group = groups[static_cast<unsigned char>(table[i].text[0])];
    group.index[group.count++] = static_cast<std::uint8_t>(i);
  }
  return groups;
}

struct Keyword {
  std::string_view text;
  TokenKind kind;
};
constexpr Keyword kKeywords[] = {
    {"False", TokenKind::KwFalse},
    {"None", TokenKind::KwNone},
    {"True", TokenKind::KwTrue},
    {"and", TokenKind::KwAnd},
    {"as", TokenKind::KwAs},
    {"assert", TokenKind::KwAssert},
    {"async", TokenKind::KwAsync},
    {"await", TokenKind::KwAwait},
    {"break", TokenKind::KwBreak},
    {"class", TokenKind::KwClass},
    {"continue", TokenKind::KwContinue},
    {"def", TokenKind::KwDef},
    {"del", TokenKind::KwDel},
    {"elif", TokenKind::KwElif},
    {"else", TokenKind::KwElse},
    {"except", TokenKind::KwExcept},
    {"finally", TokenKind::KwFinally},
    {"for", TokenKind::KwFor},
    {"from", TokenKind::KwFrom},
    {"global", TokenKind::KwGlobal},
    {"if", TokenKind::KwIf},
    {"import", TokenKind::KwImport},
    {"in", TokenKind::KwIn},
    {"is", TokenKind::KwIs},
    {"lambda", TokenKind::KwLambda},
    {"nonlocal", TokenKind::KwNonlocal},
    {"not", TokenKind::KwNot},
    {"or", TokenKind::KwOr},
    {"pass", TokenKind::KwPass},
    {"raise", TokenKind::KwRaise},
    {"return", TokenKind::KwReturn},
    {"try", TokenKind::KwTry},
    {"while", TokenKind::KwWhile},
    {"with", TokenKind::KwWith},
    {"yield", TokenKind::KwYield},
};

// Five fits the largest group, the keywords starting with a: and, as, assert, async, await.
constexpr auto kKeywordGroups = group_by_first_byte<5>(kKeywords);

// The kind of an ASCII name: its keyword's, or Name.
TokenKind keyword_kind(std::string_view word) {
  // Keywords are 2 to 8 bytes long, so words of any other length skip the lookup.
  if (word.size() < 2 || word.size() > 8) {
    return TokenKind::Name;
  }
  const auto& group = kKeywordGroups[static_cast<unsigned char>(word[0])];
  for (std::uint8_t i = 0; i < group.count; ++i) {
    const Keyword& keyword = kKeywords[group.index[i]];
    if (keyword.text == word) {
      return keyword.kind;
    }
  }
  return TokenKind::Name;
}

struct StringPrefix {
  bool valid = false;
  bool raw = false;
  bool bytes = false;
  bool formatted = false;  // f-string or t-string
};

// Accepts a prefix of at most two letters in either case, each letter at most once. u must stand
// alone, and b never combines with f or t. Rb and fR pass; ur and bf fail, and so does ft, because
// f and t share one count.
StringPrefix parse_prefix(std::string_view word) {
  StringPrefix prefix;
  if (word.size() > 2) {
    return prefix;
  }
  int u = 0;
  int r = 0;
  int b = 0;
  int f = 0;
  for (const char c : word) {
    // OR-ing 0x20 lowers an ASCII capital. Only ASCII words reach here, and digits and underscore
    // map to no prefix letter.
    switch (c | 0x20) {
      case 'u':
        ++u;
        break;
      case 'r':
        ++r;
        break;
      case 'b':
        ++b;
        break;
      case 'f':
      case 't':
        ++f;
        break;
      default:
        return prefix;
    }
  }
  if (u > 1 || r > 1 || b > 1 || f > 1 || (u && word.size() > 1) || (b && f)) {
    return prefix;
  }
  prefix.valid = true;
  prefix.raw = r;
  prefix.bytes = b;
  prefix.formatted = f;
  return prefix;
}

struct OperatorSpelling {
  std::string_view text;
  TokenKind kind;
};

// Every operator and delimiter, longest first: the first spelling the source starts with is
// the token, so "**=" is never read as "**" then "=".
constexpr OperatorSpelling kOperators[] = {
    {"**=", TokenKind::DoubleStarEqual},
    {"//=", TokenKind::DoubleSlashEqual},
    {"<<=", TokenKind::LeftShiftEqual},
    {">>=", TokenKind::RightShiftEqual},
    {"...", TokenKind::Ellipsis},
    {"!=", TokenKind::NotEqual},
    {"%=", TokenKind::PercentEqual},
    {"&=", TokenKind::AmperEqual},
    {"**", TokenKind::DoubleStar},
    {"*=", TokenKind::StarEqual},
    {"+=", TokenKind::PlusEqual},
    {"-=", TokenKind::MinEqual},
    {"->", TokenKind::RArrow},
    {"//", TokenKind::DoubleSlash},
    {"/=", TokenKind::SlashEqual},
    {":=", TokenKind::ColonEqual},
    {"<<", TokenKind::LeftShift},
    {"<=", TokenKind::LessEqual},
    {"==", TokenKind::EqEqual},
    {">=", TokenKind::GreaterEqual},
    {">>", TokenKind::RightShift},
    {"@=", TokenKind::AtEqual},
    {"^=", TokenKind::CircumflexEqual},
    {"|=", TokenKind::VBarEqual},
    {"!", TokenKind::Exclamation},
    {"%", TokenKind::Percent},
    {"&", TokenKind::Amper},
    {"(", TokenKind::LPar},
    {")", TokenKind::RPar},
    {"*", TokenKind::Star},
    {"+", TokenKind::Plus},
    {",", TokenKind::Comma},
    {"-", TokenKind::Minus},
    {".", TokenKind::Dot},
    {"/", TokenKind::Slash},
    {":", TokenKind::Colon},
    {";", TokenKind::Semi},
    {"<", TokenKind::Less},
    {"=", TokenKind::Equal},
    {">", TokenKind::Greater},
    {"@", TokenKind::At},
    {"[", TokenKind::LSqb},
    {"]", TokenKind::RSqb},
    {"^", TokenKind::Circumflex},
    {"{", TokenKind::LBrace},
    {"|", TokenKind::VBar},
    {"}", TokenKind::RBrace},
    {"~", TokenKind::Tilde},
};

// Every spelling is one to three bytes long, which are the lengths match_operator compares.
static_assert(std::all_of(std::begin(kOperators), std::end(kOperators), [](const auto& op) {
  return !op.text.empty() && op.text.size() <= 3;
}));

// In their longest-first order within each group.
constexpr auto kOperatorGroups = group_by_first_byte<4>(kOperators);

// The operator `rest` (not empty) starts with, or null.
const OperatorSpelling* match_operator(std::string_view rest) {
  // rest[0] is read without a check, so rest must not be empty. For rest "**x", the group for * is
  // tried in the order **=, **, *=, *: the third byte rules out **=, and ** matches.
  const auto& group = kOperatorGroups[static_cast<unsigned char>(rest[0])];
  for (std::uint8_t i = 0; i < group.count; ++i) {
    const OperatorSpelling& op = kOperators[group.index[i]];
    // The group has matched the first byte; spellings are at most three bytes long.
    const std::size_t size = op.text.size();
    // The size check keeps the byte comparisons inside rest when the text ends within a longer
    // spelling.
    if (size <= rest.size() && (size < 2 || rest[1] == op.text[1]) &&
        (size < 3 || rest[2] == op.text[2])) {
      return &op;
    }
  }
  return nullptr;
}

// The bytes a string body's scan must look at: quotes, backslashes and line ends, and in a
// bytes literal anything beyond ASCII. The scan skips every other byte at once.
constexpr std::uint8_t kStopsText = 1;
constexpr std::uint8_t kStopsBytes = 2;
// Each byte has one bit for text literals and one for bytes literals. A scan stops where its own
// bit is set, so a text literal passes over non-ASCII bytes while a bytes literal stops on them to
// reject them.
constexpr auto kStringStops = [] {
  std::array<std::uint8_t, 256> table{};
  for (const unsigned char c : {'\'', '"', '\\', '\n', '\r'}) {
    table[c] = kStopsText | kStopsBytes;
  }
  for (std::size_t c = 0x80; c < table.size(); ++c) {
    table[c] = kStopsBytes;
  }
  return table;
}();

class Tokenizer {
 public:
  Tokenizer(std::string_view text, std::vector<Token>& tokens) : text_(text), tokens_(tokens) {}

  std::optional<SyntaxError> run();

 private:
  enum class BracketRole : std::uint8_t { Plain, Field, FieldSpec };
  struct Bracket {
    char ch;
    BracketRole role;
    std::uint32_t offset;
  };
  // bracket_base is the depth of brackets_ when the f-string opened. Brackets above it belong to
  // its replacement fields, and start is where unterminated errors point.
  struct FString {
    char quote;
    std::uint8_t quote_size;
    bool raw;
    std::uint32_t start;
    std::uint32_t bracket_base;
  };
  // col counts tabs to the next tab stop, and altcol counts each tab as one column. A line is
  // consistent only when both measures order it the same way against the enclosing level.
  struct Indent {
    int col;
    int altcol;
  };

  // Reads past the end as a NUL byte. run has ruled NUL out of the text, so this value never
  // matches a real character.
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  void emit(TokenKind kind, std::size_t start, std::size_t end) {
    if (tokens_.size() == tokens_.capacity()) {
      // Token-dense sources outgrow the first estimate; growing by half keeps the peak of
      // the copy lower than doubling would.
      tokens_.reserve(tokens_.capacity() + tokens_.capacity() / 2 + 16);
    }
    tokens_.push_back(
        Token{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), kind});
    // Comments do not make a line count as having tokens, so a line holding only a comment ends
    // without a Newline.
    if (kind != TokenKind::Comment) {
      line_has_tokens_ = true;
    }
  }
  bool fail(std::string message, std::size_t offset) {
    // Each call overwrites error_, but every caller stops the run at the first false, so the first
    // error is the one kept.
    error_ = SyntaxError{std::move(message), static_cast<std::uint32_t>(offset)};
    return false;
  }
  // Literal text is due when the innermost f-string has no bracket open since it started, or when
  // the innermost bracket is a replacement field already in its format spec.
  bool in_fstring_literal() const {
    if (fstrings_.empty()) {
      return false;
    }
    const FString& f = fstrings_.back();
    return brackets_.size() == f.bracket_base || brackets_.back().role == BracketRole::FieldSpec;
  }

  bool step();
  bool handle_indentation();
  bool lex_newline();
  bool lex_name();
  bool lex_string(std::size_t start, std::size_t quote_pos, StringPrefix prefix);
  bool lex_fstring_literal();
  bool lex_operator();
  bool open_bracket(char ch, BracketRole role, std::size_t offset);
  bool close_bracket(char ch, std::size_t offset);
  bool finish();

  std::string_view text_;
  std::vector<Token>& tokens_;
  std::size_t pos_ = 0;
  bool at_line_start_ = true;
  bool blank_line_ = false;
  bool line_has_tokens_ = false;
  std::vector<Indent> indents_{Indent{0, 0}};
  std::vector<Bracket> brackets_;
  std::vector<FString> fstrings_;
  std::optional<SyntaxError> error_;
};

std::optional<SyntaxError> Tokenizer::run() {
  tokens_.clear();
  if (text_.size() > kMaxSourceBytes) {
    fail("source is too large", 0);
    return error_;
  }
  if (const void* nul = std::memchr(text_.data(), '\0', text_.size())) {
    fail("source code cannot contain null bytes",
         static_cast<std::size_t>(static_cast<const char*>(nul) - text_.data()));
    return error_;
  }
  // Python source averages several bytes per token; this avoids most regrowth.
  tokens_.reserve(text_.size() / 5 + 16);
  // The loop also continues at the end of the text while an f-string's literal text is due, so
  // lex_fstring_literal can report it as unterminated.
  while (pos_ < text_.size() || in_fstring_literal()) {
    if (!step()) {
      return error_;
    }
  }
  if (!finish()) {
    return error_;
  }
  return std::nullopt;
}

bool Tokenizer::step() {
  if (in_fstring_literal()) {
    return lex_fstring_literal();
  }
  // Indentation is read only at the start of a line outside brackets. Inside brackets, line breaks
  // simply join lines.
  if (at_line_start_ && brackets_.empty()) {
    at_line_start_ = false;
    if (!handle_indentation()) {
      return false;
    }
    // A line of whitespace that runs to the end of the text leaves nothing for the switch below.
    if (pos_ >= text_.size()) {
      return true;
    }
  }
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  switch (c) {
    case ' ':
    case '\t':
    case '\f':
      do {
        ++pos_;
      } while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\f'));
      return true;
    case '\n':
    case '\r':
      return lex_newline();
    case '#': {
      std::size_t end = pos_;
      while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') {
        ++end;
      }
      emit(TokenKind::Comment, pos_, end);
      pos_ = end;
      return true;
    }
    case '\\': {
      const char next = at(pos_ + 1);
      // A backslash before a line break joins the next line to this one, with no Newline and no
      // indentation reading. With a CRLF break, three bytes are consumed together with the
      // backslash. The continuation must not be the last thing in the text.
      if (next == '\n' || next == '\r') {
        pos_ += (next == '\r' && at(pos_ + 2) == '\n') ? 3 : 2;
        if (pos_ >= text_.size()) {
          return fail("unexpected EOF while parsing", pos_);
        }
        return true;
      }
      // A backslash at the very end of the text counts as end of input. Before any other byte it
      // is an error.
      if (pos_ + 1 >= text_.size()) {
        return fail("unexpected EOF while parsing", pos_);
      }
      return fail("unexpected character after line continuation character", pos_);
    }
    case '"':
    case '\'':
      // A bare quote starts an unprefixed text literal.
      return lex_string(pos_, pos_, StringPrefix{true, false, false, false});
    default:
      break;
  }
  if (c >= '0' && c <= '9') {
    const NumberScan scan = scan_number(text_, pos_);
    if (scan.error) {
      error_ = scan.error;
      return false;
    }
    emit(TokenKind::Number, pos_, scan.end);
    pos_ = scan.end;
    return true;
  }
  // A dot followed by a digit, as in .5, starts a number rather than an attribute access.
  if (c == '.' && at(pos_ + 1) >= '0' && at(pos_ + 1) <= '9') {
    const NumberScan scan = scan_number(text_, pos_);
    if (scan.error) {
      error_ = scan.error;
      return false;
    }
    emit(TokenKind::Number, pos_, scan.end);
    pos_ = scan.end;
    return true;
  }
  // Bytes at or above 0x80 go to lex_name as well, so lex_operator only ever sees ASCII bytes.
  if (is_ascii_name_start(c)) {
    return lex_name();
  }
  return lex_operator();
}

// Measures the line's indentation twice, col with tab stops and altcol with each tab as one. Both
// are compared with the innermost level to emit Indent or Dedent tokens, or to fail.
bool Tokenizer::handle_indentation() {
  int col = 0;
  int altcol = 0;
  // Indentation cannot be split by a continuation: the column of the first backslash, when
  // not 0, is the line's indentation.
  int continuation_col = 0;
  std::size_t p = pos_;
  while (p < text_.size()) {
    const char c = text_[p];
    if (c == ' ') {
      ++col;
      ++altcol;
    } else if (c == '\t') {
      col = (col / kTabSize + 1) * kTabSize;
      ++altcol;
    } else if (c == '\f') {
      // A form feed resets both columns, so only the whitespace after it counts.
      col = 0;
      altcol = 0;
    } else if (c == '\\') {
      const char next = at(p + 1);
      if (next != '\n' && next != '\r') {
        break;  // reported by the main loop
      }
      // Only the first backslash at a non-zero column is kept. For four spaces, a backslash, a
      // line break and two more spaces, the line's indentation is 4, not 6.
      continuation_col = continuation_col != 0 ? continuation_col : col;
      p += (next == '\r' && at(p + 2) == '\n') ? 3 : 2;
      if (p >= text_.size()) {
        return fail("unexpected EOF while parsing", p);
      }
      continue;
    } else {
      break;
    }
    ++p;
  }
  pos_ = p;
  const char c = at(p);
  // Whitespace-only lines, comment-only lines and the end of the text leave the indent stack
  // alone. blank_line_ stops lex_newline from emitting a Newline for them.
  if (p >= text_.size() || c == '#' || c == '\n' || c == '\r') {
    // Blank lines and comment-only lines leave the indentation alone.
    blank_line_ = true;
    return true;
  }
  if (continuation_col != 0) {
    col = continuation_col;
    altcol = continuation_col;
  }
  const Indent& top = indents_.back();
  if (col == top.col) {
    // Equal tab-stop columns require equal tab-as-one columns. Eight spaces fail here against an
    // enclosing level of a single tab.
    if (altcol != top.altcol) {
      return fail("inconsistent use of tabs and spaces in indentation", p);
    }
  } else if (col > top.col) {
    if (indents_.size() >= kMaxIndentLevels) {
      return fail("too many levels of indentation", p);
    }
    // A deeper line must be deeper by both measures. After a level of four spaces, a line with one
    // tab reaches column 8 but has altcol 1, not above 4, and fails.
    if (altcol <= top.altcol) {
      return fail("inconsistent use of tabs and spaces in indentation", p);
    }
    indents_.push_back(Indent{col, altcol});
    emit(TokenKind::Indent, p, p);
  } else {
    // Pops every level deeper than the line, emitting one Dedent each, then requires an exact
    // match. With levels 0, 4 and 8, a line at column 2 pops 8 and 4 and then fails against 0.
    while (indents_.size() > 1 && col < indents_.back().col) {
      indents_.pop_back();
      emit(TokenKind::Dedent, p, p);
    }
    if (col != indents_.back().col) {
      return fail("unindent does not match any outer indentation level", p);
    }
    if (altcol != indents_.back().altcol) {
      return fail("inconsistent use of tabs and spaces in indentation", p);
    }
  }
  // The Indent and Dedent tokens just emitted set line_has_tokens_. Clearing it here leaves the
  // flag to the line's own tokens.
  line_has_tokens_ = false;
  return true;
}

// Inside brackets a line break is only whitespace. Otherwise a Newline, two bytes long for CRLF,
// ends the logical line, but only if the line had tokens other than comments. The next step then
// reads indentation.
bool Tokenizer::lex_newline() {
  const std::size_t length = (text_[pos_] == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
  if (!brackets_.empty()) {
    pos_ += length;
    return true;
  }
  if (!blank_line_ && line_has_tokens_) {
    emit(TokenKind::Newline, pos_, pos_ + length);
  }
  line_has_tokens_ = false;
  blank_line_ = false;
  at_line_start_ = true;
  pos_ += length;
  return true;
}

bool Tokenizer::lex_name() {
  const std::size_t start = pos_;
  std::size_t end = pos_;
  // The OR of every byte of the name: a result below 0x80 means the whole name is ASCII.
  unsigned char high = 0;
  while (end < text_.size() && is_name_char(static_cast<unsigned char>(text_[end]))) {
    high |= static_cast<unsigned char>(text_[end]);
    ++end;
  }
  const bool ascii = high < 0x80;
  const std::string_view word = text_.substr(start, end - start);
  const char next = at(end);
  // Only an ASCII word directly followed by a quote can be a string prefix. An invalid one, such
  // as xy before 'a', is emitted as a name, and the quote starts a separate string on the next
  // step.
  if ((next == '"' || next == '\'') && ascii) {
    const StringPrefix prefix = parse_prefix(word);
    if (prefix.valid) {
      return lex_string(start, end, prefix);
    }
  }
  // Non-ASCII names are checked character by character and never match a keyword. The error offset
  // is the position of the bad character in the text.
  if (!ascii) {
    if (const auto bad = find_invalid_identifier_char(word)) {
      return fail("invalid character in identifier", start + *bad);
    }
    emit(TokenKind::Name, start, end);
  } else {
    emit(keyword_kind(word), start, end);
  }
  pos_ = end;
  return true;
}

// For an f-string or t-string, only FStringStart is emitted and its state pushed; its body is read
// later by lex_fstring_literal and ordinary steps. Any other literal is scanned here to its
// closing quote and emitted as one String token.
bool Tokenizer::lex_string(std::size_t start, std::size_t quote_pos, StringPrefix prefix) {
  const char quote = text_[quote_pos];
  const bool triple = at(quote_pos + 1) == quote && at(quote_pos + 2) == quote;
  const std::size_t quote_size = triple ? 3 : 1;
  if (prefix.formatted) {
    // The check counts the f-string being opened, so at most 149 can be open at once.
    if (fstrings_.size() + 1 >= kMaxFStringDepth) {
      return fail("too many nested f-strings", start);
    }
    emit(TokenKind::FStringStart, start, quote_pos + quote_size);
    fstrings_.push_back(FString{quote,
                                static_cast<std::uint8_t>(quote_size),
                                prefix.raw,
                                static_cast<std::uint32_t>(start),
                                static_cast<std::uint32_t>(brackets_.size())});
    pos_ = quote_pos + quote_size;
    return true;
  }
  const LiteralType type = prefix.bytes ? LiteralType::Bytes : LiteralType::Text;
  std::size_t p = quote_pos + quote_size;
  const std::uint8_t stops = prefix.bytes ? kStopsBytes : kStopsText;
  while (true) {
    // Skips the bytes that need no attention in one tight loop, using the table bit for this
    // literal's type.
    while (p < text_.size() && (kStringStops[static_cast<unsigned char>(text_[p])] & stops) == 0) {
      ++p;
    }
    if (p >= text_.size()) {
      return fail(
          triple ? "unterminated triple-quoted string literal" : "unterminated string literal",
          start);
    }
    const unsigned char c = static_cast<unsigned char>(text_[p]);
    if (c == static_cast<unsigned char>(quote)) {
      if (!triple) {
        ++p;
        break;
      }
      // Inside a triple-quoted literal a single quote character is just text; only three in a row
      // close the literal.
      if (at(p + 1) == quote && at(p + 2) == quote) {
        p += 3;
        break;
      }
      ++p;
    } else if (c == '\\') {
      // A raw backslash keeps both itself and the byte after it, so a quote right after a
      // backslash does not close the literal. A CRLF after the backslash is taken whole.
      if (prefix.raw) {
        p += (p + 1 < text_.size()) ? 2 : 1;
        if (at(p - 1) == '\r' && at(p) == '\n') {
          ++p;
        }
      } else {
        // Escapes are checked by scan_escape, which also reports where the escape ends.
        const EscapeScan scan = scan_escape(text_, p, type);
        if (scan.error) {
          error_ = scan.error;
          return false;
        }
        p = scan.end;
      }
    } else if ((c == '\n' || c == '\r') && !triple) {
      return fail("unterminated string literal", start);
    } else {
      if (c >= 0x80 && prefix.bytes) {
        return fail("bytes can only contain ASCII literal characters", p);
      }
      ++p;
    }
  }
  emit(TokenKind::String, start, p);
  pos_ = p;
  return true;
}

// Literal text of the innermost f-string, up to a replacement field, the end of the current
// format spec or the closing quote.
bool Tokenizer::lex_fstring_literal() {
  const FString f = fstrings_.back();
  // in_fstring_literal has already held, so any bracket above the base means the innermost bracket
  // is a field in its format spec, and the text read here is spec text.
  const bool in_spec = brackets_.size() > f.bracket_base;
  const std::size_t start = pos_;
  std::size_t p = pos_;
  const auto emit_middle = [&] {
    if (p > start) {
      emit(TokenKind::FStringMiddle, start, p);
    }
  };
  while (true) {
    if (p >= text_.size()) {
      return fail("unterminated f-string literal", f.start);
    }
    const char c = text_[p];
    // The closing quote ends the f-string only outside a format spec. Inside a spec, the field's
    // closing brace is still owed.
    if (c == f.quote && (f.quote_size == 1 || (at(p + 1) == c && at(p + 2) == c))) {
      if (in_spec) {
        return fail("f-string: expecting '}'", p);
      }
      emit_middle();
      emit(TokenKind::FStringEnd, p, p + f.quote_size);
      pos_ = p + f.quote_size;
      fstrings_.pop_back();
      return true;
    }
    if ((c == '\n' || c == '\r') && f.quote_size == 1) {
      return fail("unterminated f-string literal", f.start);
    }
    if (c == '\\') {
      const char next = at(p + 1);
      if (f.raw) {
        // In a raw f-string a backslash shields only a following quote or backslash. Any other
        // byte after it is read on its own on the next pass.
        p += (next == f.quote || next == '\\') ? 2 : 1;
      } else if (next == '{' || next == '}') {
        ++p;  // the brace keeps its meaning
      } else {
        const EscapeScan scan = scan_escape(text_, p, LiteralType::Text);
        if (scan.error) {
          error_ = scan.error;
          return false;
        }
        p = scan.end;
      }
      continue;
    }
    if (c == '{') {
      // Outside a spec, {{ is a literal brace and stays part of the FStringMiddle text.
      if (!in_spec && at(p + 1) == '{') {
        p += 2;
        continue;
      }
      if (in_spec) {
        // Counts the replacement fields open inside this f-string. In f"{a:{b:{c:{d}}}}" the brace
        // before d finds the fields of a, b and c open and fails. One level less is allowed.
        std::size_t open_fields = 0;
        for (std::size_t i = f.bracket_base; i < brackets_.size(); ++i) {
          open_fields += brackets_[i].role != BracketRole::Plain ? 1 : 0;
        }
        if (open_fields >= kMaxNestedFields) {
          return fail("f-string: expressions nested too deeply", p);
        }
      }
      // The literal text so far is emitted first. The field's brace then becomes an LBrace token,
      // and ordinary tokenizing resumes inside the field.
      emit_middle();
      if (!open_bracket('{', BracketRole::Field, p)) {
        return false;
      }
      emit(TokenKind::LBrace, p, p + 1);
      pos_ = p + 1;
      return true;
    }
    if (c == '}') {
      if (!in_spec) {
        if (at(p + 1) == '}') {
          p += 2;
          continue;
        }
        return fail("f-string: single '}' is not allowed", p);
      }
      emit_middle();
      // A closing brace inside a spec ends the replacement field that owns the spec.
      brackets_.pop_back();
      emit(TokenKind::RBrace, p, p + 1);
      pos_ = p + 1;
      return true;
    }
    ++p;
  }
}

bool Tokenizer::open_bracket(char ch, BracketRole role, std::size_t offset) {
  // The depth limit counts replacement fields as well as ordinary brackets.
  if (brackets_.size() >= kMaxBracketDepth) {
    return fail("too many nested parentheses", offset);
  }
  brackets_.push_back(Bracket{ch, role, static_cast<std::uint32_t>(offset)});
  return true;
}

bool Tokenizer::close_bracket(char ch, std::size_t offset) {
  // Fails when no bracket is open, or when the innermost open bracket lies at or below the current
  // f-string's base. Otherwise the closer must match the kind of the opener, so ] against ( fails
  // with both characters in the message.
  if (brackets_.empty() ||
      (!fstrings_.empty() && brackets_.size() <= fstrings_.back().bracket_base)) {
    return fail(std::string("unmatched '") + ch + "'", offset);
  }
  const char open = brackets_.back().ch;
  const char expected = open == '(' ? ')' : open == '[' ? ']' : '}';
  if (ch != expected) {
    return fail(std::string("closing parenthesis '") + ch +
                    "' does not match opening parenthesis '" + open + "'",
                offset);
  }
  brackets_.pop_back();
  return true;
}

bool Tokenizer::lex_operator() {
  const std::size_t p = pos_;
  const char c = text_[p];
  if (c == ':' && !brackets_.empty() && brackets_.back().role == BracketRole::Field) {
    // A colon directly inside a replacement field starts its format spec, even before "=".
    brackets_.back().role = BracketRole::FieldSpec;
    emit(TokenKind::Colon, p, p + 1);
    pos_ = p + 1;
    return true;
  }
  const std::string_view rest = text_.substr(p);
  if (rest.starts_with("<>")) {
    return fail("invalid syntax", p);  // the old inequality, not "<" then ">"
  }
  const OperatorSpelling* op = match_operator(rest);
  if (op == nullptr) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes get their own message. Any other ASCII byte without a spelling, such as $ or
    // ?, is quoted in the message.
    if (u < 0x20 || u == 0x7F) {
      return fail("invalid non-printable character", p);
    }
    return fail(std::string("invalid character '") + c + "'", p);
  }
  // Brackets are pushed or checked before their token is emitted, so an unmatched bracket produces
  // no token.
  if (is_opening_bracket(op->kind) && !open_bracket(c, BracketRole::Plain, p)) {
    return false;
  }
  if (is_closing_bracket(op->kind) && !close_bracket(c, p)) {
    return false;
  }
  emit(op->kind, p, p + op->text.size());
  pos_ = p + op->text.size();
  return true;
}

// Open f-strings are reported first, at the start of the innermost one. Next comes the innermost
// unclosed bracket, at its offset.
bool Tokenizer::finish() {
  if (!fstrings_.empty()) {
    return fail("unterminated f-string literal", fstrings_.back().start);
  }
  if (!brackets_.empty()) {
    const Bracket& open = brackets_.back();
    return fail(std::string("'") + open.ch + "' was never closed", open.offset);
  }
  const std::size_t end = text_.size();
  // A last line without a final line break still gets a Newline, with an empty range at the end of
  // the text.
  if (line_has_tokens_ && !blank_line_) {
    emit(TokenKind::Newline, end, end);
  }
  while (indents_.size() > 1) {
    indents_.pop_back();
    emit(TokenKind::Dedent, end, end);
  }
  // The EndMarker closes every successful run, and the parser's forward scans rely on finding it.
  emit(TokenKind::EndMarker, end, end);
  return true;
}

}  // namespace

std::optional<SyntaxError> tokenize_source(std::string_view text, std::vector<Token>& tokens) {
  Tokenizer tokenizer(text, tokens);
  return tokenizer.run();
}

}  // namespace tawn::engine::python
