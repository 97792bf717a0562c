/*
 * Builds per-file lookup tables once, so that building a report can ask for display paths, the
 * context and scope of an occurrence, and source text without walking lines again. The constructor
 * first marks every file that some group's occurrence names. Only for those files does it compute
 * a display path and two run-end arrays, plus line start offsets under `SourceViews::Keep`.
 * `context_scope` compares the run end stored for an occurrence's first line with the occurrence's
 * end. `source_lines` slices the source text at the recorded line starts.
 */
#include "report/file_views.h"

#include <string_view>

#include "util/path_components.h"
#include "util/unicode.h"

namespace tawn::report {
namespace {

using engine::Context;
using engine::PreparedFile;
using engine::Scope;

// Keeps `running` while each `next` agrees and returns `mixed` as soon as one differs; once the
// result is `mixed` it stays `mixed`, since `mixed` equals only another `mixed`.
template <class Value>
Value merge_field(Value running, Value next, Value mixed) {
  return running == next ? running : mixed;
}

// Records the byte offset where each line begins. A final "\n" adds no empty line after it,
// because the loop stops when `offset` reaches the size: "a\nb\n" and "a\nb" both give {0, 2}, and
// "" gives no starts.
std::vector<std::size_t> compute_line_starts(std::string_view source) {
  std::vector<std::size_t> starts;
  std::size_t offset = 0;
  while (offset < source.size()) {
    starts.push_back(offset);
    const std::size_t feed = source.find('\n', offset);
    if (feed == std::string_view::npos) {
      break;
    }
    offset = feed + 1;
  }
  return starts;
}

std::string compute_display_path(const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& root) {
  // When `relative_below` finds that the path does not lie under the root, the whole path text is
  // shown instead.
  if (root) {
    if (const auto relative = util::relative_below(path, *root)) {
      return util::to_lossy_utf8(*relative);
    }
  }
  return util::to_lossy_utf8(util::path_text(path));
}

// A range of lines has one context when the run of its first line reaches its end, so an
// occurrence costs a look-up, not a walk over its lines (copies of a file can hold millions of
// long occurrences).
template <class Field>
std::vector<std::uint32_t> compute_run_ends(const PreparedFile& file, Field field) {
  // Walks backwards so that `ends[i + 1]` is ready when line `i` joins it. Each end is one past
  // the run's last line. For example, values A, A, B give {2, 2, 3}.
  const std::size_t n = file.lines.size();
  std::vector<std::uint32_t> ends(n);
  for (std::size_t i = n; i-- > 0;) {
    const bool joins_next = i + 1 < n && field(file.lines[i]) == field(file.lines[i + 1]);
    ends[i] = joins_next ? ends[i + 1] : static_cast<std::uint32_t>(i + 1);
  }
  return ends;
}

}  // namespace

ContextScope merge_context_scope(ContextScope running, ContextScope next) {
  return {merge_field(running.context, next.context, Context::Mixed),
          merge_field(running.scope, next.scope, Scope::Mixed)};
}

FileViews::FileViews(std::span<const PreparedFile> files,
                     std::span<const engine::DuplicateGroup> groups,
                     const std::optional<std::filesystem::path>& display_root,
                     SourceViews source)
    : files_(files), views_(files.size()) {
  // Occurrences whose file index is past `files` are skipped here. The views of files that no
  // occurrence names stay empty.
  std::vector<bool> named(files.size(), false);
  for (const engine::DuplicateGroup& group : groups) {
    for (const engine::Occurrence& occurrence : group.occurrences) {
      if (occurrence.file < files.size()) {
        named[occurrence.file] = true;
      }
    }
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (!named[f]) {
      continue;
    }
    const PreparedFile& file = files[f];
    View& view = views_[f];
    view.display_path = compute_display_path(file.path, display_root);
    view.context_to =
        compute_run_ends(file, [](const engine::NormalizedLine& line) { return line.context; });
    view.scope_to =
        compute_run_ends(file, [](const engine::NormalizedLine& line) { return line.scope; });
    // Without line starts, `source_lines` finds no lines to copy for a `first` of 1 or more and
    // returns empty text.
    if (source == SourceViews::Keep) {
      view.line_starts = compute_line_starts(file.source);
    }
  }
}

ContextScope FileViews::context_scope(const engine::Occurrence& occurrence) const {
  const View& view = views_[occurrence.file];
  const engine::NormalizedLine& first = files_[occurrence.file].lines[occurrence.first_line];
  // The end is summed in 64 bits so that `first_line + length` cannot wrap. For example,
  // first_line 4 and length 3 give end 7: a `context_to[4]` of 9 keeps the first line's context,
  // while 6 gives `Mixed`.
  const std::uint64_t end = std::uint64_t{occurrence.first_line} + occurrence.length;
  // Folding the lines' values one by one gives the first line's value when all agree and
  // the mixed value as soon as one differs.
  return {view.context_to[occurrence.first_line] >= end ? first.context : Context::Mixed,
          view.scope_to[occurrence.first_line] >= end ? first.scope : Scope::Mixed};
}

std::string FileViews::source_lines(std::uint32_t file,
                                    std::uint64_t first,
                                    std::uint64_t last) const {
  const std::string_view source = files_[file].source;
  const std::vector<std::size_t>& starts = views_[file].line_starts;
  std::string text;
  // `number` is 1-based. The loop stops at `last` or at the last recorded line, whichever comes
  // first, so a range past the end yields fewer lines.
  for (std::uint64_t number = first; number <= last && number <= starts.size(); ++number) {
    const std::size_t begin = starts[number - 1];
    const std::size_t feed = source.find('\n', begin);
    std::string_view line =
        source.substr(begin, feed == std::string_view::npos ? source.npos : feed - begin);
    // The "\r" is dropped only when a "\n" follows it; a final line with no feed keeps its
    // trailing "\r".
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (number != first) {
      text += '\n';
    }
    text += line;
  }
  return text;
}

}  // namespace tawn::report
