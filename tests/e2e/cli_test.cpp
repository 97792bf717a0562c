/*
 * Runs the built tawn binary through run_tawn and checks its command-line surface end to end: the
 * version flags, the help text, usage errors and standard input that cannot be decoded. Each test
 * judges a whole process by its exit code, standard output and standard error, so which stream a
 * text reaches matters as much as the text. Spellings that must behave alike are looped under
 * SCOPED_TRACE so a failure names the flag. Fixed expected texts such as the version line, the
 * about line and the usage line come from expected_texts.h rather than being spelled here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_texts.h"
#include "support/run_binary.h"

namespace tawn::testing {
namespace {

TEST(CliBinary, VersionPrintsNameAndVersion) {
  // Both spellings must give the identical version text, exit 0 and an empty standard error.
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const ProcessResult result = run_tawn({flag});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, kVersionOutput);
    EXPECT_EQ(result.err, "");
  }
}

// The text with every run of blanks and line feeds as one blank, so wrapped help reads whole.
std::string collapse_blanks(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  }
  return out;
}

TEST(CliBinary, HelpListsEveryOptionInDeclarationOrder) {
  // The order here is the order the help must print the options in; the search below only moves
  // forward, so a swapped pair fails.
  const std::vector<std::string> names = {
      "[PATH]...",
      "--config <PATH>",
      "--no-config",
      "--project-root <PATH>",
      "--capabilities",
      "--show-config",
      "--list-files",
      "--suppression-status",
      "--explain-path <PATH>",
      "--fail-on-stale",
      "--stdin-path <PATH>",
      "--keep-going",
      "--focus <PATH>",
      "--no-fail-on-findings",
      "--min-lines <N>",
      "--ignore-comments",
      "--no-ignore-comments",
      "--ignore-docstrings",
      "--no-ignore-docstrings",
      "--ignore-imports",
      "--no-ignore-imports",
      "--ignore-signatures",
      "--no-ignore-signatures",
      "--same-file",
      "--no-same-file",
      "--hidden",
      "--no-hidden",
      "--no-ignore-files",
      "--exclude <PATTERN>",
      "--workers <N|auto>",
      "--format <FORMAT>",
      "--report <FORMAT=PATH>",
      "--summary-only",
      "--color <WHEN>",
      "--json",
      "--show-source",
      "--baseline <PATH>",
      "--baseline-status <PATH>",
      "--prune-baseline <PATH>",
      "--write-baseline <PATH>",
      "-h, --help",
      "-V, --version",
  };
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const ProcessResult result = run_tawn({flag});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // Where the next search starts. Moving it past each match is what makes the check sensitive to
    // order.
    std::size_t position = 0;
    for (const std::string& name : names) {
      // Each entry starts its own line, after the previous entry.
      const std::size_t found =
          result.out.find("  " + name + (name.ends_with(">") ? "" : ""), position);
      // ASSERT rather than EXPECT: once a name is missing, the position is meaningless for the
      // rest, so the test stops and prints the whole help.
      ASSERT_NE(found, std::string::npos) << name << "\n" << result.out;
      position = found + name.size();
    }
    // Long descriptions may wrap over several lines, so blanks and line feeds are collapsed before
    // the bracketed defaults and value lists are matched as whole phrases, wherever the wrap
    // falls.
    const std::string words = collapse_blanks(result.out);
    EXPECT_NE(words.find("[default: auto]"), std::string::npos);
    EXPECT_NE(words.find("[possible values: text, json, markdown, sarif]"), std::string::npos);
    EXPECT_NE(words.find("[possible values: auto, always, never]"), std::string::npos);
    EXPECT_NE(words.find("or \"auto\" for automatic selection capped at 4"), std::string::npos);
  }
  // The two spellings differ only in what follows the about line: -h starts a new paragraph after
  // it, while --help goes on with a sentence after a period.
  EXPECT_TRUE(run_tawn({"-h"}).out.starts_with(std::string(kHelpAbout) + "\n\n"));
  EXPECT_TRUE(run_tawn({"--help"}).out.starts_with(std::string(kHelpAbout) + ". "));
}

TEST(CliBinary, UsageErrorsGoToStandardErrorWithExitTwo) {
  // Each case is a malformed command line: an unknown option, conflicting flags, a value out of
  // range or in the wrong case, a repeated flag, and runs of three or more dashes.
  const std::vector<std::string> cases[] = {
      {"--jsn"},
      {"--config", "a", "--no-config"},
      {"--workers", "0"},
      {"--format", "JSON"},
      {"--json", "--json"},
      {"--json", "--format", "json"},
      {"---json"},
      {"----json"},
      {"---"},
      {"---x=1"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const ProcessResult result = run_tawn(args);
    // Every usage error exits 2, writes nothing to standard output, and puts the usage line
    // somewhere in standard error after the "error: " message.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
    EXPECT_NE(result.err.find(kUsageLine), std::string::npos);
  }
  // A near miss of a real option must name that option as a suggestion.
  const ProcessResult misspelled = run_tawn({"--no-hiden"});
  EXPECT_NE(misspelled.err.find("did you mean '--no-hidden'?"), std::string::npos)
      << misspelled.err;
}

TEST(CliBinary, StandardInputThatIsNotUtf8EndsTheRunBeforeAnyMode) {
  RunOptions options;
  // The second line holds a byte that cannot occur in UTF-8, so reading the input must fail before
  // --stdin-path is put to any use.
  options.stdin_text = std::string{"x = 1\n\xff\n"};
  const ProcessResult result = run_tawn({"--stdin-path", "v.py"}, options);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("error: failed to read standard input: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n"));
  // The error is exactly one line: its only line feed is its last character.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

}  // namespace
}  // namespace tawn::testing
