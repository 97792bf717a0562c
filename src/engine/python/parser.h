#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/python/syntax_error.h"
#include "engine/python/token.h"

namespace tawn::engine::python {

// The statement kinds told apart; `async` forms share the kind of the plain one, `try` with
// `except*` is a Try.
enum class StatementKind : std::uint8_t {
  FunctionDef,
  ClassDef,
  TypeAlias,
  Assign,
  AnnAssign,
  AugAssign,
  Import,
  ImportFrom,
  Expr,
  For,
  While,
  If,
  With,
  Match,
  Try,
  Return,
  Delete,
  Raise,
  Assert,
  Global,
  Nonlocal,
  Pass,
  Break,
  Continue,
};

// A run of statements: `count` indexes into SyntaxTree::body_items from `first`.
struct Body {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// One statement. Its range runs from its first token (a decorated definition from its first
// "@") to the end of its last token. Its bodies are `body_count` entries of
// SyntaxTree::bodies from `first_body`, in source order: a definition's body; a loop's body
// and else body; an if's body, then one per elif and else clause; a with's body; one per
// match case; a try's body, one per handler, then else and finally bodies.
struct Statement {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  StatementKind kind = StatementKind::Pass;
  bool plain_string = false;  // an Expr whose value is only plain (non-f, non-bytes) strings
  std::uint32_t first_body = 0;
  std::uint32_t body_count = 0;
};

// The statements of a module, in source (pre-)order, bodies referring to them by index.
struct SyntaxTree {
  std::vector<Statement> statements;
  std::vector<Body> bodies;
  std::vector<std::uint32_t> body_items;
  Body module;

  std::span<const std::uint32_t> items(const Body& body) const {
    return std::span<const std::uint32_t>(body_items).subspan(body.first, body.count);
  }
  std::span<const Body> bodies_of(const Statement& statement) const {
    return std::span<const Body>(bodies).subspan(statement.first_body, statement.body_count);
  }
};

// CPython's parser gives up ("too complex to parse") when its rule calls nest this deep; the
// parser counts its nesting in the same levels and refuses the same input with a syntax error.
inline constexpr std::uint32_t kMaxParserLevels = 6000;

// Sources that nest no deeper than this are parsed on the calling thread, whatever its stack;
// deeper ones are parsed again on a thread of the parser's own with kDeepParseStackBytes.
inline constexpr std::uint32_t kCallerThreadLevels = 2000;
inline constexpr std::size_t kDeepParseStackBytes = std::size_t{64} << 20;

// Tokenizes and parses `text` as a Python module, accepting what the newest Python grammar
// accepts. Fills `tokens` (comments included) and `tree`, or returns the first syntax error;
// then both are unspecified. Like any allocation, throws std::bad_alloc when a deeply nested
// source's thread cannot get its stack.
std::optional<SyntaxError> parse_module(std::string_view text,
                                        std::vector<Token>& tokens,
                                        SyntaxTree& tree);

}  // namespace tawn::engine::python
