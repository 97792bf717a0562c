/*
 * Holds the patterns of one ignore source and answers whether a '/'-separated relative path is
 * ignored, whitelisted or unmatched. add_line normalizes each line (comments, trailing spaces,
 * "!", trailing "/", anchoring) and then validates it in one of two ways chosen by source_.
 * Ignore-file globs are only checked for a dangling backslash and kept for wildmatch. Exclude
 * patterns go through ExcludeGlobParser, which also accepts {a,b} groups and compiles them into a
 * GlobOp program that run_program simulates. matched scans patterns from last to first, and
 * matched_path_or_any_parents repeats that on each parent directory until one gives an answer.
 */
#include "config/gitignore.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "config/wildmatch.h"

namespace tawn::config {

namespace {

using Failure = Error<PatternError>;

// git's rule: trailing spaces go unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::optional<std::size_t> last_space;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!last_space) {
        last_space = i;
      }
    } else if (line[i] == '\\') {
      ++i;
      if (i >= line.size()) {
        return line;
      }
      last_space.reset();
    } else {
      last_space.reset();
    }
  }
  return last_space ? line.substr(0, *last_space) : line;
}

// Finds why an ignore-file glob could never match: a dangling backslash.
std::optional<std::string> find_glob_fault(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      if (i + 1 == glob.size()) {
        return std::string{"dangling '\\'"};
      }
      ++i;
    } else if (glob[i] == '[') {
      std::size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) {
        ++j;
      }
      unsigned char prev = 0;
      bool first = true;
      for (; j < glob.size() && (first || glob[j] != ']'); ++j, first = false) {
        unsigned char c = static_cast<unsigned char>(glob[j]);
        if (c == '\\' && j + 1 < glob.size()) {
          c = static_cast<unsigned char>(glob[++j]);
        } else if (c == '-' && prev != 0 && j + 1 < glob.size() && glob[j + 1] != ']') {
          if (glob[++j] == '\\' && j + 1 < glob.size()) {
            ++j;
          }
          prev = 0;
          continue;
        } else if (c == '[' && j + 1 < glob.size() && glob[j + 1] == ':') {
          const auto close = glob.find(":]", j + 2);
          if (close != std::string_view::npos) {
            j = close + 1;
            prev = 0;
            continue;
          }
        }
        prev = c;
      }
      // An unclosed '[' leaves i in place, so the text after it is still scanned for a dangling
      // backslash.
      if (j < glob.size()) {
        i = j;
      }
    }
  }
  return std::nullopt;
}

constexpr const char* kBadRecursion = "invalid use of **; must be one path component";

// Compiles an exclude glob (the line without "!", the trailing "/" and a leading "/") into
// `flat`, its wildmatch form, and, when it holds an alternate group, into `program`.
class ExcludeGlobParser {
 public:
  explicit ExcludeGlobParser(std::string_view glob) : glob_(glob) {}

  // The reason the glob is refused, if it is.
  std::optional<std::string> parse() {
    // The loop stops at the first fault because refuse returns the glob's length.
    for (std::size_t i = 0; i < glob_.size() && !fault_;) {
      i = step(i);
    }
    if (fault_) {
      return fault_;
    }
    // A '{' that is still open at the end is refused even when no other fault was found.
    if (group_) {
      return std::string{"unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"};
    }
    // The program ends in Match, which run_program looks for after the last byte.
    emit(GlobOp::Kind::Match);
    return std::nullopt;
  }

  bool has_group() const { return has_group_; }
  std::string flat;
  std::vector<GlobOp> program;
  std::string classes;

 private:
  struct Group {
    bool at_boundary = false;  // the "{" starts a path component
    std::size_t split = 0;     // the Split before the current alternative
    // The Jump ops that end each alternative; close_group points them past the group.
    std::vector<std::size_t> jumps;
    bool needs_boundary_after = false;  // an alternative ends with "**"
  };

  // Handles the token at `i`; the offset after it.
  std::size_t step(std::size_t i) {
    const char ch = glob_[i];
    switch (ch) {
      case '\\':
        if (i + 1 == glob_.size()) {
          return refuse("dangling '\\'");
        }
        // flat keeps the escape so wildmatch also reads the character literally, while the program
        // matches the escaped byte itself.
        flat.append(glob_.substr(i, 2));
        emit_char(glob_[i + 1]);
        boundary_ = false;
        return i + 2;
      case '[':
        return bracket(i);
      case '*':
        return stars(i);
      case '{':
        return open_group(i);
      case ',':
        if (group_) {
          next_alternative();
          return i + 1;
        }
        // A ',' outside a group is an ordinary character.
        break;
      case '}':
        return close_group(i);
      case '?':
        flat.push_back(ch);
        emit(GlobOp::Kind::NotSlash);
        boundary_ = false;
        return i + 1;
      default:
        break;
    }
    flat.push_back(ch);
    emit_char(ch);
    // Only a literal '/' puts the parser at a component start, which "**" requires.
    boundary_ = ch == '/';
    return i + 1;
  }

  std::size_t bracket(std::size_t i) {
    const auto span = scan_class(glob_, i + 1);
    boundary_ = false;
    if (!span) {
      // Never closed: an ordinary character.
      flat += "\\[";
      emit_char('[');
      return i + 1;
    }
    if (span->fault) {
      return refuse(*span->fault);
    }
    flat.append(glob_.substr(i, span->end - i));
    GlobOp op{GlobOp::Kind::Class};
    // op.x is the position just past this class's '[' within classes, which is where match_class
    // starts reading.
    op.x = static_cast<std::uint32_t>(classes.size() + 1);
    classes.append(glob_.substr(i, span->end - i));
    program.push_back(op);
    return span->end;
  }

  std::size_t stars(std::size_t i) {
    std::size_t j = i;
    while (j < glob_.size() && glob_[j] == '*') {
      ++j;
    }
    flat.append(glob_.substr(i, j - i));
    // A single '*' matches any run of bytes other than '/'.
    if (j - i == 1) {
      emit_loop(GlobOp::Kind::NotSlash);
      boundary_ = false;
      return j;
    }
    const bool at_end = j == glob_.size();
    const bool ends_alternative = !at_end && group_ && (glob_[j] == ',' || glob_[j] == '}');
    if (!boundary_ || !(at_end || glob_[j] == '/' || ends_alternative)) {
      return refuse(kBadRecursion);
    }
    if (ends_alternative) {
      // The '/' or end that must follow the group's '}' is checked in close_group.
      group_->needs_boundary_after = true;
    }
    if (at_end || ends_alternative) {
      emit_loop(GlobOp::Kind::AnyChar);
      boundary_ = false;
      return j;
    }
    // "**/" matches nothing or whole components: (.*/)?
    flat.push_back('/');
    const auto base = static_cast<std::uint32_t>(program.size());
    program.push_back({GlobOp::Kind::Split, 0, base + 1, base + 5});
    program.push_back({GlobOp::Kind::Split, 0, base + 2, base + 4});
    program.push_back({GlobOp::Kind::AnyChar});
    program.push_back({GlobOp::Kind::Jump, 0, base + 1});
    program.push_back({GlobOp::Kind::Char, '/'});
    return j + 1;
  }

  std::size_t open_group(std::size_t i) {
    if (group_) {
      return refuse("nested alternate groups are not allowed");
    }
    has_group_ = true;
    // The Split's second branch starts at 0 and is patched at the next ',' or '}', so the Splits
    // chain from one alternative to the next.
    group_ = Group{boundary_, program.size(), {}, false};
    program.push_back({GlobOp::Kind::Split, 0, static_cast<std::uint32_t>(program.size() + 1)});
    return i + 1;
  }

  void next_alternative() {
    group_->jumps.push_back(program.size());
    emit(GlobOp::Kind::Jump);
    // The previous Split's second branch now points at the Split of the new alternative.
    program[group_->split].y = static_cast<std::uint32_t>(program.size());
    group_->split = program.size();
    program.push_back({GlobOp::Kind::Split, 0, static_cast<std::uint32_t>(program.size() + 1)});
    // Each alternative starts with the boundary state that the '{' had.
    boundary_ = group_->at_boundary;
  }

  std::size_t close_group(std::size_t i) {
    if (!group_) {
      return refuse("unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)");
    }
    if (group_->needs_boundary_after && i + 1 < glob_.size() && glob_[i + 1] != '/') {
      return refuse(kBadRecursion);
    }
    group_->jumps.push_back(program.size());
    emit(GlobOp::Kind::Jump);
    program[group_->split].y = static_cast<std::uint32_t>(program.size());
    // Falling off the last Split leads to Fail, so a match can only leave the group through a
    // Jump. For example, "{a,b}" compiles to Split(1,3), Char a, Jump 7, Split(4,6), Char b, Jump
    // 7, Fail, with Match at 7.
    emit(GlobOp::Kind::Fail);
    for (const std::size_t jump : group_->jumps) {
      program[jump].x = static_cast<std::uint32_t>(program.size());
    }
    group_.reset();
    boundary_ = false;
    return i + 1;
  }

  // Notes why the glob is refused; the offset returned ends the parse.
  std::size_t refuse(std::string reason) {
    fault_ = std::move(reason);
    return glob_.size();
  }

  void emit(GlobOp::Kind kind) { program.push_back({kind}); }
  void emit_char(char c) { program.push_back({GlobOp::Kind::Char, static_cast<unsigned char>(c)}); }

  // Zero or more of `kind`.
  void emit_loop(GlobOp::Kind kind) {
    // The Split either tries one more `kind` or leaves to base+3; the Jump goes back to the Split.
    const auto base = static_cast<std::uint32_t>(program.size());
    program.push_back({GlobOp::Kind::Split, 0, base + 1, base + 3});
    program.push_back({kind});
    program.push_back({GlobOp::Kind::Jump, 0, base});
  }

  std::string_view glob_;
  bool boundary_ = true;  // the next character starts a path component
  bool has_group_ = false;
  // Set only between '{' and '}'; open_group refuses a second one.
  std::optional<Group> group_;
  std::optional<std::string> fault_;
};

bool op_accepts(const GlobOp& op, const std::string& classes, unsigned char c) {
  switch (op.kind) {
    case GlobOp::Kind::Char:
      return c == op.c;
    case GlobOp::Kind::NotSlash:
      return c != '/';
    case GlobOp::Kind::AnyChar:
      return true;
    case GlobOp::Kind::Class: {
      std::size_t p = op.x;
      return match_class(classes, p, c) == Wild::Match;
    }
    // Ops that consume no byte accept none.
    default:
      return false;
  }
}

// Runs `program` over the whole of `text`, all alternatives at once, so that no pattern costs
// more than its length times the text's.
bool run_program(const std::vector<GlobOp>& program,
                 const std::string& classes,
                 std::string_view text) {
  std::vector<std::uint32_t> current;
  std::vector<std::uint32_t> next;
  std::vector<std::uint32_t> pending;
  // added[pc] records the step at which pc last entered a list, so each op enters a list at most
  // once per text position.
  std::vector<std::size_t> added(program.size(), static_cast<std::size_t>(-1));
  // Follows Split and Jump without consuming input and lists every other op except Fail, which
  // ends its branch. x is pushed last, so it is taken first.
  const auto add = [&](std::vector<std::uint32_t>& list, std::uint32_t start, std::size_t step) {
    pending.assign(1, start);
    while (!pending.empty()) {
      const std::uint32_t pc = pending.back();
      pending.pop_back();
      if (added[pc] == step) {
        continue;
      }
      added[pc] = step;
      const GlobOp& op = program[pc];
      if (op.kind == GlobOp::Kind::Split) {
        pending.push_back(op.y);
        pending.push_back(op.x);
      } else if (op.kind == GlobOp::Kind::Jump) {
        pending.push_back(op.x);
      } else if (op.kind != GlobOp::Kind::Fail) {
        list.push_back(pc);
      }
    }
  };
  add(current, 0, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With no live state left, the remaining text cannot produce a match.
    if (current.empty()) {
      return false;
    }
    next.clear();
    const auto c = static_cast<unsigned char>(text[i]);
    for (const std::uint32_t pc : current) {
      if (op_accepts(program[pc], classes, c)) {
        // Each op that accepts the byte moves on to the op after it for the next position.
        add(next, pc + 1, i + 1);
      }
    }
    current.swap(next);
  }
  // Only a Match reached after the last byte counts, so the whole text must match.
  return std::any_of(current.begin(), current.end(), [&](std::uint32_t pc) {
    return program[pc].kind == GlobOp::Kind::Match;
  });
}

std::string_view last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// git compares the literal head of an anchored pattern first and wildmatches only the rest,
// so a "**" right after that head counts as a whole component ("a/b**" matches "a/bc/d").
bool match_anchored(std::string_view glob, std::string_view relative) {
  const std::size_t head = std::min(glob.find_first_of("*?[\\"), glob.size());
  if (relative.substr(0, head) != glob.substr(0, head)) {
    return false;
  }
  // A glob with no wildcard must equal the path exactly.
  if (head == glob.size()) {
    return relative.size() == head;
  }
  return match_wildcards_from(glob.substr(head), 0, relative.substr(head), 0) == Wild::Match;
}

}  // namespace

Result<void, PatternError> Gitignore::add_line(std::string_view line) {
  // A CR left over from CRLF line endings is dropped before anything else.
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') {
    return {};
  }
  std::string_view text = trim_trailing_spaces(line);
  if (text.empty()) {
    return {};
  }
  IgnorePattern pattern;
  // original keeps the line as written, trailing spaces included, for error messages.
  pattern.original = std::string(line);
  if (text.front() == '!') {
    pattern.negated = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == '/') {
    // A "\/" at the end stays: the backslash escapes the separator.
    pattern.directory_only = true;
    text.remove_suffix(1);
  }
  // A '/' anywhere but at the end, which is already removed, anchors the pattern. "/a" and "a/b"
  // are anchored; "a/" is not.
  pattern.anchored = text.find('/') != std::string_view::npos;
  if (!text.empty() && text.front() == '/') {
    text.remove_prefix(1);
  }
  auto refused = [&line](const std::string& reason) {
    return Failure{PatternError::InvalidPattern,
                   "error parsing glob '" + std::string(line) + "': " + reason};
  };
  // source_ decides which syntax is validated: plain ignore-file globs, or exclude globs with
  // alternate groups.
  if (source_ == PatternSource::IgnoreFile) {
    if (auto fault = find_glob_fault(text)) {
      return refused(*fault);
    }
    pattern.glob = std::string(text);
  } else {
    ExcludeGlobParser parser(text);
    if (auto fault = parser.parse()) {
      return refused(*fault);
    }
    pattern.glob = std::move(parser.flat);
    // Only globs with a group keep a program; the rest match through the flat form, like
    // ignore-file globs.
    if (parser.has_group()) {
      pattern.program = std::move(parser.program);
      pattern.classes = std::move(parser.classes);
    }
  }
  patterns_.push_back(std::move(pattern));
  return {};
}

namespace {

// Calls `add` with each line of an ignore file and its number (from 1) until it returns false.
template <class Add>
void for_each_ignore_line(std::string_view text, Add add) {
  // A byte order mark at the start is not part of the first pattern.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    // The last line is handled even without a trailing newline, and a text that ends in "\n"
    // produces no empty final line.
    if (!add(text.substr(0, end), number) || end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
}

}  // namespace

Result<void, PatternError> Gitignore::add_text(std::string_view text) {
  std::optional<Failure> failure;
  for_each_ignore_line(text, [&](std::string_view line, std::size_t number) {
    // The first refused line stops the reading, but the lines before it stay added; the message
    // gets that line's 1-based number.
    if (auto added = add_line(line); !added) {
      failure = Failure{PatternError::InvalidPattern,
                        "line " + std::to_string(number) + ": " + added.error().message};
      return false;
    }
    return true;
  });
  if (failure) {
    return *std::move(failure);
  }
  return {};
}

void Gitignore::add_valid_lines(std::string_view text) {
  for_each_ignore_line(text, [this](std::string_view line, std::size_t) {
    // A refused line only loses its own pattern.
    static_cast<void>(add_line(line));
    return true;
  });
}

IgnoreMatch Gitignore::matched(std::string_view relative, bool is_dir) const {
  const std::string_view name = last_component(relative);
  // Patterns are tried from last to first, so a later line overrides an earlier one.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->directory_only && !is_dir) {
      continue;
    }
    // Unanchored patterns see only the last component, so "*.py" matches "a/b.py" through "b.py".
    const std::string_view text = it->anchored ? relative : name;
    const bool hit = !it->program.empty() ? run_program(it->program, it->classes, text)
                     : it->anchored       ? match_anchored(it->glob, relative)
                                          : wildmatch_path(it->glob, name);
    if (hit) {
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

IgnoreMatch Gitignore::matched_path_or_any_parents(std::string_view relative, bool is_dir) const {
  // With no patterns, the answer is None without any scan.
  if (patterns_.empty()) {
    return IgnoreMatch::None;
  }
  IgnoreMatch answer = matched(relative, is_dir);
  // When the path itself is unmatched, each parent is tried as a directory, deepest first.
  // "build/x/y.py" falls back to "build/x" and then to "build", so the pattern "build/" ignores
  // everything inside it.
  while (answer == IgnoreMatch::None) {
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos) {
      break;
    }
    relative = relative.substr(0, slash);
    answer = matched(relative, true);
  }
  return answer;
}

}  // namespace tawn::config
