#pragma once

#include <string>

#include "report/model.h"

namespace tawn::report::samples {

// Four lines of a loop body and a one-line constant holding backtick runs (three in a row).
inline constexpr const char* kLoopSource =
    "    total = 0\n"
    "    for item in items:\n"
    "\n"
    "        total += item\n"
    "    return total";
inline constexpr const char* kTickSource = "NAMES = [\"`a`\", \"```b\"]";

inline std::string fingerprint_of(char digit) {
  return "tawn-finding-v1:sha256:" + std::string(64, digit);
}

// Two findings over two files: a hybrid group of three occurrences (two in a file whose path
// holds a space and a non-ASCII letter, one near line 10000 of the other file) and a one-line
// group twice in one file. Source text only with `with_source`.
inline Report two_file_report(bool with_source) {
  auto source = [&](const char* text) {
    return with_source ? std::optional<std::string>(text) : std::nullopt;
  };
  Report report;
  report.tool_version = "2.2.0-rc.1";
  report.files = 2;
  report.source_lines = 10120;
  report.analyzed_lines = 9000;
  report.duplicate_groups = 2;
  report.duplicate_lines = 14;
  report.duplication_percent = 100.0 * 14 / 9000;

  Finding loop;
  loop.code = "DUP001";
  loop.fingerprint = fingerprint_of('a');
  loop.lines = 4;
  loop.occurrences = 3;
  loop.files = 2;
  loop.context = engine::Context::Executable;
  loop.scope = engine::Scope::Function;
  loop.distribution = Distribution::Hybrid;
  loop.locations = {{"app/mod ä.py", source(kLoopSource), 3, 7},
                    {"app/mod ä.py", source(kLoopSource), 20, 24},
                    {"app/util.py", source(kLoopSource), 9998, 10002}};

  Finding tick;
  tick.code = "DUP001";
  tick.fingerprint = fingerprint_of('b');
  tick.lines = 1;
  tick.occurrences = 2;
  tick.files = 1;
  tick.context = engine::Context::Declarative;
  tick.scope = engine::Scope::Module;
  tick.distribution = Distribution::SameFile;
  tick.locations = {{"app/util.py", source(kTickSource), 1, 1},
                    {"app/util.py", source(kTickSource), 9, 9}};

  report.findings = {loop, tick};
  return report;
}

// A report of a clean scan over three files.
inline Report clean_report() {
  Report report;
  report.tool_version = "2.2.0-rc.1";
  report.files = 3;
  report.source_lines = 1234567;
  report.analyzed_lines = 1000;
  return report;
}

// A scan left incomplete by two failed sources, one error carrying a path.
inline Report incomplete_report() {
  Report report = clean_report();
  report.complete = false;
  report.errors = {{"failed to parse `odd`.py: invalid syntax",
                    std::string("`odd`.py"),
                    AppErrorKind::Parse},
                   {"failed to read source: permission denied", std::nullopt, AppErrorKind::Read}};
  return report;
}

}  // namespace tawn::report::samples
