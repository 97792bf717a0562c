/*
 * Makes a uniquely named scratch directory under the system's temporary folder for one test, and
 * builds files, directories, symbolic links and, on POSIX, Unix sockets inside it. The constructor
 * fixes root_ once, and every helper resolves its relative name through path, so all entries land
 * under that root. The destructor removes the tree unless the current test has failed. read_file
 * and entry_names read the results back for assertions.
 */
#include "support/temp_tree.h"

#include <stdlib.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace tawn::testing {

TempTree::TempTree() {
#ifdef _WIN32
  // No mkdtemp: draw names until one is free.
  std::filesystem::path pattern;
  std::random_device seed;
  // create_directory returns false with no error when the name is taken, so another name is drawn;
  // a real error ends the loop with a recorded failure.
  for (;;) {
    pattern = std::filesystem::temp_directory_path() / ("tawn-test-" + std::to_string(seed()));
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) {
      break;
    }
    if (error) {
      ADD_FAILURE() << "cannot create a temporary directory: " << error.message();
      break;
    }
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "tawn-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place in pattern's buffer, so pattern then holds the name it
  // created.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary directory";
  }
#endif
  // Canonical, so that tests compare with the paths the program resolves.
  root_ = std::filesystem::canonical(pattern);
}

TempTree::~TempTree() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result()->Failed()) {
    std::cerr << "kept temporary tree " << root_ << "\n";
    return;
  }
  std::error_code ignored;
  // The owner's rights on the root are given back first, as a test may have taken them away and
  // remove_all must list and delete its entries; errors in both steps are ignored.
  std::filesystem::permissions(
      root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempTree::path(std::string_view relative) const {
#ifdef _WIN32
  // A narrow path would take the ANSI code page; the names here are UTF-8.
  return (root_ / std::u8string(relative.begin(), relative.end())).make_preferred();
#else
  return root_ / relative;
#endif
}

std::filesystem::path TempTree::write(std::string_view relative, std::string_view content) const {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return full;
}

std::filesystem::path TempTree::mkdir(std::string_view relative) const {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full);
  return full;
}

#ifndef _WIN32
int TempTree::bind_socket(std::string_view relative) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path(relative).string();
  // The zeroed address must keep room for the terminating zero, so a path of exactly sizeof
  // sun_path bytes is refused.
  if (socket_path.size() >= sizeof address.sun_path) {
    return -1;
  }
  socket_path.copy(address.sun_path, socket_path.size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener >= 0 &&
      ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}
#endif

std::filesystem::path TempTree::symlink(std::string_view target, std::string_view relative) const {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full.parent_path());
  // The target is stored as written, so a relative target resolves from the link's own folder.
  std::filesystem::create_symlink(target, full);
  return full;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened streams nothing, so the result stays empty.
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> entry_names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, because directory order is unspecified and tests compare with fixed vectors.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tawn::testing
