/*
 * Checks the finding fingerprint: a versioned prefix followed by the hex SHA-256 of a byte stream.
 * That stream holds a tag, the group's two counts and the text of one occurrence's lines, each
 * line preceded by its length. Expected values are rebuilt separately through one_shot_hex, so the
 * byte layout itself is pinned down. Further cases show which changes to a group move the
 * fingerprint, and which error code and formatted message each malformed group yields.
 */
#include "engine/fingerprint.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <openssl/sha.h>
#endif

#include "engine/prepared_fixture.h"
#include "engine/sha256.h"

namespace tawn::engine {
namespace {

using test::make_prepared;

// The digest from the system's cryptographic library where there is one (Windows builds have
// none; there the implementation checked against the published vectors stands in).
std::string one_shot_hex(const std::string& bytes) {
  std::array<std::uint8_t, 32> digest{};
#ifdef _WIN32
  Sha256 engine_digest;
  engine_digest.update(bytes);
  digest = engine_digest.finish();
#else
  // OpenSSL's one-shot call hashes the whole buffer at once, so the incremental engine is checked
  // against code outside it.
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
#endif
  return format_digest_hex(digest);
}

// Updates of "a", "" and "bc" must give the digest of the message they join into, so an empty
// update changes nothing and split input hashes like whole input.
TEST(FingerprintTest, Sha256KnownDigest) {
  Sha256 digest;
  digest.update("a");
  digest.update("");
  digest.update("bc");
  EXPECT_EQ(format_digest_hex(digest.finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FingerprintTest, HashesPrefixCountsAndLineTexts) {
  const std::vector<PreparedFile> files = {make_prepared("/p/a.py", {"q", "x", "y"})};
  // Both counts are 2; the first listed occurrence covers lines "x" and "y", the second covers "q"
  // and "x".
  const DuplicateGroup g{{{0, 1, 2}, {0, 0, 2}}, 2, 2};
  const auto fingerprint = compute_finding_fingerprint(files, g);
  ASSERT_TRUE(fingerprint) << fingerprint.error().message;
  // The expected stream is the 16-byte tag with its terminating zero, then the two counts as four
  // big-endian bytes each, then each line as a four-byte length and its text. Only "x" and "y"
  // appear, so the hashed text is that of the first listed occurrence.
  const std::string bytes =
      std::string("tawn-finding-v1\0", 16) + std::string("\0\0\0\2\0\0\0\2\0\0\0\1x\0\0\0\1y", 18);
  EXPECT_EQ(*fingerprint, "tawn-finding-v1:sha256:" + one_shot_hex(bytes));
  // 23 characters of prefix plus 64 hex digits.
  EXPECT_EQ(fingerprint->size(), 87U);
}

TEST(FingerprintTest, DependsOnTextAndSizeOnly) {
  const std::vector<PreparedFile> files = {make_prepared("/p/a.py", {"x", "y", "z"}),
                                           make_prepared("/p/b.py", {"w", "w", "x", "y"})};
  const auto at = [&](DuplicateGroup g) { return compute_finding_fingerprint(files, g).value(); };
  const std::string base = at({{{0, 0, 2}, {1, 2, 2}}, 2, 2});
  // Which occurrences are listed, in what order and how often has no effect while their text is
  // the same; a changed first count or an occurrence shifted onto other text does.
  EXPECT_EQ(at({{{1, 2, 2}}, 2, 2}), base);
  EXPECT_EQ(at({{{1, 2, 2}, {0, 0, 2}, {0, 0, 2}}, 2, 2}), base);
  EXPECT_NE(at({{{0, 0, 2}}, 1, 2}), base);
  EXPECT_NE(at({{{0, 1, 2}}, 2, 2}), base);
  // "w" + "wx" must not hash like "ww" + "x": each line carries its length.
  const std::vector<PreparedFile> joined = {make_prepared("/p/c.py", {"w", "wx"}),
                                            make_prepared("/p/d.py", {"ww", "x"})};
  EXPECT_NE(compute_finding_fingerprint(joined, {{{0, 0, 2}}, 2, 2}).value(),
            compute_finding_fingerprint(joined, {{{1, 0, 2}}, 2, 2}).value());
  // Everything after the 23-character prefix is lowercase hex.
  EXPECT_EQ(base.find_first_not_of("0123456789abcdef", 23), std::string::npos);
}

// GCC 12 for MinGW, at -O3, takes the vectors of this table's groups for uninitialised where
// it unwinds them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(FingerprintTest, Errors) {
  std::vector<PreparedFile> files = {make_prepared("/p/a\"b.py", {"x", "y", "\xc3\xa9"})};
  struct Case {
    const char* name;
    DuplicateGroup group;
    FingerprintError code;
    std::string message;
  };
  // In these cases, an empty group is reported before the file id is checked, and the file id
  // before the range. A length unequal to the group's, or a zero length, counts as out of range.
  // The path is quoted, with its inner quote escaped.
  const std::vector<Case> cases = {
      {"no occurrences",
       {{}, 1, 1},
       FingerprintError::NoOccurrences,
       "duplicate group has no occurrences"},
      {"unknown file",
       {{{3, 0, 1}}, 1, 1},
       FingerprintError::FileIdOutOfRange,
       "duplicate group references unknown file id 3"},
      {"past the last line",
       {{{0, 2, 2}}, 2, 2},
       FingerprintError::OccurrenceOutOfRange,
       "\"/p/a\\\"b.py\": duplicate occurrence start 2 with length 2 is outside normalized "
       "source lines"},
      {"length differs from the group",
       {{{0, 0, 1}}, 2, 2},
       FingerprintError::OccurrenceOutOfRange,
       "\"/p/a\\\"b.py\": duplicate occurrence start 0 with length 1 is outside normalized "
       "source lines"},
      {"zero length",
       {{{0, 0, 0}}, 0, 0},
       FingerprintError::OccurrenceOutOfRange,
       "\"/p/a\\\"b.py\": duplicate occurrence start 0 with length 0 is outside normalized "
       "source lines"},
      {"line inside a character",
       {{{0, 2, 1}}, 1, 1},
       FingerprintError::LineOutOfBuffer,
       "\"/p/a\\\"b.py\": normalized line range 4..5 is outside the normalized source buffer"},
  };
  files[0].lines[2].end = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fingerprint = compute_finding_fingerprint(files, c.group);
    ASSERT_FALSE(fingerprint);
    EXPECT_EQ(fingerprint.error().code, c.code);
    EXPECT_EQ(format_fingerprint_error(fingerprint.error()), c.message);
  }
}
#pragma GCC diagnostic pop

}  // namespace
}  // namespace tawn::engine
