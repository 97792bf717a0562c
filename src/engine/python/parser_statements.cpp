#include <string>

#include "engine/python/parser_impl.h"
#include "engine/python/tokenizer.h"

namespace tawn::engine::python {
namespace detail {

Parser::Parser(std::string_view text, const std::vector<Token>& tokens, SyntaxTree& tree)
    : text_(text), tokens_(tokens), tree_(tree) {
  while (tokens_[pos_].kind == TokenKind::Comment) {
    ++pos_;
  }
}

TokenKind Parser::peek_kind(std::size_t ahead) const {
  std::size_t p = pos_;
  while (ahead > 0 && tokens_[p].kind != TokenKind::EndMarker) {
    ++p;
    if (tokens_[p].kind != TokenKind::Comment) {
      --ahead;
    }
  }
  return tokens_[p].kind;
}

void Parser::advance() {
  const Token& t = tokens_[pos_];
  if (t.kind == TokenKind::EndMarker) {
    return;
  }
  if (t.kind != TokenKind::Newline && t.kind != TokenKind::Indent && t.kind != TokenKind::Dedent) {
    last_end_ = t.end;
  }
  do {
    ++pos_;
  } while (tokens_[pos_].kind == TokenKind::Comment);
}

bool Parser::fail_at(std::uint32_t offset, std::string message) {
  if (!error_) {
    error_ = SyntaxError{std::move(message), offset};
  }
  return false;
}

bool Parser::fail(std::string message) {
  if (at(TokenKind::Indent)) {
    return fail_at(token().start, "unexpected indent");
  }
  if (at(TokenKind::EndMarker) && message == "invalid syntax") {
    return fail_at(token().start, "unexpected end of input");
  }
  return fail_at(token().start, std::move(message));
}

bool Parser::expect(TokenKind k, const char* message) {
  if (accept(k)) {
    return true;
  }
  return fail(message);
}

bool Parser::enter() {
  if (++depth_ > kMaxParserDepth) {
    return fail("too many nested expressions or statements");
  }
  return true;
}

std::optional<SyntaxError> Parser::parse() {
  if (!parse_statements_until(TokenKind::EndMarker)) {
    return error_;
  }
  tree_.module = Body{static_cast<std::uint32_t>(tree_.body_items.size()),
                      static_cast<std::uint32_t>(item_stack_.size())};
  tree_.body_items.insert(tree_.body_items.end(), item_stack_.begin(), item_stack_.end());
  item_stack_.clear();
  return std::nullopt;
}

std::uint32_t Parser::open_statement(std::uint32_t start) {
  const auto index = static_cast<std::uint32_t>(tree_.statements.size());
  Statement statement;
  statement.start = start;
  tree_.statements.push_back(statement);
  item_stack_.push_back(index);
  return index;
}

// Bodies of nested statements are collected on a stack while their parent is open, so that
// each statement's bodies end up contiguous.
void Parser::close_statement(std::uint32_t index, StatementKind kind, std::size_t body_mark) {
  Statement& statement = tree_.statements[index];
  statement.kind = kind;
  statement.end = last_end_;
  statement.first_body = static_cast<std::uint32_t>(tree_.bodies.size());
  statement.body_count = static_cast<std::uint32_t>(body_stack_.size() - body_mark);
  tree_.bodies.insert(tree_.bodies.end(), body_stack_.begin() + body_mark, body_stack_.end());
  body_stack_.resize(body_mark);
}

bool Parser::parse_statements_until(TokenKind end) {
  while (!at(end)) {
    if (at(TokenKind::EndMarker)) {
      return fail("expected an indented block");
    }
    if (!parse_statement()) {
      return false;
    }
  }
  return true;
}

// After the colon of a compound statement: an indented block or simple statements on the
// same line. Pushes one Body.
bool Parser::parse_block() {
  if (!enter()) {
    return false;
  }
  const std::size_t item_mark = item_stack_.size();
  if (accept(TokenKind::Newline)) {
    if (!at(TokenKind::Indent)) {
      return fail("expected an indented block");
    }
    advance();
    if (!parse_statements_until(TokenKind::Dedent)) {
      return false;
    }
    advance();
  } else if (!parse_simple_statements()) {
    return false;
  }
  Body body{static_cast<std::uint32_t>(tree_.body_items.size()),
            static_cast<std::uint32_t>(item_stack_.size() - item_mark)};
  tree_.body_items.insert(tree_.body_items.end(),
                          item_stack_.begin() + static_cast<std::ptrdiff_t>(item_mark),
                          item_stack_.end());
  item_stack_.resize(item_mark);
  body_stack_.push_back(body);
  leave();
  return true;
}

bool Parser::parse_statement() {
  switch (kind()) {
    case TokenKind::At:
      return parse_decorated();
    case TokenKind::KwDef:
    case TokenKind::KwClass:
      return parse_decorated();
    case TokenKind::KwAsync: {
      const TokenKind next = peek_kind(1);
      if (next == TokenKind::KwDef) {
        return parse_decorated();
      }
      if (next == TokenKind::KwFor) {
        return parse_for();
      }
      if (next == TokenKind::KwWith) {
        return parse_with();
      }
      advance();
      return fail("invalid syntax");
    }
    case TokenKind::KwIf:
      return parse_if();
    case TokenKind::KwWhile:
      return parse_while();
    case TokenKind::KwFor:
      return parse_for();
    case TokenKind::KwWith:
      return parse_with();
    case TokenKind::KwTry:
      return parse_try();
    case TokenKind::Indent:
      return fail("unexpected indent");
    case TokenKind::Dedent:
      return fail("unindent does not match any outer indentation level");
    case TokenKind::Name:
      if (at_name("match")) {
        bool matched = false;
        const std::size_t saved_pos = pos_;
        const std::uint32_t saved_end = last_end_;
        const std::uint32_t saved_depth = depth_;
        matched = try_parse_match();
        if (matched || error_) {
          return matched;
        }
        pos_ = saved_pos;
        last_end_ = saved_end;
        depth_ = saved_depth;
      }
      return parse_simple_statements();
    default:
      return parse_simple_statements();
  }
}

bool Parser::parse_simple_statements() {
  while (true) {
    if (!parse_simple_statement()) {
      return false;
    }
    if (accept(TokenKind::Newline)) {
      return true;
    }
    if (!accept(TokenKind::Semi)) {
      return fail("invalid syntax");
    }
    if (accept(TokenKind::Newline)) {
      return true;
    }
  }
}

bool Parser::parse_simple_statement() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  const auto at_end = [this] { return at(TokenKind::Newline) || at(TokenKind::Semi); };
  Expr e;
  StatementKind kind = StatementKind::Expr;
  switch (this->kind()) {
    case TokenKind::KwPass:
      advance();
      kind = StatementKind::Pass;
      break;
    case TokenKind::KwBreak:
      advance();
      kind = StatementKind::Break;
      break;
    case TokenKind::KwContinue:
      advance();
      kind = StatementKind::Continue;
      break;
    case TokenKind::KwReturn:
      advance();
      kind = StatementKind::Return;
      if (!at_end() && !parse_star_expressions(e)) {
        return false;
      }
      break;
    case TokenKind::KwRaise:
      advance();
      kind = StatementKind::Raise;
      if (!at_end()) {
        if (!parse_expression(e)) {
          return false;
        }
        if (accept(TokenKind::KwFrom) && !parse_expression(e)) {
          return false;
        }
      }
      break;
    case TokenKind::KwGlobal:
    case TokenKind::KwNonlocal:
      kind = at(TokenKind::KwGlobal) ? StatementKind::Global : StatementKind::Nonlocal;
      advance();
      do {
        if (!expect(TokenKind::Name, "invalid syntax")) {
          return false;
        }
      } while (accept(TokenKind::Comma));
      break;
    case TokenKind::KwDel:
      advance();
      kind = StatementKind::Delete;
      if (!parse_star_expressions(e)) {
        return false;
      }
      if (!e.del_ok) {
        return fail_at(tree_.statements[index].start, "invalid delete target");
      }
      break;
    case TokenKind::KwAssert:
      advance();
      kind = StatementKind::Assert;
      if (!parse_expression(e)) {
        return false;
      }
      if (accept(TokenKind::Comma) && !parse_expression(e)) {
        return false;
      }
      break;
    case TokenKind::KwImport:
      if (!parse_import(index)) {
        return false;
      }
      kind = StatementKind::Import;
      break;
    case TokenKind::KwFrom:
      if (!parse_from_import(index)) {
        return false;
      }
      kind = StatementKind::ImportFrom;
      break;
    default:
      if (at_name("type") && peek_kind(1) == TokenKind::Name) {
        if (!parse_type_alias()) {
          return false;
        }
        kind = StatementKind::TypeAlias;
        break;
      }
      return parse_expression_statement(index);
  }
  close_statement(index, kind, body_mark);
  return true;
}

bool Parser::parse_expression_statement(std::uint32_t index) {
  const std::size_t body_mark = body_stack_.size();
  const std::uint32_t start = token().start;
  Expr first;
  if (at(TokenKind::KwYield) ? !parse_yield(first) : !parse_star_expressions(first)) {
    return false;
  }
  StatementKind kind = StatementKind::Expr;
  if (at(TokenKind::Colon)) {
    if (!first.single_target()) {
      return fail_at(start, "illegal target for annotation");
    }
    advance();
    Expr annotation;
    if (!parse_expression(annotation)) {
      return false;
    }
    if (accept(TokenKind::Equal)) {
      Expr value;
      if (at(TokenKind::KwYield) ? !parse_yield(value) : !parse_star_expressions(value)) {
        return false;
      }
    }
    kind = StatementKind::AnnAssign;
  } else if (at(TokenKind::Equal)) {
    Expr target = first;
    std::uint32_t target_start = start;
    while (accept(TokenKind::Equal)) {
      if (!target.store_ok) {
        return fail_at(target_start, "cannot assign to expression");
      }
      target_start = token().start;
      if (at(TokenKind::KwYield) ? !parse_yield(target) : !parse_star_expressions(target)) {
        return false;
      }
    }
    kind = StatementKind::Assign;
  } else if (is_augmented_assign(this->kind())) {
    if (!first.single_target()) {
      return fail_at(start, "illegal expression for augmented assignment");
    }
    advance();
    Expr value;
    if (at(TokenKind::KwYield) ? !parse_yield(value) : !parse_star_expressions(value)) {
      return false;
    }
    kind = StatementKind::AugAssign;
  }
  close_statement(index, kind, body_mark);
  tree_.statements[index].plain_string = kind == StatementKind::Expr && first.plain_string;
  return true;
}

bool Parser::parse_import(std::uint32_t /*index*/) {
  advance();
  do {
    if (!expect(TokenKind::Name, "invalid syntax")) {
      return false;
    }
    while (accept(TokenKind::Dot)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
    }
    if (accept(TokenKind::KwAs) && !expect(TokenKind::Name, "invalid syntax")) {
      return false;
    }
  } while (accept(TokenKind::Comma));
  return true;
}

bool Parser::parse_from_import(std::uint32_t /*index*/) {
  advance();
  bool relative = false;
  while (at(TokenKind::Dot) || at(TokenKind::Ellipsis)) {
    relative = true;
    advance();
  }
  if (at(TokenKind::Name)) {
    advance();
    while (accept(TokenKind::Dot)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
    }
  } else if (!relative) {
    return fail("invalid syntax");
  }
  if (!expect(TokenKind::KwImport, "invalid syntax")) {
    return false;
  }
  if (accept(TokenKind::Star)) {
    return true;
  }
  const bool parenthesized = accept(TokenKind::LPar);
  while (true) {
    if (!expect(TokenKind::Name, "invalid syntax")) {
      return false;
    }
    if (accept(TokenKind::KwAs) && !expect(TokenKind::Name, "invalid syntax")) {
      return false;
    }
    if (!accept(TokenKind::Comma)) {
      break;
    }
    if (!parenthesized) {
      if (at(TokenKind::Newline) || at(TokenKind::Semi)) {
        return fail("trailing comma not allowed without surrounding parentheses");
      }
    } else if (at(TokenKind::RPar)) {
      break;
    }
  }
  return !parenthesized || expect(TokenKind::RPar, "invalid syntax");
}

bool Parser::parse_decorated() {
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  while (accept(TokenKind::At)) {
    Expr decorator;
    if (!parse_named_expression(decorator) || !expect(TokenKind::Newline, "invalid syntax")) {
      return false;
    }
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
  if (accept(TokenKind::RArrow)) {
    Expr returns;
    if (!parse_expression(returns)) {
      return false;
    }
  }
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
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
  if (accept(TokenKind::LPar) && !parse_arguments(false)) {
    return false;
  }
  if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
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
  while (accept(TokenKind::KwElif)) {
    if (!parse_named_expression(condition) || !expect(TokenKind::Colon, "expected ':'") ||
        !parse_block()) {
      return false;
    }
  }
  if (accept(TokenKind::KwElse) && (!expect(TokenKind::Colon, "expected ':'") || !parse_block())) {
    return false;
  }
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
  if (accept(TokenKind::KwElse) && (!expect(TokenKind::Colon, "expected ':'") || !parse_block())) {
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
  Expr target;
  Expr iterable;
  if (!parse_star_targets(target) || !expect(TokenKind::KwIn, "expected 'in'") ||
      !parse_star_expressions(iterable) || !expect(TokenKind::Colon, "expected ':'") ||
      !parse_block()) {
    return false;
  }
  if (accept(TokenKind::KwElse) && (!expect(TokenKind::Colon, "expected ':'") || !parse_block())) {
    return false;
  }
  close_statement(index, StatementKind::For, body_mark);
  return true;
}

bool Parser::parse_with_item() {
  Expr context;
  if (!parse_expression(context)) {
    return false;
  }
  if (accept(TokenKind::KwAs)) {
    Expr target;
    if (!parse_target_element(target)) {
      return false;
    }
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
    const std::uint32_t saved_depth = depth_;
    advance();
    bool ok = true;
    while (ok) {
      ok = parse_with_item();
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
      depth_ = saved_depth;
      error_.reset();
    }
  }
  if (!done) {
    do {
      if (!parse_with_item()) {
        return false;
      }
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
      if (!parse_expression(type)) {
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
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
      return false;
    }
  }
  if (any_handler && accept(TokenKind::KwElse) &&
      (!expect(TokenKind::Colon, "expected ':'") || !parse_block())) {
    return false;
  }
  if (accept(TokenKind::KwFinally)) {
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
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
  Expr subject;
  bool ok = parse_star_named_expression(subject);
  if (ok && at(TokenKind::Comma)) {
    while (ok && accept(TokenKind::Comma)) {
      if (at(TokenKind::Colon)) {
        break;
      }
      ok = parse_star_named_expression(subject);
    }
  } else if (ok && subject.kind == ExprKind::Starred) {
    ok = false;
  }
  ok = ok && accept(TokenKind::Colon) && accept(TokenKind::Newline) && at(TokenKind::Indent);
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
    if (accept(TokenKind::KwIf) && !parse_named_expression(guard)) {
      return false;
    }
    if (!expect(TokenKind::Colon, "expected ':'") || !parse_block()) {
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
  while (!at(TokenKind::RSqb)) {
    Expr e;
    if (accept(TokenKind::Star)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (at(TokenKind::Colon)) {
        return fail("cannot use bound with TypeVarTuple");
      }
      if (accept(TokenKind::Equal) && !parse_star_expression(e)) {
        return false;
      }
    } else if (accept(TokenKind::DoubleStar)) {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (at(TokenKind::Colon)) {
        return fail("cannot use bound with ParamSpec");
      }
      if (accept(TokenKind::Equal) && !parse_expression(e)) {
        return false;
      }
    } else {
      if (!expect(TokenKind::Name, "invalid syntax")) {
        return false;
      }
      if (accept(TokenKind::Colon) && !parse_expression(e)) {
        return false;
      }
      if (accept(TokenKind::Equal) && !parse_expression(e)) {
        return false;
      }
    }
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
        if (annotations && accept(TokenKind::Colon) && !parse_star_expression(e)) {
          return false;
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
      if (annotations && accept(TokenKind::Colon) && !parse_expression(e)) {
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
      if (annotations && accept(TokenKind::Colon) && !parse_expression(e)) {
        return false;
      }
      if (accept(TokenKind::Equal)) {
        if (!parse_expression(e)) {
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

}  // namespace detail

std::optional<SyntaxError> parse_module(std::string_view text,
                                        std::vector<Token>& tokens,
                                        SyntaxTree& tree) {
  tree = SyntaxTree{};
  if (auto error = tokenize_source(text, tokens)) {
    return error;
  }
  tree.statements.reserve(tokens.size() / 6 + 4);
  detail::Parser parser(text, tokens, tree);
  return parser.parse();
}

}  // namespace tawn::engine::python
