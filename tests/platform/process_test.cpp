#include "platform/process.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace tawn::platform {
namespace {

TEST(Process, ArgumentsEnvironmentAndProcessor) {
#ifndef _WIN32  // Windows reads its own UTF-16 command line instead (the Windows platform tests)
  char program[] = "tawn";
  char option[] = "--json";
  char* argv[] = {program, option, nullptr};
  EXPECT_EQ(command_line_arguments(2, argv), (std::vector<std::string>{"tawn", "--json"}));
#endif
  EXPECT_EQ(environment_variable("TAWN_TEST_NEVER_SET_VARIABLE"), std::nullopt);
  ASSERT_TRUE(environment_variable("PATH").has_value());
  EXPECT_FALSE(environment_variable("PATH")->empty());
  EXPECT_GE(processor_count(), 1u);
  EXPECT_EQ(process_id(), static_cast<std::uint64_t>(::getpid()));
}

}  // namespace
}  // namespace tawn::platform
