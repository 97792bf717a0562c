/*
 * Tests tokenize_source with table-driven cases, each naming a source and either the exact tokens
 * it must produce, as kind plus byte span, or the message and byte offset of the error it must
 * stop at. expect_case runs one case and compares token lists by rendering both through describe
 * into the same text, so a mismatch prints the whole list on both sides. The tests cover
 * longest-match operators, reserved words, bracket depth and matching, where numbers end, string
 * prefixes, line continuations and indentation with tabs.
 */
#include "engine/python/tokenizer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::engine::python {
namespace {

using enum TokenKind;

// `start` and `end` are byte offsets with `end` exclusive: "x" at the start of a line is {Name, 0,
// 1}, and zero-width tokens such as EndMarker have `start` equal to `end`.
struct Expected {
  TokenKind kind;
  std::uint32_t start;
  std::uint32_t end;
};

// A source and either the tokens it yields or the error it stops at.
struct Case {
  std::string name;
  std::string source;
  std::vector<Expected> tokens;
  // A non-empty `error` makes this an error case, in which `tokens` is ignored.
  std::string error;
  // Byte offset in `source` at which the error must be reported.
  std::uint32_t error_offset = 0;
};

Case tokens_of(std::string name, std::string source, std::vector<Expected> tokens) {
  return Case{std::move(name), std::move(source), std::move(tokens), "", 0};
}

Case error_of(std::string name, std::string source, std::string error, std::uint32_t offset) {
  return Case{std::move(name), std::move(source), {}, std::move(error), offset};
}

// Renders a token as its kind's integer value, "@", start, "-" and end; both overloads below use
// this same form, so comparing the strings compares kinds, spans and token counts.
std::string describe(TokenKind kind, std::uint32_t start, std::uint32_t end) {
  return std::to_string(static_cast<int>(kind)) + "@" + std::to_string(start) + "-" +
         std::to_string(end);
}

std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    // Every token, including the last, is followed by a space, as in the Expected overload, so the
    // two renderings line up.
    out += describe(t.kind, t.start, t.end) + " ";
  }
  return out;
}

std::string describe(const std::vector<Expected>& tokens) {
  std::string out;
  for (const Expected& t : tokens) {
    out += describe(t.kind, t.start, t.end) + " ";
  }
  return out;
}

void expect_case(const Case& c) {
  SCOPED_TRACE(c.name);
  std::vector<Token> tokens;
  const auto error = tokenize_source(c.source, tokens);
  if (!c.error.empty()) {
    // On failure, prints the tokens that were produced instead of the error.
    ASSERT_TRUE(error) << "tokens: " << describe(tokens);
    EXPECT_EQ(error->message, c.error);
    EXPECT_EQ(error->offset, c.error_offset);
    return;
  }
  // The streamed message is read only when the assertion fails, that is, when `error` holds a
  // value.
  ASSERT_FALSE(error) << error->message << " at " << error->offset;
  // Compared as strings so that a failure shows both full lists, not just the first token that
  // differs.
  EXPECT_EQ(describe(tokens), describe(c.tokens));
}

// `count` nested parentheses around a number, as "x = ((1))\n".
std::string nested_parentheses(std::size_t count) {
  // nested_parentheses(2) is "x = ((1))\n".
  return "x = " + std::string(count, '(') + "1" + std::string(count, ')') + "\n";
}

Case deepest_parentheses() {
  // The source below is built with 200 parentheses while the expected tokens use kMaxBracketDepth,
  // so the case passes only while the two are equal.
  constexpr std::uint32_t kCount = kMaxBracketDepth;
  std::vector<Expected> tokens{{Name, 0, 1}, {Equal, 2, 3}};
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // Opener i spans [4 + i, 5 + i), right after "x = ".
    tokens.push_back({LPar, 4 + i, 5 + i});
  }
  tokens.push_back({Number, 4 + kCount, 5 + kCount});
  for (std::uint32_t i = 0; i < kCount; ++i) {
    tokens.push_back({RPar, 5 + kCount + i, 6 + kCount + i});
  }
  // With 200 brackets, the Newline spans 405 to 406 and the EndMarker sits at 406 with zero width.
  const std::uint32_t end = 5 + 2 * kCount;
  tokens.push_back({Newline, end, end + 1});
  tokens.push_back({EndMarker, end + 1, end + 1});
  return tokens_of(
      "200 nested brackets, as deep as Python allows", nested_parentheses(200), tokens);
}

TEST(Tokenizer, OperatorsTakeTheLongestSpelling) {
  // Operators are matched longest first: "...." becomes Ellipsis then Dot, and "<=>" becomes
  // LessEqual then Greater. The f-string case shows that a colon at the top level of a replacement
  // field starts the format spec, so "=b" is FStringMiddle, while inside parentheses ":=" stays
  // one token. Error offsets point at the offending character, for example 2 at the "<" of "<>".
  const Case cases[] = {
      tokens_of("three-character operators",
                "**= //= <<= >>= ...\n",
                {{DoubleStarEqual, 0, 3},
                 {DoubleSlashEqual, 4, 7},
                 {LeftShiftEqual, 8, 11},
                 {RightShiftEqual, 12, 15},
                 {Ellipsis, 16, 19},
                 {Newline, 19, 20},
                 {EndMarker, 20, 20}}),
      tokens_of("two-character operators",
                "** // << >> <= >= == != -> := += -= *= /= %= &= |= ^= @=\n",
                {{DoubleStar, 0, 2},   {DoubleSlash, 3, 5},  {LeftShift, 6, 8},
                 {RightShift, 9, 11},  {LessEqual, 12, 14},  {GreaterEqual, 15, 17},
                 {EqEqual, 18, 20},    {NotEqual, 21, 23},   {RArrow, 24, 26},
                 {ColonEqual, 27, 29}, {PlusEqual, 30, 32},  {MinEqual, 33, 35},
                 {StarEqual, 36, 38},  {SlashEqual, 39, 41}, {PercentEqual, 42, 44},
                 {AmperEqual, 45, 47}, {VBarEqual, 48, 50},  {CircumflexEqual, 51, 53},
                 {AtEqual, 54, 56},    {Newline, 56, 57},    {EndMarker, 57, 57}}),
      tokens_of("one-character operators",
                "+ - * / % & | ^ ~ < > = . , ; : @ !\n",
                {{Plus, 0, 1},    {Minus, 2, 3},         {Star, 4, 5},      {Slash, 6, 7},
                 {Percent, 8, 9}, {Amper, 10, 11},       {VBar, 12, 13},    {Circumflex, 14, 15},
                 {Tilde, 16, 17}, {Less, 18, 19},        {Greater, 20, 21}, {Equal, 22, 23},
                 {Dot, 24, 25},   {Comma, 26, 27},       {Semi, 28, 29},    {Colon, 30, 31},
                 {At, 32, 33},    {Exclamation, 34, 35}, {Newline, 35, 36}, {EndMarker, 36, 36}}),
      tokens_of(
          "operators glued to names and to each other",
          "a<<=b>>c**=d//e->f:=g....h<=>i\n",
          {{Name, 0, 1},        {LeftShiftEqual, 1, 4},   {Name, 4, 5},   {RightShift, 5, 7},
           {Name, 7, 8},        {DoubleStarEqual, 8, 11}, {Name, 11, 12}, {DoubleSlash, 12, 14},
           {Name, 14, 15},      {RArrow, 15, 17},         {Name, 17, 18}, {ColonEqual, 18, 20},
           {Name, 20, 21},      {Ellipsis, 21, 24},       {Dot, 24, 25},  {Name, 25, 26},
           {LessEqual, 26, 28}, {Greater, 28, 29},        {Name, 29, 30}, {Newline, 30, 31},
           {EndMarker, 31, 31}}),
      tokens_of("a colon directly in a replacement field starts the format spec",
                "f'{a:=b}{(c:=d)}'\n",
                {{FStringStart, 0, 2},
                 {LBrace, 2, 3},
                 {Name, 3, 4},
                 {Colon, 4, 5},
                 {FStringMiddle, 5, 7},
                 {RBrace, 7, 8},
                 {LBrace, 8, 9},
                 {LPar, 9, 10},
                 {Name, 10, 11},
                 {ColonEqual, 11, 13},
                 {Name, 13, 14},
                 {RPar, 14, 15},
                 {RBrace, 15, 16},
                 {FStringEnd, 16, 17},
                 {Newline, 17, 18},
                 {EndMarker, 18, 18}}),
      error_of("the old inequality", "a <> b\n", "invalid syntax", 2),
      error_of("the old inequality glued", "a<>b\n", "invalid syntax", 1),
      error_of("a character that is no operator", "x = $\n", "invalid character '$'", 4),
      error_of("a control character", "x = \x01\n", "invalid non-printable character", 4),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

// Every keyword is its own kind; a name that only begins like one, differs in case or is
// a soft keyword stays a name.
TEST(Tokenizer, KeywordsAreExactlyPythonsReservedWords) {
  // All 35 entries must come out as their own kinds and never as Name.
  const std::pair<const char*, TokenKind> keywords[] = {
      {"False", KwFalse},
      {"None", KwNone},
      {"True", KwTrue},
      {"and", KwAnd},
      {"as", KwAs},
      {"assert", KwAssert},
      {"async", KwAsync},
      {"await", KwAwait},
      {"break", KwBreak},
      {"class", KwClass},
      {"continue", KwContinue},
      {"def", KwDef},
      {"del", KwDel},
      {"elif", KwElif},
      {"else", KwElse},
      {"except", KwExcept},
      {"finally", KwFinally},
      {"for", KwFor},
      {"from", KwFrom},
      {"global", KwGlobal},
      {"if", KwIf},
      {"import", KwImport},
      {"in", KwIn},
      {"is", KwIs},
      {"lambda", KwLambda},
      {"nonlocal", KwNonlocal},
      {"not", KwNot},
      {"or", KwOr},
      {"pass", KwPass},
      {"raise", KwRaise},
      {"return", KwReturn},
      {"try", KwTry},
      {"while", KwWhile},
      {"with", KwWith},
      {"yield", KwYield},
  };
  // One word on a line of its own.
  const auto expect_word = [](const std::string& word, TokenKind kind) {
    // Each word must be a single token spanning the whole line before its line feed, so "if\n"
    // gives KwIf 0-2, Newline 2-3 and EndMarker 3-3.
    const auto size = static_cast<std::uint32_t>(word.size());
    expect_case(
        tokens_of(word,
                  word + "\n",
                  {{kind, 0, size}, {Newline, size, size + 1}, {EndMarker, size + 1, size + 1}}));
  };
  for (const auto& [word, kind] : keywords) {
    expect_word(word, kind);
  }
  // Single letters, names that extend or shorten a keyword, other letter cases, and the soft
  // keywords match, case, type and _ must all stay plain names.
  for (const char* name : {"i",
                           "a",
                           "ifx",
                           "Ifs",
                           "none",
                           "NONE",
                           "true",
                           "nonlocals",
                           "continues",
                           "yiel",
                           "match",
                           "case",
                           "type",
                           "_",
                           "print",
                           "Tru"}) {
    expect_word(name, Name);
  }
}

TEST(Tokenizer, BracketsNestAsDeepAsPythonAllows) {
  // The 201st opener, at offset 4 + 200, is where depth is exceeded. A mismatched or unmatched
  // closer is reported at the closer, and an unclosed opener at the opener itself, offset 4.
  const Case cases[] = {
      deepest_parentheses(),
      error_of(
          "201 nested brackets", nested_parentheses(201), "too many nested parentheses", 4 + 200),
      error_of("mismatched closer",
               "(]\n",
               "closing parenthesis ']' does not match opening parenthesis '('",
               1),
      error_of("unmatched closer", "x)\n", "unmatched ')'", 1),
      error_of("never closed", "x = (\n", "'(' was never closed", 4),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

TEST(Tokenizer, NumbersEndWherePythonEndsThem) {
  // A number token takes underscores between digits, a fraction, a signed exponent and a j suffix,
  // so "1_000.5e-3j" is one token from 7 to 18; "00" is accepted because it is all zeros. Error
  // offsets vary: the literal's start for leading zeros and misplaced underscores, just after "0x"
  // or "1e+", the bad octal digit at 6, and the first glued letter at 5.
  const Case cases[] = {
      tokens_of("literal forms",
                "0_0 00 1_000.5e-3j .5 1. 0xFF_ff 0b1_0 0o7\n",
                {{Number, 0, 3},
                 {Number, 4, 6},
                 {Number, 7, 18},
                 {Number, 19, 21},
                 {Number, 22, 24},
                 {Number, 25, 32},
                 {Number, 33, 38},
                 {Number, 39, 42},
                 {Newline, 42, 43},
                 {EndMarker, 43, 43}}),
      tokens_of("a keyword glued to a number",
                "1if x else 2\n",
                {{Number, 0, 1},
                 {KwIf, 1, 3},
                 {Name, 4, 5},
                 {KwElse, 6, 10},
                 {Number, 11, 12},
                 {Newline, 12, 13},
                 {EndMarker, 13, 13}}),
      error_of("leading zeros",
               "x = 0777\n",
               "leading zeros in decimal integer literals are not permitted; use an 0o prefix "
               "for octal integers",
               4),
      error_of("double underscore", "x = 1__0\n", "invalid decimal literal", 4),
      error_of("trailing underscore", "x = 1_\n", "invalid decimal literal", 4),
      error_of("empty hexadecimal", "x = 0x\n", "invalid hexadecimal literal", 6),
      error_of("octal digit out of range", "x = 0o8\n", "invalid digit '8' in octal literal", 6),
      error_of("empty exponent", "x = 1e+\n", "invalid decimal literal", 7),
      error_of("letters glued to a number", "x = 5abc\n", "invalid decimal literal", 5),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

TEST(Tokenizer, StringPrefixesAreThoseOfPython) {
  // Only Python's prefix combinations form a string. "ub", "ur" and "bf" split into a Name and a
  // plain string starting at the quote. An f or t prefix yields FStringStart covering prefix and
  // quote, then FStringMiddle and FStringEnd. The non-ASCII error points at the first byte inside
  // the quotes, and an unterminated string at its opening quote.
  const Case cases[] = {
      tokens_of("raw bytes in any order and case",
                "rb'a' Rb'a' bR'a' BR'a' u'a' U'a'\n",
                {{String, 0, 5},
                 {String, 6, 11},
                 {String, 12, 17},
                 {String, 18, 23},
                 {String, 24, 28},
                 {String, 29, 33},
                 {Newline, 33, 34},
                 {EndMarker, 34, 34}}),
      tokens_of("u combines with nothing, bytes not with f",
                "ub'a' ur'a' bf'a'\n",
                {{Name, 0, 2},
                 {String, 2, 5},
                 {Name, 6, 8},
                 {String, 8, 11},
                 {Name, 12, 14},
                 {String, 14, 17},
                 {Newline, 17, 18},
                 {EndMarker, 18, 18}}),
      tokens_of("formatted prefixes",
                "rf'a' Tr'b'\n",
                {{FStringStart, 0, 3},
                 {FStringMiddle, 3, 4},
                 {FStringEnd, 4, 5},
                 {FStringStart, 6, 9},
                 {FStringMiddle, 9, 10},
                 {FStringEnd, 10, 11},
                 {Newline, 11, 12},
                 {EndMarker, 12, 12}}),
      error_of("non-ASCII in bytes",
               "x = b'\xC3\xA9'\n",
               "bytes can only contain ASCII literal characters",
               6),
      error_of("unterminated", "x = 'abc\n", "unterminated string literal", 4),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

TEST(Tokenizer, LineContinuationsJoinLines) {
  // A backslash followed by a line ending gives no token, and the next token keeps its real
  // offset: the "+" is at 9 and, after "\\\r\n", the 1 is at 7. A backslash followed by anything
  // else is reported at the backslash. At end of input the offset is the backslash, or the end of
  // the input when a line feed follows.
  const Case cases[] = {
      tokens_of("backslash and line feed",
                "x = 1 \\\n + 2\n",
                {{Name, 0, 1},
                 {Equal, 2, 3},
                 {Number, 4, 5},
                 {Plus, 9, 10},
                 {Number, 11, 12},
                 {Newline, 12, 13},
                 {EndMarker, 13, 13}}),
      tokens_of("backslash and carriage return, line feed",
                "a = \\\r\n1\n",
                {{Name, 0, 1}, {Equal, 2, 3}, {Number, 7, 8}, {Newline, 8, 9}, {EndMarker, 9, 9}}),
      error_of("backslash before code",
               "x = 1 \\ 2\n",
               "unexpected character after line continuation character",
               6),
      error_of("backslash at the end", "x = \\", "unexpected EOF while parsing", 4),
      error_of("continuation into the end", "x = \\\n", "unexpected EOF while parsing", 6),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

TEST(Tokenizer, IndentationCountsTabsToMultiplesOfEight) {
  // Indent and Dedent are zero-width at the first token of the line that changes level. Blank and
  // comment-only lines give no Newline and no level change, and input without a final line feed
  // still gets a zero-width Newline and the closing Dedent at the end. Both error offsets, 17 and
  // 13, are the first non-blank character of the refused line; the tab line and the eight-space
  // line reach the same column yet are refused as inconsistent.
  const Case cases[] = {
      tokens_of("indent and dedent",
                "if x:\n\ta\nb\n",
                {{KwIf, 0, 2},
                 {Name, 3, 4},
                 {Colon, 4, 5},
                 {Newline, 5, 6},
                 {Indent, 7, 7},
                 {Name, 7, 8},
                 {Newline, 8, 9},
                 {Dedent, 9, 9},
                 {Name, 9, 10},
                 {Newline, 10, 11},
                 {EndMarker, 11, 11}}),
      tokens_of("blank and comment lines keep the indentation; the end closes it",
                "if x:\n  y\n\n# c\n  z",
                {{KwIf, 0, 2},
                 {Name, 3, 4},
                 {Colon, 4, 5},
                 {Newline, 5, 6},
                 {Indent, 8, 8},
                 {Name, 8, 9},
                 {Newline, 9, 10},
                 {Comment, 11, 14},
                 {Name, 17, 18},
                 {Newline, 18, 18},
                 {Dedent, 18, 18},
                 {EndMarker, 18, 18}}),
      error_of("a tab and eight spaces reach the same column differently",
               "if x:\n\ta\n        b\n",
               "inconsistent use of tabs and spaces in indentation",
               17),
      error_of("a tab is deeper than four spaces",
               "if x:\n\ta\n    b\n",
               "unindent does not match any outer indentation level",
               13),
      error_of("dedent to no outer level",
               "if x:\n    a\n  b\n",
               "unindent does not match any outer indentation level",
               14),
  };
  for (const Case& c : cases) {
    expect_case(c);
  }
}

}  // namespace
}  // namespace tawn::engine::python
