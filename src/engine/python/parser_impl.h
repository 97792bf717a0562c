#pragma once

// The parser's internals, shared by its statement, expression and pattern sources.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/python/parser.h"

namespace tawn::engine::python::detail {

enum class ExprKind : std::uint8_t {
  Name,
  Attribute,
  Subscript,
  Starred,
  Tuple,
  List,
  String,
  Constant,
  NamedExpr,
  Generator,
  Call,
  Yield,
  Other,
};

// What the grammar's later checks need of a parsed expression (no tree is built).
struct Expr {
  ExprKind kind = ExprKind::Other;
  bool parenthesized = false;
  bool store_ok = false;  // valid assignment / for / with target
  bool del_ok = false;    // valid del target
  bool plain_string = false;

  bool single_target() const {
    return kind == ExprKind::Name || kind == ExprKind::Attribute || kind == ExprKind::Subscript;
  }
};

inline Expr make_expr(ExprKind kind) {
  Expr e;
  e.kind = kind;
  return e;
}

// A call's arguments, or a class's bases: those may hold no bare generator expression, and
// CPython spends fewer levels on them.
enum class ArgumentList : std::uint8_t { Call, ClassBases };

// CPython's levels for a statement at module level and for entering one block (a function or
// class body costs one more).
inline constexpr std::uint32_t kModuleLevels = 13;
inline constexpr std::uint32_t kBlockLevels = 6;
// CPython's levels below brackets that hold nothing.
inline constexpr std::uint32_t kEmptyBracketLevels = 18;
// CPython's saving on the brackets of an expression it first tries as assignment targets.
inline constexpr std::uint32_t kTargetSaving = 18;

// Where CPython, trying a statement's expression as assignment targets, reads the later and the
// starred items of its top-level tuple: from `base` levels above the statement, `step` more for
// a later item; no such attempt when `step` is 0.
struct TargetItems {
  std::uint32_t base = 0;
  std::uint32_t step = 0;
};

class Parser {
 public:
  // `level_limit` is the deepest nesting level this parse may reach (see parser.h).
  Parser(std::string_view text,
         const std::vector<Token>& tokens,
         SyntaxTree& tree,
         std::uint32_t level_limit);
  std::optional<SyntaxError> parse();
  // Whether the parse stopped at a level limit below CPython's own.
  bool stopped_short() const { return stopped_short_; }

 private:
  // Token cursor; comments are skipped transparently.
  TokenKind kind() const { return tokens_[pos_].kind; }
  const Token& token() const { return tokens_[pos_]; }
  TokenKind peek_kind(std::size_t ahead) const;
  std::string_view text_of(const Token& t) const { return text_.substr(t.start, t.end - t.start); }
  bool at(TokenKind k) const { return kind() == k; }
  bool at_name(std::string_view word) const {
    return kind() == TokenKind::Name && text_of(token()) == word;
  }
  void advance();
  bool accept(TokenKind k) {
    if (kind() != k) {
      return false;
    }
    advance();
    return true;
  }
  bool expect(TokenKind k, const char* message);
  bool fail(std::string message);
  bool fail_at(std::uint32_t offset, std::string message);
  // Nesting levels, counted as CPython's parser counts its rule calls, so that input is refused
  // where CPython overflows its parser stack; every recursion of this parser charges levels, which
  // also bounds its own stack use.
  bool charge(std::uint32_t cost);
  void refund(std::uint32_t cost) { level_ -= cost; }
  bool fits_atom(std::uint32_t tail);
  std::uint32_t bracket_cost(std::uint32_t cost, std::size_t opening) const;
  // The expression of a simple statement starts here, `base` levels above the statement; a
  // bracket that opens it costs `lead_saving` levels less than elsewhere. CPython may also try
  // the items of its top-level tuple as assignment targets (see TargetItems).
  void at_statement_expression(std::uint32_t statement_level,
                               std::uint32_t base,
                               std::uint32_t lead_saving,
                               TargetItems targets = {}) {
    level_ = statement_level + base;
    lead_pos_ = pos_;
    lead_saving_ = lead_saving;
    target_level_ = statement_level + targets.base;
    target_step_ = targets.step;
  }
  // The item of a top-level tuple that starts here is tried as a target `depth` levels past
  // where the first one is: its brackets cost what they cost on that path.
  void at_target_item(std::uint32_t depth);
  // Targets that CPython reads only as targets, on a path of their own from the current level:
  // the statement expression's lead is kept aside meanwhile.
  struct Lead {
    std::size_t pos;
    std::uint32_t saving;
    std::uint32_t target_level;
  };
  Lead targets_from(std::uint32_t depth) {
    const Lead kept{lead_pos_, lead_saving_, target_level_};
    target_level_ = level_ + depth;
    return kept;
  }
  void restore_lead(const Lead& kept) {
    lead_pos_ = kept.pos;
    lead_saving_ = kept.saving;
    target_level_ = kept.target_level;
  }

  // Statements (parser_statements.cpp, compound ones in parser_compound.cpp).
  bool parse_statements_until(TokenKind end);
  bool parse_statement();
  bool parse_simple_statements();
  bool parse_simple_statement();
  bool parse_simple_statement_body();
  bool parse_expression_statement(std::uint32_t index);
  bool parse_import();
  bool parse_from_import();
  bool parse_block(std::uint32_t cost = kBlockLevels);
  bool parse_decorated();
  bool parse_function(std::uint32_t index, std::size_t body_mark);
  bool parse_class(std::uint32_t index, std::size_t body_mark);
  bool parse_if();
  bool parse_while();
  bool parse_for();
  bool parse_with();
  bool parse_with_item(bool first);
  bool parse_try();
  bool try_parse_match();
  bool parse_type_alias();
  bool parse_parameters(TokenKind close, bool annotations);
  bool parse_type_params();
  std::uint32_t open_statement(std::uint32_t start);
  void close_statement(std::uint32_t index, StatementKind kind, std::size_t body_mark);

  // Expressions (parser_expressions.cpp, displays in parser_displays.cpp).
  bool starts_expression() const;
  bool parse_star_expressions(Expr& out);
  bool parse_star_expression(Expr& out) { return parse_tuple_item(out, std::nullopt); }
  // An item of a star_expressions tuple; one that CPython also tries as a target is read
  // `target_depth` levels past the first.
  bool parse_tuple_item(Expr& out, std::optional<std::uint32_t> target_depth);
  // The operand after a star, which CPython reads with `saving` fewer levels than an expression.
  bool parse_starred(Expr& out, std::uint32_t saving, std::optional<std::uint32_t> target_depth);
  // An item of a display after its first, which CPython reaches through `cost` more levels.
  bool parse_later_item(Expr& out, std::uint32_t cost);
  // What `item` parses, which CPython reaches through `cost` more levels than its context.
  bool parse_deeper(Expr& out, std::uint32_t cost, bool (Parser::*item)(Expr&));
  bool parse_star_named_expression(Expr& out);
  bool parse_named_expression(Expr& out);
  bool parse_expression(Expr& out);
  bool parse_lambda(Expr& out);
  bool parse_disjunction(Expr& out);
  bool parse_conjunction(Expr& out);
  bool parse_inversion(Expr& out);
  bool parse_comparison(Expr& out);
  bool parse_bitwise_or(Expr& out);
  bool parse_binary(Expr& out, int min_precedence);
  bool parse_factor(Expr& out);
  bool parse_power(Expr& out);
  bool parse_primary(Expr& out);
  bool parse_atom(Expr& out);
  bool parse_strings(Expr& out);
  // An f-string of the string concatenation whose first token is at `atom`.
  bool parse_fstring(std::size_t atom);
  // A replacement field that costs `cost` levels: one of the f-string's own, or one nested in
  // another's format spec.
  bool parse_replacement_field(std::uint32_t cost);
  bool parse_bracketed(Expr& out, std::uint32_t cost, bool (Parser::*contents)(Expr&));
  bool parse_parenthesized(Expr& out);
  bool parse_list(Expr& out);
  bool parse_braces(Expr& out);
  bool parse_parenthesized_contents(Expr& out);
  bool parse_list_contents(Expr& out);
  bool parse_braces_contents(Expr& out);
  // A comprehension's clauses, whose targets CPython reads `target_depth` levels deeper than
  // those of a list comprehension.
  bool parse_comprehension_clauses(std::uint32_t target_depth = 0);
  bool parse_arguments(ArgumentList list, std::uint32_t cost);
  bool parse_slices(std::uint32_t cost);
  // A yield expression; one that is a statement of its own costs CPython one level more.
  bool parse_yield(Expr& out, bool statement = false);
  // Targets of a for loop or comprehension, first read `depth` levels above the current one.
  bool parse_star_targets(Expr& out, std::uint32_t depth = 0);
  bool parse_star_target_items(Expr& out);
  // A target, or a starred one; one of a for loop's or comprehension's targets is read
  // `target_depth` levels past where their first one is.
  bool parse_target_element(Expr& out, std::optional<std::uint32_t> target_depth = std::nullopt);

  // Match statements (parser_patterns.cpp).
  bool parse_case_patterns();
  bool parse_pattern();
  bool parse_or_pattern();
  bool parse_closed_pattern();
  bool parse_maybe_star_pattern(bool& was_star);
  bool parse_sequence_items(TokenKind close);
  bool parse_mapping_pattern();
  bool parse_class_arguments();
  bool parse_literal_number();
  bool parse_capture_name();

  std::string_view text_;
  const std::vector<Token>& tokens_;
  SyntaxTree& tree_;
  std::size_t pos_ = 0;
  std::uint32_t last_end_ = 0;
  std::uint32_t level_ = kModuleLevels;
  std::uint32_t level_limit_;
  std::size_t lead_pos_ = 0;  // first token of the current statement-level expression
  std::uint32_t lead_saving_ = 0;
  std::uint32_t target_level_ = 0;  // where the first item of a tried target tuple is read
  std::uint32_t target_step_ = 0;
  bool stopped_short_ = false;
  std::optional<SyntaxError> error_;
  std::vector<std::uint32_t> item_stack_;
  std::vector<Body> body_stack_;
};

}  // namespace tawn::engine::python::detail
