#include "util/atomic_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace tawn::util {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempTree;

std::vector<std::string> entry_names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool is_temporary_name_for(const std::string& name, const std::string& target) {
  const std::string prefix = "." + target + ".";
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

TEST(AtomicFileTest, CommitReplacesExistingTargetOnlyAtRename) {
  TempTree tree;
  const fs::path target = tree.write("report.json", "old");
  auto file = create_atomic_file(target);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->temporary_path().parent_path(), target.parent_path());
  EXPECT_TRUE(is_temporary_name_for(file->temporary_path().filename().string(), "report.json"))
      << file->temporary_path();
  ASSERT_TRUE(file->write_all("new content"));
  EXPECT_EQ(read_file(target), "old");

  ASSERT_TRUE(commit_atomic_file(*file));
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"report.json"});

  // Only the first of commit and discard acts.
  EXPECT_TRUE(commit_atomic_file(*file));
  EXPECT_TRUE(discard_atomic_file(*file));
  EXPECT_EQ(read_file(target), "new content");
}

TEST(AtomicFileTest, DiscardAndDropLeaveNothingAndKeepTarget) {
  TempTree tree;
  const fs::path target = tree.write("out.md", "kept");
  {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("lost"));
    ASSERT_TRUE(discard_atomic_file(*file));
    EXPECT_TRUE(commit_atomic_file(*file));  // after a discard a commit does nothing
  }
  {
    auto dropped = create_atomic_file(target);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write_all("lost too"));
  }
  EXPECT_EQ(read_file(target), "kept");
  EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"out.md"});
}

TEST(AtomicFileTest, MovedFromFileDoesNotDiscard) {
  TempTree tree;
  const fs::path target = tree.path("moved.txt");
  auto created = create_atomic_file(target);
  ASSERT_TRUE(created);
  AtomicFile file = std::move(created).value();
  ASSERT_TRUE(file.write_all("x"));
  ASSERT_TRUE(commit_atomic_file(file));
  EXPECT_EQ(read_file(target), "x");
}

TEST(AtomicFileTest, TargetsWithoutFinalNameAreRefused) {
  TempTree tree;
  for (const fs::path& target :
       {fs::path(".."), fs::path("."), fs::path("/"), fs::path("./"), tree.path("sub/..")}) {
    SCOPED_TRACE(target.string());
    auto file = create_atomic_file(target);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, "path is a directory");
    EXPECT_EQ(file.error().code, std::make_error_code(std::errc::invalid_argument));
  }
  EXPECT_TRUE(entry_names(tree.root()).empty());
}

TEST(AtomicFileTest, MissingDirectoryFailsWithNotFound) {
  TempTree tree;
  auto file = create_atomic_file(tree.path("missing/report.json"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_TRUE(entry_names(tree.root()).empty());
}

#ifdef _WIN32
// The temporary file goes beside the target, not into a directory named with U+FFFD.
TEST(AtomicFileTest, DirectoryNameWithAnUnpairedSurrogateKeepsIt) {
  TempTree tree;
  const fs::path directory = tree.root() / (std::wstring(L"d") + wchar_t(0xD800));
  if (CreateDirectoryW(directory.c_str(), nullptr) == 0) {
    GTEST_SKIP() << "the system makes no name with an unpaired surrogate (Wine maps names to "
                    "UTF-8)";
  }
  const fs::path target = directory / L"report.json";
  auto file = create_atomic_file(target);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->temporary_path().parent_path(), directory);
  ASSERT_TRUE(file->write_all("x"));
  ASSERT_TRUE(commit_atomic_file(*file));
  EXPECT_EQ(read_file(target), "x");
}
#endif

TEST(AtomicFileTest, DirectoryTargetFailsAtRenameAndLeavesNoTemporaryFile) {
  // A trailing separator still names the directory, whose sibling gets the temporary file.
  for (const char* written : {"reports", "reports/", "reports/."}) {
    SCOPED_TRACE(written);
    TempTree tree;
    const fs::path target = tree.mkdir("reports");
    auto file = create_atomic_file(tree.root() / written);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_TRUE(is_temporary_name_for(file->temporary_path().filename().string(), "reports"))
        << file->temporary_path();
    ASSERT_TRUE(file->write_all("data"));
    const auto commit = commit_atomic_file(*file);
    ASSERT_FALSE(commit);
    EXPECT_TRUE(discard_atomic_file(*file));
    EXPECT_EQ(entry_names(tree.root()), std::vector<std::string>{"reports"});
    EXPECT_TRUE(fs::is_directory(target));
  }
}

#ifndef _WIN32
// Permission bits are a POSIX notion; Windows files carry none to keep.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AtomicFileTest, ReplacedFileKeepsItsPermissionBits) {
  TempTree tree;
  const mode_t previous_umask = ::umask(022);
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c : {Case{"private", 0600}, Case{"group", 0640}, Case{"executable", 0750}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = tree.write(c.name, "old");
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all("new"));
    ASSERT_TRUE(commit_atomic_file(*file));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), c.mode);
  }

  // A link is replaced by a file with the mode of what it pointed to, never the link's own.
  const fs::path real = tree.write("real", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  const fs::path link = tree.symlink("real", "link");
  auto through_link = create_atomic_file(link);
  ASSERT_TRUE(through_link);
  ASSERT_TRUE(commit_atomic_file(*through_link));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(mode_of(link), 0600);

  // A new file gets the usual mode under the umask.
  const fs::path fresh = tree.path("fresh");
  auto created = create_atomic_file(fresh);
  ASSERT_TRUE(created);
  ASSERT_TRUE(commit_atomic_file(*created));
  EXPECT_EQ(mode_of(fresh), 0644);
  ::umask(previous_umask);
}
#endif

TEST(AtomicFileTest, BareNameLivesInCurrentDirectory) {
  TempTree tree;
  const fs::path previous = fs::current_path();
  fs::current_path(tree.root());
  {
    auto file = create_atomic_file("plain.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->temporary_path().parent_path(), fs::path());
    EXPECT_TRUE(is_temporary_name_for(file->temporary_path().string(), "plain.txt"));
    ASSERT_TRUE(file->write_all("here"));
    ASSERT_TRUE(commit_atomic_file(*file));
  }
  fs::current_path(previous);
  EXPECT_EQ(read_file(tree.path("plain.txt")), "here");
}

TEST(AtomicFileTest, OpenFilesOfOneTargetGetDistinctNames) {
  TempTree tree;
  const fs::path target = tree.path("same.json");
  std::vector<AtomicFile> files;
  for (int i = 0; i < 20; ++i) {
    auto file = create_atomic_file(target);
    ASSERT_TRUE(file);
    files.push_back(std::move(file).value());
  }
  EXPECT_EQ(entry_names(tree.root()).size(), 20U);
}

}  // namespace
}  // namespace tawn::util
