/*
 * Parses the statement layer of Python source from a token list into a flat SyntaxTree and reports
 * the first syntax error. Each statement takes a slot in tree_.statements when it opens. The
 * indices of statements in the block being read collect on item_stack_, and the blocks of an open
 * compound statement collect on body_stack_. Both move into tree_.body_items and tree_.bodies as
 * blocks and statements close, so each block's items and each statement's bodies end up
 * contiguous. A running nesting level is charged and refunded around each construct and checked
 * against a limit. parse_module tokenizes, parses under a limit for the calling thread and, when
 * only that limit stopped the parse, parses again on a large stack under kMaxParserLevels.
 */
#include <exception>
#include <new>
#include <string>

#include "engine/python/parser_impl.h"
#include "engine/python/tokenizer.h"
#include "platform/thread.h"

namespace tawn::engine::python {
namespace detail {

// Skips comments ahead of the first token so that pos_ always rests on a non-comment token. The
// loop stops because a token list from the tokenizer ends with EndMarker.
Parser::Parser(std::string_view text,
               const std::vector<Token>& tokens,
               SyntaxTree& tree,
               std::uint32_t level_limit)
    : text_(text), tokens_(tokens), tree_(tree), level_limit_(level_limit) {
  while (tokens_[pos_].kind == TokenKind::Comment) {
    ++pos_;
  }
}

// Returns the kind of the token that lies `ahead` non-comment tokens past the current one, and
// never moves beyond EndMarker. For the tokens async, Comment, def with pos_ on async,
// peek_kind(1) steps over the comment without counting it and returns KwDef.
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

// EndMarker is sticky: advancing there does nothing, so callers may advance freely at the end.
// last_end_ records the end of real tokens only, so a statement closed after its Newline or Dedent
// still ends at its last visible token. Comments are stepped over as in peek_kind.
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

// Keeps only the first error. Later failures during unwinding return false without replacing it.
// It always returns false, so callers can write return fail_at(...).
bool Parser::fail_at(std::uint32_t offset, std::string message) {
  if (!error_) {
    error_ = SyntaxError{std::move(message), offset};
  }
  return false;
}

// Rewrites the message according to where the cursor stands. Any failure on an Indent token
// becomes "unexpected indent", and the generic "invalid syntax" at EndMarker becomes "unexpected
// end of input". Every message points at the current token's start.
bool Parser::fail(std::string message) {
  if (at(TokenKind::Indent)) {
    return fail_at(token().start, "unexpected indent");
  }
  if (at(TokenKind::EndMarker) && message == "invalid syntax") {
    return fail_at(token().start, "unexpected end of input");
  }
  return fail_at(token().start, std::move(message));
}

// Succeeds when accept(k) does. Otherwise it reports message through fail at the current token, so
// the Indent and end-of-input rewrites still apply.
bool Parser::expect(TokenKind k, const char* message) {
  if (accept(k)) {
    return true;
  }
  return fail(message);
}

// Adds cost to the running level and succeeds while the level stays within the limit. Past the
// limit, fits_atom(0) repeats the same check, which then fails and records the reason. The level
// stays raised after a failure.
bool Parser::charge(std::uint32_t cost) {
  level_ += cost;
  return level_ <= level_limit_ || fits_atom(0);
}

// The innermost atom of a nest is where CPython's count peaks, by a few levels that depend on
// the kind of atom.
bool Parser::fits_atom(std::uint32_t tail) {
  // Checks the level the atom would reach, tail levels beyond the current one, without charging
  // it. For a pass statement at level 10 with a tail of 18, the check is 28 against the limit.
  if (level_ + tail <= level_limit_) {
    return true;
  }
  // The failure counts as stopped short only under a limit below kMaxParserLevels, such as the
  // first parse that parse_module runs. parse_module then parses again on a deep stack. Under
  // kMaxParserLevels itself the error stands.
  stopped_short_ = level_limit_ < kMaxParserLevels;
  return fail("too many nested expressions or statements");
}

// Only the bracket at lead_pos_ gets lead_saving_ taken off its cost. Any other bracket pays the
// full amount.
std::uint32_t Parser::bracket_cost(std::uint32_t cost, std::size_t opening) const {
  return opening == lead_pos_ ? cost - lead_saving_ : cost;
}

// On failure this returns the recorded error and leaves the tree partly filled. On success, the
// statements still on item_stack_ are the module's own. They are appended after every nested
// block's items, so the module's range comes last in body_items.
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

// The slot is taken before any children are parsed, so a parent's index is lower than those of the
// statements in its bodies. Its kind, end and bodies stay default until close_statement.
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
  // The bodies pushed since body_mark belong to this statement. A statement whose parse ran
  // parse_block twice gets body_count 2. Its bodies move to the end of tree_.bodies and are popped
  // from the stack, so the enclosing statement sees only its own.
  Statement& statement = tree_.statements[index];
  statement.kind = kind;
  statement.end = last_end_;
  statement.first_body = static_cast<std::uint32_t>(tree_.bodies.size());
  statement.body_count = static_cast<std::uint32_t>(body_stack_.size() - body_mark);
  tree_.bodies.insert(tree_.bodies.end(), body_stack_.begin() + body_mark, body_stack_.end());
  body_stack_.resize(body_mark);
}

// Runs until a token of kind end, which it leaves for the caller to consume. Reaching EndMarker
// first means a block was left open and is reported as "expected an indented block". When end is
// EndMarker itself, the loop simply stops.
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
bool Parser::parse_block(std::uint32_t cost) {
  // The cost is charged on entry and refunded on success, so sibling blocks each start from the
  // header's level.
  if (!charge(cost)) {
    return false;
  }
  // Statements pushed on item_stack_ after this mark belong to this block.
  const std::size_t item_mark = item_stack_.size();
  // Indented form: Newline, Indent, the statements, then the matching Dedent, which the second
  // advance consumes.
  if (accept(TokenKind::Newline)) {
    if (!at(TokenKind::Indent)) {
      return fail("expected an indented block");
    }
    advance();
    if (!parse_statements_until(TokenKind::Dedent)) {
      return false;
    }
    advance();
  } else {
    // CPython reads statements on their header's line three levels short of an indented block.
    constexpr std::uint32_t kSameLineSaving = 3;
    // The saving is taken off only while the statements are read and is added back afterwards, so
    // refund(cost) below returns level_ to its value on entry. With cost 4 from level 10: charged
    // to 14, statements read at 11, back to 14, refunded to 10.
    refund(kSameLineSaving);
    if (!parse_simple_statements()) {
      return false;
    }
    level_ += kSameLineSaving;
  }
  // The block's statement indices move from item_stack_ into body_items as one contiguous range.
  // The Body describing that range waits on body_stack_ until the compound statement closes.
  Body body{static_cast<std::uint32_t>(tree_.body_items.size()),
            static_cast<std::uint32_t>(item_stack_.size() - item_mark)};
  tree_.body_items.insert(tree_.body_items.end(),
                          item_stack_.begin() + static_cast<std::ptrdiff_t>(item_mark),
                          item_stack_.end());
  item_stack_.resize(item_mark);
  body_stack_.push_back(body);
  refund(cost);
  return true;
}

// Chooses the statement rule from the first token. Anything that does not start a compound
// statement is read as a line of simple statements.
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
      // After a lone async, the error points at the token that follows it.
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
      // match is a soft keyword. try_parse_match may reject a line such as match = 1 without
      // recording an error. In that case the cursor, last end and level are put back and the line
      // is read as simple statements. Success or a recorded error is final.
      if (at_name("match")) {
        bool matched = false;
        const std::size_t saved_pos = pos_;
        const std::uint32_t saved_end = last_end_;
        const std::uint32_t saved_level = level_;
        matched = try_parse_match();
        if (matched || error_) {
          return matched;
        }
        pos_ = saved_pos;
        last_end_ = saved_end;
        level_ = saved_level;
      }
      return parse_simple_statements();
    default:
      return parse_simple_statements();
  }
}

// Reads statements separated by semicolons up to the Newline, and allows a trailing semicolon
// before it. Each later statement is set two levels above the line's level, not stacked on the
// previous one. In a; b; c at level 10, a is read at 10 and both b and c at 12. The level is
// restored at the end.
bool Parser::parse_simple_statements() {
  // CPython reads the statements after the first of a line two levels deeper.
  constexpr std::uint32_t kLaterStatementLevels = 2;
  const std::uint32_t line_level = level_;
  while (true) {
    if (!parse_simple_statement()) {
      return false;
    }
    if (accept(TokenKind::Newline)) {
      break;
    }
    if (!accept(TokenKind::Semi)) {
      return fail("invalid syntax");
    }
    if (accept(TokenKind::Newline)) {
      break;
    }
    level_ = line_level + kLaterStatementLevels;
  }
  level_ = line_level;
  return true;
}

// CPython's levels above the statement for the expressions of each kind of simple statement.
namespace {
constexpr std::uint32_t kExpressionStatementLevels = 1;
constexpr std::uint32_t kAssignedValueLevels = 3;
constexpr std::uint32_t kAnnotatedValueLevels = 4;
constexpr std::uint32_t kReturnValueLevels = 2;
// CPython's levels from a statement that is a keyword alone, such as pass, to its innermost rule.
constexpr std::uint32_t kKeywordStatementLevels = 18;
// The cause of a raise and the message of an assert cost a level more than their first part.
constexpr std::uint32_t kSecondExpressionLevels = 1;
// CPython first tries the expression of these statements as an assignment target, which
// parses a leading bracket's contents with fewer levels.
constexpr std::uint32_t kExpressionStatementSaving = 19;
// Where it tries the later and starred items of their top-level tuples as targets.
constexpr TargetItems kAssignmentTargets{kAssignedValueLevels, 2};
constexpr TargetItems kDeleteTargets{kExpressionStatementLevels, 1};
}  // namespace

// Sets up the statement's expression through at_statement_expression with the expression-statement
// levels and assignment targets. level_ is put back afterwards whether or not the statement
// parsed.
bool Parser::parse_simple_statement() {
  const std::uint32_t statement_level = level_;
  at_statement_expression(
      statement_level, kExpressionStatementLevels, kExpressionStatementSaving, kAssignmentTargets);
  const bool ok = parse_simple_statement_body();
  level_ = statement_level;
  return ok;
}

bool Parser::parse_simple_statement_body() {
  // The expressions of return, raise, del and assert are placed relative to this level, one below
  // level_ on entry.
  const std::uint32_t statement_level = level_ - kExpressionStatementLevels;
  const std::uint32_t index = open_statement(token().start);
  const std::size_t body_mark = body_stack_.size();
  // A statement ends at a Newline or a semicolon. return uses this to tell a bare keyword from one
  // with a value, and raise uses it to tell a bare raise from one with an exception.
  const auto at_end = [this] { return at(TokenKind::Newline) || at(TokenKind::Semi); };
  Expr e;
  StatementKind kind = StatementKind::Expr;
  switch (this->kind()) {
    case TokenKind::KwPass:
    case TokenKind::KwBreak:
    case TokenKind::KwContinue:
      // Keyword-only statements charge nothing, but they must still fit the levels CPython uses
      // below them. A return with no value needs one level more.
      if (!fits_atom(kKeywordStatementLevels)) {
        return false;
      }
      kind = at(TokenKind::KwPass)    ? StatementKind::Pass
             : at(TokenKind::KwBreak) ? StatementKind::Break
                                      : StatementKind::Continue;
      advance();
      break;
    case TokenKind::KwReturn:
      advance();
      kind = StatementKind::Return;
      if (at_end()) {
        if (!fits_atom(kKeywordStatementLevels + 1)) {
          return false;
        }
        break;
      }
      at_statement_expression(statement_level, kReturnValueLevels, 0);
      if (!parse_star_expressions(e)) {
        return false;
      }
      break;
    case TokenKind::KwRaise:
      advance();
      kind = StatementKind::Raise;
      at_statement_expression(statement_level, 0, 0);
      if (!at_end()) {
        if (!parse_expression(e)) {
          return false;
        }
        // The cause after from is parsed one level deeper than the exception, through
        // parse_deeper.
        if (accept(TokenKind::KwFrom) &&
            !parse_deeper(e, kSecondExpressionLevels, &Parser::parse_expression)) {
          return false;
        }
      }
      break;
    case TokenKind::KwGlobal:
    case TokenKind::KwNonlocal:
      kind = at(TokenKind::KwGlobal) ? StatementKind::Global : StatementKind::Nonlocal;
      advance();
      // global and nonlocal take one or more comma-separated names. A trailing comma fails at the
      // token after it.
      do {
        if (!expect(TokenKind::Name, "invalid syntax")) {
          return false;
        }
      } while (accept(TokenKind::Comma));
      break;
    case TokenKind::KwDel:
      advance();
      kind = StatementKind::Delete;
      at_statement_expression(
          statement_level, kExpressionStatementLevels, kTargetSaving, kDeleteTargets);
      if (!parse_star_expressions(e)) {
        return false;
      }
      // Delete targets are checked once the whole expression has parsed, and the error points at
      // the start of the del statement.
      if (!e.del_ok) {
        return fail_at(tree_.statements[index].start, "invalid delete target");
      }
      break;
    case TokenKind::KwAssert:
      advance();
      kind = StatementKind::Assert;
      at_statement_expression(statement_level, 0, 0);
      if (!parse_expression(e)) {
        return false;
      }
      if (accept(TokenKind::Comma) &&
          !parse_deeper(e, kSecondExpressionLevels, &Parser::parse_expression)) {
        return false;
      }
      break;
    case TokenKind::KwImport:
      if (!parse_import()) {
        return false;
      }
      kind = StatementKind::Import;
      break;
    case TokenKind::KwFrom:
      if (!parse_from_import()) {
        return false;
      }
      kind = StatementKind::ImportFrom;
      break;
    default:
      // type counts as an alias only when a name follows it, so type(x) and type = 1 still parse
      // as expression statements.
      if (at_name("type") && peek_kind(1) == TokenKind::Name) {
        if (!parse_type_alias()) {
          return false;
        }
        kind = StatementKind::TypeAlias;
        break;
      }
      // The expression statement closes its own statement, so this path returns without reaching
      // close_statement below.
      return parse_expression_statement(index);
  }
  close_statement(index, kind, body_mark);
  return true;
}

// Parses the first expression, and the token after it decides the kind. A colon makes an annotated
// assignment, an equals sign an assignment chain, an augmented operator an augmented assignment,
// and anything else a bare expression. A leading yield goes through parse_yield.
bool Parser::parse_expression_statement(std::uint32_t index) {
  const std::uint32_t statement_level = level_ - kExpressionStatementLevels;
  const std::size_t body_mark = body_stack_.size();
  const std::uint32_t start = token().start;
  Expr first;
  if (at(TokenKind::KwYield) ? !parse_yield(first, true) : !parse_star_expressions(first)) {
    return false;
  }
  StatementKind kind = StatementKind::Expr;
  if (at(TokenKind::Colon)) {
    if (!first.single_target()) {
      return fail_at(start, "illegal target for annotation");
    }
    advance();
    // CPython reads the annotation a level short of the expression statement's own level.
    refund(kExpressionStatementLevels);
    Expr annotation;
    if (!parse_expression(annotation)) {
      return false;
    }
    if (accept(TokenKind::Equal)) {
      at_statement_expression(statement_level, kAnnotatedValueLevels, 0);
      Expr value;
      if (at(TokenKind::KwYield) ? !parse_yield(value) : !parse_star_expressions(value)) {
        return false;
      }
    }
    kind = StatementKind::AnnAssign;
  } else if (at(TokenKind::Equal)) {
    // Each expression followed by = must accept stores, checked when that = is seen. In a = b =
    // f(), a is checked at the first = and b at the second; f() ends the chain and is not checked.
    // Errors point at the start of the rejected target.
    Expr target = first;
    std::uint32_t target_start = start;
    while (accept(TokenKind::Equal)) {
      if (!target.store_ok) {
        return fail_at(target_start, "cannot assign to expression");
      }
      target_start = token().start;
      at_statement_expression(
          statement_level, kAssignedValueLevels, kTargetSaving, kAssignmentTargets);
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
    at_statement_expression(statement_level, kAssignedValueLevels, 0);
    Expr value;
    if (at(TokenKind::KwYield) ? !parse_yield(value) : !parse_star_expressions(value)) {
      return false;
    }
    kind = StatementKind::AugAssign;
  }
  close_statement(index, kind, body_mark);
  // Only a bare expression statement keeps its expression's plain_string flag; every assignment
  // form clears it.
  tree_.statements[index].plain_string = kind == StatementKind::Expr && first.plain_string;
  return true;
}

// Reads a list such as import a.b as c, d: dotted names, each with an optional alias, separated by
// commas. Neither a trailing comma nor parentheses are accepted.
bool Parser::parse_import() {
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

bool Parser::parse_from_import() {
  advance();
  bool relative = false;
  // Leading dots make the import relative. The tokenizer reads three dots as one Ellipsis token,
  // so both kinds count here. Only a relative import may omit the module name, as in from . import
  // x.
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
  // Inside parentheses a trailing comma before the closing parenthesis is allowed. Without
  // parentheses, a comma followed by the end of the statement fails with its own message. An empty
  // list fails at expect(Name).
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

}  // namespace detail

namespace {

// Carries the parse's inputs to the deep-stack run and its result back. An exception is stored
// rather than let through, so the caller can rethrow it after run_with_stack returns.
struct DeepParse {
  std::string_view text;
  const std::vector<Token>* tokens = nullptr;
  SyntaxTree* tree = nullptr;
  std::optional<SyntaxError> error;
  std::exception_ptr exception;
};

// The parser runs with kMaxParserLevels, so a failure here is never marked stopped short and never
// leads to another retry.
void run_deep_parse(void* argument) {
  auto& job = *static_cast<DeepParse*>(argument);
  try {
    detail::Parser parser(job.text, *job.tokens, *job.tree, kMaxParserLevels);
    job.error = parser.parse();
  } catch (...) {
    job.exception = std::current_exception();
  }
}

// Parses again on a thread whose stack holds the deepest nesting CPython accepts, whatever the
// stack of the calling thread. A source's verdict must not depend on the memory at hand, so
// when no such stack can be had, that is the memory running out.
std::optional<SyntaxError> parse_deeply_nested(std::string_view text,
                                               const std::vector<Token>& tokens,
                                               SyntaxTree& tree) {
  // The first parse left a partial tree, so its statements, bodies, items and module range are
  // cleared before parsing again.
  tree.statements.clear();
  tree.bodies.clear();
  tree.body_items.clear();
  tree.module = Body{};
  DeepParse job{text, &tokens, &tree, std::nullopt, nullptr};
  // When the large stack cannot be had, the result is std::bad_alloc rather than a syntax error.
  if (!platform::run_with_stack(kDeepParseStackBytes, run_deep_parse, &job)) {
    throw std::bad_alloc();
  }
  if (job.exception) {
    std::rethrow_exception(job.exception);
  }
  return job.error;
}

}  // namespace

std::optional<SyntaxError> parse_module(std::string_view text,
                                        std::vector<Token>& tokens,
                                        SyntaxTree& tree) {
  // Resets the tree and tokenizes into tokens, which stay with the caller. The tree's arrays are
  // then reserved from counts of Newline, Semi and Indent tokens, with a slack of four each.
  tree = SyntaxTree{};
  if (auto error = tokenize_source(text, tokens)) {
    return error;
  }
  // Nearly every statement ends at a line end or a semicolon.
  std::size_t ends = 0;
  std::size_t blocks = 0;
  for (const Token& token : tokens) {
    ends += (token.kind == TokenKind::Newline || token.kind == TokenKind::Semi) ? 1 : 0;
    blocks += token.kind == TokenKind::Indent ? 1 : 0;
  }
  tree.statements.reserve(ends + 4);
  tree.body_items.reserve(ends + 4);
  tree.bodies.reserve(blocks + 4);
  detail::Parser parser(text, tokens, tree, kCallerThreadLevels);
  auto error = parser.parse();
  // A result not caused by the caller-thread limit is final, whether success or error. Only a
  // stopped-short parse is repeated on a deep stack, with the same tokens.
  if (!parser.stopped_short()) {
    return error;
  }
  return parse_deeply_nested(text, tokens, tree);
}

}  // namespace tawn::engine::python
