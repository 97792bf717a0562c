// The Windows side of run_process: CreateProcessW with pipes. The child is the .exe itself;
// under Wine it starts as any Windows program does.
#ifdef _WIN32
#include <windows.h>

#include <cwctype>
#include <map>
#include <thread>

#include "platform/windows/wide_text.h"
#include "support/run_binary.h"

namespace tawn::testing {

namespace {

using platform::windows::to_utf16;
using platform::windows::to_utf8;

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
  if (CreatePipe(&read.value, &write.value, &inherit, 0) == 0) {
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

std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[65536];
  DWORD count = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
    text.append(buffer, count);
  }
  return text;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const RunOptions& options) {
  ProcessResult result;
  Handle out_read, out_write, err_read, err_write, in_read, in_write;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!open_output(options.stdout_target, out_read, out_write) ||
      !open_output(options.stderr_target, err_read, err_write) ||
      CreatePipe(&in_read.value, &in_write.value, &inherit, 0) == 0 ||
      SetHandleInformation(in_write.value, HANDLE_FLAG_INHERIT, 0) == 0) {
    return result;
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
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const std::string& argument : args) {
    line += L' ';
    append_quoted(line, to_utf16(argument));
  }
  std::wstring environment = environment_block(options.env);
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
    result.exit_code = 127;
    return result;
  }
  Handle process_handle;
  process_handle.value = process.hProcess;
  CloseHandle(process.hThread);
  // The child holds its own copies now; ours would keep the pipes from ever ending.
  out_write.reset();
  err_write.reset();
  in_read.reset();
  std::thread out_reader([&] {
    if (out_read.value != nullptr) {
      result.out = drain(out_read.value);
    }
  });
  std::thread err_reader([&] {
    if (err_read.value != nullptr) {
      result.err = drain(err_read.value);
    }
  });
  if (options.stdin_text) {
    std::this_thread::sleep_for(options.stdin_delay);
    const std::string& text = *options.stdin_text;
    std::size_t written = 0;
    while (written < text.size()) {
      DWORD count = 0;
      if (WriteFile(in_write.value,
                    text.data() + written,
                    static_cast<DWORD>(text.size() - written),
                    &count,
                    nullptr) == 0) {
        break;
      }
      written += count;
    }
  }
  in_write.reset();
  const DWORD wait =
      options.timeout.count() > 0 ? static_cast<DWORD>(options.timeout.count()) : INFINITE;
  if (WaitForSingleObject(process_handle.value, wait) == WAIT_TIMEOUT) {
    TerminateProcess(process_handle.value, 128 + 9);
    result.timed_out = true;
    WaitForSingleObject(process_handle.value, INFINITE);
  }
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process_handle.value, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

std::filesystem::path tawn_binary() {
  return TAWN_BINARY;
}

ProcessResult run_tawn(const std::vector<std::string>& args, const RunOptions& options) {
  return run_process(tawn_binary(), args, options);
}

}  // namespace tawn::testing

#endif
