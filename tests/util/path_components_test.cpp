/*
 * Checks the path helpers on fixed cases and on a seeded random run. Paths are compared component
 * by component, so repeated or trailing separators and an inner "." do not count, while name
 * bytes, case and ".." do. The order key must sort exactly as compare_path_order does, and
 * relative_below must place paths under a root by whole names. On Windows the tests also cover
 * drive roots, long-path and device prefixes, and names holding unpaired surrogates.
 */
#include "util/path_components.h"

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/unicode.h"

namespace tawn::util {
namespace {

TEST(PathComponentsTest, OrdersComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // A leading "." is kept as a component, so "./x" sorts apart from "x", and an absolute path
  // sorts before a relative one.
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
    // Only the sign is checked: (r > 0) - (r < 0) maps any result to -1, 0 or 1, so r = -42 gives
    // 0 - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the arguments must flip the sign, so the order stays antisymmetric on every case.
    const int back = compare_path_order(std::string_view(c.b), std::string_view(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// Sorting by key must give exactly the path order, including equal paths written apart.
TEST(PathComponentsTest, OrderKeysCompareAsThePathsDo) {
  // The pieces put separators, "." and ".." inside and between names, and "a", "ab" and "a-b" give
  // paths whose text order and component order differ.
  const char* const pieces[] = {"a", "b", "ab", "a-b", ".", "..", "/", "//", "\xC3\xA9", "A"};
  // A fixed seed makes every run draw the same 20000 pairs, so a failure repeats.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 6);
  const auto make_path = [&] {
    std::string path;
    for (int i = length(random); i > 0; --i) {
      path += pieces[pick(random)];
    }
    return path;
  };
  const auto sign = [](int r) { return (r > 0) - (r < 0); };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = make_path();
    const std::string b = make_path();
    SCOPED_TRACE(a + " vs " + b);
    // ASSERT stops at the first mismatch, with the trace naming both paths, instead of filling the
    // log over 20000 rounds.
    ASSERT_EQ(sign(path_order_key(a).compare(path_order_key(b))),
              sign(compare_path_order(std::string_view(a), std::string_view(b))));
  }
}

TEST(PathComponentsTest, PlacesPathsBelowARootComponentByComponent) {
  struct Case {
    const char* path;
    const char* root;
    const char* relative;  // null when `path` is not below `root`
  };
  // "/p/../a" keeps ".." as a component, and "./a" is below "." while "a" is not, because the
  // leading "." must match as a component.
  const Case cases[] = {
      {"/p/a/b.py", "/p", "a/b.py"},
      {"/p", "/p", ""},
      {"/p/", "/p", ""},
      {"/p//a/./b", "/p/", "a/b"},  // repeated separators and inner "." are insignificant
      {"/p/a", "/p/./", "a"},
      {"/pa/b", "/p", nullptr},  // a name is whole, not a text prefix
      {"/P/a", "/p", nullptr},   // bytes, so case counts
      {"/p", "/p/a", nullptr},
      {"p/a", "/p", nullptr},        // relative is never below absolute
      {"/q/../p/a", "/p", nullptr},  // nothing is resolved
      {"/p/../a", "/p", "../a"},
      {"./a", ".", "a"},
      {"a", ".", nullptr},
      {"/p/a", "p", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " below " + c.root);
    const auto relative = relative_below(std::string_view(c.path), std::string_view(c.root));
    if (c.relative == nullptr) {
      EXPECT_FALSE(relative);
      EXPECT_FALSE(components_below(c.path, c.root));
    } else {
      ASSERT_TRUE(relative);
      EXPECT_EQ(*relative, c.relative);
    }
  }
}

TEST(PathComponentsTest, PathTextIsTheUtf8NameAndRoundTrips) {
  for (const std::string text : {"pkg/mod.py", "/abs/caf\xc3\xa9.py", "\xf0\x9f\x90\x8d"}) {
    EXPECT_EQ(path_text(path_from_text(text)), text);
  }
}

TEST(PathComponentsTest, JoinsWithOneSeparator) {
  EXPECT_EQ(join_path_text("/a/", "b"), "/a/b");
  // With an empty base only what follows the first character is checked, so the test does not fix
  // which character the platform puts there.
  EXPECT_EQ(join_path_text("", "b").substr(1), "b");
#ifdef _WIN32
  EXPECT_EQ(join_path_text("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(join_path_text("C:\\a\\", "b"), "C:\\a\\b");
#else
  EXPECT_EQ(join_path_text("/a", "b"), "/a/b");
  EXPECT_FALSE(is_path_separator('\\'));
#endif
}

#ifdef _WIN32
TEST(PathComponentsTest, WindowsDriveAndBackslashesSplitAsComponents) {
  // Forward and back slashes, a doubled separator and a trailing one all split alike, leaving the
  // drive root plus "proj", "pkg" and "m.py".
  const std::vector<PathComponent> parts = split_path_components("C:\\proj/pkg\\\\m.py\\");
  ASSERT_EQ(parts.size(), 4U);
  EXPECT_EQ(parts[0].kind, ComponentKind::RootDir);
  EXPECT_EQ(parts[0].text, "C:");
  EXPECT_EQ(parts[3].text, "m.py");
  // The relative text is written with '/' whatever separators the inputs used.
  EXPECT_EQ(relative_below(std::string_view("C:\\proj\\pkg\\m.py"), "C:/proj"), "pkg/m.py");
  EXPECT_EQ(relative_below(std::string_view("D:\\proj\\m.py"), "C:\\proj"), std::nullopt);
  EXPECT_EQ(path_text(normalize_lexically(path_from_text("C:\\a\\..\\b\\.\\c"))), "C:\\b\\c");
  EXPECT_EQ(path_text(normalize_lexically(path_from_text("C:\\.."))), "C:\\");
  // Host and share form the root of a network path, so the two ".." stop there instead of removing
  // them.
  EXPECT_EQ(path_text(normalize_lexically(path_from_text("\\\\host\\share\\a\\..\\..\\b"))),
            "\\\\host\\share\\b");
}

// The long-path and device prefixes before a drive name the drive's own files: the drive is
// the root, the prefix no component. The device namespace itself ("\\\\.\\pipe\\x") and network
// paths keep their separator root.
TEST(PathComponentsTest, LongPathAndDevicePrefixesBeforeADriveNameTheDrivesFiles) {
  struct Case {
    const char* path;
    const char* same_as;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\proj\\m.py", "C:\\proj\\m.py"},
      {"\\\\.\\C:\\proj\\m.py", "C:\\proj\\m.py"},
      {"\\\\?\\c:\\proj\\", "c:\\proj"},
      {"//./C:/proj", "C:\\proj"},
      {"\\\\?\\C:", "C:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<PathComponent> parts = split_path_components(c.path);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].kind, ComponentKind::RootDir);
    // The first two characters of the reference are the drive, so the root keeps the letter as
    // written, "c:" staying lower case.
    EXPECT_EQ(parts[0].text, std::string_view(c.same_as).substr(0, 2));
    EXPECT_TRUE(paths_equal(std::string_view(c.path), std::string_view(c.same_as)));
    EXPECT_EQ(path_order_key(c.path), path_order_key(c.same_as));
  }
  EXPECT_EQ(relative_below(std::string_view("\\\\?\\C:\\proj\\pkg\\m.py"), "C:\\proj"), "pkg/m.py");
  EXPECT_EQ(path_text(normalize_lexically(path_from_text("\\\\?\\C:\\a\\b\\..\\..\\c"))), "C:\\c");
  EXPECT_EQ(path_text(normalize_lexically(path_from_text("\\\\.\\C:\\.."))), "C:\\");
  // None of these has a prefix followed by a drive and a separator: a device name, a long-path
  // network form, a drive with nothing after it, and a share named "C:".
  for (const char* other :
       {"\\\\.\\pipe\\x", "\\\\?\\UNC\\host\\share", "\\\\.\\C:x", "\\\\host\\C:\\x"}) {
    SCOPED_TRACE(other);
    const std::vector<PathComponent> parts = split_path_components(other);
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].text, "\\");
  }
}

TEST(PathComponentsTest, UnpairedSurrogateInANameShowsAsReplacementCharacter) {
  const std::filesystem::path path(std::wstring(L"a") + wchar_t(0xD800) + L".py");
  EXPECT_EQ(path_text(path), "a\xef\xbf\xbd.py");
}

// The exact text keeps what U+FFFD would hide, so that a name checked as UTF-8 fails.
TEST(PathComponentsTest, ExactTextKeepsAnUnpairedSurrogateAsNoUtf8Accepts) {
  struct Case {
    const wchar_t* name;
    std::string text;
    bool utf8;
  };
  // A surrogate pair becomes one four-byte character, while a lone surrogate, or a low one before
  // a high one, is written as its own three-byte form, which strict UTF-8 rejects.
  const std::vector<Case> cases = {
      {L"caf\u00e9.py", "caf\xc3\xa9.py", true},
      {L"\xD83D\xDE00", "\xf0\x9f\x98\x80", true},
      {L"\xFFFD", "\xef\xbf\xbd", true},
      {L"a\xD800.py", "a\xed\xa0\x80.py", false},
      {L"\xDC00\xD800", "\xed\xb0\x80\xed\xa0\x80", false},
      {L"a\xD83D", "a\xed\xa0\xbd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(exact_path_text(c.name), c.text);
    EXPECT_EQ(is_valid_utf8(exact_path_text(c.name)), c.utf8);
    EXPECT_EQ(path_from_exact_text(c.text).native(), c.name);
  }
  // Bytes that are not a surrogate's three-byte form cannot be kept, so after "a" they come back
  // as three replacement characters.
  EXPECT_EQ(path_from_exact_text("a\xff\xed\xa0").native(), L"a\xFFFD\xFFFD\xFFFD");
}
#endif

}  // namespace
}  // namespace tawn::util
