/*
 * Checks failed_start against each way a start can end. Only a process that was not created, an
 * exit status the loader uses, or a watched child below kNeverRanCpuTime gives a cause, and each
 * cause's wording is compared whole. Everything else is the test's own outcome.
 */
#include "support/child_start.h"

#include <gtest/gtest.h>

namespace tawn::testing {
namespace {

using std::chrono::milliseconds;
using End = ChildStart::End;

TEST(FailedStart, OnlyWineAndTheHarnessFailuresAreStartedAgain) {
  struct Case {
    const char* name;
    ChildStart start;
    std::optional<std::string> cause;
  };
  // The CPU-time cases meet at the limit: 9 ms is below kNeverRanCpuTime and gives a cause, while
  // 10 ms equals it and gives none. The watch is shown in whole seconds, 240000 ms as "240 s".
  // Exit code 0x35 matches only the low byte of a loader status, so it gives none.
  const Case cases[] = {
      {"no process", {End::NotCreated, 1455}, "the process was not created (error 1455)"},
      {"a DLL not found",
       {End::Exited, 0xC0000135},
       "the loader ended it with status 0xC0000135 (a DLL was not found)"},
      {"a DLL's initialisation failed",
       {End::Exited, 0xC0000142},
       "the loader ended it with status 0xC0000142 (a DLL failed to initialise)"},
      {"never ran",
       {End::Watched, 0, milliseconds{240000}, milliseconds{0}},
       "it used 0 ms of CPU time in 240 s"},
      {"ran under a tick",
       {End::Watched, 0, milliseconds{120000}, milliseconds{9}},
       "it used 9 ms of CPU time in 120 s"},
      // The test's own outcomes, however they look.
      {"passed", {End::Exited, 0}, std::nullopt},
      {"failed", {End::Exited, 1}, std::nullopt},
      {"tawn's usage error", {End::Exited, 2}, std::nullopt},
      {"crashed in a static initialiser", {End::Exited, 0xC0000005}, std::nullopt},
      {"aborted", {End::Exited, 3}, std::nullopt},
      {"killed at its own timeout", {End::Exited, 128 + 9}, std::nullopt},
      {"the low byte of a loader status", {End::Exited, 0x35}, std::nullopt},
      {"ran, then waits", {End::Watched, 0, milliseconds{240000}, milliseconds{10}}, std::nullopt},
      {"busy", {End::Watched, 0, milliseconds{240000}, milliseconds{200000}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing the optionals checks both whether a cause exists and its exact text.
    EXPECT_EQ(failed_start(c.start), c.cause);
  }
}

}  // namespace
}  // namespace tawn::testing
