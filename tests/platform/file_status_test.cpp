/*
 * Checks the platform layer's file status functions against a fresh scratch tree in each test:
 * directory listing, link and target status, hidden names, canonical paths, file identities and
 * open-descriptor identities. Each test builds entries with TempTree, calls the function under
 * test and compares the result with what the entries are. On POSIX builds, symbolic links, FIFOs
 * and raw descriptors add cases that the Windows build leaves out. Failures are checked by the
 * path the error carries and by its classified OsErrorKind or is_not_found, never by raw system
 * codes.
 */
#include "platform/file_status.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/directory.h"
#include "support/temp_tree.h"

namespace tawn::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

TEST(ListDirectory, GivesEachEntryItsOwnTypeWithoutFollowingLinks) {
  TempTree tree;
  tree.write("file.py", "x = 1\n");
  tree.mkdir("dir");
  // Only the plain file and the directory are expected on every platform; the POSIX block below
  // appends the link, dangling link and FIFO cases.
  std::vector<std::pair<std::string, FileType>> expected = {
      {"dir", FileType::Directory},
      {"file.py", FileType::Regular},
  };
#ifndef _WIN32
  // Wine makes no symbolic links; Windows links are the Windows platform tests' subject.
  tree.symlink("dir", "dir_link");
  // A link to a name that does not exist still lists as Symlink, which shows the listing takes
  // each entry's own type and never looks at the target.
  tree.symlink("missing", "dangling");
  // mkfifo makes a named pipe readable and writable by the owner only; it must list as Other,
  // since it is neither file, directory nor link.
  ASSERT_EQ(::mkfifo(tree.path("fifo").c_str(), 0600), 0);
  expected.insert(expected.end(),
                  {{"dangling", FileType::Symlink},
                   {"dir_link", FileType::Symlink},
                   {"fifo", FileType::Other}});
#endif
  auto listed = list_directory(tree.root());
  ASSERT_TRUE(listed);
  std::vector<std::pair<std::string, FileType>> entries;
  for (const DirectoryEntry& entry : *listed) {
    // No entry here carries a system hidden attribute, so the flag must stay false for every name,
    // including the ones that are not dotted.
    EXPECT_FALSE(entry.hidden_attribute) << entry.name;
    entries.emplace_back(entry.name, entry.type);
  }
  // The listing comes back in whatever order the system gives, so both sides are sorted by name
  // before they are compared.
  std::sort(entries.begin(), entries.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries, expected);
}

TEST(ListDirectory, FailureNamesThePathAndKeepsTheSystemError) {
  TempTree tree;
  tree.write("file", "");
  struct Case {
    const char* name;
    std::optional<OsErrorKind> kind;  // none: the system's code varies
  };
#ifndef _WIN32
  // file/below asks for a path under a regular file, which POSIX classifies as not a directory,
  // the same kind as listing the file itself.
  const std::vector<Case> cases = {{"missing", OsErrorKind::NotFound},
                                   {"file", OsErrorKind::NotADirectory},
                                   {"file/below", OsErrorKind::NotADirectory}};
#else
  // Windows finds no path below a file; listing a file is "invalid name" under Wine and
  // "directory name invalid" on Windows itself.
  const std::vector<Case> cases = {{"missing", OsErrorKind::NotFound},
                                   {"file", std::nullopt},
                                   {"file/below", OsErrorKind::NotFound}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto listed = list_directory(tree.path(c.name));
    ASSERT_FALSE(listed);
    // The error must carry exactly the path that was asked for, not a parent of it or a rewritten
    // form.
    EXPECT_EQ(listed.error().path, tree.path(c.name));
    // A null kind skips the classification, so for that case only the path is checked.
    if (c.kind) {
      EXPECT_EQ(classify(listed.error().error), *c.kind);
    }
  }
}

TEST(FileStatus, LinkStatusSeesTheLinkAndStatusItsTarget) {
  TempTree tree;
  tree.write("dir/file.py", "12345");
  struct Case {
    const char* name;
    FileType link_type;
    FileType target_type;  // Other: the status fails with NotFound
  };
  std::vector<Case> cases = {{"dir", FileType::Directory, FileType::Directory},
                             {"dir/file.py", FileType::Regular, FileType::Regular}};
#ifndef _WIN32  // Wine makes no symbolic links
  tree.symlink("dir", "dir_link");
  tree.symlink("missing", "dangling");
  cases.push_back({"dir_link", FileType::Symlink, FileType::Directory});
  // The dangling link has a status of its own as Symlink, but its target is missing, so Other here
  // means the status call must fail as not found.
  cases.push_back({"dangling", FileType::Symlink, FileType::Other});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = link_status(tree.path(c.name));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type, c.link_type);
    // entry_exists is true for the dangling link too, so it answers about the name itself, as
    // link_status does, not about the target.
    EXPECT_TRUE(entry_exists(tree.path(c.name)));
    auto target = platform::status(tree.path(c.name));
    if (c.target_type == FileType::Other) {
      ASSERT_FALSE(target);
      EXPECT_TRUE(is_not_found(target.error()));
    } else {
      ASSERT_TRUE(target);
      EXPECT_EQ(target->type, c.target_type);
    }
  }
  // The file was written with the five bytes 12345, so its status must report a size of 5.
  EXPECT_EQ(platform::status(tree.path("dir/file.py"))->size, 5u);
  EXPECT_FALSE(entry_exists(tree.path("missing")));
  EXPECT_TRUE(is_not_found(link_status(tree.path("missing")).error()));
}

TEST(FileStatus, HiddenEntriesAreDotNamesOrMarkedBySystem) {
  struct Case {
    const char* name;
    bool attribute;
    bool hidden;
  };
  // A leading dot hides a name, even the single dot; the attribute hides any name; a dot inside a
  // name, or an empty name, hides nothing.
  for (const Case& c : {Case{".git", false, true},
                        Case{".", false, true},
                        Case{"a.py", false, false},
                        Case{"a.py", true, true},
                        Case{"a.b", false, false},
                        Case{"", false, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_hidden_entry(c.name, c.attribute), c.hidden);
  }
}

TEST(CanonicalPath, ResolvesLinksAndDotsAndFailsForMissingPaths) {
  TempTree tree;
  tree.write("real/a.py", "");
#ifndef _WIN32
  tree.symlink("real", "link");
  const char* const through = "link/./../link/a.py";
#else  // Wine makes no symbolic links: only the dots are resolved
  tree.mkdir("link");
  const char* const through = "link/./../real/a.py";
#endif
  // The expected path is canonicalised by the standard library as well, so a temporary root that
  // itself sits behind a link still compares equal.
  const fs::path real = fs::canonical(tree.path("real"));
  auto through_link = canonical_path(tree.root() / through);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(*through_link, real / "a.py");
  auto missing = canonical_path(tree.path("link/missing.py"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
}

// One file has one identity under every name that reaches it, and two files never share one.
TEST(FileIdentity, SameForEveryNameOfAFileAndFailsForMissingPaths) {
  TempTree tree;
  tree.write("dir/a.py", "x = 1\n");
  // b.py has the same content as a.py, so the identities below can differ only because the files
  // differ, not because their bytes do.
  tree.write("b.py", "x = 1\n");
  // A hard link is a second name for the same file, so its identity must equal that of dir/a.py.
  fs::create_hard_link(tree.path("dir/a.py"), tree.path("hard.py"));
  std::vector<std::string> names_of_a = {"dir/a.py", "hard.py", "dir/../dir/./a.py"};
#ifndef _WIN32  // Wine makes no symbolic links
  tree.symlink("dir", "linked");
  names_of_a.push_back("linked/a.py");
#endif
  auto a = file_identity(tree.path("dir/a.py"));
  ASSERT_TRUE(a);
  for (const std::string& name : names_of_a) {
    SCOPED_TRACE(name);
    auto same = file_identity(tree.root() / name);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, *a);
  }
  auto b = file_identity(tree.path("b.py"));
  ASSERT_TRUE(b);
  EXPECT_NE(*b, *a);
  auto dir = file_identity(tree.path("dir"));
  ASSERT_TRUE(dir);
  EXPECT_NE(*dir, *a);
  auto missing = file_identity(tree.path("dir/missing.py"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
}

#ifndef _WIN32
// A descriptor is known by the regular file it is open on, and two are one open file only when
// one is a duplicate of the other: two opens of one file are two.
TEST(OpenFiles, DescriptorsAreKnownByTheirFileAndDuplicatesShareIt) {
  TempTree tree;
  tree.write("f", "");
  const int first = ::open(tree.path("f").c_str(), O_WRONLY);
  // A second open of the same file makes a separate open file, while dup shares the first one; all
  // three must still report the file's identity.
  const int apart = ::open(tree.path("f").c_str(), O_WRONLY);
  const int duplicate = ::dup(first);
  // A pipe end is open but not on a regular file, so its identity lookup must give nullopt.
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_GE(first, 0);
  ASSERT_GE(apart, 0);
  ASSERT_GE(duplicate, 0);
  const auto identity = open_regular_file_identity(first);
  ASSERT_TRUE(identity);
  // The identity found through a descriptor must equal the one found through the path, so the two
  // kinds of lookup can be compared with each other.
  EXPECT_EQ(*identity, file_identity(tree.path("f")).value());
  EXPECT_EQ(open_regular_file_identity(apart), identity);
  EXPECT_EQ(open_regular_file_identity(pipe_ends[1]), std::nullopt);
  EXPECT_TRUE(share_open_file(first, first));
  EXPECT_TRUE(share_open_file(first, duplicate));
  // Two separate opens of one file are not one open file, even though their file identities match.
  EXPECT_FALSE(share_open_file(first, apart));
  for (const int descriptor : {first, apart, duplicate, pipe_ends[0], pipe_ends[1]}) {
    ::close(descriptor);
  }
  // Once the descriptor is closed, its number refers to nothing, so the lookup must give nullopt.
  EXPECT_EQ(open_regular_file_identity(first), std::nullopt);
}
#endif

}  // namespace
}  // namespace tawn::platform
