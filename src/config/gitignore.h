#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tawn::config {

// What a set of gitignore patterns says about one path.
enum class IgnoreMatch : std::uint8_t {
  None,       // no pattern matched
  Ignore,     // the last matching pattern ignores the path
  Whitelist,  // the last matching pattern is negated ("!")
};

enum class PatternError : std::uint8_t { InvalidPattern };

// Where patterns come from, which picks the dialect. Ignore files keep git's reading exactly.
// A configured exclude pattern also knows "{a,b}" alternation, is refused for a reversed range,
// a brace without its partner, a nested group or a "**" that is not a whole component, and
// takes an unmatched "[" literally, where git would give up on the whole line.
enum class PatternSource : std::uint8_t { IgnoreFile, ExcludeSetting };

// One step of a compiled alternation glob, a small NFA run without backtracking.
struct GlobOp {
  enum class Kind : std::uint8_t { Char, NotSlash, AnyChar, Class, Split, Jump, Fail, Match };
  Kind kind = Kind::Match;
  unsigned char c = 0;  // Char
  std::uint32_t x = 0;  // Split and Jump: the target; Class: offset after "[" in `classes`
  std::uint32_t y = 0;  // Split: the other target
};

// One gitignore line, compiled.
struct IgnorePattern {
  std::string glob;             // without "!", the trailing "/" and a leading "/"
  std::string original;         // the line as given, for messages
  bool negated = false;         // "!pattern"
  bool directory_only = false;  // "pattern/"
  bool anchored = false;  // holds a "/" before its end: matched against the whole relative path
  std::vector<GlobOp> program;  // set for an exclude pattern holding "{...}"; `glob` unused then
  std::string classes;          // the bracket expressions that `program` refers to
};

// Patterns of one gitignore source, matched with git's rules: the last matching line wins,
// anchored lines are relative to the source's directory, others match the entry's name at any
// depth; "*", "?" and classes never match "/"; "**" spans directories only as a whole
// component. Paths are given relative to the source's directory, with "/" separators.
class Gitignore {
 public:
  explicit Gitignore(PatternSource source = PatternSource::IgnoreFile) : source_(source) {}

  // Compiles `line` (one line of a gitignore file; comments and blank lines add nothing). A
  // pattern that could never match (a dangling "\"), or one that the exclude dialect refuses,
  // is refused with "error parsing glob '{line}': {reason}".
  Result<void, PatternError> add_line(std::string_view line);

  // Adds every line of an ignore file's text; the error message is "line {n}: {reason}".
  Result<void, PatternError> add_text(std::string_view text);

  // As add_text, but a refused line is skipped and the other lines still count.
  void add_valid_lines(std::string_view text);

  bool empty() const { return patterns_.empty(); }

  // The answer for `relative` itself.
  IgnoreMatch matched(std::string_view relative, bool is_dir) const;

  // The answer for `relative` or, when no pattern matches it, for its nearest parent directory
  // that a pattern matches.
  IgnoreMatch matched_path_or_any_parents(std::string_view relative, bool is_dir) const;

 private:
  PatternSource source_;
  std::vector<IgnorePattern> patterns_;
};

}  // namespace tawn::config
