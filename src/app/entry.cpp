#include "app/entry.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "app/standard_streams.h"
#include "app/workers.h"
#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "util/result.h"
#include "util/unicode.h"

namespace tawn::app {

namespace {

enum class StdinError : std::uint8_t { ReadFailed, NotUtf8 };

// The whole of standard input, which must be UTF-8 and no larger than a source.
Result<std::string, StdinError> read_stdin_text() {
  auto text = platform::read_standard_input(kMaxSourceBytes);
  if (!text) {
    return Error<StdinError>{StdinError::ReadFailed, platform::os_error_message(text.error())};
  }
  if (!util::is_valid_utf8(*text)) {
    return Error<StdinError>{StdinError::NotUtf8, "stream did not hold valid UTF-8"};
  }
  return std::move(text).value();
}

int run_program(int argc, char** argv) {
  const std::vector<std::string> args = platform::command_line_arguments(argc, argv);
  ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.cli) {
    if (parsed.exit_code == 0) {
      return print_run_texts(parsed.text, "", 0);
    }
    return print_run_texts("", std::move(parsed.text), parsed.exit_code);
  }
  const Cli& cli = *parsed.cli;

  RunContext context;
  // A console shows colours only once it is told to interpret their escape sequences; one that
  // cannot counts as no terminal, so automatic colour stays off there.
  context.stdout_is_terminal = platform::is_terminal(platform::StandardStream::Output) &&
                               platform::enable_color_sequences(platform::StandardStream::Output);
  const ColorEnvironment colors = probe_color_environment();
  context.no_color = colors.no_color;
  context.clicolor_force = colors.clicolor_force;
  context.clicolor_zero = colors.clicolor_zero;
  context.user_directories = probe_user_directories();
  if (cli.stdin_path) {
    auto text = read_stdin_text();
    if (!text) {
      return print_run_texts(
          "", "error: failed to read standard input: " + text.error().message, 2);
    }
    context = store_stdin_text(std::move(context), std::move(text).value());
  }

  RunOutput output = run(cli, std::move(context));
  return print_run_texts(
      output.stdout_text, std::move(output.stderr_text), output.exit_code, output.documents);
}

}  // namespace

int main_entry(int argc, char** argv) {
  // A reader that closes its pipe early (`tawn ... | head -1`) must not kill the process with a
  // signal; the failed write reports it, and the run ends quietly with exit code 2. Nor must a
  // report that outgrows `ulimit -f`: its write fails, and its temporary file is removed.
  platform::prepare_process_writes();
  try {
    return run_program(argc, argv);
  } catch (const std::bad_alloc&) {
    // The run could not even render its out-of-memory error, or ran out before it began: a
    // fixed text. Only a console's conversion allocates; when even that fails, the exit code
    // is all that is left to tell.
    try {
      static_cast<void>(platform::write_standard_stream(platform::StandardStream::Error,
                                                        "error: out of memory\n"));
    } catch (const std::bad_alloc&) {
    }
    return 2;
  }
}

}  // namespace tawn::app
