/*
 * Tests for the command-line parser. Each case goes through parse, which puts the program name
 * first, and then checks either the Cli the parser fills or the usage error's code, exit status 2
 * and message text. parse_ok and parse_refused hold the checks that every case shares, and
 * defaults gives the Cli that an empty line produces. declared_conflicts and given together drive
 * a check of every declared option paired with every other. Separate groups cover the workers and
 * min-lines number rules, the format and color names, repeated and malformed options, name
 * suggestions, and help and version, which end the parse with exit code 0.
 */
#include "app/command_line.h"

#include <functional>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "app/cli_arguments.h"
#include "support/expected_texts.h"

namespace tawn::app {
namespace {

// Prepends "tawn" as the program name, so each case lists only the user's arguments while
// parse_command_line still receives the full vector.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tawn");
  return parse_command_line(args);
}

// A command line that parses; the test stops when it does not.
Cli parse_ok(std::vector<std::string> args) {
  // On a refused line value_or returns an empty Cli, so later comparisons fail cleanly instead of
  // reading a value that is not there.
  ParsedCommandLine parsed = parse(std::move(args));
  EXPECT_TRUE(parsed.cli.has_value()) << parsed.text;
  return parsed.cli.value_or(Cli{});
}

// Workers is the only default that depends on the machine, so it is set the way '--workers auto'
// sets it; this lets the expected Cli match on any processor count.
Cli defaults() {
  Cli cli;
  cli.workers = auto_worker_count(std::thread::hardware_concurrency());
  return cli;
}

// The usage error of `args`, with its whole text checked for the common frame.
ParsedCommandLine parse_refused(std::vector<std::string> args, UsageError expected) {
  // Every refusal shares one frame: no Cli, exit code 2, text that opens with 'error: ' and
  // contains the usage line. The caller gets the parsed result back to check the rest of the text.
  ParsedCommandLine parsed = parse(std::move(args));
  EXPECT_FALSE(parsed.cli.has_value());
  EXPECT_EQ(parsed.exit_code, 2);
  EXPECT_EQ(parsed.error, expected) << parsed.text;
  EXPECT_TRUE(parsed.text.starts_with("error: ")) << parsed.text;
  EXPECT_NE(parsed.text.find(testing::kUsageLine), std::string::npos);
  return parsed;
}

// Omitting --workers and giving '--workers auto' must produce the same Cli.
TEST(CommandLine, NoArgumentsGiveDefaultsAndTheAutoWorkerCount) {
  EXPECT_EQ(parse_ok({}), defaults());
  EXPECT_EQ(parse_ok({"--workers", "auto"}), defaults());
}

// Each case gives one option, or one path, on its own, together with the change it should make to
// the defaults; a parse that also touched another field would fail the comparison with the whole
// expected Cli.
TEST(CommandLine, EveryArgumentFillsItsOwnField) {
  using Change = std::function<void(Cli&)>;
  struct Case {
    std::vector<std::string> args;
    Change change;
  };
  const Case cases[] = {
      {{"a"}, [](Cli& c) { c.paths = {"a"}; }},
      {{"--config", "c.toml"}, [](Cli& c) { c.config = "c.toml"; }},
      {{"--no-config"}, [](Cli& c) { c.no_config = true; }},
      {{"--project-root", "r"}, [](Cli& c) { c.project_root = "r"; }},
      {{"--capabilities"}, [](Cli& c) { c.capabilities = true; }},
      {{"--show-config"}, [](Cli& c) { c.show_config = true; }},
      {{"--list-files"}, [](Cli& c) { c.list_files = true; }},
      {{"--suppression-status"}, [](Cli& c) { c.suppression_status = true; }},
      {{"--explain-path", "e.py"}, [](Cli& c) { c.explain_path = "e.py"; }},
      {{"--fail-on-stale"}, [](Cli& c) { c.fail_on_stale = true; }},
      {{"--stdin-path", "s.py"}, [](Cli& c) { c.stdin_path = "s.py"; }},
      {{"--keep-going"}, [](Cli& c) { c.keep_going = true; }},
      {{"--focus", "f.py"}, [](Cli& c) { c.focus = {"f.py"}; }},
      {{"--no-fail-on-findings"}, [](Cli& c) { c.no_fail_on_findings = true; }},
      {{"--min-lines", "7"}, [](Cli& c) { c.min_lines = 7; }},
      {{"--ignore-comments"}, [](Cli& c) { c.ignore_comments = true; }},
      {{"--no-ignore-comments"}, [](Cli& c) { c.no_ignore_comments = true; }},
      {{"--ignore-docstrings"}, [](Cli& c) { c.ignore_docstrings = true; }},
      {{"--no-ignore-docstrings"}, [](Cli& c) { c.no_ignore_docstrings = true; }},
      {{"--ignore-imports"}, [](Cli& c) { c.ignore_imports = true; }},
      {{"--no-ignore-imports"}, [](Cli& c) { c.no_ignore_imports = true; }},
      {{"--ignore-signatures"}, [](Cli& c) { c.ignore_signatures = true; }},
      {{"--no-ignore-signatures"}, [](Cli& c) { c.no_ignore_signatures = true; }},
      {{"--same-file"}, [](Cli& c) { c.same_file = true; }},
      {{"--no-same-file"}, [](Cli& c) { c.no_same_file = true; }},
      {{"--hidden"}, [](Cli& c) { c.hidden = true; }},
      {{"--no-hidden"}, [](Cli& c) { c.no_hidden = true; }},
      {{"--no-ignore-files"}, [](Cli& c) { c.no_ignore_files = true; }},
      {{"--exclude", "x"}, [](Cli& c) { c.exclude = {"x"}; }},
      {{"--workers", "9"}, [](Cli& c) { c.workers = 9; }},
      {{"--format", "sarif"}, [](Cli& c) { c.format = OutputFormat::Sarif; }},
      {{"--report", "json=r.json"}, [](Cli& c) { c.report = {"json=r.json"}; }},
      {{"--summary-only"}, [](Cli& c) { c.summary_only = true; }},
      {{"--color", "always"}, [](Cli& c) { c.color = ColorChoice::Always; }},
      {{"--json"}, [](Cli& c) { c.json = true; }},
      {{"--show-source"}, [](Cli& c) { c.show_source = true; }},
      {{"--baseline", "b.json"}, [](Cli& c) { c.baseline = "b.json"; }},
      {{"--baseline-status", "b.json"}, [](Cli& c) { c.baseline_status = "b.json"; }},
      {{"--prune-baseline", "b.json"}, [](Cli& c) { c.prune_baseline = "b.json"; }},
      {{"--write-baseline", "b.json"}, [](Cli& c) { c.write_baseline = "b.json"; }},
  };
  // Ties this table to the declared arguments: a new entry in cli_arguments without a matching
  // case here fails this count before any parse runs.
  ASSERT_EQ(std::size(cases), cli_arguments().size());
  for (const Case& c : cases) {
    // The trace shows the case's first argument, which is the option or the path under test.
    SCOPED_TRACE(c.args.front());
    Cli expected = defaults();
    c.change(expected);
    EXPECT_EQ(parse_ok(c.args), expected);
  }
}

// Both '--exclude y' and '--exclude=x' append to the list. After '--' every argument is a path, so
// '--hidden' and '-V' neither set the switch nor print the version.
TEST(CommandLine, ListsKeepCommandLineOrder) {
  const Cli cli = parse_ok({"a",
                            "--json",
                            "b",
                            "--exclude",
                            "y",
                            "--exclude=x",
                            "--report",
                            "md=2.md",
                            "--report",
                            "json=1.json",
                            "--focus",
                            "f2",
                            "--focus",
                            "f1",
                            "--",
                            "--hidden",
                            "-V"});
  EXPECT_EQ(cli.paths, (std::vector<std::filesystem::path>{"a", "b", "--hidden", "-V"}));
  EXPECT_EQ(cli.exclude, (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(cli.report, (std::vector<std::string>{"md=2.md", "json=1.json"}));
  EXPECT_EQ(cli.focus, (std::vector<std::filesystem::path>{"f2", "f1"}));
  EXPECT_TRUE(cli.json);
  // hidden stays false because '--hidden' came after the separator and was taken as a path.
  EXPECT_FALSE(cli.hidden);
}

TEST(CommandLine, ValuesAreTakenAsWritten) {
  // An empty value after "=" stays empty instead of taking the next argument.
  const Cli empty = parse_ok({"--config=", "x"});
  EXPECT_EQ(empty.config, std::filesystem::path{});
  EXPECT_EQ(empty.paths, (std::vector<std::filesystem::path>{"x"}));
  // The argument after a value option is its value even when it looks like an option.
  EXPECT_EQ(parse_ok({"--exclude", "--json"}).exclude, (std::vector<std::string>{"--json"}));
  // Only the first '=' separates name from value; the second belongs to the value 'a=b'.
  EXPECT_EQ(parse_ok({"--report=a=b"}).report, (std::vector<std::string>{"a=b"}));
#ifdef _WIN32
  // Arguments come from the UTF-16 command line as UTF-8, and paths are read back as such.
  EXPECT_EQ(parse_ok({"--config", "caf\xc3\xa9.toml"}).config,
            std::filesystem::path{L"caf\u00e9.toml"});
  EXPECT_EQ(parse_ok({"caf\xc3\xa9"}).paths,
            (std::vector<std::filesystem::path>{std::filesystem::path{L"caf\u00e9"}}));
  // An unpaired surrogate comes in its three-byte form and names the system's own file again.
  EXPECT_EQ(parse_ok({"--config", "a\xed\xa0\x80.toml"}).config->native(), L"a\xD800.toml");
  EXPECT_EQ(parse_ok({"d\xed\xb0\x80"}).paths.at(0).native(), L"d\xDC00");
#else
  // Paths need not be UTF-8.
  EXPECT_EQ(parse_ok({"--config", "\xff.toml"}).config, std::filesystem::path{"\xff.toml"});
#endif
  // '-5' and a lone '-' are not option names, so both parse as paths.
  EXPECT_EQ(parse_ok({"-5", "-"}).paths, (std::vector<std::filesystem::path>{"-5", "-"}));
  // Options start with a dash on every system: a leading slash is a path, also on Windows.
  const std::vector<std::string> slashed = {
      "/src", "/usr/lib/python3", "/json", "/h", "/V", "/help", "/min-lines:3", "/workers=2"};
  // None of these set an option: json stays false and workers keeps its default, even though
  // '/json' and '/workers=2' look like options in a slash syntax.
  const Cli paths = parse_ok(slashed);
  EXPECT_EQ(paths.paths, (std::vector<std::filesystem::path>{slashed.begin(), slashed.end()}));
  EXPECT_FALSE(paths.json);
  EXPECT_EQ(paths.workers, defaults().workers);
  // A slashed value after a value option is taken as written, just like any other value.
  EXPECT_EQ(parse_ok({"--exclude", "/json"}).exclude, (std::vector<std::string>{"/json"}));
}

// The conflict table as the user reads it; either side declaring the pair refuses it.
const std::map<std::string, std::vector<std::string>>& declared_conflicts() {
  // Shared conflict list used by --stdin-path, --keep-going, --focus, --no-fail-on-findings and
  // --report.
  static const std::vector<std::string> modes = {
      "--show-config", "--list-files", "--baseline-status", "--prune-baseline", "--write-baseline"};
  // Keyed by long name, and not required to be symmetric because the test below adds each pair in
  // both orders. For example, --format lists only --json, but --write-baseline lists --format, so
  // '--format markdown --write-baseline v' is refused through the --write-baseline entry.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"--config", {"--no-config"}},
      {"--no-config", {"--config"}},
      {"--show-config",
       {"--list-files", "--baseline-status", "--prune-baseline", "--write-baseline"}},
      {"--list-files",
       {"--show-config", "--baseline-status", "--prune-baseline", "--write-baseline"}},
      {"--suppression-status",
       {"--show-config",
        "--list-files",
        "--stdin-path",
        "--keep-going",
        "--focus",
        "--no-fail-on-findings",
        "--color",
        "--show-source",
        "--baseline",
        "--baseline-status",
        "--prune-baseline",
        "--write-baseline"}},
      {"--explain-path",
       {"--show-config",
        "--list-files",
        "--suppression-status",
        "--stdin-path",
        "--keep-going",
        "--focus",
        "--no-fail-on-findings",
        "--color",
        "--show-source",
        "--baseline",
        "--baseline-status",
        "--prune-baseline",
        "--write-baseline"}},
      {"--stdin-path", modes},
      {"--keep-going", modes},
      {"--focus", modes},
      {"--no-fail-on-findings", modes},
      {"--ignore-comments", {"--no-ignore-comments"}},
      {"--no-ignore-comments", {"--ignore-comments"}},
      {"--ignore-docstrings", {"--no-ignore-docstrings"}},
      {"--no-ignore-docstrings", {"--ignore-docstrings"}},
      {"--ignore-imports", {"--no-ignore-imports"}},
      {"--no-ignore-imports", {"--ignore-imports"}},
      {"--ignore-signatures", {"--no-ignore-signatures"}},
      {"--no-ignore-signatures", {"--ignore-signatures"}},
      {"--same-file", {"--no-same-file"}},
      {"--no-same-file", {"--same-file"}},
      {"--hidden", {"--no-hidden"}},
      {"--no-hidden", {"--hidden"}},
      {"--format", {"--json"}},
      {"--report", modes},
      {"--summary-only",
       {"--show-config",
        "--list-files",
        "--suppression-status",
        "--explain-path",
        "--baseline-status",
        "--prune-baseline",
        "--write-baseline"}},
      {"--json", {"--format"}},
      {"--baseline", {"--write-baseline"}},
      {"--baseline-status", {"--baseline", "--write-baseline", "--prune-baseline"}},
      {"--prune-baseline", {"--baseline", "--baseline-status", "--write-baseline"}},
      {"--write-baseline",
       {"--baseline",
        "--baseline-status",
        "--prune-baseline",
        "--format",
        "--json",
        "--color",
        "--show-source"}},
  };
  return table;
}

// The option as it is given on a command line, with a value its parser accepts.
std::vector<std::string> given(const ArgumentDeclaration& argument) {
  // Each value is one its parser accepts, so a refused pair is refused only for the conflict and
  // never for a bad value: '3' is valid both as a Count32 and as a worker count, and 'markdown'
  // and 'never' are declared names.
  std::vector<std::string> args{long_name(argument)};
  switch (argument.parser) {
    case ValueParser::None:
      break;
    case ValueParser::Count32:
    case ValueParser::Workers:
      args.emplace_back("3");
      break;
    case ValueParser::Format:
      args.emplace_back("markdown");
      break;
    case ValueParser::Color:
      args.emplace_back("never");
      break;
    case ValueParser::Path:
    case ValueParser::Text:
      args.emplace_back("v");
      break;
  }
  return args;
}

TEST(CommandLine, EveryPairOfOptionsConflictsExactlyWhenEitherSideDeclaresIt) {
  // Storing both orders lets the check below hold whichever side's entry declares the pair.
  std::set<std::pair<std::string, std::string>> refused;
  for (const auto& [option, others] : declared_conflicts()) {
    for (const std::string& other : others) {
      refused.insert({option, other});
      refused.insert({other, option});
    }
  }
  // Counts the ordered refused pairs actually met. Matching refused.size() at the end proves every
  // table name is a declared option, since a misspelt name would never be met.
  std::size_t refused_pairs = 0;
  for (const ArgumentDeclaration& first : cli_arguments()) {
    for (const ArgumentDeclaration& second : cli_arguments()) {
      // Positional arguments have no long name to give, and an option paired with itself would be
      // refused as repeated rather than as a conflict.
      if (first.kind == ValueKind::Positional || second.kind == ValueKind::Positional ||
          first.id == second.id) {
        continue;
      }
      std::vector<std::string> args = given(first);
      const std::vector<std::string> rest = given(second);
      args.insert(args.end(), rest.begin(), rest.end());
      SCOPED_TRACE(args.front() + " " + rest.front());
      const ParsedCommandLine parsed = parse(args);
      // With first given before second, the message names the later option first: "'<second>'
      // cannot be used with '<first>'".
      if (refused.contains({long_name(first), long_name(second)})) {
        ++refused_pairs;
        // ASSERT stops the test on a wrong code, since the message check after it would say
        // nothing useful.
        ASSERT_EQ(parsed.error, UsageError::Conflict) << parsed.text;
        EXPECT_NE(parsed.text.find("'" + display_form(second) + "' cannot be used with '" +
                                   display_form(first) + "'"),
                  std::string::npos)
            << parsed.text;
      } else {
        // Every pair not declared in the table must parse, so a conflict the parser adds without
        // declaring it fails here.
        EXPECT_TRUE(parsed.cli.has_value()) << parsed.text;
      }
    }
  }
  EXPECT_EQ(refused_pairs, refused.size());
}

// Paths between options do not change the verdict: --json and --format still conflict across them.
// --capabilities, --show-config and --min-lines declare no conflict with one another, so they
// parse alongside a path.
TEST(CommandLine, PathsCombineWithConflictingOptionsOnlyThroughTheOptions) {
  parse_refused({"a", "--json", "b", "--format", "text", "c"}, UsageError::Conflict);
  EXPECT_TRUE(parse({"a", "--capabilities", "--show-config", "--min-lines", "0"}).cli);
}

// A leading '+' and leading zeros are accepted, and so is the full 64-bit unsigned range up to its
// maximum.
TEST(WorkersValue, ParsesCountsAndAuto) {
  struct Case {
    const char* text;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"1", 1},
      {"64", 64},
      {"+8", 8},
      {"007", 7},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto workers = parse_workers(c.text);
    ASSERT_TRUE(workers) << workers.error().message;
    EXPECT_EQ(*workers, c.count);
  }
  const auto automatic = parse_workers("auto");
  ASSERT_TRUE(automatic);
  EXPECT_EQ(*automatic, auto_worker_count(std::thread::hardware_concurrency()));
  // Fixed points of auto_worker_count: 16 processors give 4, 2 give 2, and 0, a system that
  // reports no count, gives 1.
  EXPECT_EQ(auto_worker_count(16), 4U);
  EXPECT_EQ(auto_worker_count(2), 2U);
  EXPECT_EQ(auto_worker_count(0), 1U);
}

// Zero in any spelling gets its own message. Everything else shares the other message: empty text,
// a lone sign, '-', spaces, a second '+', separators, the uppercase 'AUTO', and values one past
// the 64-bit maximum or larger.
TEST(WorkersValue, RefusesWithTheTwoMessages) {
  struct Case {
    const char* text;
    WorkersError code;
  };
  const Case cases[] = {
      {"0", WorkersError::Zero},
      {"+0", WorkersError::Zero},
      {"000", WorkersError::Zero},
      {"AUTO", WorkersError::NotACount},
      {"", WorkersError::NotACount},
      {"+", WorkersError::NotACount},
      {"-", WorkersError::NotACount},
      {"-3", WorkersError::NotACount},
      {" 3", WorkersError::NotACount},
      {"3 ", WorkersError::NotACount},
      {"1.5", WorkersError::NotACount},
      {"1_000", WorkersError::NotACount},
      {"++1", WorkersError::NotACount},
      {"18446744073709551616", WorkersError::NotACount},
      {"99999999999999999999", WorkersError::NotACount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto workers = parse_workers(c.text);
    ASSERT_FALSE(workers);
    EXPECT_EQ(workers.error().code, c.code);
    // The message must be exactly one of the two texts, picked by the error code.
    EXPECT_EQ(workers.error().message,
              c.code == WorkersError::Zero ? "worker count must be at least 1"
                                           : "worker count must be a positive integer or 'auto'");
  }
}

// The generic frame names the value and the option, then passes the workers message through
// unchanged after a colon.
TEST(WorkersValue, RefusalReachesTheUsageErrorUnchanged) {
  const ParsedCommandLine zero = parse_refused({"--workers", "0"}, UsageError::InvalidValue);
  EXPECT_TRUE(zero.text.starts_with(
      "error: invalid value '0' for '--workers <N|auto>': worker count must be at least 1\n"))
      << zero.text;
  const ParsedCommandLine empty = parse_refused({"--workers="}, UsageError::InvalidValue);
  EXPECT_NE(empty.text.find("worker count must be a positive integer or 'auto'"),
            std::string::npos);
  // A byte that is not UTF-8 is refused as an encoding error, not as a bad count.
  parse_refused({"--workers", "\xff"}, UsageError::InvalidEncoding);
}

// The range runs from 0 to 4294967295. Unlike workers, zero is allowed here; one past the maximum,
// a sign, a word, an empty value and exponent form are all refused.
TEST(MinLinesValue, AcceptsTheUnsigned32BitRangeOnly) {
  EXPECT_EQ(parse_ok({"--min-lines", "0"}).min_lines, 0U);
  EXPECT_EQ(parse_ok({"--min-lines", "4294967295"}).min_lines, 4294967295U);
  for (const char* text : {"4294967296", "-1", "four", "", "1e3"}) {
    SCOPED_TRACE(text);
    parse_refused({"--min-lines", text}, UsageError::InvalidValue);
  }
}

// Names match exactly, and the collect functions return them in declaration order, which is the
// order the refusal message below lists them in.
TEST(EnumeratedValues, MatchNamesExactly) {
  const std::pair<const char*, OutputFormat> formats[] = {{"text", OutputFormat::Text},
                                                          {"json", OutputFormat::Json},
                                                          {"markdown", OutputFormat::Markdown},
                                                          {"sarif", OutputFormat::Sarif}};
  for (const auto& [name, format] : formats) {
    EXPECT_EQ(parse_ok({"--format", name}).format, format);
  }
  const std::pair<const char*, ColorChoice> colors[] = {
      {"auto", ColorChoice::Auto}, {"always", ColorChoice::Always}, {"never", ColorChoice::Never}};
  for (const auto& [name, color] : colors) {
    EXPECT_EQ(parse_ok({"--color", name}).color, color);
  }
  EXPECT_EQ(collect_format_names(),
            (std::vector<std::string>{"text", "json", "markdown", "sarif"}));
  EXPECT_EQ(collect_color_names(), (std::vector<std::string>{"auto", "always", "never"}));
}

// Only a case variant of a declared name, such as 'JSON' or 'Always', is expected to bring the
// possible-values line. For the other cases values is empty, so only the first line is checked; a
// byte that is not UTF-8 appears replaced in the quoted value.
TEST(EnumeratedValues, RefusalListsThePossibleValuesInOrder) {
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
    const char* values;
  };
  const Case cases[] = {
      {{"--format", "JSON"},
       "error: invalid value 'JSON' for '--format <FORMAT>'\n",
       "  possible values: text, json, markdown, sarif\n"},
      {{"--format", "md"}, "error: invalid value 'md' for '--format <FORMAT>'\n", ""},
      {{"--format", " json"}, "error: invalid value ' json' for '--format <FORMAT>'\n", ""},
      {{"--format", "jso"}, "error: invalid value 'jso' for '--format <FORMAT>'\n", ""},
      {{"--format", "js\xffon"},
       "error: invalid value 'js\xef\xbf\xbdon' for '--format <FORMAT>'\n",
       ""},
      {{"--color", "Always"},
       "error: invalid value 'Always' for '--color <WHEN>'\n",
       "  possible values: auto, always, never\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ParsedCommandLine parsed = parse_refused(c.args, UsageError::InvalidValue);
    EXPECT_TRUE(parsed.text.starts_with(std::string{c.first_line} + c.values)) << parsed.text;
  }
}

// A repeat is refused whether or not it uses the '=' spelling and whether or not the values agree,
// and a path between the two does not reset the count.
TEST(CommandLine, RefusesRepeatedSwitchesAndSingleOptions) {
  const std::vector<std::string> cases[] = {
      {"--config", "a", "--config", "b"},
      {"--json", "--json"},
      {"--color", "never", "--color=never"},
      {"--workers", "1", "--workers", "2"},
      {"--min-lines", "1", "a", "--min-lines", "1"},
      {"--hidden", "--hidden"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    parse_refused(args, UsageError::Repeated);
  }
  // The message names the option by its long form on the first line of the text.
  const ParsedCommandLine parsed = parse_refused({"--json", "--json"}, UsageError::Repeated);
  EXPECT_TRUE(parsed.text.starts_with("error: option '--json' cannot be given more than once\n"));
}

// Each malformed form has its own code and first line. Text values such as those of --exclude and
// --report are refused for bad UTF-8, while the same bytes given to --min-lines are refused as an
// invalid value and shown with replacement characters.
TEST(CommandLine, RefusesMalformedOptions) {
  struct Case {
    std::vector<std::string> args;
    UsageError code;
    const char* first_line;
  };
  const Case cases[] = {
      {{"a", "--config"},
       UsageError::MissingValue,
       "error: option '--config <PATH>' needs a value\n"},
      {{"--json=true"},
       UsageError::UnexpectedValue,
       "error: option '--json' takes no value, but was given 'true'\n"},
      {{"--help=x"},
       UsageError::UnexpectedValue,
       "error: option '--help' takes no value, but was given 'x'\n"},
      {{"--exclude", "a\xc3"},
       UsageError::InvalidEncoding,
       "error: the value of '--exclude <PATTERN>' is not valid UTF-8\n"},
      {{"--report=\xed\xa0\x80=x"},
       UsageError::InvalidEncoding,
       "error: the value of '--report <FORMAT=PATH>' is not valid UTF-8\n"},
#ifdef _WIN32
      // An unpaired surrogate of the UTF-16 command line is one character, shown as one U+FFFD.
      {{"--min-lines", "\xed\xa0\x80"},
       UsageError::InvalidValue,
       "error: invalid value '\uFFFD' for '--min-lines <N>'"},
#else
      {{"--min-lines", "\xed\xa0\x80"},
       UsageError::InvalidValue,
       "error: invalid value '\uFFFD\uFFFD\uFFFD' for '--min-lines <N>'"},
#endif
  };
  for (const Case& c : cases) {
    // The trace shows the last argument, which is the one being refused.
    SCOPED_TRACE(c.args.back());
    const ParsedCommandLine parsed = parse_refused(c.args, c.code);
    EXPECT_TRUE(parsed.text.starts_with(c.first_line)) << parsed.text;
  }
}

// Suggestions tolerate a wrong case, a missing, transposed or extra letter, a dropped '=value',
// and a single leading dash. When nothing is near enough, an empty line follows the error instead.
TEST(CommandLine, SuggestsTheMostSimilarDeclaredName) {
  struct Case {
    const char* option;
    const char* message;
  };
  const Case cases[] = {
      {"--jsn", "error: unknown option '--jsn'\n  did you mean '--json'?\n"},
      {"--colour=never", "error: unknown option '--colour'\n  did you mean '--color'?\n"},
      {"--exclud", "error: unknown option '--exclud'\n  did you mean '--exclude'?\n"},
      {"--min-line", "error: unknown option '--min-line'\n  did you mean '--min-lines'?\n"},
      {"--no-ignore-comment",
       "error: unknown option '--no-ignore-comment'\n  did you mean '--no-ignore-comments'?\n"},
      {"--Json", "error: unknown option '--Json'\n  did you mean '--json'?\n"},
      {"--verison", "error: unknown option '--verison'\n  did you mean '--version'?\n"},
      {"--qqqqqqqqqq", "error: unknown option '--qqqqqqqqqq'\n\n"},
      {"-x", "error: unknown option '-x'\n\n"},
      {"-json", "error: unknown option '-json'\n  did you mean '--json'?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Paths on both sides show that the unknown option is reported wherever it stands on the line.
    const ParsedCommandLine parsed = parse_refused({"a", c.option, "b"}, UsageError::UnknownOption);
    EXPECT_TRUE(parsed.text.starts_with(c.message)) << parsed.text;
  }
}

// Dashes beyond two become part of the name, so '---json' is unknown yet still gets a suggestion.
// A '=' ends the name, which is why '---x=1' reports only '---x'.
TEST(CommandLine, MoreThanTwoLeadingDashesNameAnUndeclaredOption) {
  struct Case {
    const char* option;
    const char* message;
  };
  const Case cases[] = {
      {"---json", "error: unknown option '---json'\n  did you mean '--json'?\n"},
      {"----json", "error: unknown option '----json'\n  did you mean '--json'?\n"},
      {"---", "error: unknown option '---'\n\n"},
      {"---x=1", "error: unknown option '---x'\n\n"},
      {"--!x", "error: unknown option '--!x'\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ParsedCommandLine parsed = parse_refused({"a", c.option, "b"}, UsageError::UnknownOption);
    EXPECT_TRUE(parsed.text.starts_with(c.message)) << parsed.text;
  }
  // After the separator, or as an option's value, they are taken as written.
  EXPECT_EQ(parse_ok({"a", "--", "---json", "----", "--!x"}).paths,
            (std::vector<std::filesystem::path>{"a", "---json", "----", "--!x"}));
  EXPECT_EQ(parse_ok({"--exclude", "---json"}).exclude, (std::vector<std::string>{"---json"}));
}

// Help and version yield text with exit code 0 and neither a Cli nor an error. '-h' is followed
// directly by the usage line, while '--help' continues the about sentence.
TEST(CommandLine, HelpAndVersionEndTheParseWithExitZero) {
  struct Case {
    std::vector<std::string> args;
    std::string start;
  };
  const Case cases[] = {
      {{"-V"}, testing::kVersionOutput},
      {{"--version"}, testing::kVersionOutput},
      {{"-h"}, std::string(testing::kHelpAbout) + "\n" + testing::kUsageLine},
      {{"--help"}, std::string(testing::kHelpAbout) + ". "},
      // Help answers before the checks that would refuse the rest of the line.
      {{"--jsn", "--json", "--json", "--workers", "0", "-h"},
       std::string(testing::kHelpAbout) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ParsedCommandLine parsed = parse(c.args);
    EXPECT_FALSE(parsed.cli);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_FALSE(parsed.error);
    EXPECT_TRUE(parsed.text.starts_with(c.start)) << parsed.text;
  }
  // The version text is checked whole, not just its start.
  EXPECT_EQ(parse({"-V"}).text, testing::kVersionOutput);
}

}  // namespace
}  // namespace tawn::app
