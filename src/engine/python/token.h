#pragma once

#include <cstdint>

namespace tawn::engine::python {

// Token kinds. Keywords get kinds of their own; soft keywords (match, case, type, _) stay
// names because they are keywords only in some positions. Blank lines and line breaks inside
// brackets produce no token at all.
enum class TokenKind : std::uint8_t {
  EndMarker,
  Newline,  // end of a logical line; empty range when the text lacks a final line break
  Indent,   // empty range at the first non-blank byte of the deeper line
  Dedent,   // empty range, same place
  Comment,  // "#" up to the line break, which is not included
  Name,
  Number,
  String,         // a whole literal without replacement fields
  FStringStart,   // prefix and opening quote of an f-string or t-string
  FStringMiddle,  // literal text between replacement fields
  FStringEnd,     // closing quote
  // Operators and delimiters.
  LPar,
  RPar,
  LSqb,
  RSqb,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Semi,
  Plus,
  Minus,
  Star,
  Slash,
  VBar,
  Amper,
  Less,
  Greater,
  Equal,
  Dot,
  Percent,
  EqEqual,
  NotEqual,
  LessEqual,
  GreaterEqual,
  Tilde,
  Circumflex,
  LeftShift,
  RightShift,
  DoubleStar,
  DoubleSlash,
  At,
  RArrow,
  Ellipsis,
  ColonEqual,
  Exclamation,
  // Augmented assignment operators, kept contiguous for is_augmented_assign.
  PlusEqual,
  MinEqual,
  StarEqual,
  SlashEqual,
  PercentEqual,
  AmperEqual,
  VBarEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
  DoubleStarEqual,
  DoubleSlashEqual,
  AtEqual,
  // Keywords.
  KwFalse,
  KwNone,
  KwTrue,
  KwAnd,
  KwAs,
  KwAssert,
  KwAsync,
  KwAwait,
  KwBreak,
  KwClass,
  KwContinue,
  KwDef,
  KwDel,
  KwElif,
  KwElse,
  KwExcept,
  KwFinally,
  KwFor,
  KwFrom,
  KwGlobal,
  KwIf,
  KwImport,
  KwIn,
  KwIs,
  KwLambda,
  KwNonlocal,
  KwNot,
  KwOr,
  KwPass,
  KwRaise,
  KwReturn,
  KwTry,
  KwWhile,
  KwWith,
  KwYield,
};

// One token: its kind and its half-open byte range in the source. Packed to 9 bytes: token
// lists dominate the memory of a parse, and unaligned loads cost nothing measurable here.
struct [[gnu::packed]] Token {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  TokenKind kind = TokenKind::EndMarker;
};

inline bool is_augmented_assign(TokenKind kind) {
  return kind >= TokenKind::PlusEqual && kind <= TokenKind::AtEqual;
}

inline bool is_opening_bracket(TokenKind kind) {
  return kind == TokenKind::LPar || kind == TokenKind::LSqb || kind == TokenKind::LBrace;
}

inline bool is_closing_bracket(TokenKind kind) {
  return kind == TokenKind::RPar || kind == TokenKind::RSqb || kind == TokenKind::RBrace;
}

}  // namespace tawn::engine::python
