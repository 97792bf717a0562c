#include <string>

#include "engine/python/parser_impl.h"

namespace tawn::engine::python::detail {

bool Parser::starts_expression() const {
  switch (kind()) {
    case TokenKind::Name:
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::LPar:
    case TokenKind::LSqb:
    case TokenKind::LBrace:
    case TokenKind::Minus:
    case TokenKind::Plus:
    case TokenKind::Tilde:
    case TokenKind::Star:
    case TokenKind::KwNot:
    case TokenKind::KwLambda:
    case TokenKind::KwAwait:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
    case TokenKind::KwNone:
    case TokenKind::Ellipsis:
      return true;
    default:
      return false;
  }
}

// CPython's levels for an item of a star_expressions tuple after its first, and the rules it
// skips when it reads a starred operand as a bitwise or: those of an expression, and of a named
// expression besides where that is the alternative to the star.
constexpr std::uint32_t kLaterTupleItemLevels = 2;
constexpr std::uint32_t kStarExpressionSaving = 5;
constexpr std::uint32_t kStarNamedExpressionSaving = 6;
// CPython's levels for a star on its target path.
constexpr std::uint32_t kStarTargetLevels = 2;

// star_expressions: a tuple when a comma follows an element.
bool Parser::parse_star_expressions(Expr& out) {
  // CPython tries the top-level tuple of some statements as targets, each item in turn while
  // the items before it are targets.
  bool targets = target_step_ != 0 && pos_ == lead_pos_;
  if (!parse_tuple_item(out, targets ? std::optional<std::uint32_t>(0) : std::nullopt)) {
    return false;
  }
  if (!at(TokenKind::Comma)) {
    return true;
  }
  Expr tuple = make_expr(ExprKind::Tuple);
  tuple.store_ok = out.store_ok;
  tuple.del_ok = out.del_ok;
  while (accept(TokenKind::Comma)) {
    if (!starts_expression()) {
      break;
    }
    targets = targets && tuple.store_ok;
    Expr item;
    if (!charge(kLaterTupleItemLevels) ||
        !parse_tuple_item(item,
                          targets ? std::optional<std::uint32_t>(target_step_) : std::nullopt)) {
      return false;
    }
    refund(kLaterTupleItemLevels);
    tuple.store_ok = tuple.store_ok && item.store_ok;
    tuple.del_ok = tuple.del_ok && item.del_ok;
  }
  out = tuple;
  return true;
}

bool Parser::parse_tuple_item(Expr& out, std::optional<std::uint32_t> target_depth) {
  if (accept(TokenKind::Star)) {
    return parse_starred(out,
                         kStarExpressionSaving,
                         target_depth
                             ? std::optional<std::uint32_t>(*target_depth + kStarTargetLevels)
                             : std::nullopt);
  }
  // The first item keeps the saving of the statement's lead.
  if (target_depth && *target_depth != 0) {
    at_target_item(*target_depth);
  }
  return parse_expression(out);
}

void Parser::at_target_item(std::uint32_t depth) {
  // On the target path a bracket's contents start kTargetSaving levels short of its cost above
  // the item's target level.
  const std::uint32_t target = target_level_ + depth;
  lead_pos_ = pos_;
  lead_saving_ = level_ + kTargetSaving > target ? level_ + kTargetSaving - target : 0;
}

bool Parser::parse_starred(Expr& out,
                           std::uint32_t saving,
                           std::optional<std::uint32_t> target_depth) {
  // A nest of stars charges for the brackets between them, far more than it saves here.
  level_ -= saving;
  if (target_depth) {
    at_target_item(*target_depth);
  }
  Expr inner;
  if (!parse_bitwise_or(inner)) {
    return false;
  }
  level_ += saving;
  out = make_expr(ExprKind::Starred);
  out.store_ok = inner.store_ok;
  return true;
}

bool Parser::parse_star_named_expression(Expr& out) {
  if (!accept(TokenKind::Star)) {
    return parse_named_expression(out);
  }
  return parse_starred(out, kStarNamedExpressionSaving, std::nullopt);
}

bool Parser::parse_later_item(Expr& out, std::uint32_t cost) {
  return parse_deeper(out, cost, &Parser::parse_star_named_expression);
}

bool Parser::parse_deeper(Expr& out, std::uint32_t cost, bool (Parser::*item)(Expr&)) {
  if (!charge(cost) || !(this->*item)(out)) {
    return false;
  }
  refund(cost);
  return true;
}

bool Parser::parse_named_expression(Expr& out) {
  if (at(TokenKind::Name) && peek_kind(1) == TokenKind::ColonEqual) {
    advance();
    advance();
    // CPython reads the value a rule deeper than the expression it stands for.
    Expr value;
    if (!parse_deeper(value, 1, &Parser::parse_expression)) {
      return false;
    }
    out = make_expr(ExprKind::NamedExpr);
    return true;
  }
  if (!parse_expression(out)) {
    return false;
  }
  if (at(TokenKind::ColonEqual)) {
    return fail("cannot use assignment expressions with this target");
  }
  return true;
}

bool Parser::parse_expression(Expr& out) {
  if (at(TokenKind::KwLambda)) {
    return parse_lambda(out);
  }
  if (!parse_disjunction(out)) {
    return false;
  }
  if (!accept(TokenKind::KwIf)) {
    return true;
  }
  Expr part;
  out = make_expr(ExprKind::Other);
  if (!parse_disjunction(part) ||
      !expect(TokenKind::KwElse, "expected 'else' after 'if' expression") || !charge(1) ||
      !parse_expression(part)) {
    return false;
  }
  refund(1);
  return true;
}

bool Parser::parse_lambda(Expr& out) {
  constexpr std::uint32_t kLambdaLevels = 2;
  advance();
  if (!charge(kLambdaLevels) || !parse_parameters(TokenKind::Colon, false)) {
    return false;
  }
  advance();
  Expr body;
  if (!parse_expression(body)) {
    return false;
  }
  refund(kLambdaLevels);
  out = make_expr(ExprKind::Other);
  return true;
}

// CPython's levels for an operand of "or" or "and" after the first, and for one of a comparison.
constexpr std::uint32_t kLaterBooleanOperandLevels = 2;
constexpr std::uint32_t kLaterComparisonOperandLevels = 3;

bool Parser::parse_disjunction(Expr& out) {
  if (!parse_conjunction(out)) {
    return false;
  }
  while (accept(TokenKind::KwOr)) {
    if (!parse_deeper(out, kLaterBooleanOperandLevels, &Parser::parse_conjunction)) {
      return false;
    }
    out = make_expr(ExprKind::Other);
  }
  return true;
}

bool Parser::parse_conjunction(Expr& out) {
  if (!parse_inversion(out)) {
    return false;
  }
  while (accept(TokenKind::KwAnd)) {
    if (!parse_deeper(out, kLaterBooleanOperandLevels, &Parser::parse_inversion)) {
      return false;
    }
    out = make_expr(ExprKind::Other);
  }
  return true;
}

bool Parser::parse_inversion(Expr& out) {
  if (!at(TokenKind::KwNot)) {
    return parse_comparison(out);
  }
  advance();
  if (!charge(1) || !parse_inversion(out)) {
    return false;
  }
  refund(1);
  out = make_expr(ExprKind::Other);
  return true;
}

bool Parser::parse_comparison(Expr& out) {
  if (!parse_bitwise_or(out)) {
    return false;
  }
  while (true) {
    switch (kind()) {
      case TokenKind::EqEqual:
      case TokenKind::NotEqual:
      case TokenKind::Less:
      case TokenKind::LessEqual:
      case TokenKind::Greater:
      case TokenKind::GreaterEqual:
      case TokenKind::KwIn:
        advance();
        break;
      case TokenKind::KwIs:
        advance();
        accept(TokenKind::KwNot);
        break;
      case TokenKind::KwNot:
        if (peek_kind(1) != TokenKind::KwIn) {
          return true;
        }
        advance();
        advance();
        break;
      default:
        return true;
    }
    if (!parse_deeper(out, kLaterComparisonOperandLevels, &Parser::parse_bitwise_or)) {
      return false;
    }
    out = make_expr(ExprKind::Other);
  }
}

bool Parser::parse_bitwise_or(Expr& out) {
  return parse_binary(out, 1);
}

namespace {

// Binding strength of the binary operators below comparisons; 0 for any other token.
int binary_precedence(TokenKind kind) {
  switch (kind) {
    case TokenKind::VBar:
      return 1;
    case TokenKind::Circumflex:
      return 2;
    case TokenKind::Amper:
      return 3;
    case TokenKind::LeftShift:
    case TokenKind::RightShift:
      return 4;
    case TokenKind::Plus:
    case TokenKind::Minus:
      return 5;
    case TokenKind::Star:
    case TokenKind::Slash:
    case TokenKind::DoubleSlash:
    case TokenKind::Percent:
    case TokenKind::At:
      return 6;
    default:
      return 0;
  }
}

}  // namespace

// Precedence climbing over the left-associative levels | ^ & shifts sums terms: one call per
// operand instead of one per level.
bool Parser::parse_binary(Expr& out, int min_precedence) {
  if (!parse_factor(out)) {
    return false;
  }
  while (true) {
    const int precedence = binary_precedence(kind());
    if (precedence == 0 || precedence < min_precedence) {
      return true;
    }
    advance();
    Expr right;
    if (!parse_binary(right, precedence + 1)) {
      return false;
    }
    out = make_expr(ExprKind::Other);
  }
}

bool Parser::parse_factor(Expr& out) {
  if (at(TokenKind::Plus) || at(TokenKind::Minus) || at(TokenKind::Tilde)) {
    advance();
    if (!charge(1) || !parse_factor(out)) {
      return false;
    }
    refund(1);
    out = make_expr(ExprKind::Other);
    return true;
  }
  return parse_power(out);
}

bool Parser::parse_power(Expr& out) {
  if (accept(TokenKind::KwAwait)) {
    if (!parse_primary(out)) {
      return false;
    }
    out = make_expr(ExprKind::Other);
  } else if (!parse_primary(out)) {
    return false;
  }
  if (accept(TokenKind::DoubleStar)) {
    constexpr std::uint32_t kExponentLevels = 2;
    if (!charge(kExponentLevels) || !parse_factor(out)) {
      return false;
    }
    refund(kExponentLevels);
    out = make_expr(ExprKind::Other);
  }
  return true;
}

// CPython's levels for the contents of a call's or a subscript's brackets.
constexpr std::uint32_t kTrailerLevels = 24;

bool Parser::parse_primary(Expr& out) {
  const std::size_t atom_pos = pos_;
  if (!parse_atom(out)) {
    return false;
  }
  while (true) {
    if (accept(TokenKind::Dot)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      out = make_expr(ExprKind::Attribute);
    } else if (accept(TokenKind::LPar)) {
      if (!parse_arguments(ArgumentList::Call, bracket_cost(kTrailerLevels, atom_pos))) {
        return false;
      }
      out = make_expr(ExprKind::Call);
    } else if (accept(TokenKind::LSqb)) {
      if (!parse_slices(bracket_cost(kTrailerLevels, atom_pos))) {
        return false;
      }
      out = make_expr(ExprKind::Subscript);
    } else {
      break;
    }
    out.store_ok = out.kind != ExprKind::Call;
    out.del_ok = out.store_ok;
  }
  return true;
}

// CPython's levels from an atom to the innermost rule it calls.
constexpr std::uint32_t kNameAtomLevels = 17;
constexpr std::uint32_t kConstantAtomLevels = 18;
constexpr std::uint32_t kStringAtomLevels = 21;

bool Parser::parse_atom(Expr& out) {
  switch (kind()) {
    case TokenKind::Name:
      if (!fits_atom(kNameAtomLevels)) {
        return false;
      }
      advance();
      out = make_expr(ExprKind::Name);
      out.store_ok = true;
      out.del_ok = true;
      return true;
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
    case TokenKind::KwNone:
    case TokenKind::Number:
    case TokenKind::Ellipsis:
      if (!fits_atom(kConstantAtomLevels)) {
        return false;
      }
      advance();
      out = make_expr(ExprKind::Constant);
      return true;
    case TokenKind::String:
    case TokenKind::FStringStart:
      return fits_atom(kStringAtomLevels) && parse_strings(out);
    case TokenKind::LPar:
      return parse_parenthesized(out);
    case TokenKind::LSqb:
      return parse_list(out);
    case TokenKind::LBrace:
      return parse_braces(out);
    default:
      return fail(at(TokenKind::Newline) ? "invalid syntax" : "invalid syntax");
  }
}

bool Parser::parse_comprehension_clauses(std::uint32_t target_depth) {
  while (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwFor)) {
    accept(TokenKind::KwAsync);
    advance();
    Expr target;
    Expr e;
    // CPython reads the iterable two rules shallower than a list comprehension's conditions.
    constexpr std::uint32_t kIterableSaving = 2;
    if (!parse_star_targets(target, target_depth) || !expect(TokenKind::KwIn, "expected 'in'")) {
      return false;
    }
    level_ = level_ + target_depth - kIterableSaving;
    if (!parse_disjunction(e)) {
      return false;
    }
    level_ = level_ + kIterableSaving - target_depth;
    while (accept(TokenKind::KwIf)) {
      if (!parse_deeper(e, target_depth, &Parser::parse_disjunction)) {
        return false;
      }
    }
  }
  return true;
}

// Call arguments after "(", through ")".
bool Parser::parse_arguments(ArgumentList list, std::uint32_t cost) {
  const bool allow_generator = list == ArgumentList::Call;
  if (!charge(cost) || (at(TokenKind::RPar) && !fits_atom(kEmptyBracketLevels))) {
    return false;
  }
  bool keyword_seen = false;
  bool double_star_seen = false;
  bool first = true;
  while (!at(TokenKind::RPar)) {
    // CPython spends more levels on a later argument, and in a call on a first one that is not
    // positional.
    const bool positional = !at(TokenKind::Star) && !at(TokenKind::DoubleStar) &&
                            !(at(TokenKind::Name) && peek_kind(1) == TokenKind::Equal);
    std::uint32_t argument_cost = 0;
    if (list == ArgumentList::ClassBases) {
      argument_cost = first ? 0 : 1;
    } else {
      argument_cost = !first ? 4 : (positional ? 0 : 3);
    }
    if (!charge(argument_cost)) {
      return false;
    }
    Expr e;
    if (accept(TokenKind::Star)) {
      if (double_star_seen) {
        return fail("iterable argument unpacking follows keyword argument unpacking");
      }
      if (!parse_expression(e)) {
        return false;
      }
    } else if (accept(TokenKind::DoubleStar)) {
      if (!parse_expression(e)) {
        return false;
      }
      double_star_seen = true;
    } else if (at(TokenKind::Name) && peek_kind(1) == TokenKind::Equal) {
      advance();
      advance();
      if (!parse_expression(e)) {
        return false;
      }
      keyword_seen = true;
    } else {
      const std::uint32_t start = token().start;
      if (!parse_named_expression(e)) {
        return false;
      }
      if (at(TokenKind::Equal)) {
        return fail_at(start, "expression cannot contain assignment, perhaps you meant \"==\"?");
      }
      if (at(TokenKind::KwFor) || (at(TokenKind::KwAsync) && peek_kind(1) == TokenKind::KwFor)) {
        // CPython reads the targets of a call's generator deeper than the argument's level.
        constexpr std::uint32_t kCallGeneratorTargetLevels = 3;
        if (!first || !allow_generator ||
            !parse_comprehension_clauses(kCallGeneratorTargetLevels)) {
          return (first && allow_generator)
                     ? false
                     : fail_at(start, "Generator expression must be parenthesized");
        }
        if (!at(TokenKind::RPar)) {
          return fail_at(start, "Generator expression must be parenthesized");
        }
        refund(argument_cost);
        break;
      }
      if (double_star_seen) {
        return fail_at(start, "positional argument follows keyword argument unpacking");
      }
      if (keyword_seen) {
        return fail_at(start, "positional argument follows keyword argument");
      }
    }
    refund(argument_cost);
    first = false;
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  refund(cost);
  return expect(TokenKind::RPar, "invalid syntax. Perhaps you forgot a comma?");
}

// Subscript contents after "[", through "]".
bool Parser::parse_slices(std::uint32_t cost) {
  if (!charge(cost)) {
    return false;
  }
  if (at(TokenKind::RSqb)) {
    return fail("invalid syntax");
  }
  // CPython reads a first item that is starred, and every later one, a few rules deeper.
  constexpr std::uint32_t kStarredFirstSliceLevels = 2;
  constexpr std::uint32_t kLaterSliceLevels = 3;
  bool first = true;
  while (!at(TokenKind::RSqb)) {
    Expr e;
    const std::uint32_t item_cost =
        !first ? kLaterSliceLevels : (at(TokenKind::Star) ? kStarredFirstSliceLevels : 0);
    first = false;
    if (!charge(item_cost)) {
      return false;
    }
    if (accept(TokenKind::Star)) {
      if (!parse_expression(e)) {
        return false;
      }
    } else {
      if (!at(TokenKind::Colon)) {
        if (!parse_named_expression(e)) {
          return false;
        }
      }
      if (at(TokenKind::Colon)) {
        if (e.kind == ExprKind::NamedExpr && !e.parenthesized) {
          return fail("invalid syntax");
        }
        // CPython reads a slice's step a rule deeper than its bounds.
        for (std::uint32_t part = 0; part < 2 && accept(TokenKind::Colon); ++part) {
          if (!at(TokenKind::Colon) && !at(TokenKind::Comma) && !at(TokenKind::RSqb) &&
              !parse_deeper(e, part, &Parser::parse_expression)) {
            return false;
          }
        }
      }
    }
    refund(item_cost);
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  refund(cost);
  return expect(TokenKind::RSqb, "invalid syntax");
}

bool Parser::parse_yield(Expr& out, bool statement) {
  // CPython reads a yield's value one rule deeper than a value of its own, and the operand of
  // "yield from" one rule shallower; a yield statement adds a rule to both.
  const std::uint32_t statement_levels = statement ? 1 : 0;
  advance();
  out = make_expr(ExprKind::Yield);
  Expr value;
  if (accept(TokenKind::KwFrom)) {
    level_ = level_ + statement_levels - 1;
    if (!parse_expression(value)) {
      return false;
    }
    level_ = level_ + 1 - statement_levels;
    return true;
  }
  if (!starts_expression()) {
    return true;
  }
  const std::uint32_t value_levels = 1 + statement_levels;
  if (!charge(value_levels) || !parse_star_expressions(value)) {
    return false;
  }
  refund(value_levels);
  return true;
}

// Targets of for loops and comprehensions, at the level that stops before "in". CPython reads
// them only as targets: their brackets cost what they cost at an assignment's lead, and a few
// levels more on later and starred items.
bool Parser::parse_star_targets(Expr& out, std::uint32_t depth) {
  const Lead kept = targets_from(depth);
  const bool ok = parse_star_target_items(out);
  restore_lead(kept);
  return ok;
}

bool Parser::parse_star_target_items(Expr& out) {
  constexpr std::uint32_t kLaterTargetLevels = 2;
  const std::uint32_t start = token().start;
  if (!parse_target_element(out, 0)) {
    return false;
  }
  if (at(TokenKind::Comma)) {
    bool ok = out.store_ok;
    while (accept(TokenKind::Comma)) {
      if (!at(TokenKind::Star) && !starts_expression()) {
        break;
      }
      Expr item;
      if (!parse_target_element(item, kLaterTargetLevels)) {
        return false;
      }
      ok = ok && item.store_ok;
    }
    out = make_expr(ExprKind::Tuple);
    out.store_ok = ok;
  }
  if (!out.store_ok) {
    return fail_at(start, "cannot assign to expression");
  }
  return true;
}

bool Parser::parse_target_element(Expr& out, std::optional<std::uint32_t> target_depth) {
  if (accept(TokenKind::Star)) {
    if (target_depth) {
      at_target_item(*target_depth + kStarTargetLevels);
    }
    Expr inner;
    if (!parse_bitwise_or(inner)) {
      return false;
    }
    out = make_expr(ExprKind::Starred);
    out.store_ok = inner.store_ok && inner.kind != ExprKind::Starred;
    return true;
  }
  if (target_depth) {
    at_target_item(*target_depth);
  }
  return parse_bitwise_or(out);
}

}  // namespace tawn::engine::python::detail
