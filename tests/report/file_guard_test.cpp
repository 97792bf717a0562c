#include "report/file_guard.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

constexpr platform::FileIdentity id(std::uint64_t file) {
  return platform::FileIdentity{7, file};
}

// A file system and a process's descriptors as a table: every spelling of a file is an entry of
// its own, as the system would resolve it.
class TableLookup final : public FileLookup {
 public:
  std::map<std::string, FoundFile> paths;
  std::map<int, platform::FileIdentity> descriptors;  // those open on regular files
  std::set<std::pair<int, int>> shared;               // duplicates, the lower one first

  std::optional<FoundFile> find_path(const fs::path& path) const override {
    const auto found = paths.find(path.string());
    return found == paths.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<platform::FileIdentity> find_descriptor(int descriptor) const override {
    const auto found = descriptors.find(descriptor);
    return found == descriptors.end() ? std::nullopt : std::optional(found->second);
  }
  bool share_open_file(int first, int second) const override {
    return first == second || shared.contains(std::minmax(first, second));
  }
};

// Sources 1 and 2, the baseline 8; standard input on 4 (v.src), output on 5 (out.txt), error on
// 6 (err.txt); descriptor 3 appends to source 1; 4, 5 and 6 lead to f (7), 6 a duplicate of 4;
// 7 is out.txt opened apart from standard output, 8 a duplicate of it; 10 is a pipe.
TableLookup world() {
  TableLookup lookup;
  const std::pair<const char*, FoundFile> paths[] = {
      {"src/b.py", {id(1), true}},
      {"alias/b.py", {id(1), true}},  // through a link to the folder src
      {"SRC\\B.PY", {id(1), true}},   // another letter case and separator
      {"link-to-b.json", {id(1), true}},
      {"src/a.py", {id(2), true}},
      {"out/r.json", {id(3), true}},
      {"out/hard.json", {id(3), true}},  // a hard link of out/r.json
      {"v.src", {id(4), true}},
      {"out.txt", {id(5), true}},
      {"err.txt", {id(6), true}},
      {"f", {id(7), true}},
      {"base.json", {id(8), true}},
      {"/dev/null", {id(9), false}},
      {"null-link", {id(9), false}},
      {"out", {id(11), false}},  // a folder
  };
  for (const auto& [path, file] : paths) {
    lookup.paths.emplace(path, file);
  }
  lookup.descriptors = {{0, id(4)},
                        {1, id(5)},
                        {2, id(6)},
                        {3, id(1)},
                        {4, id(7)},
                        {5, id(7)},
                        {6, id(7)},
                        {7, id(5)},
                        {8, id(5)}};
  lookup.shared = {{4, 6}, {1, 8}};
  return lookup;
}

// A destination: a path, or one of the process's descriptors.
struct Target {
  const char* path = "";
  int descriptor = -1;
};

TEST(FileGuardTest, DestinationsAreHeldAgainstReadAndWrittenFilesByIdentity) {
  constexpr ReadRoles kNone = 0;
  const ReadRoles source = role_bit(ReadRole::Source);
  struct Case {
    const char* name;
    bool reads_standard_input;
    std::vector<Target> earlier;
    Target write;
    ReadRoles roles;
    bool duplicate;
  };
  const Case cases[] = {
      {"a source by its name", false, {}, {"src/b.py"}, source, false},
      {"a source through a folder link", false, {}, {"alias/b.py"}, source, false},
      {"a source in another letter case", false, {}, {"SRC\\B.PY"}, source, false},
      {"a link to a source", false, {}, {"link-to-b.json"}, source, false},
      {"a source through a descriptor", false, {}, {"", 3}, source, false},
      {"the active baseline", false, {}, {"base.json"}, role_bit(ReadRole::ActiveBaseline), false},
      {"a new file", false, {}, {"out/new.json"}, kNone, false},
      {"a folder", false, {}, {"out"}, kNone, false},
      {"standard input's file, read", true, {}, {"v.src"}, source, false},
      {"standard input's file, not read", false, {}, {"v.src"}, kNone, false},
      {"standard input open for writing", true, {}, {"", 0}, source, false},
      {"standard output's file replaced", false, {}, {"out.txt"}, kNone, true},
      {"standard error's file replaced", false, {}, {"err.txt"}, kNone, true},
      {"standard output itself", false, {}, {"", 1}, kNone, false},
      {"a duplicate of standard output", false, {}, {"", 8}, kNone, false},
      {"standard output's file opened apart", false, {}, {"", 7}, kNone, true},
      {"one file through descriptors opened apart", false, {{"", 4}}, {"", 5}, kNone, true},
      {"one file through a descriptor and its duplicate", false, {{"", 4}}, {"", 6}, kNone, false},
      {"a file replaced under a descriptor", false, {{"", 4}}, {"f"}, kNone, true},
      {"a descriptor on a replaced file", false, {{"f"}}, {"", 4}, kNone, true},
      {"a hard link of a replaced file", false, {{"out/r.json"}}, {"out/hard.json"}, kNone, true},
      {"one file replaced twice", false, {{"out/r.json"}}, {"out/r.json"}, kNone, true},
      // Devices and pipes are told apart by name, outside the guard.
      {"one device by two names", false, {{"/dev/null"}}, {"null-link"}, kNone, false},
      {"a pipe twice", false, {{"", 10}}, {"", 10}, kNone, false},
  };
  const TableLookup lookup = world();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileGuard guard(lookup);
    const platform::FileIdentity sources[] = {id(2), id(1)};
    const platform::FileIdentity baseline[] = {id(8)};
    guard.add_reads(sources, ReadRole::Source);
    guard.add_reads(baseline, ReadRole::ActiveBaseline);
    if (c.reads_standard_input) {
      guard.add_standard_input(ReadRole::Source);
    }
    guard.add_standard_outputs();
    for (const Target& earlier : c.earlier) {
      guard.add_write(guard.locate(earlier.path, earlier.descriptor));
    }
    const GuardedWrite write = guard.locate(c.write.path, c.write.descriptor);
    EXPECT_EQ(guard.read_roles(write), c.roles);
    EXPECT_EQ(guard.overwrites_written(write), c.duplicate);
  }
}

// A file read in two roles keeps both, so that a check that passes over one role still finds
// the other; the reads may come in any order and more than once.
TEST(FileGuardTest, AFileReadInTwoRolesHasBoth) {
  const TableLookup lookup = world();
  FileGuard guard(lookup);
  const platform::FileIdentity configuration[] = {id(8), id(2)};
  const platform::FileIdentity baseline[] = {id(8), id(8)};
  guard.add_reads(configuration, ReadRole::Configuration);
  guard.add_reads(baseline, ReadRole::ActiveBaseline);
  EXPECT_EQ(guard.read_roles(guard.locate("base.json", -1)),
            role_bit(ReadRole::Configuration) | role_bit(ReadRole::ActiveBaseline));
  EXPECT_EQ(guard.read_roles(guard.locate("src/a.py", -1)), role_bit(ReadRole::Configuration));
  EXPECT_EQ(guard.read_roles(guard.locate("src/b.py", -1)), 0);
}

}  // namespace
}  // namespace tawn::report
