/*
 * Parses string concatenations and f-strings, parenthesized forms, lists, dicts and sets, charging
 * nesting levels so that sources nested too deep fail here with a syntax error.
 * parse_parenthesized, parse_list and parse_braces each get a cost from bracket_cost, then hand it
 * to parse_bracketed, which charges it, runs the matching contents method and refunds it on
 * success. The contents methods work out the store_ok and del_ok flags that later decide whether
 * the display can be assigned to or deleted. parse_strings walks a run of adjacent literals, and
 * parse_fstring and parse_replacement_field recurse through replacement fields and their format
 * specs.
 */
#include <string>

#include "engine/python/parser_impl.h"

// Atoms with structure: string literals and f-strings, parenthesized forms, lists, dicts and sets.

namespace tawn::engine::python::detail {
namespace {

// Looks only at the prefix letters before the first quote, so a "b" inside the literal's body
// never counts: rb'x' gives true, while 'b' stops at the quote and gives false.
bool is_bytes_literal(std::string_view token_text) {
  for (const char c : token_text) {
    if (c == '"' || c == '\'') {
      return false;
    }
    if (c == 'b' || c == 'B') {
      return true;
    }
  }
  return false;
}

}  // namespace

// Consumes every adjacent literal as one concatenation. It checks for mixed kinds only after the
// whole run, and reports that error at the first literal. The result is a plain string only with
// no f-string, t-string or bytes part.
bool Parser::parse_strings(Expr& out) {
  bool any_bytes = false;
  bool any_text = false;
  bool any_template = false;
  bool formatted = false;
  const std::uint32_t start = token().start;
  // Every f-string in the run gets this same position, so the cost of each replacement field is
  // measured from the start of the concatenation.
  const std::size_t atom = pos_;
  while (at(TokenKind::String) || at(TokenKind::FStringStart)) {
    if (at(TokenKind::String)) {
      (is_bytes_literal(text_of(token())) ? any_bytes : any_text) = true;
      advance();
    } else {
      formatted = true;
      const std::string_view prefix = text_of(token());
      (prefix.find_first_of("tT") != std::string_view::npos ? any_template : any_text) = true;
      if (!parse_fstring(atom)) {
        return false;
      }
    }
  }
  if (any_template && (any_text || any_bytes)) {
    return fail_at(start, "cannot mix t-string literals with string or bytes literals");
  }
  if (any_bytes && any_text) {
    return fail_at(start, "cannot mix bytes and nonbytes literals");
  }
  out = make_expr(ExprKind::String);
  out.plain_string = !formatted && !any_bytes;
  return true;
}

// CPython's levels for a replacement field of an f-string, from the f-string's atom; and for one
// in a format spec, from the field whose spec holds it.
constexpr std::uint32_t kReplacementFieldLevels = 33;
constexpr std::uint32_t kFormatSpecFieldLevels = 4;

bool Parser::parse_fstring(std::size_t atom) {
  // CPython counts from the atom of the whole concatenation, wherever in it the f-string stands.
  const std::uint32_t cost = bracket_cost(kReplacementFieldLevels, atom);
  advance();
  while (true) {
    // The literal parts between fields need no checking here; only "{" may start anything else
    // before the closing token.
    if (accept(TokenKind::FStringMiddle)) {
      continue;
    }
    if (accept(TokenKind::FStringEnd)) {
      return true;
    }
    if (!at(TokenKind::LBrace)) {
      return fail("f-string: expecting '}'");
    }
    if (!parse_replacement_field(cost)) {
      return false;
    }
  }
}

// The order is: an expression or yield, an optional "=", an optional "!" conversion, an optional
// ":" spec, then "}". The cost is refunded only after the closing brace, so a nested field adds
// its charge on top of its enclosing field's charge.
bool Parser::parse_replacement_field(std::uint32_t cost) {
  if (!charge(cost)) {
    return false;
  }
  advance();
  Expr value;
  if (at(TokenKind::RBrace)) {
    return fail("f-string: valid expression required before '}'");
  }
  if (at(TokenKind::KwYield) ? !parse_yield(value) : !parse_star_expressions(value)) {
    return false;
  }
  // The "=" debug form needs no check of its own, so it is consumed when present.
  accept(TokenKind::Equal);
  if (at(TokenKind::Exclamation)) {
    const std::uint32_t bang_end = token().end;
    advance();
    // The conversion name must touch the "!": "{x!r}" passes, while "{x! r}" fails because the
    // name starts past bang_end.
    if (!at(TokenKind::Name) || token().start != bang_end) {
      return fail("f-string: invalid conversion character");
    }
    const std::string_view conversion = text_of(token());
    if (conversion != "s" && conversion != "r" && conversion != "a") {
      return fail("f-string: invalid conversion character: expected 's', 'r', or 'a'");
    }
    advance();
  }
  if (accept(TokenKind::Colon)) {
    // A spec holds literal parts and nested fields, each charged kFormatSpecFieldLevels from its
    // enclosing field rather than the full replacement-field cost.
    while (!at(TokenKind::RBrace)) {
      if (accept(TokenKind::FStringMiddle)) {
        continue;
      }
      if (!at(TokenKind::LBrace)) {
        return fail("f-string: expecting '}'");
      }
      if (!parse_replacement_field(kFormatSpecFieldLevels)) {
        return false;
      }
    }
  }
  if (!expect(TokenKind::RBrace, "f-string: expecting '}'")) {
    return false;
  }
  refund(cost);
  return true;
}

// CPython's levels for the contents of each kind of display.
constexpr std::uint32_t kParenthesisLevels = 28;
constexpr std::uint32_t kListLevels = 29;
constexpr std::uint32_t kBraceLevels = 29;
// CPython's levels for an item of a list, set or dict after its first, and the rules it skips
// when it reads the operand of "**" in a dict as a bitwise or.
constexpr std::uint32_t kLaterDisplayItemLevels = 1;
constexpr std::uint32_t kDoubleStarSaving = 6;

// The peek at offset 1 looks just past the opening bracket. Any closing kind there makes the
// display empty, and an empty display must also fit kEmptyBracketLevels as an atom.
bool Parser::parse_bracketed(Expr& out, std::uint32_t cost, bool (Parser::*contents)(Expr&)) {
  // An empty display is itself the innermost atom.
  const bool empty = peek_kind(1) == TokenKind::RPar || peek_kind(1) == TokenKind::RSqb ||
                     peek_kind(1) == TokenKind::RBrace;
  if (!charge(cost) || (empty && !fits_atom(kEmptyBracketLevels)) || !(this->*contents)(out)) {
    return false;
  }
  refund(cost);
  return true;
}

bool Parser::parse_parenthesized(Expr& out) {
  return parse_bracketed(
      out, bracket_cost(kParenthesisLevels, pos_), &Parser::parse_parenthesized_contents);
}

bool Parser::parse_list(Expr& out) {
  return parse_bracketed(out, bracket_cost(kListLevels, pos_), &Parser::parse_list_contents);
}

bool Parser::parse_braces(Expr& out) {
  return parse_bracketed(out, bracket_cost(kBraceLevels, pos_), &Parser::parse_braces_contents);
}

// Tells apart five forms: "()" as an empty tuple that can be assigned and deleted, a parenthesized
// yield, a generator, a single parenthesized expression that keeps its own flags, and a tuple.
bool Parser::parse_parenthesized_contents(Expr& out) {
  advance();
  if (accept(TokenKind::RPar)) {
    out = make_expr(ExprKind::Tuple);
    out.store_ok = true;
    out.del_ok = true;
    out.parenthesized = true;
    return true;
  }
  if (at(TokenKind::KwYield)) {
    if (!parse_yield(out) || !expect(TokenKind::RPar, "invalid syntax")) {
      return false;
    }
    // The result is a fresh Yield expression, whatever parse_yield filled in.
    out = make_expr(ExprKind::Yield);
    out.parenthesized = true;
    return true;
  }
  Expr first;
  if (!parse_star_named_expression(first)) {
    return false;
  }
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwFor)) {
    if (first.kind == ExprKind::Starred) {
      return fail("iterable unpacking cannot be used in comprehension");
    }
    // CPython reads its targets as deep as a list comprehension's, below parentheses that cost
    // a level less than brackets.
    constexpr std::uint32_t kGeneratorTargetLevels = 1;
    if (!parse_comprehension_clauses(kGeneratorTargetLevels) ||
        !expect(TokenKind::RPar, "invalid syntax")) {
      return false;
    }
    out = make_expr(ExprKind::Generator);
    out.parenthesized = true;
    return true;
  }
  if (accept(TokenKind::RPar)) {
    if (first.kind == ExprKind::Starred) {
      // "(*a)" is refused, with the error placed at last_end_, the end of the closing parenthesis.
      return fail_at(last_end_, "cannot use starred expression here");
    }
    out = first;
    out.parenthesized = true;
    return true;
  }
  Expr tuple = make_expr(ExprKind::Tuple);
  // The tuple can be assigned to or deleted only if every item can; each item clears the flags it
  // lacks.
  tuple.store_ok = first.store_ok;
  tuple.del_ok = first.del_ok;
  // CPython reads the second item of a parenthesized tuple two rules deeper than the first,
  // and those after it three.
  std::uint32_t item_cost = 2;
  while (accept(TokenKind::Comma)) {
    // A trailing comma is allowed, so "(a,)" becomes a one-item tuple.
    if (at(TokenKind::RPar)) {
      break;
    }
    Expr item;
    if (!parse_later_item(item, item_cost)) {
      return false;
    }
    item_cost = 3;
    tuple.store_ok = tuple.store_ok && item.store_ok;
    tuple.del_ok = tuple.del_ok && item.del_ok;
  }
  if (!expect(TokenKind::RPar, "invalid syntax. Perhaps you forgot a comma?")) {
    return false;
  }
  tuple.parenthesized = true;
  out = tuple;
  return true;
}

bool Parser::parse_list_contents(Expr& out) {
  advance();
  // An empty list starts out assignable and deletable. A comprehension gives ExprKind::Other, so
  // it can never be a target.
  Expr list = make_expr(ExprKind::List);
  list.store_ok = true;
  list.del_ok = true;
  if (accept(TokenKind::RSqb)) {
    out = list;
    return true;
  }
  Expr first;
  if (!parse_star_named_expression(first)) {
    return false;
  }
  if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwFor)) {
    if (first.kind == ExprKind::Starred) {
      return fail("iterable unpacking cannot be used in comprehension");
    }
    if (!parse_comprehension_clauses() || !expect(TokenKind::RSqb, "invalid syntax")) {
      return false;
    }
    out = make_expr(ExprKind::Other);
    return true;
  }
  list.store_ok = first.store_ok;
  list.del_ok = first.del_ok;
  while (accept(TokenKind::Comma)) {
    if (at(TokenKind::RSqb)) {
      break;
    }
    Expr item;
    // Each later item is charged kLaterDisplayItemLevels, and the flags are combined the same way
    // as in a tuple.
    if (!parse_later_item(item, kLaterDisplayItemLevels)) {
      return false;
    }
    list.store_ok = list.store_ok && item.store_ok;
    list.del_ok = list.del_ok && item.del_ok;
  }
  if (!expect(TokenKind::RSqb, "invalid syntax. Perhaps you forgot a comma?")) {
    return false;
  }
  out = list;
  return true;
}

// The first item settles dict or set: a leading "**" or a "key:" makes it a dict, anything else a
// set. The result is always ExprKind::Other, so braces are never targets.
bool Parser::parse_braces_contents(Expr& out) {
  advance();
  out = make_expr(ExprKind::Other);
  if (accept(TokenKind::RBrace)) {
    return true;
  }
  const auto comprehension_follows = [this] {
    return at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwFor);
  };
  bool dict = false;
  Expr e;
  if (accept(TokenKind::DoubleStar)) {
    // The operand of "**" is read through parse_starred with kDoubleStarSaving, matching the rules
    // CPython skips when it reads this operand as a bitwise or.
    if (!parse_starred(e, kDoubleStarSaving, std::nullopt)) {
      return false;
    }
    dict = true;
  } else {
    const bool starred = at(TokenKind::Star);
    if (!parse_star_named_expression(e)) {
      return false;
    }
    // A starred first item cannot be a key. An unparenthesized walrus key such as "{a := 1: 2}" is
    // refused, but "{(a := 1): 2}" passes.
    if (!starred && at(TokenKind::Colon)) {
      if (e.kind == ExprKind::NamedExpr && !e.parenthesized) {
        return fail("invalid syntax");
      }
      advance();
      if (!parse_expression(e)) {
        return false;
      }
      dict = true;
    } else if (starred && comprehension_follows()) {
      return fail("iterable unpacking cannot be used in comprehension");
    }
    // A comprehension may follow only the first item, and the same clause parser serves both dict
    // and set comprehensions.
    if (comprehension_follows()) {
      return parse_comprehension_clauses() && expect(TokenKind::RBrace, "invalid syntax");
    }
  }
  while (accept(TokenKind::Comma)) {
    if (at(TokenKind::RBrace)) {
      break;
    }
    // Set items go through parse_later_item. Dict items are charged here and then read as either a
    // "**" operand or a key, a colon and a value.
    if (!dict) {
      if (!parse_later_item(e, kLaterDisplayItemLevels)) {
        return false;
      }
      continue;
    }
    if (!charge(kLaterDisplayItemLevels)) {
      return false;
    }
    if (accept(TokenKind::DoubleStar)) {
      if (!parse_starred(e, kDoubleStarSaving, std::nullopt)) {
        return false;
      }
    } else if (!parse_expression(e) ||
               !expect(TokenKind::Colon, "':' expected after dictionary key") ||
               !parse_expression(e)) {
      return false;
    }
    refund(kLaterDisplayItemLevels);
  }
  return expect(TokenKind::RBrace, "invalid syntax. Perhaps you forgot a comma?");
}

}  // namespace tawn::engine::python::detail
