#include "report/resolved_files.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "platform/name_case.h"
#include "platform/process.h"
#include "util/quoted.h"
#include "util/work_split.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

Error<AppErrorKind> configuration_error(std::string message) {
  return Error<AppErrorKind>{AppErrorKind::Configuration, std::move(message)};
}

Error<AppErrorKind> resolve_failure(const fs::path& path, const std::error_code& error) {
  return configuration_error("failed to resolve path " + util::path_text(path) + ": " +
                             error.message());
}

// The canonical path of an existing `path`. The system's own resolution names each component
// as stored (on Windows the case and long form of every name); where it fails, as POSIX's
// does beyond PATH_MAX, the library's takes over and gives the error.
fs::path canonical_of(const fs::path& path, std::error_code& error) {
  if (auto resolved = platform::canonical_path(path)) {
    error.clear();
    return std::move(resolved).value();
  }
  return fs::canonical(path, error);
}

fs::path join_components(std::span<const util::PathComponent> components) {
  std::string text;
  for (const util::PathComponent& component : components) {
    if (component.kind == util::ComponentKind::RootDir) {
      text = component.text;  // "/", or a Windows drive such as "C:"
      if (text.back() != '/') {
        text += '/';
      }
      continue;
    }
    if (!text.empty() && text.back() != '/') {
      text += '/';
    }
    text += component.text;
  }
  return util::path_from_text(text);
}

struct ResolvedInput {
  fs::path resolved;
  std::optional<EntryKey> key;
};

// Resolves many input paths, most of them plain files sharing a few directories. The
// canonical path of an existing regular file (not a symbolic link) is the canonical path of
// its directory joined with its name, so each directory is canonicalized once and each file
// costs one metadata read. Anything else, and any failure, takes the full resolution, so
// results and errors are those of `resolve_report_destination`.
class InputResolver {
 public:
  // The resolved form of `path` and, with `keep`, its entry key.
  Result<ResolvedInput, AppErrorKind> resolve(const fs::path& path, KeepResolved keep) {
    if (auto quick = resolve_plain_file(path, keep)) {
      return std::move(*quick);
    }
    TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(path));
    std::optional<EntryKey> key;
    if (keep == KeepResolved::Yes) {
      key = entry_key(path);
    }
    return ResolvedInput{std::move(resolved), std::move(key)};
  }

 private:
  std::optional<ResolvedInput> resolve_plain_file(const fs::path& path, KeepResolved keep) {
    const fs::path parent = path.parent_path();
    if (!path.is_absolute() || !path.has_filename() || parent.empty()) {
      return std::nullopt;
    }
    auto info = platform::link_status_with_identity(path);
    if (!info || info->status.type != platform::FileType::Regular) {
      return std::nullopt;
    }
    // A file that is no link is its own entry: the read that found it gives its key, where
    // the system's read gives the identity too.
    std::optional<EntryKey> key;
    if (keep == KeepResolved::Yes) {
      key = info->identity ? std::optional(EntryKey{*info->identity, {}}) : entry_key(path);
    }
    auto found = directories_.find(util::path_text(parent));
    if (found == directories_.end()) {
      std::error_code error;
      fs::path canonical = canonical_of(parent, error);
      if (error) {
        return std::nullopt;
      }
      found = directories_.emplace(util::path_text(parent), std::move(canonical)).first;
    }
    fs::path resolved = found->second / path.filename();
    // Beyond the system's path limit a canonicalization can fail where this would not.
    if (resolved.native().size() >= PATH_MAX) {
      return std::nullopt;
    }
    return ResolvedInput{std::move(resolved), std::move(key)};
  }

  std::unordered_map<std::string, fs::path> directories_;
};

// One thread's share of the inputs: each path resolved in order up to the first failure.
struct ResolvedRun {
  std::vector<fs::path> paths;
  std::vector<platform::FileIdentity> identities;  // of the existing files
  std::vector<EntryKey> new_entries;               // of those that do not exist yet
  std::optional<Error<AppErrorKind>> failure;
};

ResolvedRun resolve_run(std::span<const fs::path> paths, KeepResolved keep) {
  InputResolver resolver;
  ResolvedRun run;
  for (const fs::path& path : paths) {
    auto result = resolver.resolve(path, keep);
    if (!result) {
      run.failure = std::move(result).error();
      break;
    }
    if (keep == KeepResolved::No) {
      continue;
    }
    run.paths.push_back(platform::name_case_key(result->resolved));
    if (!result->key) {
      continue;
    }
    if (result->key->name.empty()) {
      run.identities.push_back(result->key->identity);
    } else {
      run.new_entries.push_back(std::move(*result->key));
    }
  }
  return run;
}

// Inputs a thread resolves at the least: each costs a metadata read, which a large scan has
// thousands of, while a thread costs about as much as a few dozen.
constexpr std::size_t kPathsPerThread = 512;

}  // namespace

// The key of the entry at `path`; none when neither it nor its folder exists, or when it has
// no final name to create.
std::optional<EntryKey> entry_key(const fs::path& path) {
  auto identity = platform::file_identity(path);
  if (identity) {
    return EntryKey{*identity, {}};
  }
  const fs::path name = path.filename();
  if (!platform::is_not_found(identity.error()) || name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  const fs::path parent = path.parent_path();
  auto folder = platform::file_identity(parent.empty() ? fs::path(".") : parent);
  if (!folder) {
    return std::nullopt;
  }
  return EntryKey{*folder, platform::name_case_key(name)};
}

// Resolves every path; the error is that of the first path in order that fails. Large input
// lists are shared out in contiguous runs among a few threads.
Result<ResolvedFiles, AppErrorKind> resolve_all(std::span<const fs::path> paths,
                                                KeepResolved keep) {
  const util::WorkSplit split(
      paths.size(), std::min<std::uint32_t>(platform::processor_count(), 8), kPathsPerThread);
  std::vector<ResolvedRun> runs(split.runs());
  util::for_each_run(split, [&](std::size_t run, std::size_t begin, std::size_t end) {
    runs[run] = resolve_run(paths.subspan(begin, end - begin), keep);
  });
  ResolvedFiles resolved;
  for (ResolvedRun& run : runs) {
    if (run.failure) {
      return std::move(*run.failure);
    }
    resolved.names.paths.insert(std::make_move_iterator(run.paths.begin()),
                                std::make_move_iterator(run.paths.end()));
    resolved.identities.insert(
        resolved.identities.end(), run.identities.begin(), run.identities.end());
    resolved.names.new_entries.insert(std::make_move_iterator(run.new_entries.begin()),
                                      std::make_move_iterator(run.new_entries.end()));
  }
  return resolved;
}

Result<fs::path, AppErrorKind> resolve_report_destination(const fs::path& path) {
  std::error_code error;
  if (fs::exists(fs::status(path, error)) && !error) {
    fs::path canonical = canonical_of(path, error);
    if (error) {
      return resolve_failure(path, error);
    }
    return canonical;
  }

  const auto& path_bytes = util::path_text(path);
  const std::vector<util::PathComponent> components = util::split_path_components(path_bytes);
  if (components.size() >= 2 && components.back().kind == util::ComponentKind::Normal) {
    const fs::path parent = join_components(std::span(components).first(components.size() - 1));
    std::error_code parent_error;
    if (fs::exists(fs::status(parent, parent_error)) && !parent_error) {
      fs::path canonical = canonical_of(parent, parent_error);
      if (parent_error) {
        return resolve_failure(parent, parent_error);
      }
      return canonical / components.back().text;
    }
  }

  if (path.is_absolute()) {
    return util::normalize_lexically(path);
  }
  std::error_code cwd_error;
  const fs::path current = fs::current_path(cwd_error);
  if (cwd_error) {
    return configuration_error("failed to resolve current directory: " + cwd_error.message());
  }
  return util::normalize_lexically(current / path);
}

}  // namespace tawn::report
