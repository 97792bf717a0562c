/*
 * Tests small pieces of a run: the elapsed-time text and the timing line appended after output,
 * and which Cli settings count as a plain text scan. It also tests how the three colour
 * environment variables are read and how standard input text is stored into a RunContext. On
 * Windows it checks that files whose names hold an unpaired surrogate are found, read and shown
 * with a replacement character. ColorVariables snapshots the environment so the colour test leaves
 * it as it found it.
 */
#include "app/run.h"

#include <array>
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "support/temp_tree.h"
#include "util/path_components.h"

namespace tawn::app {
namespace {

// Below 1 ms the text is whole microseconds, truncated (999,999 ns gives 999 µs). Below 10 of a
// unit it has two decimals, below 100 one decimal, and from 100 s the exact digits with trailing
// zeros dropped. Precision is chosen before rounding and the unit after: 9,999,000 ns is 9.999 ms
// and becomes 10.00 ms, and 999,960,000 ns rounds to 1000.0 ms and so becomes 1.00 s.
TEST(FormatElapsed, PicksUnitAndPrecisionByMagnitude) {
  struct Case {
    std::uint64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "0 \u00b5s"},
      {0, 999'999, "999 \u00b5s"},
      {0, 1'000'000, "1.00 ms"},
      {0, 9'999'000, "10.00 ms"},
      {0, 10'000'000, "10.0 ms"},
      {0, 999'940'000, "999.9 ms"},
      {0, 999'960'000, "1.00 s"},
      {1, 0, "1.00 s"},
      {9, 994'000'000, "9.99 s"},
      {10, 0, "10.0 s"},
      {99, 960'000'000, "100.0 s"},
      {100, 0, "100 s"},
      {123, 456'789'000, "123.456789 s"},
      {1'000'000, 500'000'000, "1000000.5 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_elapsed(c.seconds, c.nanoseconds), c.text);
  }
}

// A blank line always separates the output from the timing line. A missing final newline is added
// first, even to empty output, and existing blank lines are kept, so "a\n\n" ends with three
// newlines before the timing line.
TEST(TimingLine, FollowsAnEmptyLineAfterTheOutput) {
  struct Case {
    const char* output;
    const char* timed;
  };
  const Case cases[] = {
      {"", "\n\nTotal time: 5 \u00b5s\n"},
      {"no findings", "no findings\n\nTotal time: 5 \u00b5s\n"},
      {"no findings\n", "no findings\n\nTotal time: 5 \u00b5s\n"},
      {"a\n\n", "a\n\n\nTotal time: 5 \u00b5s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(append_timing_line(c.output, "5 \u00b5s"), c.timed);
  }
}

// Only scans that write text are timed. --summary-only, --report, --show-source and --color leave
// a scan timed, while JSON, Markdown and SARIF output and every non-scan mode are not.
TEST(TimingLine, OnlyPlainTextScansAreTimed) {
  using Change = void (*)(Cli&);
  struct Case {
    const char* name;
    Change change;
    bool timed;
  };
  const Case cases[] = {
      {"plain", [](Cli&) {}, true},
      {"format text", [](Cli& c) { c.format = OutputFormat::Text; }, true},
      {"summary only", [](Cli& c) { c.summary_only = true; }, true},
      {"report", [](Cli& c) { c.report = {"json=r.json"}; }, true},
      {"show source and color",
       [](Cli& c) {
         c.show_source = true;
         c.color = ColorChoice::Always;
       },
       true},
      {"json", [](Cli& c) { c.json = true; }, false},
      {"format json", [](Cli& c) { c.format = OutputFormat::Json; }, false},
      {"format markdown", [](Cli& c) { c.format = OutputFormat::Markdown; }, false},
      {"format sarif", [](Cli& c) { c.format = OutputFormat::Sarif; }, false},
      {"capabilities", [](Cli& c) { c.capabilities = true; }, false},
      {"show config", [](Cli& c) { c.show_config = true; }, false},
      {"list files", [](Cli& c) { c.list_files = true; }, false},
      {"baseline status", [](Cli& c) { c.baseline_status = "b"; }, false},
      {"prune baseline", [](Cli& c) { c.prune_baseline = "b"; }, false},
      {"write baseline", [](Cli& c) { c.write_baseline = "b"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli;
    c.change(cli);
    EXPECT_EQ(is_plain_text_scan(cli), c.timed);
  }
}

// Sets or unsets the three colour variables for one test and restores them after it.
class ColorVariables {
 public:
  // Records each variable's current value, or the fact that it is unset, before the test changes
  // anything.
  ColorVariables() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const char* value = std::getenv(kNames[i]);
      saved_[i] = value ? std::optional<std::string>{value} : std::nullopt;
    }
  }
  // Puts each saved value back and unsets the variables that were absent at construction, so later
  // tests see the original environment.
  ~ColorVariables() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      set(kNames[i], saved_[i]);
    }
  }
  // Copying is deleted, because a copy would restore the same snapshot a second time when it is
  // destroyed.
  ColorVariables(const ColorVariables&) = delete;
  ColorVariables& operator=(const ColorVariables&) = delete;

  // Sets the variable to value, or removes it when value is empty. It is static so a test can
  // change variables freely while one guard instance undoes everything.
  static void set(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The system keeps the environment in UTF-16; bytes that are not UTF-8 arrive as U+FFFD.
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    if (value) {
      // The first call passes no buffer and only returns the UTF-16 length; the second call fills
      // a buffer of that length.
      const int length = MultiByteToWideChar(
          CP_UTF8, 0, value->data(), static_cast<int>(value->size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(length), L'\0');
      MultiByteToWideChar(
          CP_UTF8, 0, value->data(), static_cast<int>(value->size()), wide.data(), length);
      SetEnvironmentVariableW(wide_name.c_str(), wide.c_str());
    } else {
      SetEnvironmentVariableW(wide_name.c_str(), nullptr);
    }
#else
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  // Kept in the same order as saved_ stores their values.
  static constexpr std::array<const char*, 3> kNames = {"NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR"};

 private:
  std::array<std::optional<std::string>, 3> saved_;
};

TEST(ColorEnvironment, ReadsTheThreeVariablesAsRawBytes) {
  using Value = std::optional<std::string>;
  struct Case {
    Value no_color, clicolor_force, clicolor;
    bool expect_no_color, expect_force, expect_zero;
  };
  // NO_COLOR counts only when set and non-empty, even when set to 0. CLICOLOR_FORCE counts when
  // set to anything but exactly 0, so both empty and 00 count. clicolor_zero holds only when
  // CLICOLOR is exactly 0. A value that is not valid UTF-8 still reads as set and non-empty.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, false, false, false},
      {"", "", "", false, true, false},
      {"0", "0", "0", true, false, true},
      {"1", "00", "00", true, true, false},
      {"\xff", "\xff", "1", true, true, false},
  };
  // One guard covers the whole loop: each case overwrites all three variables, and the original
  // environment returns when the test ends.
  const ColorVariables guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color.value_or("(unset)"));
    ColorVariables::set("NO_COLOR", c.no_color);
    ColorVariables::set("CLICOLOR_FORCE", c.clicolor_force);
    ColorVariables::set("CLICOLOR", c.clicolor);
    const ColorEnvironment environment = probe_color_environment();
    EXPECT_EQ(environment.no_color, c.expect_no_color);
    EXPECT_EQ(environment.clicolor_force, c.expect_force);
    EXPECT_EQ(environment.clicolor_zero, c.expect_zero);
  }
}

// Storing replaces the optional text outright, so an empty string after "first" leaves an engaged
// empty value rather than the earlier text. Other fields, such as stdout_is_terminal, survive the
// move.
TEST(RunContext, StoringStandardInputReplacesEarlierText) {
  RunContext context;
  context.stdout_is_terminal = true;
  context = store_stdin_text(std::move(context), "first");
  context = store_stdin_text(std::move(context), "");
  EXPECT_EQ(context.stdin_text, std::optional<std::string>{""});
  EXPECT_TRUE(context.stdout_is_terminal);
}

#ifdef _WIN32
// Files whose names hold an unpaired surrogate, met in a directory or named on the command line
// (where the argument keeps the surrogate's three-byte form), are read by their own names and
// shown with U+FFFD.
TEST(RunTest, NamesWithAnUnpairedSurrogateAreReadAndShownWithAReplacement) {
  const testing::TempTree tree;
  const std::filesystem::path dir = tree.root() / L"d\xD800";
  // CreateDirectoryW receives the wide name as it stands. A zero return means the system would not
  // store such a name, and the test is skipped rather than failed.
  if (CreateDirectoryW(dir.c_str(), nullptr) == 0) {
    GTEST_SKIP() << "the system made no directory of that name (Wine keeps names in UTF-8)";
  }
  const std::string code = "x = 1\ny = 2\nz = 3\n";
  for (const wchar_t* name : {L"a\xDC00.py", L"b.py"}) {
    HANDLE file = CreateFileW((dir / name).c_str(),
                              GENERIC_WRITE,
                              0,
                              nullptr,
                              CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, code.data(), static_cast<DWORD>(code.size()), &written, nullptr);
    CloseHandle(file);
  }
  // The same directory named as a narrow argument string, in the form the command line would pass
  // it.
  const std::string dir_argument = util::path_text(tree.root()) + "\\d\xED\xA0\x80";
  // There are two runs: one names the directory alone, so discovery meets the file names, and one
  // names both files directly.
  const std::vector<std::vector<std::string>> inputs = {
      {dir_argument},
      {dir_argument + "\\a\xED\xB0\x80.py", dir_argument + "\\b.py"},
  };
  for (const auto& paths : inputs) {
    SCOPED_TRACE(paths.size());
    std::vector<std::string> args = {"tawn", "--no-config", "--json", "--min-lines", "2"};
    args.insert(args.end(), paths.begin(), paths.end());
    const ParsedCommandLine parsed = parse_command_line(args);
    ASSERT_TRUE(parsed.cli) << parsed.text;
    const RunOutput output = run(*parsed.cli, RunContext{});
    EXPECT_EQ(output.stderr_text, "");
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_NE(output.stdout_text.find("\"duplicate_groups\": 1,"), std::string::npos)
        << output.stdout_text;
    // The reported path carries U+FFFD where the file name holds the surrogate.
    EXPECT_NE(output.stdout_text.find("\"path\": \"a\uFFFD.py\""), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace tawn::app
