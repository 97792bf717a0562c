#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/duplicate_group.h"
#include "engine/prepared_file.h"

namespace tawn::report {

// The context and the scope of a range of lines: the lines' own value when they all agree,
// else the mixed value.
struct ContextScope {
  engine::Context context = engine::Context::Executable;
  engine::Scope scope = engine::Scope::Module;
  friend bool operator==(const ContextScope&, const ContextScope&) = default;
};

// The value of two ranges taken together.
ContextScope merge_context_scope(ContextScope running, ContextScope next);

// Whether the views keep what showing the source of an occurrence needs.
enum class SourceViews : std::uint8_t { Skip, Keep };

// What a report looks up per file, worked out once before its findings are built and only read
// afterwards, so any number of threads share it. Covers the files some occurrence of the
// groups names (an index past `files` is skipped: the caller reports it): their display paths,
// where each of their runs of one context and of one scope ends, 8 bytes per normalized line,
// and with `SourceViews::Keep` where each source line starts, 8 bytes per line. Borrows
// `files`, which must outlive it.
class FileViews {
 public:
  FileViews(std::span<const engine::PreparedFile> files,
            std::span<const engine::DuplicateGroup> groups,
            const std::optional<std::filesystem::path>& display_root,
            SourceViews source);

  // The path reports show for `file`: below the display root when it lies there, else whole.
  const std::string& display_path(std::uint32_t file) const { return views_[file].display_path; }

  // The context and scope of the lines of `occurrence`, which must lie inside its file; a
  // look-up, whatever the occurrence's length.
  ContextScope context_scope(const engine::Occurrence& occurrence) const;

  // The source lines `first`..`last` (1-based, inclusive) of `file`, joined with "\n", without
  // the "\r" of a "\r\n"; needs `SourceViews::Keep`.
  std::string source_lines(std::uint32_t file, std::uint64_t first, std::uint64_t last) const;

 private:
  struct View {
    std::string display_path;
    // For each normalized line, the end of the run of lines from it on that share its context,
    // and of the run that shares its scope.
    std::vector<std::uint32_t> context_to;
    std::vector<std::uint32_t> scope_to;
    std::vector<std::size_t> line_starts;  // byte offsets, split at "\n" only
  };

  std::span<const engine::PreparedFile> files_;
  std::vector<View> views_;  // one per file; empty for a file no occurrence names
};

}  // namespace tawn::report
