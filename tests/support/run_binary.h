#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tawn::testing {

struct ProcessResult {
  std::string out;
  std::string err;
  int exit_code = -1;
  bool timed_out = false;  // killed when RunOptions::timeout ran out
};

// Where an output stream of the child goes.
enum class StreamTarget : std::uint8_t {
  Collect,     // a pipe read into ProcessResult
  DevFull,     // every write fails: /dev/full ("no space left on device"); on Windows the null
               // device opened for reading only ("access denied")
  BrokenPipe,  // a pipe whose reader is already gone, as after `| head -1`
};

struct RunOptions {
  std::filesystem::path cwd;                              // empty: the current directory
  std::optional<std::string> stdin_text;                  // empty: standard input is /dev/null
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
  StreamTarget stdout_target = StreamTarget::Collect;
  StreamTarget stderr_target = StreamTarget::Collect;
  // Standard input (with `stdin_text`) left non-blocking, as editors leave it (POSIX only).
  bool stdin_nonblocking = false;
  // How long `stdin_text` is held back, so that the child finds no input at first.
  std::chrono::milliseconds stdin_delay{0};
  // A child still running after this long is killed, so that a hang fails the test instead of
  // stalling it; zero waits without end.
  std::chrono::milliseconds timeout{0};
  // The child's address-space limit in bytes (RLIMIT_AS); none when empty. With it the stack
  // limit becomes 8 MiB, which sizes every thread's stack, so that threads take the same room
  // wherever the tests run. POSIX only: the Windows side ignores it.
  std::optional<std::uint64_t> address_space_limit = std::nullopt;
  // The largest file the child may write, in bytes (RLIMIT_FSIZE, `ulimit -f`); none when
  // empty. POSIX only: the Windows side ignores it.
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
};

// Runs `program` with `args` and collects both streams and the exit code. The colour variables
// NO_COLOR, CLICOLOR and CLICOLOR_FORCE are unset unless `options.env` sets them; SIGPIPE and
// SIGXFSZ have their default actions, as under a shell. A child killed by a signal gets 128 + the
// signal.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const RunOptions& options = {});

#ifndef _WIN32
// The exit code of a child of run_process_as_user that could not switch users.
constexpr int kUserSwitchFailed = 125;

// run_process with the child running as the user `uid` (and the group of that number).
ProcessResult run_process_as_user(unsigned uid,
                                  const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const RunOptions& options = {});
#endif

// The built tawn binary.
std::filesystem::path tawn_binary();

// run_process on the tawn binary.
ProcessResult run_tawn(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tawn::testing
