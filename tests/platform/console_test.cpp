#include "platform/console.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#endif

namespace tawn::platform {
namespace {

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
