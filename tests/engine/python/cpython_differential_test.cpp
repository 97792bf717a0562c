// Compares the parser with CPython's own on code nobody here wrote: the interpreter's whole
// standard library, and a table of invalid snippets. CPython is run once per group of files
// through cpython_dump.py.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/python/parser.h"
#include "support/temp_tree.h"
#include "util/unicode.h"

namespace tawn::engine::python {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns everything it writes to standard output, or nothing if the pipe
// cannot be opened or the command exits with a nonzero status.
std::optional<std::string> run_capture(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 65536> buffer{};
  std::size_t n = 0;
  // Reads in 64 KiB chunks until fread returns 0, so output of any size is collected whole.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    out.append(buffer.data(), n);
  }
  // A failing command discards its output even if some was read, so callers see one "absent"
  // result for both start-up and exit failures.
  if (pclose(pipe) != 0) {
    return std::nullopt;
  }
  return out;
}

// Wraps `s` in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// Interpreters named `name` installed under pyenv's versions directory, if any.
std::vector<std::string> pyenv_interpreters(const std::string& name) {
  // Each entry under <root>/versions is checked for bin/<name>; the error_code overloads make a
  // missing directory yield an empty list instead of throwing.
  std::vector<std::string> found;
  fs::path root;
  if (const char* pyenv_root = std::getenv("PYENV_ROOT")) {
    root = pyenv_root;
  } else if (const char* home = std::getenv("HOME")) {
    root = fs::path(home) / ".pyenv";
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root / "versions", ec)) {
    const fs::path candidate = entry.path() / "bin" / name;
    if (fs::exists(candidate, ec)) {
      found.push_back(candidate.string());
    }
  }
  return found;
}

// The newest CPython at hand: $TAWN_PYTHON, then python3.13, python3.12 (on PATH, or else
// installed by pyenv, whose launchers on PATH may refuse to run) and python3. A launcher
// that fails to run counts as absent.
std::optional<std::string> find_python() {
  // Candidates are tried in this order: the forced one, then python3.13 and its pyenv installs,
  // python3.12 and its pyenv installs, then python3. The first that runs and reports 3.11 or newer
  // wins.
  std::vector<std::string> candidates;
  if (const char* forced = std::getenv("TAWN_PYTHON")) {
    candidates.emplace_back(forced);
  }
  for (const char* name : {"python3.13", "python3.12"}) {
    candidates.emplace_back(name);
    for (std::string& installed : pyenv_interpreters(name)) {
      candidates.push_back(std::move(installed));
    }
  }
  candidates.emplace_back("python3");
  for (const std::string& candidate : candidates) {
    const auto version = run_capture(shell_quote(candidate) +
                                     " -c 'import sys; print(sys.version_info >= (3, 11))'"
                                     " 2>/dev/null");
    // rfind with position 0 only matches at the start, so this tests that the output begins with
    // "True"; a failed run gives no value and falls through to the next candidate.
    if (version && version->rfind("True", 0) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// CPython runs on the host: a Windows build, under Wine, cannot start it.
class CpythonDifferential : public ::testing::Test {
 protected:
  // Skips every test of the fixture on Windows builds before any interpreter lookup runs.
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "CPython is a host program, which a Windows build cannot start";
#endif
  }
};

// CPython's result for one file: skipped, and whether it parsed, plus the statement lines printed
// for it. Compared against OurVerdict's statements as text.
struct Verdict {
  bool skipped = false;
  bool accepted = false;
  std::vector<std::string> statements;
};

// Parses the dump script's output into one verdict per file.
std::map<std::string, Verdict> read_dump(const std::string& output) {
  // The output is line-based: "FILE <path>" starts a file, and the "OK", "SKIP" and "S
  // <statement>" lines that follow apply to it. Lines before the first FILE, and unknown lines,
  // are ignored.
  std::map<std::string, Verdict> verdicts;
  std::istringstream in(output);
  std::string line;
  Verdict* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("FILE ", 0) == 0) {
      // A pointer into a std::map stays valid as later entries are inserted. A repeated FILE line
      // reuses and adds to the same entry.
      current = &verdicts[line.substr(5)];
    } else if (current != nullptr && line == "OK") {
      current->accepted = true;
    } else if (current != nullptr && line == "SKIP") {
      current->skipped = true;
    } else if (current != nullptr && line.rfind("S ", 0) == 0) {
      current->statements.push_back(line.substr(2));
    }
  }
  return verdicts;
}

// Statement lists are compared as text, so these spellings must equal what the dump script prints
// for the same kind; "?" is returned only for a value outside the listed enumerators.
const char* kind_name(StatementKind kind) {
  switch (kind) {
    case StatementKind::FunctionDef:
      return "function";
    case StatementKind::ClassDef:
      return "class";
    case StatementKind::TypeAlias:
      return "typealias";
    case StatementKind::Assign:
      return "assign";
    case StatementKind::AnnAssign:
      return "annassign";
    case StatementKind::AugAssign:
      return "augassign";
    case StatementKind::Import:
      return "import";
    case StatementKind::ImportFrom:
      return "importfrom";
    case StatementKind::Expr:
      return "expr";
    case StatementKind::For:
      return "for";
    case StatementKind::While:
      return "while";
    case StatementKind::If:
      return "if";
    case StatementKind::With:
      return "with";
    case StatementKind::Match:
      return "match";
    case StatementKind::Try:
      return "try";
    case StatementKind::Return:
      return "return";
    case StatementKind::Delete:
      return "delete";
    case StatementKind::Raise:
      return "raise";
    case StatementKind::Assert:
      return "assert";
    case StatementKind::Global:
      return "global";
    case StatementKind::Nonlocal:
      return "nonlocal";
    case StatementKind::Pass:
      return "pass";
    case StatementKind::Break:
      return "break";
    case StatementKind::Continue:
      return "continue";
  }
  return "?";
}

// Lists statements in pre-order, one line each: depth, kind, start, end, and 1 or 0 for
// plain_string, e.g. "0 function 0 20 0" followed by its body's statements at depth 1.
void list_statements(const SyntaxTree& tree,
                     const Body& body,
                     int depth,
                     std::vector<std::string>& out) {
  for (const std::uint32_t index : tree.items(body)) {
    const Statement& s = tree.statements[index];
    out.push_back(std::to_string(depth) + " " + kind_name(s.kind) + " " + std::to_string(s.start) +
                  " " + std::to_string(s.end) + " " + (s.plain_string ? "1" : "0"));
    // Each nested body of the statement is walked right after the statement itself, one level
    // deeper, so the order matches a depth-first listing.
    for (const Body& child : tree.bodies_of(s)) {
      list_statements(tree, child, depth + 1, out);
    }
  }
}

struct OurVerdict {
  bool accepted = false;
  std::string error;
  std::vector<std::string> statements;
};

// Runs our parser on one file's text and records acceptance, the error with its offset, or the
// statement listing.
OurVerdict parse_ours(std::string_view text) {
  // Strips this three-byte prefix when present, so a file starting with it is parsed from the byte
  // after.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  std::vector<Token> tokens;
  SyntaxTree tree;
  OurVerdict verdict;
  // parse_module returns an error only on failure. A rejected file leaves `statements` empty and
  // `accepted` false.
  if (const auto error = parse_module(text, tokens, tree)) {
    verdict.error = error->message + " at offset " + std::to_string(error->offset);
    return verdict;
  }
  verdict.accepted = true;
  list_statements(tree, tree.module, 0, verdict.statements);
  return verdict;
}

// TAWN_SOURCE_DIR is supplied by the build, so the script is found in the source tree wherever the
// tests run.
std::string dump_script() {
  return std::string(TAWN_SOURCE_DIR) + "/tests/engine/python/cpython_dump.py";
}

// Runs the dump script once for all `files`, to avoid starting an interpreter per file. Returns an
// empty map if the run fails, which the callers' size assertions then report.
std::map<std::string, Verdict> run_dump(const std::string& python,
                                        const std::vector<std::string>& files,
                                        const fs::path& list_file) {
  {
    std::string list;
    for (const std::string& file : files) {
      list += file + "\n";
    }
    // The temporary stream is closed at the end of this statement, so the list is complete on disk
    // before the interpreter reads it.
    std::ofstream(list_file, std::ios::binary) << list;
  }
  // "-" plus the redirect hands the script the file list on standard input, one path per line;
  // stderr is discarded.
  const auto output = run_capture(shell_quote(python) + " " + shell_quote(dump_script()) + " - < " +
                                  shell_quote(list_file.string()) + " 2>/dev/null");
  return output ? read_dump(*output) : std::map<std::string, Verdict>{};
}

// Collects every .py file under the interpreter's stdlib directory, taken from the first line of
// its output.
std::vector<std::string> standard_library_files(const std::string& python) {
  const auto stdlib_out = run_capture(
      shell_quote(python) + " -c \"import sysconfig; print(sysconfig.get_paths()['stdlib'])\"");
  if (!stdlib_out) {
    return {};
  }
  const fs::path stdlib = stdlib_out->substr(0, stdlib_out->find('\n'));
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(stdlib); it != fs::recursive_directory_iterator();
       ++it) {
    // site-packages holds installed third-party code; disable_recursion_pending skips its whole
    // subtree while the walk continues with its siblings.
    if (it->is_directory() && it->path().filename() == "site-packages") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".py") {
      files.push_back(it->path().string());
    }
  }
  // Sorting fixes the order across runs, which the edited-files test relies on when it picks
  // sources by random index.
  std::sort(files.begin(), files.end());
  return files;
}

// Runs both parsers over `files` and fails on every file where they differ.
void expect_same_parses(const std::string& python,
                        const std::vector<std::string>& files,
                        const std::string& label) {
  // The temporary tree holds the file list and is removed when this function returns.
  testing::TempTree temp;
  const auto verdicts = run_dump(python, files, temp.path("files.txt"));
  // One verdict per input path is required; a failed or truncated dump run stops here instead of
  // failing at verdicts.at.
  ASSERT_EQ(verdicts.size(), files.size());

  std::size_t compared = 0;
  std::size_t accepted = 0;
  std::size_t rejected = 0;
  std::size_t skipped = 0;
  std::size_t verdict_mismatches = 0;
  std::size_t statement_mismatches = 0;
  std::size_t statements = 0;
  for (const std::string& file : files) {
    const Verdict& theirs = verdicts.at(file);
    const std::string text = testing::read_file(file);
    // Files CPython skipped, or that are not valid UTF-8, are counted as skipped and not compared.
    if (theirs.skipped || !util::is_valid_utf8(text)) {
      ++skipped;
      continue;
    }
    ++compared;
    const OurVerdict ours = parse_ours(text);
    (theirs.accepted ? accepted : rejected) += 1;
    // A verdict mismatch is reported with our error and skips the statement check, since one side
    // has no statements to compare.
    if (ours.accepted != theirs.accepted) {
      ++verdict_mismatches;
      ADD_FAILURE() << file << ": CPython " << (theirs.accepted ? "accepts" : "rejects") << ", we "
                    << (ours.accepted ? "accept" : "reject: " + ours.error);
      continue;
    }
    statements += theirs.statements.size();
    if (ours.accepted && ours.statements != theirs.statements) {
      ++statement_mismatches;
      std::size_t i = 0;
      while (i < ours.statements.size() && i < theirs.statements.size() &&
             ours.statements[i] == theirs.statements[i]) {
        ++i;
      }
      ADD_FAILURE() << file << ": statement " << i << " differs: CPython "
                    << (i < theirs.statements.size() ? theirs.statements[i] : "<none>") << ", we "
                    << (i < ours.statements.size() ? ours.statements[i] : "<none>");
    }
  }
  // The summary is printed even on success so a run shows how much was actually compared.
  std::cout << label << " with " << python << ": " << files.size() << " files, " << compared
            << " compared (" << accepted << " accepted, " << rejected << " rejected by CPython), "
            << skipped << " skipped (not UTF-8), " << statements
            << " statements; verdict mismatches " << verdict_mismatches << ", statement mismatches "
            << statement_mismatches << "\n";
  EXPECT_EQ(verdict_mismatches, 0u);
  EXPECT_EQ(statement_mismatches, 0u);
}

// Both parsers must agree on every standard-library file: accept or reject, and when accepting,
// the same kinds, nesting and offsets.
TEST_F(CpythonDifferential, StandardLibraryParsesAlike) {
  const auto python = find_python();
  if (!python) {
    GTEST_SKIP() << "no CPython 3.11 or newer found";
  }
  const std::vector<std::string> files = standard_library_files(*python);
  // Fewer than 500 files means the stdlib path was wrong or empty, which would make the comparison
  // pass vacuously.
  ASSERT_GT(files.size(), 500u);
  expect_same_parses(*python, files, "standard library");
}

// Whether `python` parses f-strings with the grammar of 3.12 and later, as we do; edits can
// create f-strings that only older versions refuse.
bool has_current_fstring_grammar(const std::string& python) {
  // Older interpreters reject some f-strings that 3.12 and later accept, so the edited and nested
  // tests run only where the grammars match.
  const auto answer =
      run_capture(shell_quote(python) + " -c 'import sys; print(sys.version_info >= (3, 12))'");
  return answer && answer->rfind("True", 0) == 0;
}

// Near-valid code is where parsers disagree: small standard-library files with one or two
// deterministic edits (a byte or a run of bytes removed, or a token inserted).
TEST_F(CpythonDifferential, EditedStandardLibraryFilesParseAlike) {
  const auto python = find_python();
  if (!python) {
    GTEST_SKIP() << "no CPython 3.11 or newer found";
  }
  if (!has_current_fstring_grammar(*python)) {
    GTEST_SKIP() << *python << " predates the f-string grammar of 3.12";
  }
  const std::vector<std::string> sources = standard_library_files(*python);
  ASSERT_GT(sources.size(), 500u);
  const char* const insertions[] = {
      "(",      ")",      "[",      "]",       "{",        "}",     ":",    ";",    ",",
      ".",      "=",      "*",      "@",       "'",        "\"",    "\\",   "#",    "\n",
      " ",      "\t",     "f'",     "lambda ", " if ",     " for ", " in ", "not ", "yield ",
      "await ", "async ", "match ", "case ",   ":=",       "**",    "->",   "...",  "del ",
      "type ",  "0",      "_",      "else",    "except* ", "as ",   "!r",   "!",    "\\\n"};
  // A fixed seed makes the picked files and edits the same on every run, so a mismatch can be
  // reproduced.
  std::mt19937 random(20261215);
  testing::TempTree temp;
  std::vector<std::string> files;
  // Stops at 3000 edited files, or after 100000 draws if too few sources qualify. Sources outside
  // 50 to 8000 bytes or not UTF-8 are passed over.
  for (std::size_t n = 0; files.size() < 3000 && n < 100000; ++n) {
    std::string text = testing::read_file(sources[random() % sources.size()]);
    if (text.size() < 50 || text.size() > 8000 || !util::is_valid_utf8(text)) {
      continue;
    }
    const int edits = 1 + static_cast<int>(random() % 2);
    for (int e = 0; e < edits; ++e) {
      // `at` ranges over 0..size, so an insertion can append at the end; erasing at the end
      // removes nothing.
      const std::size_t at = random() % (text.size() + 1);
      // Of ten choices, 3 delete one byte, 2 delete a run of 1 to 10 bytes, and 5 insert a token
      // from the table.
      const unsigned choice = random() % 10;
      if (choice < 3) {
        text.erase(at, 1);
      } else if (choice < 5) {
        text.erase(at, 1 + random() % 10);
      } else {
        text.insert(at, insertions[random() % std::size(insertions)]);
      }
    }
    // A deletion can cut a multi-byte character in two, so the edited text is checked again before
    // it is kept.
    if (!util::is_valid_utf8(text)) {
      continue;
    }
    // Names are numbered by position in `files`, so each edited file gets its own path.
    files.push_back(temp.write("edited_" + std::to_string(files.size()) + ".py", text).string());
  }
  expect_same_parses(*python, files, "edited standard-library files");
}

// Concatenates `count` copies of `piece`; a count of 0 gives an empty string.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += piece;
  }
  return out;
}

// Deep nests of every construct that nests, around where CPython's parser gives up: the parser
// must refuse exactly what CPython refuses, with a syntax error, on any thread.
TEST_F(CpythonDifferential, DeepNestingParsesAlike) {
  const auto python = find_python();
  if (!python) {
    GTEST_SKIP() << "no CPython 3.11 or newer found";
  }
  if (!has_current_fstring_grammar(*python)) {
    GTEST_SKIP() << *python << " predates the f-string grammar of 3.12";
  }
  // A file is head + open×count + inner + close×count + tail; e.g. {"x = ", "(", "1", ")", "\n"}
  // at count 3 gives "x = (((1)))\n".
  struct Nest {
    const char* head;
    const char* open;
    const char* inner;
    const char* close;
    const char* tail;
    // CPython parses any length of these, then refuses very long ones while building its tree
    // objects; they are compared only up to where that starts.
    bool flat = false;
  };
  const Nest nests[] = {
      {"x = ", "-", "1", "", "\n"},
      {"x = ", "~", "1", "", "\n"},
      {"x = ", "not ", "1", "", "\n"},
      {"x = ", "2 ** ", "1", "", "\n"},
      {"x = ", "lambda: ", "1", "", "\n"},
      {"x = ", "a if b else ", "1", "", "\n"},
      {"x = ", "-2 ** ", "1", "", "\n"},
      {"", "-", "a", "", "\n"},
      {"if x:\n    y = ", "+", "1", "", "\n"},
      {"def f():\n    return ", "not ", "x", "", "\n"},
      {"async def f():\n    return ", "await 2 ** ", "x", "", "\n"},
      {"x = ((((", "-", "1", "", "))))\n"},
      {"x = [", "-", "1", "", "]\n"},
      {"x = f(", "-", "1", "", ")\n"},
      {"x = f'{", "-", "1", "", "}'\n"},
      {"x = ", "-", "f()", "", "\n"},
      {"x = ", "(", "1", ")", "\n"},
      {"x = ", "[", "", "]", "\n"},
      {"x = ", "f(", "", ")", "\n"},
      {"x = ", "f'{", "1", "}'", "\n"},
      {"x = [", "*", "a", "", "]\n"},
      {"@", "-", "d", "", "\ndef f(): pass\n"},
      {"def f():\n    yield ", "-", "1", "", "\n"},
      {"def f():\n    return (", "-", "1", "", ")\n"},
      {"x += (", "-", "1", "", ")\n"},
      {"x = f(a=", "-", "1", "", ")\n"},
      {"if a:\n    pass\nelse:\n    x = ", "-", "1", "", "\n"},
      {"if a: pass\n", "elif b: pass\n", "", "", ""},
      {"if a: pass\n", "elif b: pass\n", "", "", "else: pass\n"},
      {"x = ", "a.b", "", "", "\n", true},
      {"x = 1", " + 1", "", "", "\n", true},
  };
  // Lengths cluster in runs of adjacent values, so a limit off by one on either side shows up as a
  // mismatch; 100000 checks far past any limit.
  const std::size_t counts[] = {99,   100,  149,  150,  199,  200,  201,  1000, 1987,  1988, 1989,
                                2982, 2983, 2984, 3000, 5700, 5931, 5932, 5933, 5937,  5938, 5939,
                                5940, 5941, 5942, 5943, 5955, 5956, 5957, 5958, 5959,  5960, 5961,
                                5962, 5963, 5964, 5965, 5966, 5967, 5968, 5969, 100000};
  testing::TempTree temp;
  std::vector<std::string> files;
  for (const Nest& nest : nests) {
    for (const std::size_t count : counts) {
      // Only 100000 exceeds 9000 here, so flat nests drop just that length.
      if (nest.flat && count > 9000) {
        continue;
      }
      const std::string text = std::string(nest.head) + repeated(nest.open, count) + nest.inner +
                               repeated(nest.close, count) + nest.tail;
      files.push_back(temp.write("deep_" + std::to_string(files.size()) + ".py", text).string());
    }
  }
  // Builds blocks nested `levels` deep, one more space per level, alternating if and for headers.
  // E.g. 2 levels give "if x:\n for a in b:\n  pass\n".
  for (const std::size_t levels : {98, 99, 100}) {
    std::string text;
    for (std::size_t level = 0; level < levels; ++level) {
      text += std::string(level, ' ') + (level % 2 == 0 ? "if x:\n" : "for a in b:\n");
    }
    text += std::string(levels, ' ') + "pass\n";
    files.push_back(temp.write("blocks_" + std::to_string(levels) + ".py", text).string());
  }
  // F-strings nested in format specs, `depth` of them around a chain of `minus` unary minuses:
  // a field in a spec costs far fewer levels than one of an f-string of its own.
  struct SpecNest {
    // Number of f-strings nested through format specs.
    std::size_t depth;
    // Length of the unary-minus chain at the innermost field.
    std::size_t minus;
  };
  const SpecNest spec_nests[] = {{1, 0},    {2, 0},    {90, 0},   {91, 0},   {99, 0},
                                 {100, 0},  {101, 0},  {1, 5947}, {1, 5948}, {2, 5910},
                                 {2, 5911}, {100, 2284}, {100, 2285}};
  for (const SpecNest& nest : spec_nests) {
    // Depth 2 with 1 minus gives "x = f'{x:{f'{x:{-1}}'}}'\n".
    const std::string text = "x = " + repeated("f'{x:{", nest.depth) + repeated("-", nest.minus) +
                             "1" + repeated("}}'", nest.depth) + "\n";
    files.push_back(temp.write("spec_" + std::to_string(files.size()) + ".py", text).string());
  }
  // Every f-string of a concatenation counts from the concatenation's start.
  for (const std::size_t minus : {5951, 5952}) {
    // The same chain follows either a plain string or an f-string, to check that both count from
    // the start of the concatenation.
    for (const char* head : {"x = 'a' f'{", "x = f'{1}' f'{"}) {
      const std::string text = head + repeated("-", minus) + "1}'\n";
      files.push_back(temp.write("joined_" + std::to_string(files.size()) + ".py", text).string());
    }
  }
  // A chain of unary minuses where CPython reads it through fewer or more rules than a plain
  // value (a starred item, an item or operand after the first, a yield, a target, a header, a
  // clause, a later statement of a line), at every length from below to above where CPython
  // gives up in any of these places.
  const std::pair<const char*, const char*> places[] = {
      {"x = *", "1,\n"},
      {"x = a, *", "1\n"},
      {"x = a, b, ", "1\n"},
      {"*", "1,\n"},
      {"return *", "1,\n"},
      {"x = [*", "1]\n"},
      {"x = [a, *", "1]\n"},
      {"x = (*", "1,)\n"},
      {"x = (a, *", "1)\n"},
      {"x = (a, b, c, ", "1)\n"},
      {"x = {*", "1}\n"},
      {"x = {a, *", "1}\n"},
      {"x = {**", "1}\n"},
      {"x = {a: b, **", "1}\n"},
      {"x = {a: b, c: ", "1}\n"},
      {"x = f(*", "1)\n"},
      {"x = f(a, *", "1)\n"},
      {"x = a[*", "1]\n"},
      {"x = a[b, *", "1]\n"},
      {"x = a[b, c:", "1]\n"},
      {"x = f'{*", "1}'\n"},
      {"x = f'{a, *", "1}'\n"},
      {"def f():\n    yield *", "1,\n"},
      {"def f():\n    x = yield ", "1\n"},
      {"def f():\n    x = yield from ", "1\n"},
      {"def f():\n    x = (yield ", "1)\n"},
      {"def f():\n    x += yield ", "1\n"},
      {"def f():\n    x = f'{yield from ", "1}'\n"},
      {"async def f():\n    x = [*await g(", "1)]\n"},
      {"*a[", "1], = x\n"},
      {"b, *a[", "1] = x\n"},
      {"x = b, a[", "1]\n"},
      {"x = 1, a[", "1]\n"},
      {"x = b, [", "1]\n"},
      {"del b, a[", "1]\n"},
      {"for a in *", "1: pass\n"},
      {"for b, *a[", "1] in x: pass\n"},
      {"x = [y for *a[", "1], in x]\n"},
      {"x = f(y for a[", "1] in x)\n"},
      {"match a, *", "1:\n case 1: pass\n"},
      {"def f(*a: *", "1): pass\n"},
      {"type A[*T = *", "1] = int\n"},
      {"class A(", "1): pass\n"},
      {"class A(b, ", "1): pass\n"},
      {"class A(b=", "1): pass\n"},
      {"def f(a: ", "1): pass\n"},
      {"def f(**a: ", "1): pass\n"},
      {"def f(*a: ", "1, b): pass\n"},
      {"def f() -> ", "1: pass\n"},
      {"type A[T: ", "1] = int\n"},
      {"type A[T, U = ", "1] = int\n"},
      {"type A[T, *U = ", "1] = int\n"},
      {"type A = ", "1\n"},
      {"def f[T = ", "1](): pass\n"},
      {"with ", "1: pass\n"},
      {"with a, ", "1: pass\n"},
      {"with (a as b, ", "1 as c): pass\n"},
      {"with a as b, c as d[", "1]: pass\n"},
      {"x = [y for a in ", "1]\n"},
      {"x = (y for a in b if ", "1)\n"},
      {"x = f(y for a in ", "1)\n"},
      {"match x:\n case 1 if ", "1: pass\n"},
      {"x = a and ", "1\n"},
      {"x = a < b < ", "1\n"},
      {"x = not a or not ", "1\n"},
      {"if a: pass\nelif b: pass\nelif ", "1: pass\n"},
      {"if a: pass\nelif b: pass\nelse:\n x = ", "1\n"},
      {"while a: pass\nelse:\n x = ", "1\n"},
      {"try: pass\nexcept ", "1: pass\n"},
      {"try: pass\nexcept:\n x = ", "1\n"},
      {"try: pass\nfinally:\n x = ", "1\n"},
      {"raise a from ", "1\n"},
      {"assert a, ", "1\n"},
      {"x = (y := ", "1)\n"},
      {"x = a[b:c:", "1]\n"},
      {"x.y: ", "1\n"},
      {"if a: x = ", "1\n"},
      {"if a: x = 1; y = 1; z = ", "1\n"},
      {"x = 1; y = ", "1\n"},
      {"match x:\n case 1:\n  x = ", "1\n"},
      {"match x:\n case 1: x = ", "1\n"},
  };
  // Each place gets every chain length from 5930 to 5975, 46 files, so the limit at that place is
  // bracketed on both sides.
  for (const auto& [head, tail] : places) {
    for (std::size_t minus = 5930; minus <= 5975; ++minus) {
      const std::string text = head + repeated("-", minus) + tail;
      files.push_back(temp.write("place_" + std::to_string(files.size()) + ".py", text).string());
    }
  }
  // All the nests go through one interpreter run and one comparison.
  expect_same_parses(*python, files, "deep nests");
}

// Each snippet is invalid for CPython's parser (not merely for its compiler) in every version
// from 3.11 on; both parsers must reject it.
constexpr const char* kInvalidSnippets[] = {
    "f() = 1\n",
    "a + 1 = 2\n",
    "(a, 1) = x\n",
    "[a, f()] = x\n",
    "del f()\n",
    "del *a\n",
    "del a + b\n",
    "f() += 1\n",
    "a, b += 1\n",
    "(a, b): int\n",
    "[a]: int = 1\n",
    "for f() in x: pass\n",
    "for 1 in x: pass\n",
    "[x for 1 in y]\n",
    "with a as f(): pass\n",
    "with a as 1: pass\n",
    "a := 1\n",
    "x = a := 1\n",
    "f(a.b=1)\n",
    "f((a)=1)\n",
    "f(x for x in y, 1)\n",
    "f(1, x for x in y)\n",
    "f(a=1, b)\n",
    "f(**a, b)\n",
    "f(**a, *b)\n",
    "def f(a=1, b): pass\n",
    "def f(*): pass\n",
    "def f(*, **k): pass\n",
    "def f(**k, a): pass\n",
    "def f(/, a): pass\n",
    "def f(a, /, /): pass\n",
    "def f(*a, *b): pass\n",
    "lambda a=1, b: 0\n",
    "lambda *: 0\n",
    "(*a)\n",
    "[*a for a in b]\n",
    "{**a for a in b}\n",
    "x = 1 if 2\n",
    "print 'hello'\n",
    "if x\n    pass\n",
    "if x:\npass\n",
    "  x = 1\n",
    "if x:\n    a\n  b\n",
    "if x:\n\ta\n        b\n",
    "x = (1,\n",
    "x = [1, 2)\n",
    "x = )\n",
    "x = 'abc\n",
    "x = '''abc\n",
    "x = 0777\n",
    "x = 1__0\n",
    "x = 0x\n",
    "x = 0o8\n",
    "x = 1e\n",
    "x = 1_\n",
    "x = 5abc\n",
    "x = '\\x4'\n",
    "x = '\\N{NO SUCH NAME}'\n",
    "x = b'\\u'\n"
    "y = b'\xc3\xa9'\n",
    "x = 'a' b'b'\n",
    "x = $\n",
    "x = a ? b\n",
    "\xe2\x82\xac = 1\n",
    "x = 1 \\ 2\n",
    "class A(x for x in y): pass\n",
    "try:\n    pass\n",
    "try:\n    pass\nexcept* :\n    pass\n",
    "try:\n    pass\nexcept A:\n    pass\nexcept* B:\n    pass\n",
    "try:\n    pass\nelse:\n    pass\n",
    "match x:\n    case 1+2: pass\n",
    "match x:\n    case 1j+2j: pass\n",
    "match x:\n    case C(a=1, 2): pass\n",
    "match x:\n    case {a: 1}: pass\n",
    "match x:\n    case {**_}: pass\n",
    "match x:\n    case a as _: pass\n",
    "match x:\n    case a + b: pass\n",
    "match x:\n    case *a: pass\n",
    "match x:\n    y = 1\n",
    "type X[] = int\n",
    "class A[*Ts: int]: pass\n",
    "def f[**P: int](): pass\n",
    "from a import b,\n",
    "from a import (*)\n",
    "import a.b as c.d\n",
    "import (a)\n",
    "from . import\n",
    "global a.b\n",
    "async x = 1\n",
    "@x\nx = 1\n",
    "a[]\n",
    "a[b:=1:2]\n",
    "{a := 1: 2}\n",
    "x = yield = 1\n",
    "f'{}'\n",
    "f'{x!z}'\n",
    "f'}'\n",
    "f'{x'\n",
    "f'{x:{y}'\n",
    "x = f'''{a\n",
    "if True:\n    pass\n  else:\n    pass\n",
    "x = 1; ; y = 2\n",
    "x.1\n",
    "a.if\n",
    "return from x\n",
    "yield from\n",
    "raise X from\n",
    "assert\n",
    "def f():\n",
    "while x:\n",
    "x = ["
    "["
    "["
    "["
    "["
    "["
    "["
    "["
    "["
    "[\n",
    "x = not\n",
    "x = a not b\n",
    "x = a is not\n",
    "x = lambda: yield\n",
    "(yield x) = 1\n",
    "None = 1\n",
    "x = 1 +\n",
    "\\",
    "x = \\\n",
    "x = (\n# comment only\n",
};

// Each snippet goes to its own file for CPython, while ours parses the string directly; each must
// be rejected by both.
TEST_F(CpythonDifferential, InvalidSnippetsAreRejectedByBoth) {
  const auto python = find_python();
  if (!python) {
    GTEST_SKIP() << "no CPython 3.11 or newer found";
  }
  testing::TempTree temp;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(kInvalidSnippets); ++i) {
    files.push_back(
        temp.write("snippet_" + std::to_string(i) + ".py", kInvalidSnippets[i]).string());
  }
  const auto verdicts = run_dump(*python, files, temp.path("files.txt"));
  // A missing verdict would otherwise surface as an exception from at() in the loop below.
  ASSERT_EQ(verdicts.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(kInvalidSnippets[i]);
    // SCOPED_TRACE above names the snippet, so the failure shows which side accepted it.
    EXPECT_FALSE(verdicts.at(files[i]).accepted) << "CPython accepts it";
    EXPECT_FALSE(parse_ours(kInvalidSnippets[i]).accepted);
  }
}

}  // namespace
}  // namespace tawn::engine::python
