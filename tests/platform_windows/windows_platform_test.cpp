// The Windows rules of the platform layer; they run under Wine in the Windows build.
#ifdef _WIN32
// The pseudo console API.
#define NTDDI_VERSION 0x0A000006
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/directory.h"
#include "platform/file.h"
#include "platform/file_status.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/windows/reparse_point.h"
#include "platform/windows/wide_text.h"
#include "support/run_binary.h"
#include "support/temp_tree.h"

namespace tawn::platform {
namespace {

// No size limit: these reads test other things.
constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// Lists path and keys the entries by their UTF-8 name so tests can look each one up. A failed
// listing is recorded as a test failure and returns an empty map, so the caller's own lookups then
// fail with the name. If two entries share a UTF-8 name, emplace keeps the first.
std::map<std::string, DirectoryEntry> listing(const std::filesystem::path& path) {
  auto entries = list_directory(path);
  EXPECT_TRUE(entries) << os_error_text(entries.error().error);
  std::map<std::string, DirectoryEntry> by_name;
  if (entries) {
    for (DirectoryEntry& entry : *entries) {
      by_name.emplace(entry.name, entry);
    }
  }
  return by_name;
}

TEST(WindowsPlatformTest, HiddenEntriesStartWithADotOrCarryTheHiddenAttribute) {
  const testing::TempTree tree;
  tree.write("shown.py", "");
  tree.write(".dotted.py", "");
  const auto marked = tree.write("marked.py", "");
  const auto marked_dir = tree.mkdir("marked_dir");
  // SetFileAttributesW returns nonzero on success and replaces the attributes with hidden alone; a
  // file and a directory are both marked so both kinds are covered.
  ASSERT_NE(SetFileAttributesW(marked.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_NE(SetFileAttributesW(marked_dir.c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  const auto entries = listing(tree.root());
  struct Case {
    const char* name;
    std::optional<bool> attribute;  // none: the system's choice (Wine marks dot files hidden)
    bool hidden;
  };
  for (const Case& c : {Case{"shown.py", false, false},
                        Case{".dotted.py", std::nullopt, true},
                        Case{"marked.py", true, true},
                        Case{"marked_dir", true, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(entries.count(c.name), 1U);
    const DirectoryEntry& entry = entries.at(c.name);
    // is_hidden_entry combines the name rule with the attribute the listing reported, so the
    // dotted file counts as hidden whatever its attribute is.
    EXPECT_EQ(is_hidden_entry(entry.name, entry.hidden_attribute), c.hidden);
    auto status = link_status(tree.path(c.name));
    ASSERT_TRUE(status);
    // Where the attribute is fixed, the listing, has_hidden_attribute and link_status must all
    // agree on it.
    if (c.attribute) {
      EXPECT_EQ(entry.hidden_attribute, *c.attribute);
      EXPECT_EQ(has_hidden_attribute(tree.path(c.name)), *c.attribute);
      EXPECT_EQ(status->hidden_attribute, *c.attribute);
    }
  }
}

TEST(WindowsPlatformTest, OnlyNameSurrogateReparsePointsAreLinks) {
  constexpr std::uint32_t kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr std::uint32_t kDirectory = FILE_ATTRIBUTE_DIRECTORY;
  struct Case {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    FileType type;
  };
  // The tag only counts when the reparse point attribute is set, and only the link-like tags make
  // a Symlink; every other tag leaves the entry as the file or directory its attributes say.
  const std::vector<Case> cases = {
      {"file", FILE_ATTRIBUTE_NORMAL, 0, FileType::Regular},
      {"directory", kDirectory, 0, FileType::Directory},
      {"symbolic link to a file", kReparse, IO_REPARSE_TAG_SYMLINK, FileType::Symlink},
      {"symbolic link to a directory",
       kReparse | kDirectory,
       IO_REPARSE_TAG_SYMLINK,
       FileType::Symlink},
      {"junction", kReparse | kDirectory, IO_REPARSE_TAG_MOUNT_POINT, FileType::Symlink},
      {"deduplicated file", kReparse, IO_REPARSE_TAG_DEDUP, FileType::Regular},
      {"cloud directory", kReparse | kDirectory, 0x9000601AU, FileType::Directory},
      {"app execution alias", kReparse, 0x8000001BU, FileType::Regular},
      {"tag without the attribute",
       FILE_ATTRIBUTE_NORMAL,
       IO_REPARSE_TAG_SYMLINK,
       FileType::Regular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // entry_type takes the raw attributes and tag, so none of these cases needs a real reparse
    // point on disk.
    EXPECT_EQ(windows::entry_type(c.attributes, c.tag), c.type);
  }
}

TEST(WindowsPlatformTest, SymbolicLinksAreLinksThatListingsAndLinkStatusDoNotFollow) {
  const testing::TempTree tree;
  const auto target_dir = tree.mkdir("target");
  const auto target_file = tree.write("target/a.py", "x = 1\n");
  const auto dir_link = tree.path("dir_link");
  const auto file_link = tree.path("file_link.py");
  // A directory link needs the directory flag; CreateSymbolicLinkW returns zero on failure, and
  // GetLastError then gives the reason.
  ASSERT_NE(CreateSymbolicLinkW(dir_link.c_str(), target_dir.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY),
            0)
      << GetLastError();
  ASSERT_NE(CreateSymbolicLinkW(file_link.c_str(), target_file.c_str(), 0), 0) << GetLastError();
  // entry_exists looks at the name itself, so it confirms each link is really present before the
  // checks below rely on it.
  if (!entry_exists(dir_link) || !entry_exists(file_link)) {
    // Wine 8 reports success without making the links.
    GTEST_SKIP() << "the system made no symbolic link";
  }
  const auto entries = listing(tree.root());
  ASSERT_EQ(entries.count("dir_link"), 1U);
  ASSERT_EQ(entries.count("file_link.py"), 1U);
  EXPECT_EQ(entries.at("dir_link").type, FileType::Symlink);
  EXPECT_EQ(entries.at("file_link.py").type, FileType::Symlink);
  EXPECT_EQ(entries.at("target").type, FileType::Directory);
  // link_status stops at each link, while status follows it: to a directory, and to a file whose
  // six bytes are "x = 1" and a newline.
  EXPECT_EQ(link_status(dir_link)->type, FileType::Symlink);
  EXPECT_EQ(link_status(file_link)->type, FileType::Symlink);
  EXPECT_EQ(platform::status(dir_link)->type, FileType::Directory);
  EXPECT_EQ(platform::status(file_link)->type, FileType::Regular);
  EXPECT_EQ(platform::status(file_link)->size, 6U);
}

TEST(WindowsPlatformTest, ErrorKindsCoverEveryCodeTheSystemUses) {
  struct Case {
    int code;
    OsErrorKind kind;
  };
  // Several distinct system codes fold into one kind, and codes outside the named kinds, such as
  // access denied and sharing violation, fall to Other.
  const std::vector<Case> cases = {
      {ERROR_FILE_NOT_FOUND, OsErrorKind::NotFound},
      {ERROR_PATH_NOT_FOUND, OsErrorKind::NotFound},
      {ERROR_INVALID_DRIVE, OsErrorKind::NotFound},
      {ERROR_BAD_NETPATH, OsErrorKind::NotFound},
      {ERROR_BAD_NET_NAME, OsErrorKind::NotFound},
      {ERROR_FILE_EXISTS, OsErrorKind::AlreadyExists},
      {ERROR_ALREADY_EXISTS, OsErrorKind::AlreadyExists},
      {ERROR_DIRECTORY, OsErrorKind::NotADirectory},
      {ERROR_ACCESS_DENIED, OsErrorKind::Other},
      {ERROR_SHARING_VIOLATION, OsErrorKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(classify(OsError{c.code}), c.kind);
  }
  // to_error_code maps to the portable std::errc values, so callers can compare errors without
  // Windows codes.
  EXPECT_EQ(to_error_code(OsError{ERROR_PATH_NOT_FOUND}), std::errc::no_such_file_or_directory);
  EXPECT_EQ(to_error_code(OsError{ERROR_ALREADY_EXISTS}), std::errc::file_exists);
}

TEST(WindowsPlatformTest, MissingPathsAreNotFound) {
  const testing::TempTree tree;
  // A missing leaf and a missing parent directory give different system codes, and both must count
  // as not found.
  for (const std::filesystem::path& path :
       {tree.path("missing.py"), tree.path("missing/below.py")}) {
    SCOPED_TRACE(path.string());
    auto found = link_status(path);
    ASSERT_FALSE(found);
    EXPECT_TRUE(is_not_found(found.error())) << found.error().code;
    EXPECT_FALSE(entry_exists(path));
  }
  const std::string text = os_error_text(OsError{ERROR_FILE_NOT_FOUND});
  // The text ends with the numeric code in the same form as on POSIX and holds no newline, so it
  // fits on one line of a message.
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(WindowsPlatformTest, CreatingATakenNameFailsAsAlreadyExists) {
  const testing::TempTree tree;
  const auto file = tree.path("taken.tmp");
  {
    // The block closes the first handle, so the checks below meet a closed file with its content
    // already written.
    auto first = create_new_file(file);
    ASSERT_TRUE(first);
    ASSERT_TRUE(write_whole(first->native(), "abc"));
  }
  // Both an existing file and an existing directory must refuse a new file of that name as
  // AlreadyExists, so the kind does not depend on what the name holds.
  for (const std::filesystem::path& taken : {file, tree.mkdir("taken_dir")}) {
    auto second = create_new_file(taken);
    ASSERT_FALSE(second);
    EXPECT_EQ(classify(second.error()), OsErrorKind::AlreadyExists) << second.error().code;
  }
  // The refused attempts must leave the first file's content untouched.
  EXPECT_EQ(read_regular_file(file, kAnySize).value(), "abc");
}

TEST(WindowsPlatformTest, CanonicalPathsUseTheDriveLetterFormWithBackslashes) {
  const testing::TempTree tree;
  tree.mkdir("Sub/deeper");
  // The path mixes forward slashes with a .. step, so the canonical form must both resolve the
  // step and switch every separator to a backslash.
  const std::wstring written = tree.root().wstring() + L"/Sub/deeper/../deeper";
  auto canonical = canonical_path(written);
  ASSERT_TRUE(canonical);
  const std::wstring text = canonical->wstring();
  ASSERT_GE(text.size(), 3U);
  // The result must start with a drive letter, a colon and a backslash, with no long-path or
  // device prefix in front.
  EXPECT_TRUE(iswalpha(text[0]) && text[1] == L':' && text[2] == L'\\') << canonical->string();
  EXPECT_EQ(text.find(L'/'), std::wstring::npos);
  EXPECT_TRUE(text.ends_with(L"\\Sub\\deeper")) << canonical->string();
  // A missing path has no canonical form, so the call must fail.
  EXPECT_FALSE(canonical_path(tree.path("absent")));
}

// A drive's file spelled in the long-path or device namespace is that file: it resolves to
// the drive-letter form, also beyond MAX_PATH, and is written as a file, not as a device.
TEST(WindowsPlatformTest, LongPathAndDeviceSpellingsOfADriveFileAreThatFile) {
  const testing::TempTree tree;
  // Three 100-character directory names push the full path past MAX_PATH, which the assert below
  // confirms.
  const std::string name(100, 'd');
  const std::string deep = name + "/" + name + "/" + name;
  tree.write(deep + "/a.py", "x");
  auto root = canonical_path(tree.root());
  ASSERT_TRUE(root);
  // The name is plain ASCII, so widening each char gives the same name in UTF-16.
  const std::wstring wide_name(name.begin(), name.end());
  const std::wstring expected =
      root->wstring() + L"\\" + wide_name + L"\\" + wide_name + L"\\" + wide_name + L"\\a.py";
  ASSERT_GT(expected.size(), std::size_t{MAX_PATH});
  // The long-path prefix and the device prefix each go in front of the same drive-letter path, and
  // canonical_path must reduce either back to that path.
  for (const std::wstring prefix : {L"\\\\?\\", L"\\\\.\\"}) {
    SCOPED_TRACE(windows::to_utf8(prefix));
    auto canonical = canonical_path(prefix + expected);
    ASSERT_TRUE(canonical) << canonical.error().code;
    EXPECT_EQ(canonical->wstring(), expected);
    // A new file under either prefix is still a File target, while NUL in the device namespace
    // below is a Device.
    EXPECT_EQ(classify_write_target(prefix + root->wstring() + L"\\new.json").kind,
              WriteTargetKind::File);
  }
  EXPECT_EQ(classify_write_target(L"\\\\.\\NUL").kind, WriteTargetKind::Device);
}

TEST(WindowsPlatformTest, ReadingADirectoryOrADeviceIsRefused) {
  const testing::TempTree tree;
  auto directory = read_regular_file(tree.mkdir("dir"), kAnySize);
  ASSERT_FALSE(directory);
  // A directory fails as IsADirectory with not_regular false, while the NUL device is refused with
  // not_regular set.
  EXPECT_FALSE(directory.error().not_regular);
  EXPECT_EQ(classify(directory.error().error), OsErrorKind::IsADirectory);
  auto device = read_regular_file("NUL", kAnySize);
  ASSERT_FALSE(device);
  EXPECT_TRUE(device.error().not_regular);
  // NUL still has a status of its own, typed Other, so a device is neither missing nor a regular
  // file.
  auto device_status = platform::status("NUL");
  ASSERT_TRUE(device_status) << device_status.error().code;
  EXPECT_EQ(device_status->type, FileType::Other);
  // The CR LF pair comes back as written, so reads are byte for byte with no newline translation.
  EXPECT_EQ(read_regular_file(tree.write("a.py", "a\r\nb\n"), kAnySize).value(), "a\r\nb\n");
}

TEST(WindowsPlatformTest, NamesAndEnvironmentArriveAsUtf8) {
  const testing::TempTree tree;
  // The file is made through the wide-character API, so its name reaches the system in UTF-16 and
  // the listing must give it back as UTF-8.
  const std::filesystem::path accented = tree.root() / L"\u00e9t\u00e9 \U0001F600.py";
  HANDLE file = CreateFileW(
      accented.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(listing(tree.root()).count("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80.py"), 1U);

  struct Case {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> expected;
  };
  // An empty value stays present and empty, while a null value removes the variable, so
  // environment_variable must then give nullopt.
  const std::vector<Case> cases = {
      {L"caf\u00e9 \U0001F600", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {L"a\xD800z", "a\xEF\xBF\xBDz"},  // an unpaired surrogate shows as U+FFFD
      {L"", ""},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_NE(SetEnvironmentVariableW(L"TAWN_PLATFORM_TEST", c.value), 0);
    EXPECT_EQ(environment_variable("TAWN_PLATFORM_TEST"), c.expected);
  }
  // A value of 1000 characters checks that a long value arrives whole.
  std::wstring long_value(1000, L'x');
  ASSERT_NE(SetEnvironmentVariableW(L"TAWN_PLATFORM_TEST", long_value.c_str()), 0);
  EXPECT_EQ(environment_variable("TAWN_PLATFORM_TEST"), std::string(1000, 'x'));
  // The variable is removed so later tests in the same process do not see it.
  SetEnvironmentVariableW(L"TAWN_PLATFORM_TEST", nullptr);
}

// Quotes, backslashes before a quote and at the end, and text beyond ASCII.
constexpr const char* kAwkwardArgument =
    "--tawn-argument=caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\" a\\\"b\\";

// The test program runs itself again with an awkward argument, which must arrive whole.
TEST(WindowsPlatformTest, ArgumentsComeFromTheUtf16CommandLine) {
  // On Windows the arguments come from the process's own command line, so argc and argv are passed
  // as 0 and null.
  const std::vector<std::string> arguments = command_line_arguments(0, nullptr);
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("tawn_platform_windows_tests"), std::string::npos) << arguments[0];
  // In the child run only the argument's arrival is checked, and the parent's launch below is
  // skipped.
  if (environment_variable("TAWN_ARGUMENT_CHILD")) {
    EXPECT_NE(std::find(arguments.begin(), arguments.end(), kAwkwardArgument), arguments.end());
    return;
  }
  testing::RunOptions options;
  // The variable marks the child run, so it checks the argument instead of starting a child of its
  // own.
  options.env["TAWN_ARGUMENT_CHILD"] = "1";
  // _wpgmptr is the running program's own path, so the child is this same test binary, filtered to
  // this one test with the awkward argument after the filter.
  const testing::ProcessResult child = testing::run_process(
      std::filesystem::path(_wpgmptr),
      {"--gtest_filter=WindowsPlatformTest.ArgumentsComeFromTheUtf16CommandLine", kAwkwardArgument},
      options);
  EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
  // The exit code alone is not enough: the child's output must show that one test ran and passed,
  // so a filter that matched nothing would fail here.
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(WindowsPlatformTest, StandardStreamsAreBinary) {
  // prepare_process_writes must leave every standard stream in binary mode, so the runtime turns
  // no newline into CR LF.
  prepare_process_writes();
  for (FILE* stream : {stdin, stdout, stderr}) {
    // _setmode returns the mode it replaces.
    EXPECT_EQ(_setmode(_fileno(stream), _O_BINARY), _O_BINARY);
  }
}

// Points the standard output handle at `handle` for one test.
class StandardOutputSwap {
 public:
  // Saves the current standard output handle before the swap, so the destructor puts it back even
  // when an assertion returns early from the test.
  explicit StandardOutputSwap(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputSwap() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  StandardOutputSwap(const StandardOutputSwap&) = delete;
  StandardOutputSwap& operator=(const StandardOutputSwap&) = delete;

 private:
  // The handle is only borrowed: the class never closes either handle.
  HANDLE saved_;
};

TEST(WindowsPlatformTest, APipeIsNoTerminalAndAGoneReaderIsReported) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // An anonymous pipe with the default buffer size becomes standard output for the block below.
  ASSERT_NE(CreatePipe(&read, &write, nullptr, 0), 0);
  {
    const StandardOutputSwap swap(write);
    EXPECT_FALSE(is_terminal(StandardStream::Output));
    // Colour sequences are allowed on a pipe too, even though it is not a terminal.
    EXPECT_TRUE(enable_color_sequences(StandardStream::Output));
    ASSERT_TRUE(write_standard_stream(StandardStream::Output, "a\nb"));
    char buffer[8] = {};
    DWORD count = 0;
    // A single read gets back exactly what was written, with the newline not turned into CR LF.
    ASSERT_NE(ReadFile(read, buffer, sizeof buffer, &count, nullptr), 0);
    EXPECT_EQ(std::string(buffer, count), "a\nb");
    // Closing the read end leaves the pipe with no reader, so the next write must fail with
    // reader_gone set.
    CloseHandle(read);
    auto written = write_standard_stream(StandardStream::Output, "c");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().reader_gone) << written.error().error.code;
  }
  // The swap has put the old handle back by now, so the write end can be closed.
  CloseHandle(write);
}

// A pipe in no-wait mode takes only what fits while its reader lags, and says so only by the
// count: a standard output that is one is written whole all the same.
TEST(WindowsPlatformTest, ANoWaitPipeIsWrittenWholeWhileItsReaderLags) {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // The 4096-byte buffer is far smaller than the 1 MiB document, so the writer must keep going
  // while the pipe is full.
  ASSERT_NE(CreatePipe(&read, &write, nullptr, 4096), 0);
  DWORD mode = PIPE_NOWAIT;
  // If no-wait mode cannot be set, both ends are closed before skipping, since no swap or reader
  // exists yet.
  if (SetNamedPipeHandleState(write, &mode, nullptr, nullptr) == 0) {
    CloseHandle(read);
    CloseHandle(write);
    GTEST_SKIP() << "the system sets no pipe to no-wait mode";
  }
  const std::string document(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    // The reader waits 100 ms before reading, so the pipe fills and the no-wait writes take only
    // part of what they are given.
    Sleep(100);
    char buffer[65536];
    DWORD count = 0;
    // The loop ends when ReadFile fails, which happens once the write end is closed and the pipe
    // is drained.
    while (ReadFile(read, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
      received.append(buffer, count);
    }
  });
  // The result is declared outside the block so it outlives the swap; the empty error only holds
  // the place until the write assigns it.
  OsResult<void, StreamWriteError> written = StreamWriteError{};
  {
    const StandardOutputSwap swap(write);
    written = write_standard_stream(StandardStream::Output, document);
  }
  // Closing the write end after the swap ends lets the reader's loop finish, so the join below
  // returns.
  CloseHandle(write);
  reader.join();
  CloseHandle(read);
  ASSERT_TRUE(written) << written.error().error.code;
  EXPECT_EQ(received, document);
}

// Runs inside a console: the checks of the test below.
void check_console_output() {
  // A fresh screen buffer gives a console handle whose mode this test sets for itself.
  HANDLE console = CreateConsoleScreenBuffer(
      GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD mode = 0;
  ASSERT_NE(GetConsoleMode(console, &mode), 0);
  // Virtual terminal processing is switched off first, so the check below shows that
  // enable_color_sequences turned it on.
  ASSERT_NE(SetConsoleMode(console, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING}), 0);
  {
    const StandardOutputSwap swap(console);
    EXPECT_TRUE(is_terminal(StandardStream::Output));
    EXPECT_TRUE(enable_color_sequences(StandardStream::Output));
    ASSERT_NE(GetConsoleMode(console, &mode), 0);
    EXPECT_NE(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0U);
    // Escape sequences and non-ASCII text written to the console must go through.
    EXPECT_TRUE(write_standard_stream(StandardStream::Output, "\x1b[1mcaf\xC3\xA9\x1b[0m\n"));
  }
  CloseHandle(console);
}

// The test program runs itself again in a pseudo console, since it has none of its own under
// a test runner.
TEST(WindowsPlatformTest, AConsoleIsATerminalAndGetsVirtualTerminalProcessing) {
  // The child run, started below inside the pseudo console, does the checks; the parent only
  // launches it and reads its exit code.
  if (environment_variable("TAWN_CONSOLE_CHILD")) {
    check_console_output();
    return;
  }
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  // One pipe feeds the pseudo console's input and the other carries its output to the parent.
  ASSERT_NE(CreatePipe(&input_read, &input_write, nullptr, 0), 0);
  ASSERT_NE(CreatePipe(&output_read, &output_write, nullptr, 0), 0);
  HPCON pseudo_console = nullptr;
  // An 80 by 25 pseudo console; the call returns S_OK on success.
  ASSERT_EQ(CreatePseudoConsole(COORD{80, 25}, input_read, output_write, 0, &pseudo_console), S_OK);
  SIZE_T size = 0;
  // The first call only reports the size the attribute list needs; the second fills storage of
  // that size.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  ASSERT_NE(InitializeProcThreadAttributeList(attributes, 1, 0, &size), 0);
  // The attribute gives the child the pseudo console as its console.
  ASSERT_NE(UpdateProcThreadAttribute(attributes,
                                      0,
                                      PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                      pseudo_console,
                                      sizeof pseudo_console,
                                      nullptr,
                                      nullptr),
            0);
  // The program path is quoted in case it holds spaces, and the filter runs only this test in the
  // child.
  std::wstring line = L"\"" + std::wstring(_wpgmptr) +
                      L"\" --gtest_filter=WindowsPlatformTest."
                      L"AConsoleIsATerminalAndGetsVirtualTerminalProcessing";
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION child{};
  // The variable is set in this process so the child inherits it, then cleared straight after the
  // start so this process never takes the child branch later.
  ASSERT_NE(SetEnvironmentVariableW(L"TAWN_CONSOLE_CHILD", L"1"), 0);
  const BOOL started = CreateProcessW(nullptr,
                                      line.data(),
                                      nullptr,
                                      nullptr,
                                      FALSE,
                                      EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr,
                                      nullptr,
                                      &startup.StartupInfo,
                                      &child);
  SetEnvironmentVariableW(L"TAWN_CONSOLE_CHILD", nullptr);
  ASSERT_NE(started, 0) << GetLastError();
  std::string shown;
  // The output is drained on a thread, so the child never blocks on a full output pipe.
  std::thread reader([&] {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(output_read, buffer, sizeof buffer, &count, nullptr) != 0 && count > 0) {
      shown.append(buffer, count);
    }
  });
  // Waits up to 60 seconds for the child to end.
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  // Closing the pseudo console and this side's copies of its pipe ends lets the reader's ReadFile
  // fail and its loop end, so the join returns.
  ClosePseudoConsole(pseudo_console);
  CloseHandle(output_write);
  CloseHandle(input_read);
  reader.join();
  CloseHandle(output_read);
  CloseHandle(input_write);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  DeleteProcThreadAttributeList(attributes);
  // The pseudo console's output is shown when the child did not exit with 0.
  EXPECT_EQ(code, 0U) << shown;
}

TEST(WindowsPlatformTest, FilesAreReplacedAndRemovedByName) {
  const testing::TempTree tree;
  const auto from = tree.write("from.tmp", "new");
  const auto to = tree.write("to.txt", "old");
  // Renaming onto an existing name replaces it: the target then holds the source's content and the
  // source name is gone.
  ASSERT_TRUE(rename_replacing(from, to));
  EXPECT_EQ(read_regular_file(to, kAnySize).value(), "new");
  EXPECT_FALSE(entry_exists(from));
  ASSERT_TRUE(remove_file(to));
  EXPECT_FALSE(entry_exists(to));
  // A second removal of the same name fails as not found.
  EXPECT_TRUE(is_not_found(remove_file(to).error()));
}

// A name with an unpaired surrogate: UTF-8 cannot spell it, so it shows as U+FFFD, yet the
// listing keeps the system's own name, by which the file still opens.
TEST(WindowsPlatformTest, ANameWithAnUnpairedSurrogateIsShownReplacedAndOpenedByItsOwnName) {
  const testing::TempTree tree;
  // A lone high surrogate has no UTF-8 spelling, so a file of this name can only be made through
  // the wide-character API.
  const std::wstring odd = L"odd\xD800.py";
  const std::filesystem::path path = tree.root() / odd;
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "the system made no file of that name (Wine keeps names in UTF-8)";
  }
  DWORD written = 0;
  ASSERT_NE(WriteFile(file, "x = 1\n", 6, &written, nullptr), 0);
  CloseHandle(file);
  tree.write("plain.py", "");

  const auto entries = listing(tree.root());
  // The entry is found under its shown name, where the replacement character takes the surrogate's
  // place.
  ASSERT_EQ(entries.count("odd\xEF\xBF\xBD.py"), 1U);
  const DirectoryEntry& entry = entries.at("odd\xEF\xBF\xBD.py");
  EXPECT_EQ(entry.native_name, odd);
  EXPECT_EQ(entries.at("plain.py").native_name, L"");  // an exact name keeps no copy
  // native_name opens the file, while the shown name converted back to UTF-16 names no file, so
  // reads must go through native_name.
  EXPECT_EQ(read_regular_file(tree.root() / entry.native_name, kAnySize).value(), "x = 1\n");
  EXPECT_FALSE(read_regular_file(tree.root() / windows::to_utf16(entry.name), kAnySize));
}

// An argument keeps an unpaired surrogate in the three-byte form that UTF-16 conversion turns
// back into the same name; other text converts as UTF-8 does.
TEST(WindowsPlatformTest, ArgumentsKeepAnUnpairedSurrogateForTheirNames) {
  // to_utf8_keeping_surrogates writes a lone surrogate as three bytes that to_utf16 turns back
  // into the same unit, so a name survives the round trip; to_utf8 gives the replacement instead.
  EXPECT_EQ(windows::to_utf8_keeping_surrogates(L"a\xD800z"), "a\xED\xA0\x80z");
  EXPECT_EQ(windows::to_utf16("a\xED\xA0\x80z"), L"a\xD800z");
  // A paired surrogate still converts as ordinary UTF-8; only the lone low surrogate after it is
  // kept in the three-byte form.
  EXPECT_EQ(windows::to_utf8_keeping_surrogates(L"\U0001F600\xDC00"),
            "\xF0\x9F\x98\x80\xED\xB0\x80");
  EXPECT_EQ(windows::to_utf8(L"a\xD800z"), "a\xEF\xBF\xBDz");

  const std::vector<std::string> arguments = command_line_arguments(0, nullptr);
  if (environment_variable("TAWN_SURROGATE_CHILD")) {
    const bool kept =
        std::find(arguments.begin(), arguments.end(), "a\xED\xA0\x80z") != arguments.end();
    // The child reports by exit code alone, 17 when the argument arrived with its surrogate kept
    // and 18 when not; ExitProcess ends it at once.
    ExitProcess(kept ? 17 : 18);
  }
  // The child gets the argument straight from a UTF-16 command line, which no UTF-8 text can
  // carry.
  std::wstring command = L"\"" + std::wstring(_wpgmptr) +
                         L"\" --gtest_filter=WindowsPlatformTest."
                         L"ArgumentsKeepAnUnpairedSurrogateForTheirNames a\xD800z";
  ASSERT_NE(SetEnvironmentVariableW(L"TAWN_SURROGATE_CHILD", L"1"), 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(
      nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
  // Cleared after the start so this process never takes the child branch later.
  SetEnvironmentVariableW(L"TAWN_SURROGATE_CHILD", nullptr);
  ASSERT_NE(started, 0) << GetLastError();
  // Waits with no time limit for the child's exit code.
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  EXPECT_EQ(code, 17U);
}

}  // namespace
}  // namespace tawn::platform

#endif
