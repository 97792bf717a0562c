// The POSIX side; run_binary_windows.cpp holds the Windows one.
#ifndef _WIN32
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace tawn::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The child is killed once `deadline` has passed (never when it is empty); its streams then end.
struct Watch {
  pid_t pid;
  std::optional<Clock::time_point> deadline;
  bool killed = false;

  // The poll timeout until the deadline, killing the child when it has come.
  int poll_timeout() {
    if (!deadline || killed) {
      return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() > 0) {
      return static_cast<int>(left.count());
    }
    kill(pid, SIGKILL);
    killed = true;
    return -1;
  }
};

// Reads both descriptors to their ends; a descriptor of -1 is not read.
void drain(int out_fd, int err_fd, Watch& watch, ProcessResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
  char buffer[65536];
  while (open > 0) {
    const int ready = poll(fds, 2, watch.poll_timeout());
    if (ready < 0) {
      break;
    }
    if (ready == 0) {
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// One output stream of the child: the descriptor it writes to and, when collected, the one the
// parent reads from (-1 otherwise).
struct ChildStream {
  int child_fd = -1;
  int parent_fd = -1;
};

bool open_stream(StreamTarget target, ChildStream& stream) {
  if (target == StreamTarget::DevFull) {
    stream.child_fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    return stream.child_fd >= 0;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  stream.child_fd = ends[1];
  if (target == StreamTarget::Collect) {
    stream.parent_fd = ends[0];
  } else {
    // Closed before the child starts, so its first write already finds no reader.
    close(ends[0]);
  }
  return true;
}

ProcessResult run_child(const std::filesystem::path& program,
                        const std::vector<std::string>& args,
                        const RunOptions& options,
                        std::optional<unsigned> user) {
  ProcessResult result;
  ChildStream out;
  ChildStream err;
  int in_pipe[2];
  if (!open_stream(options.stdout_target, out) || !open_stream(options.stderr_target, err) ||
      pipe2(in_pipe, O_CLOEXEC) != 0) {
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies; every other descriptor closes at exec.
    dup2(out.child_fd, 1);
    dup2(err.child_fd, 2);
    if (options.stdin_text) {
      dup2(in_pipe[0], 0);
      if (options.stdin_nonblocking) {
        fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
      }
    } else {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
    }
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    unsetenv("NO_COLOR");
    unsetenv("CLICOLOR");
    unsetenv("CLICOLOR_FORCE");
    for (const auto& [name, value] : options.env) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) {
      _exit(kUserSwitchFailed);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
      _exit(127);
    }
    std::vector<char*> argv;
    std::string program_text = program.string();
    argv.push_back(program_text.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Last, so that the child's own allocations above are not held to it.
    if (options.address_space_limit) {
      rlimit stack{};
      getrlimit(RLIMIT_STACK, &stack);
      stack.rlim_cur = std::min<rlim_t>(rlim_t{8} << 20, stack.rlim_max);
      const rlimit limit{*options.address_space_limit, *options.address_space_limit};
      if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(127);
      }
    }
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(127);
      }
    }
    execv(program_text.c_str(), argv.data());
    _exit(127);
  }
  close(out.child_fd);
  close(err.child_fd);
  Watch watch{pid, std::nullopt};
  if (options.timeout.count() > 0) {
    watch.deadline = Clock::now() + options.timeout;
  }
  if (options.stdin_text) {
    std::this_thread::sleep_for(options.stdin_delay);
    // Small inputs fit the pipe buffer; tests do not send more. The reading end stays open
    // here until then, so that a child that has already ended does not break the pipe.
    const std::string& text = *options.stdin_text;
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = write(in_pipe[1], text.data() + written, text.size() - written);
      if (n <= 0) {
        break;
      }
      written += static_cast<std::size_t>(n);
    }
  }
  close(in_pipe[0]);
  close(in_pipe[1]);
  drain(out.parent_fd, err.parent_fd, watch, result);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.timed_out = watch.killed;
  return result;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const RunOptions& options) {
  return run_child(program, args, options, std::nullopt);
}

ProcessResult run_process_as_user(unsigned uid,
                                  const std::filesystem::path& program,
                                  const std::vector<std::string>& args,
                                  const RunOptions& options) {
  return run_child(program, args, options, uid);
}

std::filesystem::path tawn_binary() { return TAWN_BINARY; }

ProcessResult run_tawn(const std::vector<std::string>& args, const RunOptions& options) {
  return run_process(tawn_binary(), args, options);
}

}  // namespace tawn::testing

#endif
