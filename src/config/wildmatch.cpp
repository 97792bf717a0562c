/*
 * Matches "/"-separated paths against wildcard patterns, where "*", "?" and bracket expressions
 * stay inside one path component and "**" spans whole components. match_from walks the pattern and
 * text together. A star retries the rest of the pattern at later text positions, and bracket
 * expressions go to match_class. scan_class reads a bracket expression the same way, without any
 * text, to find where it ends and whether it holds a reversed range. The Wild answers let a failed
 * inner attempt stop enclosing stars: AbortAll ends every retry, and AbortToStarStar ends only the
 * retries of single stars. The retries made by "**" go through a WildMemo built for each top-level
 * call, so each pair of pattern and text positions is solved once.
 */
#include "config/wildmatch.h"

#include <cctype>
#include <vector>

namespace tawn::config {

namespace {

// The POSIX character classes a bracket expression may name, each once with its test.
struct CharacterClass {
  std::string_view name;
  bool (*matches)(unsigned char c);
};

// Each test casts through unsigned char, so bytes above 127 are valid ctype arguments. Results
// follow the current C locale.
constexpr CharacterClass kCharacterClasses[] = {
    {"alnum", [](unsigned char c) { return std::isalnum(c) != 0; }},
    {"alpha", [](unsigned char c) { return std::isalpha(c) != 0; }},
    {"blank", [](unsigned char c) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](unsigned char c) { return std::iscntrl(c) != 0; }},
    {"digit", [](unsigned char c) { return std::isdigit(c) != 0; }},
    {"graph", [](unsigned char c) { return std::isgraph(c) != 0; }},
    {"lower", [](unsigned char c) { return std::islower(c) != 0; }},
    {"print", [](unsigned char c) { return std::isprint(c) != 0; }},
    {"punct", [](unsigned char c) { return std::ispunct(c) != 0; }},
    {"space", [](unsigned char c) { return std::isspace(c) != 0; }},
    {"upper", [](unsigned char c) { return std::isupper(c) != 0; }},
    {"xdigit", [](unsigned char c) { return std::isxdigit(c) != 0; }},
};

// This is a linear search by exact name over the twelve entries. An unknown name gives null, and
// match_class then aborts the whole pattern.
const CharacterClass* find_class(std::string_view name) {
  for (const CharacterClass& known : kCharacterClasses) {
    if (known.name == name) {
      return &known;
    }
  }
  return nullptr;
}

}  // namespace

// A NUL byte and the end of `pat` both read as 0, the end of the pattern. The do-while tests for
// "]" only after the first member, so a "]" right after "[" or "[!" is a member: "[]a]" matches
// "]" and "a".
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
        const CharacterClass* named = find_class(name);
        if (named == nullptr) {
          return Wild::AbortAll;
        }
        matched = matched || named->matches(t);
        // This leaves p on the class's own "]", which the loop step moves past, so that "]" does
        // not close the whole expression. Clearing pc keeps a class from starting a range.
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
  // Negation flips the result, but "/" is refused even by "[!a]" or by a range that spans it.
  if (matched == negated || t == '/') {
    return Wild::NoMatch;
  }
  return Wild::Match;
}

namespace {

// The answers of match_from by (pattern index, text index), kept for the calls a "**" makes:
// each "**/" tries every later position of the text, so nested ones would otherwise retry the
// same suffixes exponentially often. The table is only allocated when a "**" needs it.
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

  // The (pat_size + 1) by (text_size + 1) table is allocated on the first store, so matches
  // without "**" never build it. The index p * (text_size + 1) + t covers p up to pat_size and t
  // up to text_size.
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

Wild match_from(
    std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo& memo);

// Only the retries made by "**" go through the memo. Retries made by a single "*" call match_from
// directly.
Wild match_remembered(
    std::string_view pat, std::size_t p, std::string_view text, std::size_t t, WildMemo& memo) {
  if (const auto known = memo.find(p, t)) {
    return *known;
  }
  const Wild answer = match_from(pat, p, text, t, memo);
  memo.store(p, t, answer);
  return answer;
}

// p and t advance in step. Each pattern character either consumes one text character, through the
// loop step, or returns the answer for the rest of the pattern.
Wild match_from(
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
    // The text is used up but the pattern is not, and no enclosing star can leave more text by
    // starting later, so the whole match gives up. Only a star may match empty text.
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
          // Two or more stars cross "/" only as a whole component: preceded by the pattern start
          // or "/", and followed by the end or "/". Otherwise, as in "a**b", they act as one "*".
          const bool after_separator = p == 0 || pat_at(p - 1) == '/';
          while (pat_at(p + 1) == '*') {
            ++p;
          }
          ++p;
          const unsigned char next = pat_at(p);
          if (after_separator &&
              (next == 0 || next == '/' || (next == '\\' && pat_at(p + 1) == '/'))) {
            if (next == '/' && match_remembered(pat, p + 1, text, t, memo) == Wild::Match) {
              return Wild::Match;
            }
            match_slash = true;
          }
        } else {
          ++p;
        }
        if (p >= pat.size()) {
          // A trailing single "*" takes the rest of the text only when that rest holds no "/". A
          // trailing "**" takes any rest.
          if (!match_slash && text.find('/', t) != std::string_view::npos) {
            return Wild::NoMatch;
          }
          return Wild::Match;
        }
        // A single star before "/" can only end at the text's next "/", so t jumps there instead
        // of trying each position. With no "/" left, no later start can match either.
        if (!match_slash && pat_at(p) == '/') {
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) {
            return Wild::AbortAll;
          }
          // The loop step moves both past their "/".
          t = slash;
          break;
        }
        // The rest of the pattern is tried at each later text position. A single star that fails
        // at a "/" cannot pass it and returns AbortToStarStar, which an enclosing "**" ignores to
        // try its next position.
        for (; t < text.size(); ++t) {
          const Wild matched = match_slash ? match_remembered(pat, p, text, t, memo)
                                           : match_from(pat, p, text, t, memo);
          if (matched != Wild::NoMatch) {
            if (!match_slash || matched != Wild::AbortToStarStar) {
              return matched;
            }
          } else if (!match_slash && text_at(t) == '/') {
            return Wild::AbortToStarStar;
          }
        }
        // Every position has been tried, so AbortAll tells enclosing stars that starting later
        // cannot help.
        return Wild::AbortAll;
      }
      case '[': {
        // match_class leaves p past "]", and a NoMatch or abort from it is the answer here.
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
  // The pattern is used up, so this is a match only if the text is used up too.
  return t < text.size() ? Wild::NoMatch : Wild::Match;
}

}  // namespace

// Members are read exactly as match_class reads them, so both agree on where the expression ends.
// Only the first reversed range is recorded, e.g. "[z-a]" gives "invalid range; 'z' > 'a'", and
// class names are not checked.
std::optional<ClassSpan> scan_class(std::string_view pat, std::size_t p) {
  auto at = [&](std::size_t i) -> unsigned char {
    return i < pat.size() ? static_cast<unsigned char>(pat[i]) : 0;
  };
  ClassSpan span;
  unsigned char pc = at(p);
  if (pc == '!' || pc == '^') {
    pc = at(++p);
  }
  unsigned char prev = 0;
  do {
    if (pc == 0) {
      return std::nullopt;
    }
    if (pc == '\\') {
      pc = at(++p);
      if (pc == 0) {
        return std::nullopt;
      }
    } else if (pc == '-' && prev != 0 && at(p + 1) != 0 && at(p + 1) != ']') {
      pc = at(++p);
      if (pc == '\\') {
        pc = at(++p);
        if (pc == 0) {
          return std::nullopt;
        }
      }
      if (pc < prev && !span.fault) {
        span.fault = "invalid range; '" + std::string(1, static_cast<char>(prev)) + "' > '" +
                     std::string(1, static_cast<char>(pc)) + "'";
      }
      pc = 0;
    } else if (pc == '[' && at(p + 1) == ':') {
      const std::size_t start = p + 2;
      std::size_t end = start;
      while (at(end) != 0 && at(end) != ']') {
        ++end;
      }
      if (at(end) == 0) {
        return std::nullopt;
      }
      // A "[:" without ":]" is an ordinary member and needs no step here.
      if (end != start && at(end - 1) == ':') {
        p = end;
        pc = 0;
      }
    }
    prev = pc;
    pc = at(++p);
  } while (pc != ']');
  // This is one past the closing "]": for "[ab]x" scanned from 1, end is 4.
  span.end = p + 1;
  return span;
}

Wild match_wildcards_from(std::string_view pat,
                          std::size_t p,
                          std::string_view text,
                          std::size_t t) {
  // Each call gets a fresh memo, because its cells hold answers for this pattern and text only.
  WildMemo memo(pat.size(), text.size());
  return match_from(pat, p, text, t, memo);
}

// Any answer other than Match, including the aborts, gives false.
bool wildmatch_path(std::string_view pattern, std::string_view text) {
  return match_wildcards_from(pattern, 0, text, 0) == Wild::Match;
}

}  // namespace tawn::config
