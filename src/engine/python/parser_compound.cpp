#include <string>

#include "engine/python/parser_impl.h"

// Compound statements: definitions, control flow, match, and their headers.

namespace tawn::engine::python::detail {

// CPython's levels for a function or class body, class bases, a parameter's default and
// annotation, a return annotation, a decorator, an else or finally body, and an exception
// handler's type and body.
constexpr std::uint32_t kDefinitionBodyLevels = 7;
constexpr std::uint32_t kClassBaseLevels = 6;
constexpr std::uint32_t kDefaultLevels = 6;
constexpr std::uint32_t kAnnotationLevels = 7;
constexpr std::uint32_t kReturnAnnotationLevels = 1;
constexpr std::uint32_t kDecoratorLevels = 3;
constexpr std::uint32_t kElseBodyLevels = 7;
constexpr std::uint32_t kHandlerTypeLevels = 1;
constexpr std::uint32_t kHandlerBodyLevels = 8;

bool Parser::parse_decorated() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  while (accept(TokenKind::At)) {
    Expr decorator;
    if (!charge(kDecoratorLevels) || !parse_named_expression(decorator) ||
        !expect(TokenKind::Newline, "invalid syntax")) {
      return false;
    }
    refund(kDecoratorLevels);
  }
  if (at(TokenKind::KwClass)) {
    return parse_class(index, body_mark);
  }
  if (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwDef) {
    advance();
  }
  if (!at(TokenKind::KwDef)) {
    return fail("invalid syntax");
  }
  return parse_function(index, body_mark);
}

bool Parser::parse_function(std::uint32_t index, std::size_t body_mark) {
  advance();
  if (!expect(TokenKind::Name, "invalid syntax")) {
    return false;
  }
  if (at(TokenKind::LSqb) && !parse_type_params()) {
    return false;
  }
  if (!expect(TokenKind::LPar, "expected '('") || !parse_parameters(TokenKind::RPar, true)) {
    return false;
  }
  advance();
  Expr returns;
  if (accept(TokenKind::RArrow) &&
      !parse_deeper(returns, kReturnAnnotationLevels, &Parser::parse_expression)) {
    return false;
  }
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kDefinitionBodyLevels)) {
    return false;
  }
  close_statement(index, StatementKind::FunctionDef, body_mark);
  return true;
}

bool Parser::parse_class(std::uint32_t index, std::size_t body_mark) {
  advance();
  if (!expect(TokenKind::Name, "invalid syntax")) {
    return false;
  }
  if (at(TokenKind::LSqb) && !parse_type_params()) {
    return false;
  }
  if (accept(TokenKind::LPar) && !parse_arguments(ArgumentList::ClassBases, kClassBaseLevels)) {
    return false;
  }
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kDefinitionBodyLevels)) {
    return false;
  }
  close_statement(index, StatementKind::ClassDef, body_mark);
  return true;
}

bool Parser::parse_if() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  advance();
  Expr condition;
  if (!parse_named_expression(condition) || !expect(TokenKind::Colon, "expected ':'") ||
      !parse_block()) {
    return false;
  }
  // CPython nests each elif clause, and the else clause after them, in the elif before it.
  const std::uint32_t if_level = level_;
  while (accept(TokenKind::KwElif)) {
    if (!charge(1) || !parse_named_expression(condition) ||
        !expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
      return false;
    }
  }
  if (accept(TokenKind::KwElse) &&
      (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kElseBodyLevels))) {
    return false;
  }
  level_ = if_level;
  close_statement(index, StatementKind::If, body_mark);
  return true;
}

bool Parser::parse_while() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  advance();
  Expr condition;
  if (!parse_named_expression(condition) || !expect(TokenKind::Colon, "expected ':'") ||
      !parse_block()) {
    return false;
  }
  if (accept(TokenKind::KwElse) &&
      (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kElseBodyLevels))) {
    return false;
  }
  close_statement(index, StatementKind::While, body_mark);
  return true;
}

bool Parser::parse_for() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  accept(TokenKind::KwAsync);
  advance();
  // CPython reads the iterable one rule deeper than the condition of an if.
  constexpr std::uint32_t kIterableLevels = 1;
  Expr target;
  Expr iterable;
  if (!parse_star_targets(target) || !expect(TokenKind::KwIn, "expected 'in'") ||
      !charge(kIterableLevels) || !parse_star_expressions(iterable)) {
    return false;
  }
  refund(kIterableLevels);
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
    return false;
  }
  if (accept(TokenKind::KwElse) &&
      (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kElseBodyLevels))) {
    return false;
  }
  close_statement(index, StatementKind::For, body_mark);
  return true;
}

bool Parser::parse_with_item(bool first) {
  // CPython reads the first item a rule deeper than the condition of an if, later ones two
  // rules, and a target only as a target.
  const std::uint32_t cost = first ? 1 : 2;
  Expr context;
  if (!parse_deeper(context, cost, &Parser::parse_expression)) {
    return false;
  }
  if (accept(TokenKind::KwAs)) {
    Expr target;
    if (!charge(cost)) {
      return false;
    }
    const Lead kept = targets_from(0);
    const bool ok = parse_target_element(target, 0);
    restore_lead(kept);
    if (!ok) {
      return false;
    }
    refund(cost);
    if (!target.store_ok) {
      return fail("invalid with target");
    }
    if (!at(TokenKind::Comma) && !at(TokenKind::RPar) && !at(TokenKind::Colon)) {
      return fail("invalid syntax");
    }
  }
  return true;
}

bool Parser::parse_with() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  accept(TokenKind::KwAsync);
  advance();
  bool done = false;
  if (at(TokenKind::LPar)) {
    // Parenthesized items first; "with (a, b) as c:" needs the plain form instead.
    const std::size_t saved_pos = pos_;
    const std::uint32_t saved_end = last_end_;
    const std::uint32_t saved_level = level_;
    advance();
    bool ok = true;
    bool first = true;
    while (ok) {
      ok = parse_with_item(first);
      first = false;
      if (ok && accept(TokenKind::Comma)) {
        if (at(TokenKind::RPar)) {
          break;
        }
        continue;
      }
      break;
    }
    ok = ok && accept(TokenKind::RPar) && at(TokenKind::Colon);
    if (ok) {
      done = true;
    } else {
      pos_ = saved_pos;
      last_end_ = saved_end;
      level_ = saved_level;
      if (stopped_short_) {
        return false;
      }
      error_.reset();
    }
  }
  if (!done) {
    bool first = true;
    do {
      if (!parse_with_item(first)) {
        return false;
      }
      first = false;
    } while (accept(TokenKind::Comma));
  }
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
    return false;
  }
  close_statement(index, StatementKind::With, body_mark);
  return true;
}

bool Parser::parse_try() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  advance();
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
    return false;
  }
  bool any_handler = false;
  bool star_handlers = false;
  while (at(TokenKind::KwExcept)) {
    advance();
    const bool star = accept(TokenKind::Star);
    if (any_handler && star != star_handlers) {
      return fail("cannot have both 'except' and 'except*' on the same 'try'");
    }
    star_handlers = star;
    any_handler = true;
    if (!at(TokenKind::Colon)) {
      Expr type;
      if (!parse_deeper(type, kHandlerTypeLevels, &Parser::parse_expression)) {
        return false;
      }
      if (at(TokenKind::Comma)) {
        // Several types without parentheses, allowed only without a name.
        while (accept(TokenKind::Comma)) {
          if (!parse_expression(type)) {
            return false;
          }
        }
        if (at(TokenKind::KwAs)) {
          return fail("multiple exception types must be parenthesized when using 'as'");
        }
      } else if (accept(TokenKind::KwAs) && !expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
    } else if (star) {
      return fail("expected one or more exception types");
    }
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kHandlerBodyLevels)) {
      return false;
    }
  }
  if (any_handler && accept(TokenKind::KwElse) &&
      (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kElseBodyLevels))) {
    return false;
  }
  if (accept(TokenKind::KwFinally)) {
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kElseBodyLevels)) {
      return false;
    }
  } else if (!any_handler) {
    return fail("expected 'except' or 'finally' block");
  }
  close_statement(index, StatementKind::Try, body_mark);
  return true;
}

// "match" is a keyword only when a subject, a colon and an indented block follow; otherwise
// the caller parses the line again as an ordinary statement. Returns false with no error
// set for that case.
bool Parser::try_parse_match() {
  const std::uint32_t start = token().start;
  advance();
  // CPython reads the subject two rules deeper than the condition of an if, its second item two
  // more and those after it three.
  constexpr std::uint32_t kSubjectLevels = 2;
  Expr subject;
  bool ok = charge(kSubjectLevels) && parse_star_named_expression(subject);
  if (ok && at(TokenKind::Comma)) {
    std::uint32_t item_cost = 2;
    while (ok && accept(TokenKind::Comma)) {
      if (at(TokenKind::Colon)) {
        break;
      }
      ok = parse_later_item(subject, item_cost);
      item_cost = 3;
    }
  } else if (ok && subject.kind == ExprKind::Starred) {
    ok = false;
  }
  if (!ok) {
    error_.reset();
    return false;
  }
  refund(kSubjectLevels);
  ok = accept(TokenKind::Colon) && accept(TokenKind::Newline) && at(TokenKind::Indent);
  if (!ok) {
    error_.reset();
    return false;
  }
  advance();
  const std::uint32_t index = open_statement(start);
  const std::size_t body_mark = body_stack_.size();
  if (!at_name("case")) {
    return fail("expected 'case' block");
  }
  while (at_name("case")) {
    advance();
    if (!parse_case_patterns()) {
      return false;
    }
    Expr guard;
    // CPython reads a guard three rules deeper than the condition of an if, and a case's body
    // two deeper than an if's.
    constexpr std::uint32_t kGuardLevels = 3;
    constexpr std::uint32_t kCaseBodyLevels = kBlockLevels + 2;
    if (accept(TokenKind::KwIf) &&
        !parse_deeper(guard, kGuardLevels, &Parser::parse_named_expression)) {
      return false;
    }
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block(kCaseBodyLevels)) {
      return false;
    }
  }
  if (!expect(TokenKind::Dedent, "expected 'case' block")) {
    return false;
  }
  close_statement(index, StatementKind::Match, body_mark);
  return true;
}

bool Parser::parse_type_alias() {
  // CPython reads a type alias one level short of an expression statement, where this starts.
  refund(1);
  advance();
  advance();
  if (at(TokenKind::LSqb) && !parse_type_params()) {
    return false;
  }
  Expr value;
  return expect(TokenKind::Equal, "invalid syntax") && parse_expression(value);
}

bool Parser::parse_type_params() {
  advance();
  if (at(TokenKind::RSqb)) {
    return fail("type parameter list cannot be empty");
  }
  // CPython reads the bound and the default of the first type parameter five rules deeper than
  // an expression, of later ones six, and the default of a TypeVarTuple one more.
  std::uint32_t cost = 5;
  while (!at(TokenKind::RSqb)) {
    Expr e;
    if (accept(TokenKind::Star)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (at(TokenKind::Colon)) {
        return fail("cannot use bound with TypeVarTuple");
      }
      if (accept(TokenKind::Equal) && !parse_deeper(e, cost + 1, &Parser::parse_star_expression)) {
        return false;
      }
    } else if (accept(TokenKind::DoubleStar)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (at(TokenKind::Colon)) {
        return fail("cannot use bound with ParamSpec");
      }
      if (accept(TokenKind::Equal) && !parse_deeper(e, cost, &Parser::parse_expression)) {
        return false;
      }
    } else {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (accept(TokenKind::Colon) && !parse_deeper(e, cost, &Parser::parse_expression)) {
        return false;
      }
      if (accept(TokenKind::Equal) && !parse_deeper(e, cost, &Parser::parse_expression)) {
        return false;
      }
    }
    cost = 6;
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  return expect(TokenKind::RSqb, "invalid syntax");
}

// Parameters of a def (after "(", `annotations` on) or a lambda (up to ":"). Leaves the
// cursor on `close`.
bool Parser::parse_parameters(TokenKind close, bool annotations) {
  bool any = false;
  bool slash = false;
  bool star = false;
  bool bare_star_open = false;
  bool kwargs = false;
  bool default_seen = false;
  while (!at(close)) {
    if (kwargs) {
      return fail("arguments cannot follow var-keyword argument");
    }
    Expr e;
    if (at(TokenKind::Slash)) {
      if (!any || slash || star) {
        return fail("invalid syntax");
      }
      advance();
      slash = true;
    } else if (at(TokenKind::Star)) {
      if (star) {
        return fail("* argument may appear only once");
      }
      advance();
      star = true;
      if (at(TokenKind::Name)) {
        advance();
        if (annotations && accept(TokenKind::Colon)) {
          // CPython reads the annotation of *args a rule shallower than others, and a starred
          // one on a path a rule longer.
          const std::uint32_t cost =
              at(TokenKind::Star) ? kAnnotationLevels : kAnnotationLevels - 1;
          if (!parse_deeper(e, cost, &Parser::parse_star_expression)) {
            return false;
          }
        }
        if (at(TokenKind::Equal)) {
          return fail("var-positional argument cannot have default value");
        }
      } else {
        bare_star_open = true;
      }
    } else if (at(TokenKind::DoubleStar)) {
      if (bare_star_open) {
        return fail("named arguments must follow bare *");
      }
      advance();
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (annotations && accept(TokenKind::Colon) &&
          !parse_deeper(e, kAnnotationLevels, &Parser::parse_expression)) {
        return false;
      }
      if (at(TokenKind::Equal)) {
        return fail("var-keyword argument cannot have default value");
      }
      kwargs = true;
    } else {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (annotations && accept(TokenKind::Colon) &&
          !parse_deeper(e, kAnnotationLevels, &Parser::parse_expression)) {
        return false;
      }
      if (accept(TokenKind::Equal)) {
        if (!parse_deeper(e, kDefaultLevels, &Parser::parse_expression)) {
          return false;
        }
        default_seen = default_seen || !star;
      } else if (default_seen && !star) {
        return fail("parameter without a default follows parameter with a default");
      }
      bare_star_open = false;
    }
    any = true;
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  if (bare_star_open) {
    return fail("named arguments must follow bare *");
  }
  if (!at(close)) {
    return fail("invalid syntax");
  }
  return true;
}

}  // namespace tawn::engine::python::detail
