/*
 * Checks the syntax of a match statement's case patterns without building a tree.
 * parse_case_patterns reads the top-level list of patterns. Each pattern goes through
 * parse_pattern, parse_or_pattern and then parse_closed_pattern, which recurses back into
 * parse_pattern for the items of sequence, mapping and class patterns. Each parse_pattern call
 * charges one nesting level and refunds it on success, so deep nesting meets the same level limit
 * as expressions. Every function returns false as soon as one of its steps fails.
 */
#include <string>

#include "engine/python/parser_impl.h"

namespace tawn::engine::python::detail {
namespace {

// A number token counts as imaginary when its text ends in j or J, as in 2j or 1.5J; an empty text
// does not.
bool is_imaginary(std::string_view number) {
  return !number.empty() && (number.back() == 'j' || number.back() == 'J');
}

}  // namespace

// The patterns of one case, up to its guard or colon: a bare comma makes a sequence.
bool Parser::parse_case_patterns() {
  bool was_star = false;
  if (!parse_maybe_star_pattern(was_star)) {
    return false;
  }
  if (!at(TokenKind::Comma)) {
    // A lone starred name, as in case *rest:, is refused; among comma-separated items it belongs
    // to the sequence the comma makes.
    return !was_star || fail("can't use starred expression here");
  }
  while (accept(TokenKind::Comma)) {
    // A trailing comma before the guard or the colon is allowed, as in case 1, 2,:.
    if (at(TokenKind::Colon) || at(TokenKind::KwIf)) {
      break;
    }
    if (!parse_maybe_star_pattern(was_star)) {
      return false;
    }
  }
  return true;
}

bool Parser::parse_maybe_star_pattern(bool& was_star) {
  // Reports through was_star whether the item was starred, so callers can refuse a star where only
  // a group is allowed.
  was_star = accept(TokenKind::Star);
  if (was_star) {
    if (!at(TokenKind::Name)) {
      return fail("invalid syntax");
    }
    advance();
    return true;
  }
  return parse_pattern();
}

bool Parser::parse_pattern() {
  // Every pattern, nested ones included, takes one level, so deeply nested brackets stop at the
  // level limit.
  if (!charge(1)) {
    return false;
  }
  if (!parse_or_pattern()) {
    return false;
  }
  if (accept(TokenKind::KwAs)) {
    if (!parse_capture_name()) {
      return false;
    }
  }
  refund(1);
  return true;
}

// A capture target: a name other than "_" that no ".", "(" or "=" follows.
bool Parser::parse_capture_name() {
  if (!at(TokenKind::Name)) {
    return fail("invalid pattern target");
  }
  if (text_of(token()) == "_") {
    return fail("cannot use '_' as a target");
  }
  const TokenKind next = peek_kind(1);
  // A name followed by ., ( or = would start a value or class pattern, not a capture; the cursor
  // moves past the name before failing.
  if (next == TokenKind::Dot || next == TokenKind::LPar || next == TokenKind::Equal) {
    advance();
    return fail("invalid pattern target");
  }
  advance();
  return true;
}

bool Parser::parse_or_pattern() {
  do {
    if (!parse_closed_pattern()) {
      return false;
    }
  } while (accept(TokenKind::VBar));
  return true;
}

bool Parser::parse_literal_number() {
  accept(TokenKind::Minus);
  if (!at(TokenKind::Number)) {
    return fail("invalid syntax");
  }
  // For -1+2j the first number is real and the second imaginary; 1j+2j fails on the first number,
  // and 1+2 fails on the second.
  const bool real_imaginary = is_imaginary(text_of(token()));
  advance();
  if (at(TokenKind::Plus) || at(TokenKind::Minus)) {
    if (real_imaginary) {
      return fail("real number required in complex literal");
    }
    advance();
    if (!at(TokenKind::Number)) {
      return fail("invalid syntax");
    }
    if (!is_imaginary(text_of(token()))) {
      return fail("imaginary number required in complex literal");
    }
    advance();
  }
  return true;
}

bool Parser::parse_closed_pattern() {
  switch (kind()) {
    case TokenKind::Name: {
      advance();
      // A dotted name such as Color.RED is a value pattern; a following ( makes it a class
      // pattern.
      while (accept(TokenKind::Dot)) {
        if (!expect(TokenKind::Name, "invalid syntax")) {
          return false;
        }
      }
      if (accept(TokenKind::LPar)) {
        return parse_class_arguments();
      }
      return true;
    }
    case TokenKind::Number:
    case TokenKind::Minus:
      return parse_literal_number();
    case TokenKind::String:
    case TokenKind::FStringStart: {
      // f-strings are refused later by the compiler, not by the grammar.
      Expr e;
      return parse_strings(e);
    }
    case TokenKind::KwNone:
    case TokenKind::KwTrue:
    case TokenKind::KwFalse:
      advance();
      return true;
    case TokenKind::LPar: {
      advance();
      // () is an empty sequence pattern.
      if (accept(TokenKind::RPar)) {
        return true;
      }
      bool was_star = false;
      if (!parse_maybe_star_pattern(was_star)) {
        return false;
      }
      if (accept(TokenKind::RPar)) {
        // (x) is only a group, so (*x) is refused; a comma after the first item makes (x,) a
        // sequence.
        return !was_star || fail("invalid syntax");
      }
      if (!at(TokenKind::Comma)) {
        return fail("invalid syntax");
      }
      return parse_sequence_items(TokenKind::RPar);
    }
    case TokenKind::LSqb: {
      advance();
      // [] is an empty sequence; unlike parentheses, brackets make even a single [*x] a sequence.
      if (accept(TokenKind::RSqb)) {
        return true;
      }
      bool was_star = false;
      if (!parse_maybe_star_pattern(was_star)) {
        return false;
      }
      return parse_sequence_items(TokenKind::RSqb);
    }
    case TokenKind::LBrace:
      return parse_mapping_pattern();
    default:
      return fail("invalid syntax");
  }
}

// The rest of a sequence pattern after its first item, through `close`.
bool Parser::parse_sequence_items(TokenKind close) {
  while (accept(TokenKind::Comma)) {
    if (at(close)) {
      break;
    }
    bool was_star = false;
    if (!parse_maybe_star_pattern(was_star)) {
      return false;
    }
  }
  return expect(close, "invalid syntax");
}

bool Parser::parse_mapping_pattern() {
  advance();
  while (!at(TokenKind::RBrace)) {
    if (accept(TokenKind::DoubleStar)) {
      if (!parse_capture_name()) {
        return false;
      }
      accept(TokenKind::Comma);
      // **rest ends the mapping: after its optional comma only } may follow.
      break;
    }
    // Keys are literals or dotted value names.
    if (at(TokenKind::Name)) {
      advance();
      bool dotted = false;
      while (accept(TokenKind::Dot)) {
        dotted = true;
        if (!expect(TokenKind::Name, "invalid syntax")) {
          return false;
        }
      }
      if (!dotted) {
        // A bare name as a key would be a capture, so only dotted names such as Color.RED are
        // accepted.
        return fail("invalid syntax");
      }
    } else if (at(TokenKind::Number) || at(TokenKind::Minus)) {
      if (!parse_literal_number()) {
        return false;
      }
    } else if (at(TokenKind::String) || at(TokenKind::FStringStart) || at(TokenKind::KwNone) ||
               at(TokenKind::KwTrue) || at(TokenKind::KwFalse)) {
      if (!parse_closed_pattern()) {
        return false;
      }
    } else {
      return fail("invalid syntax");
    }
    if (!expect(TokenKind::Colon, "invalid syntax") || !parse_pattern()) {
      return false;
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  return expect(TokenKind::RBrace, "invalid syntax");
}

// Class pattern arguments after "(", through ")": positional patterns, then keyword ones.
bool Parser::parse_class_arguments() {
  bool keyword_seen = false;
  while (!at(TokenKind::RPar)) {
    if (at(TokenKind::Name) && peek_kind(1) == TokenKind::Equal) {
      advance();
      advance();
      keyword_seen = true;
    } else if (keyword_seen) {
      // Once a keyword pattern is seen, every later argument must be one too, so C(x=1, y) fails
      // here.
      return fail("positional patterns follow keyword patterns");
    }
    if (!parse_pattern()) {
      return false;
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
  }
  return expect(TokenKind::RPar, "invalid syntax");
}

}  // namespace tawn::engine::python::detail
