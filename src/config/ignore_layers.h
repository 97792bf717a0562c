#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "config/gitignore.h"
#include "config/walker.h"
#include "platform/os_error.h"
#include "util/result.h"

namespace tawn::config {

// "{path}: {system error}", the Io failure of a walk.
Error<WalkError> walk_io_failure(std::string_view path, platform::OsError error);

// Where a layer's patterns are rooted, relative to the walk root: the text of an entry's path
// relative to the layer is `prefix` followed by the entry's relative path minus `strip` bytes.
struct LayerBase {
  std::string prefix;  // for layers above the root: the root's path below them, with "/"
  std::size_t strip = 0;
};

// One ignore file; layers form a list from the deepest directory up.
struct IgnoreLayer {
  Gitignore rules;
  LayerBase base;
  std::shared_ptr<const IgnoreLayer> next;
};

// The repository that a directory belongs to.
struct Repository {
  LayerBase base;
  std::shared_ptr<const Gitignore> exclude;  // info/exclude, may be null
  std::shared_ptr<const Gitignore> global;   // may be null
};

// The ignore files in force in one directory.
struct DirState {
  std::shared_ptr<const IgnoreLayer> dot_ignores;
  std::shared_ptr<const IgnoreLayer> git_ignores;
  std::shared_ptr<const Repository> repository;
};

// Precedence: ".ignore" files, then ".gitignore" files (deepest first in both), then the
// repository's exclude file, then the global one. `relative` is from the walk root.
IgnoreMatch judge(const DirState& state, std::string_view relative, bool is_dir);

// What a faulty ignore file does: the ignore files a walk meets from its root down, and the
// global excludes file, only lose what cannot be read, while those of the root's parents end the
// walk, so the caller hears of them. A single-path question reads them the same way.
enum class IgnoreFaults : std::uint8_t { Fail, Skip };

// Which of the entries that matter for ignore state a directory holds.
struct Markers {
  bool git = false;
  bool dot_ignore = false;
  bool git_ignore = false;
};

// The markers of `dir`, asked of the system one name at a time.
Markers probe_markers(const std::string& dir);

// Builds the state of each directory of one walk from its parent's, reading the ignore files
// that the configuration honours. The global excludes file is read once, when first needed.
class IgnoreContext {
 public:
  // `faults` applies to the ignore files of the directories entered (the root and below).
  IgnoreContext(const WalkConfig& config, IgnoreFaults faults) : config_(config), faults_(faults) {}

  // The state that the root's parents give it: their ".ignore" files, the repository above the
  // root and its ".gitignore" files from its top level down.
  Result<std::shared_ptr<const DirState>, WalkError> enter_root();

  // The state of the directory at `path` with `relative` path (empty for the root), from its
  // parent's state. `native` is `path` by the system's own names, by which its files are read.
  Result<std::shared_ptr<const DirState>, WalkError> enter(const DirState& parent,
                                                           const std::string& path,
                                                           const std::filesystem::path& native,
                                                           std::string_view relative,
                                                           const Markers& markers);

  // The files read so far besides the walked entries; the context keeps none after.
  WalkReads take_reads() { return std::move(reads_); }

 private:
  bool git_sources() const;
  Result<std::shared_ptr<const Repository>, WalkError> open_repository(const std::string& top,
                                                                       const LayerBase& base,
                                                                       IgnoreFaults faults);
  Result<void, WalkError> load_global();

  const WalkConfig& config_;
  IgnoreFaults faults_;
  bool global_loaded_ = false;
  std::shared_ptr<const Gitignore> global_;
  WalkReads reads_;
};

}  // namespace tawn::config
