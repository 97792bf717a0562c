// The Windows side of run_process: CreateProcessW with pipes. The child is the .exe itself;
// under Wine it starts as any Windows program does.
#ifdef _WIN32
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide_text.h"
#include "support/child_start.h"
#include "support/run_binary.h"

namespace tawn::testing {

namespace {

using platform::windows::to_utf16;
using platform::windows::to_utf8;

// The room in each pipe, so that the child seldom waits for the polling reader.
constexpr DWORD kPipeBytes = 1 << 20;

// Under load Wine now and then starts a program that never runs: a child that has no timeout
// of its own is watched this long, and started again if it has used almost no CPU time by then
// (see failed_start); tawn prints nothing until it ends, so its silence tells nothing.
constexpr std::chrono::milliseconds kStartWatch{240000};

// How often a child is started in all when Wine fails to start it (see failed_start); a process
// Wine did not create is created again after a pause.
constexpr int kStartTries = 5;
constexpr DWORD kCreatePauseMs = 500;

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) {
      CloseHandle(value);
    }
    value = nullptr;
  }
};

// One argument as the C runtime splits command lines: quoted, with the backslashes before a
// quote (or before the closing quote) doubled.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towupper(c));
  }
  return text;
}

// The parent's environment without the colour variables, then `changes`, as a block of
// "NAME=value" strings. Names compare without case, as Windows compares them.
std::wstring environment_block(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::wstring, std::wstring> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    const std::size_t equals = text.find(L'=', 1);
    if (equals != std::wstring::npos) {
      variables[upper(text.substr(0, equals))] = text;
    }
  }
  FreeEnvironmentStringsW(strings);
  for (const wchar_t* name : {L"NO_COLOR", L"CLICOLOR", L"CLICOLOR_FORCE"}) {
    variables.erase(name);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring wide_name = to_utf16(name);
    if (value) {
      variables[upper(wide_name)] = wide_name + L"=" + to_utf16(*value);
    } else {
      variables.erase(upper(wide_name));
    }
  }
  std::wstring block;
  for (const auto& [key, text] : variables) {
    block += text;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// A pipe whose write end the child inherits; `read` stays with the parent.
bool make_output_pipe(Handle& read, Handle& write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (CreatePipe(&read.value, &write.value, &inherit, kPipeBytes) == 0) {
    return false;
  }
  return SetHandleInformation(read.value, HANDLE_FLAG_INHERIT, 0) != 0;
}

// The child's end of one output stream in `write`; `read` holds the parent's end of a pipe,
// or nothing when the stream is not collected. Windows has no device that is always full: a
// handle opened for reading only rejects every write as well.
bool open_output(StreamTarget target, Handle& read, Handle& write) {
  if (target != StreamTarget::DevFull) {
    return make_output_pipe(read, write);
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  write.value = CreateFileW(L"NUL",
                            GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &inherit,
                            OPEN_EXISTING,
                            0,
                            nullptr);
  return write.value != INVALID_HANDLE_VALUE;
}

// Moves what `pipe` holds now into `text` without waiting for more; false once it has ended.
bool take_available(HANDLE pipe, std::string& text) {
  char buffer[65536];
  while (true) {
    DWORD available = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
      // Every writer is gone: reading takes what is left and cannot wait.
      DWORD count = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
        text.append(buffer, count);
      }
      return false;
    }
    if (available == 0) {
      return true;
    }
    DWORD count = 0;
    const DWORD wanted = available < sizeof buffer ? available : DWORD{sizeof buffer};
    if (ReadFile(pipe, buffer, wanted, &count, nullptr) == 0) {
      return false;
    }
    text.append(buffer, count);
  }
}

// Whether collect waited for the child's end or stopped at its deadline.
enum class Collected : std::uint8_t { Exited, DeadlinePassed };

// The CPU time that the process `id` has used, its ended threads' included; empty when the
// system does not say. GetProcessTimes would do on Windows, but under Wine it gives the caller's
// own times for any process; the system's process list has each process's own.
std::optional<std::chrono::milliseconds> cpu_time(DWORD id) {
  using Query = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found =
      ntdll == nullptr ? nullptr : GetProcAddress(ntdll, "NtQuerySystemInformation");
  if (found == nullptr) {
    return std::nullopt;
  }
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(found));
  std::vector<unsigned char> list(1 << 20);
  ULONG needed = 0;
  NTSTATUS status = 0;
  while ((status = query(SystemProcessInformation,
                         list.data(),
                         static_cast<ULONG>(list.size()),
                         &needed)) == static_cast<NTSTATUS>(0xC0000004)) {  // too small
    list.resize(std::max<std::size_t>(list.size() * 2, needed));
  }
  if (status != 0) {
    return std::nullopt;
  }
  for (std::size_t offset = 0;;) {
    const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(list.data() + offset);
    if (reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId) == id) {
      // In units of 100 ns.
      return std::chrono::milliseconds((entry->UserTime.QuadPart + entry->KernelTime.QuadPart) /
                                       10000);
    }
    if (entry->NextEntryOffset == 0) {
      return std::nullopt;
    }
    offset += entry->NextEntryOffset;
  }
}

std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const std::string& argument : args) {
    line += L' ';
    append_quoted(line, to_utf16(argument));
  }
  return line;
}

void write_all(HANDLE pipe, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    DWORD count = 0;
    if (WriteFile(pipe,
                  text.data() + written,
                  static_cast<DWORD>(text.size() - written),
                  &count,
                  nullptr) == 0) {
      return;
    }
    written += count;
  }
}

// Collects both streams until the child ends or the deadline, if any, passes. The pipes are
// polled, never read to their end: another process that inherited them (Wine's console host,
// say) may keep them open after the child is gone, and once it is gone everything it wrote is
// there. Each pipe's handle becomes null once it has ended.
Collected collect(HANDLE process,
                  HANDLE& out,
                  HANDLE& err,
                  std::optional<std::chrono::steady_clock::time_point> deadline,
                  ProcessResult& result) {
  while (true) {
    const bool exited = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (out != nullptr && !take_available(out, result.out)) {
      out = nullptr;
    }
    if (err != nullptr && !take_available(err, result.err)) {
      err = nullptr;
    }
    if (exited) {
      return Collected::Exited;
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return Collected::DeadlinePassed;
    }
    WaitForSingleObject(process, 1);
  }
}

// Whether a start of a child with no timeout of its own is watched (see kStartWatch): the last
// start is not, since nothing would follow it.
enum class StartWatch : std::uint8_t { On, Off };

// Starts the child once and collects what it writes. A child still running at the end of its
// timeout is killed; one at the end of its start watch only when it never ran.
ChildStart run_once(const std::filesystem::path& program,
                    std::wstring line,
                    std::wstring environment,
                    const RunOptions& options,
                    StartWatch watch,
                    ProcessResult& result) {
  Handle out_read, out_write, err_read, err_write, in_read, in_write;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!open_output(options.stdout_target, out_read, out_write) ||
      !open_output(options.stderr_target, err_read, err_write) ||
      CreatePipe(&in_read.value, &in_write.value, &inherit, kPipeBytes) == 0 ||
      SetHandleInformation(in_write.value, HANDLE_FLAG_INHERIT, 0) == 0) {
    return {ChildStart::End::NotCreated, static_cast<std::uint32_t>(GetLastError())};
  }
  // Closed before the child starts, so its first write already finds no reader.
  if (options.stdout_target == StreamTarget::BrokenPipe) {
    out_read.reset();
  }
  if (options.stderr_target == StreamTarget::BrokenPipe) {
    err_read.reset();
  }
  Handle null_input;
  if (!options.stdin_text) {
    null_input.value = CreateFileW(L"NUL",
                                   GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit,
                                   OPEN_EXISTING,
                                   0,
                                   nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.stdin_text ? in_read.value : null_input.value;
  startup.hStdOutput = out_write.value;
  startup.hStdError = err_write.value;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = options.cwd.wstring();
  if (CreateProcessW(program.wstring().c_str(),
                     line.data(),
                     nullptr,
                     nullptr,
                     TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                     environment.data(),
                     cwd.empty() ? nullptr : cwd.c_str(),
                     &startup,
                     &process) == 0) {
    const DWORD error = GetLastError();
    result.exit_code = 127;
    result.err = "CreateProcessW failed: error " + std::to_string(error) + "\n";
    return {ChildStart::End::NotCreated, static_cast<std::uint32_t>(error)};
  }
  Handle process_handle;
  process_handle.value = process.hProcess;
  CloseHandle(process.hThread);
  // The child holds its own copies now; ours would keep the pipes from ever ending.
  out_write.reset();
  err_write.reset();
  in_read.reset();
  std::thread input([&] {
    if (options.stdin_text) {
      // Held back no longer than the child runs.
      const auto delay = static_cast<DWORD>(options.stdin_delay.count());
      if (WaitForSingleObject(process_handle.value, delay) == WAIT_TIMEOUT) {
        write_all(in_write.value, *options.stdin_text);
      }
    }
    in_write.reset();
  });
  HANDLE out = out_read.value;
  HANDLE err = err_read.value;
  const HANDLE child = process_handle.value;
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (options.timeout.count() > 0) {
    deadline = started + options.timeout;
  } else if (watch == StartWatch::On) {
    deadline = started + kStartWatch;
  }
  ChildStart start{ChildStart::End::Exited};
  if (collect(child, out, err, deadline, result) == Collected::DeadlinePassed) {
    if (options.timeout.count() > 0) {
      TerminateProcess(child, 128 + 9);
      result.timed_out = true;
    } else if (const auto used = cpu_time(process.dwProcessId);
               used && failed_start({ChildStart::End::Watched, 0, kStartWatch, *used})) {
      TerminateProcess(child, 128 + 9);
      start = {ChildStart::End::Watched, 0, kStartWatch, *used};
    } else {
      // A child that ran: its hang or slowness is the test's own, so it is left to end.
      const std::string spent =
          used ? std::to_string(used->count()) + " ms of CPU time" : "unknown CPU time";
      std::fprintf(stderr,
                   "run_process: %s still running after %lld s, having used %s: waiting on\n",
                   to_utf8(program.filename().wstring()).c_str(),
                   static_cast<long long>(kStartWatch.count() / 1000),
                   spent.c_str());
      std::fflush(stderr);
    }
  }
  // The child's end: at once after a kill, otherwise whenever it comes.
  collect(child, out, err, std::nullopt, result);
  input.join();
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  result.exit_code = static_cast<int>(code);
  if (start.end == ChildStart::End::Exited) {
    start.code = code;
  }
  return start;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const RunOptions& options) {
  const std::wstring line = command_line(program, args);
  const std::wstring environment = environment_block(options.env);
  for (int tries = 1;; ++tries) {
    ProcessResult result;
    const bool last = tries == kStartTries;
    const ChildStart start = run_once(
        program, line, environment, options, last ? StartWatch::Off : StartWatch::On, result);
    const std::optional<std::string> failure = failed_start(start);
    if (!failure || last) {
      return result;
    }
    // One line for each start made again, so that a log shows how often Wine failed.
    std::fprintf(stderr,
                 "run_process: %s started again: %s\n",
                 to_utf8(program.filename().wstring()).c_str(),
                 failure->c_str());
    std::fflush(stderr);
    if (start.end == ChildStart::End::NotCreated) {
      Sleep(kCreatePauseMs);
    }
  }
}

std::filesystem::path tawn_binary() {
  return TAWN_BINARY;
}

ProcessResult run_tawn(const std::vector<std::string>& args, const RunOptions& options) {
  return run_process(tawn_binary(), args, options);
}

}  // namespace tawn::testing

#endif
