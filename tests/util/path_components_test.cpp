#include "util/path_components.h"

#include <gtest/gtest.h>

namespace tawn::util {
namespace {

TEST(PathComponentsTest, OrdersComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"a/b", "a/b", 0},
      {"a/./b", "a/b", 0},
      {"a//b/", "a/b", 0},
      {"a/b", "a/b/c", -1},
      {"a/b", "a-b", -1},  // by component: "a" < "a-b", though '/' > '-' as text
      {"a-b/c", "a/c", 1},
      {"/x", "x", -1},
      {"../x", "a", -1},
      {"./x", "x", -1},
      {"z", "\xC3\xA9", -1},  // bytewise, not by locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int r = compare_path_order(std::string_view(c.a), std::string_view(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    const int back = compare_path_order(std::string_view(c.b), std::string_view(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

}  // namespace
}  // namespace tawn::util
