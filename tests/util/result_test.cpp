/*
 * Checks Result and TAWN_TRY_ASSIGN: a failing step returns its error at once, so later steps
 * never run, and calling the accessor for the side a Result does not hold aborts with an assertion
 * instead of throwing.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <string>

namespace tawn {
namespace {

enum class Code { bad };

Result<int, Code> parse_digit(char c) {
  if (c < '0' || c > '9') {
    return Error<Code>{Code::bad, std::string("not a digit: ") + c};
  }
  return c - '0';
}

Result<int, Code> sum_of_two(char a, char b) {
  TAWN_TRY_ASSIGN(const int first, parse_digit(a));
  TAWN_TRY_ASSIGN(const int second, parse_digit(b));
  return first + second;
}

TEST(Result, TryAssignPassesValuesOnAndReturnsTheFirstError) {
  EXPECT_EQ(sum_of_two('3', '4').value(), 7);
  // 'x' fails first, so the error names it and 'y' is never parsed.
  const auto failed = sum_of_two('x', 'y');
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "not a digit: x");
}

TEST(ResultDeathTest, WrongAccessorAbortsInsteadOfThrowing) {
  const Result<int, Code> ok = 1;
  const Result<int, Code> bad = Error<Code>{Code::bad, "bad"};
  EXPECT_DEATH((void)ok.error(), "assertion failed");
  EXPECT_DEATH((void)bad.value(), "assertion failed");
}

}  // namespace
}  // namespace tawn
