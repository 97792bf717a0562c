#include "config/gitignore.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

namespace tawn::config {

namespace {

using Failure = Error<PatternError>;

enum class Wild : std::uint8_t { Match, NoMatch, AbortAll, AbortToStarStar };

bool class_matches(std::string_view name, unsigned char c) {
  if (name == "alnum")
    return std::isalnum(c) != 0;
  if (name == "alpha")
    return std::isalpha(c) != 0;
  if (name == "blank")
    return c == ' ' || c == '\t';
  if (name == "cntrl")
    return std::iscntrl(c) != 0;
  if (name == "digit")
    return std::isdigit(c) != 0;
  if (name == "graph")
    return std::isgraph(c) != 0;
  if (name == "lower")
    return std::islower(c) != 0;
  if (name == "print")
    return std::isprint(c) != 0;
  if (name == "punct")
    return std::ispunct(c) != 0;
  if (name == "space")
    return std::isspace(c) != 0;
  if (name == "upper")
    return std::isupper(c) != 0;
  return std::isxdigit(c) != 0;
}

bool is_class_name(std::string_view name) {
  static constexpr const char* kNames[] = {"alnum",
                                           "alpha",
                                           "blank",
                                           "cntrl",
                                           "digit",
                                           "graph",
                                           "lower",
                                           "print",
                                           "punct",
                                           "space",
                                           "upper",
                                           "xdigit"};
  for (const char* known : kNames) {
    if (name == known) {
      return true;
    }
  }
  return false;
}

// Matches a bracket expression starting after "[" at `p`; advances `p` past the closing "]".
// Returns AbortAll when the class is not closed (git then gives up on the whole pattern).
Wild match_class(std::string_view pat, std::size_t& p, unsigned char t) {
  auto at = [&](std::size_t i) -> unsigned char {
    return i < pat.size() ? static_cast<unsigned char>(pat[i]) : 0;
  };
  unsigned char pc = at(p);
  bool negated = false;
  if (pc == '!' || pc == '^') {
    negated = true;
    pc = at(++p);
  }
  unsigned char prev = 0;
  bool matched = false;
  do {
    if (pc == 0) {
      return Wild::AbortAll;
    }
    if (pc == '\\') {
      pc = at(++p);
      if (pc == 0) {
        return Wild::AbortAll;
      }
      matched = matched || t == pc;
    } else if (pc == '-' && prev != 0 && at(p + 1) != 0 && at(p + 1) != ']') {
      pc = at(++p);
      if (pc == '\\') {
        pc = at(++p);
        if (pc == 0) {
          return Wild::AbortAll;
        }
      }
      matched = matched || (t <= pc && t >= prev);
      pc = 0;  // a range end never starts another range
    } else if (pc == '[' && at(p + 1) == ':') {
      const std::size_t start = p + 2;
      std::size_t end = start;
      while (at(end) != 0 && at(end) != ']') {
        ++end;
      }
      if (at(end) == 0) {
        return Wild::AbortAll;
      }
      if (end == start || at(end - 1) != ':') {
        // No ":]": the "[" is an ordinary member.
        matched = matched || t == '[';
      } else {
        const std::string_view name = pat.substr(start, end - 1 - start);
        if (!is_class_name(name)) {
          return Wild::AbortAll;
        }
        matched = matched || class_matches(name, t);
        p = end;
        pc = 0;
      }
    } else {
      matched = matched || t == pc;
    }
    prev = pc;
    pc = at(++p);
  } while (pc != ']');
  ++p;
  if (matched == negated || t == '/') {
    return Wild::NoMatch;
  }
  return Wild::Match;
}

// The answers of dowild by (pattern index, text index), kept for the calls a "**" makes: each
// "**/" tries every later position of the text, so nested ones would otherwise retry the same
// suffixes exponentially often. The table is only allocated when a "**" needs it.
class WildMemo {
 public:
  WildMemo(std::size_t pat_size, std::size_t text_size)
      : pat_size_(pat_size), text_size_(text_size) {}

  std::optional<Wild> find(std::size_t p, std::size_t t) const {
    if (cells_.empty() || cells_[index(p, t)] == 0) {
      return std::nullopt;
    }
    return static_cast<Wild>(cells_[index(p, t)] - 1);
  }

  void store(std::size_t p, std::size_t t, Wild answer) {
    if (cells_.empty()) {
      cells_.assign((pat_size_ + 1) * (text_size_ + 1), 0);
    }
    cells_[index(p, t)] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(answer) + 1);
  }

 private:
  std::size_t index(std::size_t p, std::size_t t) const { return p * (text_size_ + 1) + t; }

  std::size_t pat_size_;
  std::size_t text_size_;
  std::vector<std::uint8_t> cells_;  // 0: not known yet, else the answer + 1
};

Wild dowild(
    std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo& memo);

Wild dowild_remembered(
    std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo& memo) {
  if (const auto known = memo.find(p, t)) {
    return *known;
  }
  const Wild answer = dowild(pat, p, text, t, memo);
  memo.store(p, t, answer);
  return answer;
}

Wild dowild(
    std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo& memo) {
  auto pat_at = [&](std::size_t i) -> unsigned char {
    return i < pat.size() ? static_cast<unsigned char>(pat[i]) : 0;
  };
  auto text_at = [&](std::size_t i) -> unsigned char {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  };
  for (; p < pat.size(); ++p, ++t) {
    unsigned char pc = pat_at(p);
    const unsigned char tc = text_at(t);
    if (tc == 0 && pc != '*') {
      return Wild::AbortAll;
    }
    switch (pc) {
      case '\\':
        pc = pat_at(++p);
        if (tc != pc) {
          return Wild::NoMatch;
        }
        break;
      case '?':
        if (tc == '/') {
          return Wild::NoMatch;
        }
        break;
      case '*': {
        bool match_slash = false;
        if (pat_at(p + 1) == '*') {
          const bool after_separator = p == 0 || pat_at(p - 1) == '/';
          while (pat_at(p + 1) == '*') {
            ++p;
          }
          ++p;
          const unsigned char next = pat_at(p);
          if (after_separator &&
              (next == 0 || next == '/' || (next == '\\' && pat_at(p + 1) == '/'))) {
            if (next == '/' && dowild_remembered(pat, p + 1, text, t, memo) == Wild::Match) {
              return Wild::Match;
            }
            match_slash = true;
          }
        } else {
          ++p;
        }
        if (p >= pat.size()) {
          if (!match_slash && text.find('/', t) != std::string_view::npos) {
            return Wild::NoMatch;
          }
          return Wild::Match;
        }
        if (!match_slash && pat_at(p) == '/') {
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) {
            return Wild::AbortAll;
          }
          // The loop step moves both past their "/".
          t = slash;
          break;
        }
        for (; t < text.size(); ++t) {
          const Wild matched = match_slash ? dowild_remembered(pat, p, text, t, memo)
                                           : dowild(pat, p, text, t, memo);
          if (matched != Wild::NoMatch) {
            if (!match_slash || matched != Wild::AbortToStarStar) {
              return matched;
            }
          } else if (!match_slash && text_at(t) == '/') {
            return Wild::AbortToStarStar;
          }
        }
        return Wild::AbortAll;
      }
      case '[': {
        ++p;
        const Wild matched = match_class(pat, p, tc);
        if (matched != Wild::Match) {
          return matched;
        }
        --p;  // the loop step moves past "]"
        break;
      }
      default:
        if (tc != pc) {
          return Wild::NoMatch;
        }
        break;
    }
  }
  return t < text.size() ? Wild::NoMatch : Wild::Match;
}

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

// Finds why `glob` could never match: a dangling backslash or a reversed range.
std::optional<std::string> find_glob_fault(std::string_view glob, bool check_ranges) {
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
          unsigned char end = static_cast<unsigned char>(glob[++j]);
          if (end == '\\' && j + 1 < glob.size()) {
            end = static_cast<unsigned char>(glob[++j]);
          }
          if (check_ranges && end < prev) {
            return "invalid range; '" + std::string(1, static_cast<char>(prev)) + "' > '" +
                   std::string(1, static_cast<char>(end)) + "'";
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
      if (j < glob.size()) {
        i = j;
      }
    }
  }
  return std::nullopt;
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
  if (head == glob.size()) {
    return relative.size() == head;
  }
  const std::string_view pat = glob.substr(head);
  const std::string_view text = relative.substr(head);
  WildMemo memo(pat.size(), text.size());
  return dowild(pat, 0, text, 0, memo) == Wild::Match;
}

}  // namespace

bool wildmatch_path(std::string_view pattern, std::string_view text) {
  WildMemo memo(pattern.size(), text.size());
  return dowild(pattern, 0, text, 0, memo) == Wild::Match;
}

Result<void, PatternError> Gitignore::add_line(std::string_view line) {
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
  pattern.anchored = text.find('/') != std::string_view::npos;
  if (!text.empty() && text.front() == '/') {
    text.remove_prefix(1);
  }
  if (auto fault = find_glob_fault(text, source_ == PatternSource::ExcludeSetting)) {
    return Failure{PatternError::InvalidPattern,
                   "error parsing glob '" + std::string(line) + "': " + *fault};
  }
  pattern.glob = std::string(text);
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
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->directory_only && !is_dir) {
      continue;
    }
    const bool hit =
        it->anchored ? match_anchored(it->glob, relative) : wildmatch_path(it->glob, name);
    if (hit) {
      return it->negated ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
    }
  }
  return IgnoreMatch::None;
}

IgnoreMatch Gitignore::matched_path_or_any_parents(std::string_view relative, bool is_dir) const {
  if (patterns_.empty()) {
    return IgnoreMatch::None;
  }
  IgnoreMatch answer = matched(relative, is_dir);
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
