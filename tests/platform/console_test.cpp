#include "platform/console.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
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

// Where the standard input of `read_standard_input_from` comes from.
enum class InputFrom : std::uint8_t { File, Pipe };

// `read_standard_input(limit)` with this process's standard input, for the call, the file
// `path` holding `text` or a pipe that a thread fills with `text`.
OsResult<std::string> read_standard_input_from(InputFrom from,
                                               const std::filesystem::path& path,
                                               const std::string& text,
                                               std::uint64_t limit) {
#ifdef _WIN32
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE write_end = INVALID_HANDLE_VALUE;
  if (from == InputFrom::File) {
    input = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  } else if (CreatePipe(&input, &write_end, nullptr, 0) == 0) {
    input = INVALID_HANDLE_VALUE;
  }
  EXPECT_NE(input, INVALID_HANDLE_VALUE);
  std::thread writer([&] {
    if (write_end == INVALID_HANDLE_VALUE) {
      return;
    }
    for (std::size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 65536));
      if (WriteFile(write_end, text.data() + done, chunk, &written, nullptr) == 0) {
        break;
      }
      done += written;
    }
    CloseHandle(write_end);
  });
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, input);
  OsResult<std::string> read = read_standard_input(limit);
  // What the read left behind, so that the writer can finish.
  char rest[4096];
  DWORD count = 0;
  while (from == InputFrom::Pipe && ReadFile(input, rest, sizeof rest, &count, nullptr) != 0 &&
         count > 0) {
  }
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(input);
#else
  int input = -1;
  int write_end = -1;
  if (from == InputFrom::File) {
    input = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } else if (int ends[2]; ::pipe(ends) == 0) {
    input = ends[0];
    write_end = ends[1];
  }
  EXPECT_GE(input, 0);
  std::thread writer([&] {
    if (write_end < 0) {
      return;
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t written = ::write(write_end, text.data() + done, text.size() - done);
      if (written <= 0) {
        break;
      }
      done += static_cast<std::size_t>(written);
    }
    ::close(write_end);
  });
  const int saved = ::dup(STDIN_FILENO);
  ::dup2(input, STDIN_FILENO);
  OsResult<std::string> read = read_standard_input(limit);
  // What the read left behind, so that the writer can finish.
  char rest[4096];
  while (from == InputFrom::Pipe && ::read(input, rest, sizeof rest) > 0) {
  }
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  ::close(input);
#endif
  writer.join();
  return read;
}

// Standard input is read to its end or to one byte past the limit, whichever comes first,
// and a buffer grown past the first read's size still stops at the limit; a file is refused
// by its size.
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
  for (const InputFrom from : {InputFrom::File, InputFrom::Pipe}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (from == InputFrom::File ? ", file" : ", pipe"));
      std::string text(c.size, 'x');
      for (std::size_t i = 0; i < text.size(); i += 7) {
        text[i] = static_cast<char>('a' + i % 26);
      }
      const std::filesystem::path input = tree.write("input", text);
      const OsResult<std::string> read = read_standard_input_from(from, input, text, c.limit);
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
  const auto written = write_to_own_descriptor(ends[1], document);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  ASSERT_TRUE(written.has_value()) << os_error_message(written.error());
  EXPECT_EQ(received, document);
}
#endif

}  // namespace
}  // namespace tawn::platform
