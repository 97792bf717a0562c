#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Whether a start of a test's child failed in the harness or in Wine rather than in the child.
// Under load Wine now and then creates no process, ends one in its loader, or creates one whose
// program never runs; only such a start is made again. A child that ran, and failed or hung, is
// the test's own failure, whatever it printed.
namespace tawn::testing {

// How one start of a child ended.
struct ChildStart {
  enum class End : std::uint8_t {
    NotCreated,  // no process: `code` is the system's error
    Exited,      // `code` is the exit code
    Watched,     // still running when its start watch of `watch` ended, having used `cpu_time`
  };
  End end = End::Exited;
  std::uint32_t code = 0;
  std::chrono::milliseconds watch{0};
  std::chrono::milliseconds cpu_time{0};
};

// A watched child that has used less CPU time than this never ran. Wine counts CPU time in ticks
// of 10 ms; a tawn.exe that started and then waits has used at least one.
inline constexpr std::chrono::milliseconds kNeverRanCpuTime{10};

// Why `start` failed in the harness or in Wine, as words for one line, so that the child is
// started again; empty when its outcome is the child's own.
std::optional<std::string> failed_start(const ChildStart& start);

}  // namespace tawn::testing
