#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace tawn::platform {
namespace {

// This process's standard input comes from the file `path` while the object lives.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const std::filesystem::path& path) {
#ifdef _WIN32
    saved_ = GetStdHandle(STD_INPUT_HANDLE);
    file_ = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_INPUT_HANDLE, file_);
#else
    saved_ = ::dup(STDIN_FILENO);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(file, 0);
    ::dup2(file, STDIN_FILENO);
    ::close(file);
#endif
  }
  ~StandardInputFrom() {
#ifdef _WIN32
    SetStdHandle(STD_INPUT_HANDLE, saved_);
    CloseHandle(file_);
#else
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
#endif
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
#ifdef _WIN32
  HANDLE saved_ = nullptr;
  HANDLE file_ = nullptr;
#else
  int saved_ = -1;
#endif
};

// Standard input is read to its end or to one byte past the limit, whichever comes first,
// and a buffer grown past the first read's size still stops at the limit.
TEST(StandardInput, IsReadWholeUpToTheLimitAndFailsOneBytePastIt) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t limit;
    bool too_large;
  };
  const Case cases[] = {
      {"empty, nothing allowed", 0, 0, false},
      {"one byte, nothing allowed", 1, 0, true},
      {"at the limit", 10, 10, false},
      {"one byte past the limit", 11, 10, true},
      {"at a limit past the first read", 200000, 200000, false},
      {"one byte past a limit past the first read", 200001, 200000, true},
      {"far below the sources' limit", 100, std::numeric_limits<std::uint32_t>::max(), false},
  };
  testing::TempTree tree;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.size, 'x');
    for (std::size_t i = 0; i < text.size(); i += 7) {
      text[i] = static_cast<char>('a' + i % 26);
    }
    const std::filesystem::path input = tree.write("input", text);
    const StandardInputFrom redirected(input);
    const OsResult<std::string> read = read_standard_input(c.limit);
    if (c.too_large) {
      ASSERT_FALSE(read);
      EXPECT_EQ(classify(read.error()), OsErrorKind::TooLarge);
#ifndef _WIN32
      EXPECT_EQ(os_error_message(read.error()), "File too large");
#endif
    } else {
      ASSERT_TRUE(read) << os_error_message(read.error());
      EXPECT_EQ(*read, text);
      // Sized by what came, not by the limit.
      EXPECT_LE(read->capacity(), std::max<std::size_t>(2 * text.size(), 65536));
    }
  }
}

#ifndef _WIN32
// A descriptor inherited in non-blocking mode fills up while its reader lags; the document is
// then waited for, not failed with EAGAIN.
TEST(OwnDescriptor, ANonBlockingPipeIsWrittenWholeWhileItsReaderLags) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string document(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(count));
    }
  });
  EXPECT_TRUE(check_own_descriptor(ends[1]).has_value());
  const auto written = write_to_own_descriptor(ends[1], document);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ASSERT_TRUE(written.has_value()) << os_error_message(written.error());
  EXPECT_EQ(received, document);
  EXPECT_FALSE(check_own_descriptor(ends[1]).has_value());
}
#endif

}  // namespace
}  // namespace tawn::platform
