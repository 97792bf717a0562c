#pragma once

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
};

struct RunOptions {
  std::filesystem::path cwd;                               // empty: the current directory
  std::optional<std::string> stdin_text;                   // empty: standard input is /dev/null
  std::map<std::string, std::optional<std::string>> env;  // set (value) or unset (nullopt)
};

// Runs `program` with `args` and collects both streams and the exit code. The colour variables
// NO_COLOR, CLICOLOR and CLICOLOR_FORCE are unset unless `options.env` sets them.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const RunOptions& options = {});

// The built tawn binary.
std::filesystem::path tawn_binary();

// run_process on the tawn binary.
ProcessResult run_tawn(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tawn::testing
