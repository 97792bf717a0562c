/*
 * Checks that engine enumerations are written through serialize_field as lower-case string values
 * under the member names the caller gives.
 */
#include "report/json_fields.h"

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

TEST(JsonFieldsTest, EngineEnumerationsByTheirNames) {
  util::JsonWriter w;
  w.begin_object();
  ASSERT_TRUE(serialize_field(w, "context", engine::Context::Declarative));
  ASSERT_TRUE(serialize_field(w, "scope", engine::Scope::Mixed));
  ASSERT_TRUE(serialize_field(w, "termination", engine::RegionTermination::Eof));
  w.end_object();
  EXPECT_EQ(w.finish(), R"({
  "context": "declarative",
  "scope": "mixed",
  "termination": "eof"
})");
}

}  // namespace
}  // namespace tawn::report
