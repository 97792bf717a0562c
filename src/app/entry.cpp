#include "app/entry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "util/result.h"
#include "util/unicode.h"

namespace tawn::app {

namespace {

enum class StdinError : std::uint8_t { ReadFailed, NotUtf8 };

// The whole of standard input, which must be UTF-8.
Result<std::string, StdinError> read_stdin_text() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Error<StdinError>{StdinError::ReadFailed, std::strerror(errno)};
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!util::is_valid_utf8(text)) {
    return Error<StdinError>{StdinError::NotUtf8, "stream did not hold valid UTF-8"};
  }
  return text;
}

// Writes `text` with a final line feed added when it lacks one; nothing when it is empty.
void write_stream(std::FILE* stream, const std::string& text) {
  if (text.empty()) {
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  if (text.back() != '\n') {
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

}  // namespace

int main_entry(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.cli) {
    write_stream(parsed.exit_code == 0 ? stdout : stderr, parsed.text);
    return parsed.exit_code;
  }
  const Cli& cli = *parsed.cli;

  RunContext context;
  context.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  const ColorEnvironment colors = probe_color_environment();
  context.no_color = colors.no_color;
  context.clicolor_force = colors.clicolor_force;
  context.clicolor_zero = colors.clicolor_zero;
  if (cli.stdin_path) {
    auto text = read_stdin_text();
    if (!text) {
      write_stream(stderr, "error: failed to read standard input: " + text.error().message);
      return 2;
    }
    context = store_stdin_text(std::move(context), std::move(text).value());
  }

  const RunOutput output = run(cli, std::move(context));
  write_stream(stdout, output.stdout_text);
  write_stream(stderr, output.stderr_text);
  return output.exit_code;
}

}  // namespace tawn::app
