#pragma once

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

// Deepest nesting of expressions and statements that is parsed; deeper input is a syntax
// error rather than a risk to the stack of a worker thread.
inline constexpr std::uint32_t kMaxParserDepth = 1000;

// Tokenizes and parses `text` as a Python module, accepting what the newest Python grammar
// accepts. Fills `tokens` (comments included) and `tree`, or returns the first syntax error;
// then both are unspecified.
std::optional<SyntaxError> parse_module(std::string_view text,
                                        std::vector<Token>& tokens,
                                        SyntaxTree& tree);

}  // namespace tawn::engine::python
