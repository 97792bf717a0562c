/*
 * Turns Python source text into the lists that normalization reads: byte ranges to drop,
 * suppression markers, and statement regions tagged with a context and a scope.
 * `parse_python_source` tokenizes and parses the module, then runs a `Visitor` over the tokens and
 * tree. The visitor collects exclusions while the tokens still exist, frees them, and then builds
 * the regions from the tree alone. `finish` sorts and merges the lists, and `LineWalker` in
 * normalize.cpp relies on that ordering. A syntax error becomes a message that gives a 1-based
 * line and column.
 */
#include "engine/parse_source.h"

#include <algorithm>
#include <string>

#include "engine/python/parser.h"
#include "util/unicode.h"

namespace tawn::engine {
namespace {

using python::Body;
using python::Statement;
using python::StatementKind;
using python::SyntaxTree;
using python::Token;
using python::TokenKind;

constexpr std::string_view kEnableMarker = "tawn: enable";
constexpr std::string_view kDisableMarker = "tawn: disable";

std::string format_error(std::string_view text, const python::SyntaxError& error) {
  const std::size_t offset = std::min<std::size_t>(error.offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start =
      before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::size_t column = 1 + util::count_scalar_values(before.substr(line_start));
  return error.message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

class Visitor {
 public:
  Visitor(std::string_view text,
          std::vector<Token>& tokens,
          const SyntaxTree& tree,
          const NormalizationOptions& options,
          ParsedSource& out)
      : text_(text), tokens_(tokens), tree_(tree), options_(options), out_(out) {}

  // Exclusions need the tokens and regions only the tree, so the tokens are released in
  // between: they are the largest part of a parse.
  void run() {
    scan_comments();
    if (options_.ignore_docstrings) {
      exclude_docstring(tree_.module);
    }
    for (const std::uint32_t index : tree_.items(tree_.module)) {
      add_exclusions(tree_.statements[index]);
    }
    std::vector<Token>().swap(tokens_);
    out_.regions.reserve(tree_.statements.size());
    for (const std::uint32_t index : tree_.items(tree_.module)) {
      add_regions(tree_.statements[index]);
    }
    finish();
  }

 private:
  void exclude(std::uint64_t start, std::uint64_t end) { out_.excluded.push_back({start, end}); }

  void scan_comments() {
    for (const Token& token : tokens_) {
      if (token.kind != TokenKind::Comment) {
        continue;
      }
      // The trimmed text after the first byte must equal a marker exactly, so "tawn: disable foo"
      // is an ordinary comment. Markers are excluded whatever the options say; other comments are
      // excluded only under `ignore_comments`.
      const std::string_view body =
          util::trim_unicode_whitespace(text_.substr(token.start + 1, token.end - token.start - 1));
      const bool enable = body == kEnableMarker;
      if (enable || body == kDisableMarker) {
        out_.markers.push_back({token.start, enable});
        exclude(token.start, token.end);
      } else if (options_.ignore_comments) {
        exclude(token.start, token.end);
      }
    }
  }

  // Index of the first token that starts at or after `offset`.
  std::size_t first_starting_at(std::uint64_t offset) const {
    // The binary search assumes the tokens are ordered by start offset.
    return static_cast<std::size_t>(
        std::lower_bound(tokens_.begin(),
                         tokens_.end(),
                         offset,
                         [](const Token& t, std::uint64_t value) { return t.start < value; }) -
        tokens_.begin());
  }

  // Index just past the last token that ends at or before `offset`.
  std::size_t past_last_ending_at(std::uint64_t offset) const {
    // This finds the first token whose end lies past `offset`, so it needs token ends to be
    // non-decreasing as well.
    return static_cast<std::size_t>(
        std::upper_bound(tokens_.begin(),
                         tokens_.end(),
                         offset,
                         [](std::uint64_t value, const Token& t) { return value < t.end; }) -
        tokens_.begin());
  }

  bool has_line_break(std::uint64_t from, std::uint64_t to) const {
    // A lone '\r' counts as a break too, so a semicolon on the next line is never taken.
    return text_.substr(from, to - from).find_first_of("\n\r") != std::string_view::npos;
  }

  // An import or docstring takes one adjacent semicolon on its line, the following one first.
  ByteRange widen_range_over_semicolon(ByteRange range) const {
    // Only the semicolon token itself is added, not the spaces around it. In "import os; x = 1"
    // the range ends after ';' and "x = 1" stays. In "x = 1; import os" there is no semicolon
    // after the import, so the range starts at the preceding ';'.
    const std::size_t next = first_starting_at(range.end);
    if (next < tokens_.size() && tokens_[next].kind == TokenKind::Semi &&
        !has_line_break(range.end, tokens_[next].start)) {
      return {range.start, tokens_[next].end};
    }
    const std::size_t past = past_last_ending_at(range.start);
    if (past > 0 && tokens_[past - 1].kind == TokenKind::Semi &&
        !has_line_break(tokens_[past - 1].end, range.start)) {
      return {tokens_[past - 1].start, range.end};
    }
    return range;
  }

  void exclude_widened(const Statement& statement) {
    const ByteRange range = widen_range_over_semicolon({statement.start, statement.end});
    exclude(range.start, range.end);
  }

  void exclude_docstring(const Body& body) {
    const auto items = tree_.items(body);
    if (items.empty()) {
      return;
    }
    const Statement& first = tree_.statements[items.front()];
    // Only a first statement that is an expression marked `plain_string` counts as a docstring.
    if (first.kind == StatementKind::Expr && first.plain_string) {
      exclude_widened(first);
    }
  }

  // From the first `async`/`def` at bracket depth 0 through the colon that ends the header.
  void exclude_signature(const Statement& definition) {
    // The depth never drops below zero, so a stray closer cannot hide a later colon. Colons inside
    // brackets, as in annotations or default values, do not end the header. Tokens of the
    // statement before the first `async`/`def` are not excluded, and if no colon is found nothing
    // is excluded.
    int depth = 0;
    bool open = false;
    std::uint32_t start = 0;
    for (std::size_t i = first_starting_at(definition.start);
         i < tokens_.size() && tokens_[i].start < definition.end;
         ++i) {
      const Token& token = tokens_[i];
      if (python::is_opening_bracket(token.kind)) {
        ++depth;
      } else if (python::is_closing_bracket(token.kind)) {
        depth = std::max(0, depth - 1);
      } else if (depth == 0 &&
                 (token.kind == TokenKind::KwAsync || token.kind == TokenKind::KwDef)) {
        if (!open) {
          open = true;
          start = token.start;
        }
      } else if (depth == 0 && token.kind == TokenKind::Colon && open) {
        exclude(start, token.end);
        return;
      }
    }
  }

  void add_exclusions(const Statement& statement) {
    // Functions fall through to share the docstring rule with classes. The recursion below reaches
    // definitions and imports at any depth.
    const auto bodies = tree_.bodies_of(statement);
    switch (statement.kind) {
      case StatementKind::FunctionDef:
        if (options_.ignore_signatures) {
          exclude_signature(statement);
        }
        [[fallthrough]];
      case StatementKind::ClassDef:
        if (options_.ignore_docstrings && !bodies.empty()) {
          exclude_docstring(bodies.front());
        }
        break;
      case StatementKind::Import:
      case StatementKind::ImportFrom:
        if (options_.ignore_imports) {
          exclude_widened(statement);
        }
        break;
      default:
        break;
    }
    for (const Body& body : bodies) {
      for (const std::uint32_t index : tree_.items(body)) {
        add_exclusions(tree_.statements[index]);
      }
    }
  }

  void add_regions(const Statement& statement) {
    // A region inherits the enclosing `scope_`. `depth_` counts the compound statements entered
    // since the nearest def or class. An assignment or import is declarative only at depth 0
    // outside a function: `x = 1` at module top is declarative, but inside an `if` (depth 1) it is
    // executable.
    StatementRegion region{statement.start, statement.end, Context::Executable, scope_};
    const bool nested = scope_ == Scope::Function || depth_ != 0;
    switch (statement.kind) {
      case StatementKind::FunctionDef:
        region.context = Context::Declarative;
        region.scope = Scope::Function;
        break;
      case StatementKind::ClassDef:
        region.context = Context::Declarative;
        region.scope = Scope::Class;
        break;
      case StatementKind::TypeAlias:
      case StatementKind::Assign:
      case StatementKind::AnnAssign:
      case StatementKind::Import:
      case StatementKind::ImportFrom:
        region.context = nested ? Context::Executable : Context::Declarative;
        break;
      default:
        break;
    }
    out_.regions.push_back(region);

    const Scope saved_scope = scope_;
    const std::uint32_t saved_depth = depth_;
    if (statement.kind == StatementKind::FunctionDef || statement.kind == StatementKind::ClassDef) {
      scope_ = statement.kind == StatementKind::FunctionDef ? Scope::Function : Scope::Class;
      depth_ = 0;
    } else if (depth_ != UINT32_MAX) {
      ++depth_;
    }
    for (const Body& body : tree_.bodies_of(statement)) {
      for (const std::uint32_t index : tree_.items(body)) {
        add_regions(tree_.statements[index]);
      }
    }
    // Restoring after the children makes the next sibling see its own enclosing scope and depth.
    scope_ = saved_scope;
    depth_ = saved_depth;
  }

  void finish() {
    auto& excluded = out_.excluded;
    std::sort(excluded.begin(), excluded.end(), [](const ByteRange& a, const ByteRange& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::size_t kept = 0;
    for (const ByteRange& range : excluded) {
      // Because the ranges are sorted by start, each one only has to be checked against the last
      // kept range. The `<=` test joins ranges that merely touch, so [0,5) and [5,9) become [0,9).
      if (kept > 0 && range.start <= excluded[kept - 1].end) {
        excluded[kept - 1].end = std::max(excluded[kept - 1].end, range.end);
      } else {
        excluded[kept++] = range;
      }
    }
    excluded.resize(kept);
    // Stable sorting keeps equal keys in the order they were pushed. For regions, that order is
    // parent before child, so for two identical ranges the outer statement comes first, which is
    // the one `open_regions_at` lets own the text.
    std::stable_sort(
        out_.markers.begin(),
        out_.markers.end(),
        [](const SuppressionMarker& a, const SuppressionMarker& b) { return a.offset < b.offset; });
    std::stable_sort(out_.regions.begin(),
                     out_.regions.end(),
                     [](const StatementRegion& a, const StatementRegion& b) {
                       return a.start != b.start ? a.start < b.start : a.end < b.end;
                     });
  }

  std::string_view text_;
  std::vector<Token>& tokens_;
  const SyntaxTree& tree_;
  const NormalizationOptions& options_;
  ParsedSource& out_;
  Scope scope_ = Scope::Module;
  std::uint32_t depth_ = 0;
};

}  // namespace

Result<ParsedSource, SourceSyntaxError> parse_python_source(std::string_view text,
                                                            const NormalizationOptions& options) {
  std::vector<Token> tokens;
  SyntaxTree tree;
  // On failure only the error is used; tokens and tree are dropped with this frame.
  if (const auto error = python::parse_module(text, tokens, tree)) {
    return Error<SourceSyntaxError>{SourceSyntaxError::SyntaxError, format_error(text, *error)};
  }
  ParsedSource parsed;
  // The visitor holds references to the local tokens and tree, so it has to finish inside this
  // call.
  Visitor(text, tokens, tree, options, parsed).run();
  return parsed;
}

}  // namespace tawn::engine
