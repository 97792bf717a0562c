#include "report/destination.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/file.h"
#include "platform/file_status.h"
#include "platform/folder.h"
#include "platform/name_case.h"
#include "platform/process.h"
#include "util/destination_file.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/work_split.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

// Resolved paths by their name-case key, so that two spellings of one file are one entry.
using PathSet = std::set<fs::path, util::PathLess>;

// What tells one entry from another whatever name reaches it: an existing file by its
// identity, and one that does not exist yet by its folder's identity and its final name, so
// that two names of one new file (through a bind mount, say) are one entry as well.
struct EntryKey {
  platform::FileIdentity identity;
  fs::path name;  // empty for an existing file
  friend auto operator<=>(const EntryKey&, const EntryKey&) = default;
};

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

// Files that a destination must not be: by resolved name, and by entry key, which also
// catches the names that resolution cannot relate (hard links, bind mounts, case-folding file
// systems the name-case key does not know).
// The identities of existing files are kept apart, in a sorted list: a scan has thousands of
// them and a set of keys with names would cost it more than the reads that find them.
struct FileSet {
  PathSet paths;
  std::vector<platform::FileIdentity> identities;  // sorted, unique
  std::set<EntryKey> new_entries;

  bool contains(const fs::path& resolved, const std::optional<EntryKey>& key) const {
    if (paths.contains(resolved)) {
      return true;
    }
    if (!key) {
      return false;
    }
    if (key->name.empty()) {
      return std::binary_search(identities.begin(), identities.end(), key->identity);
    }
    return new_entries.contains(*key);
  }
  void insert(fs::path resolved, std::optional<EntryKey> key) {
    paths.insert(std::move(resolved));
    if (!key) {
      return;
    }
    if (!key->name.empty()) {
      new_entries.insert(std::move(*key));
      return;
    }
    const auto at = std::lower_bound(identities.begin(), identities.end(), key->identity);
    if (at == identities.end() || *at != key->identity) {
      identities.insert(at, key->identity);
    }
  }
};

DestinationError configuration_error(std::string message) {
  return DestinationError{AppErrorKind::Configuration, std::move(message)};
}

DestinationError resolve_failure(const fs::path& path, const std::error_code& error) {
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

std::optional<ReportFormat> parse_format(std::string_view name) {
  for (ReportFormat format :
       {ReportFormat::Text, ReportFormat::Json, ReportFormat::Markdown, ReportFormat::Sarif}) {
    if (report_format_name(format) == name) {
      return format;
    }
  }
  return std::nullopt;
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

// Whether resolved paths and entry keys are kept: with no value to check against, only
// failures matter.
enum class KeepResolved : bool { No, Yes };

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

// Resolves every path; the error is that of the first path in order that fails. Large input
// lists are shared out in contiguous runs among a few threads.
Result<FileSet, AppErrorKind> resolve_all(std::span<const fs::path> paths, KeepResolved keep) {
  const util::WorkSplit split(
      paths.size(), std::min<std::uint32_t>(platform::processor_count(), 8), kPathsPerThread);
  std::vector<ResolvedRun> runs(split.runs());
  util::for_each_run(split, [&](std::size_t run, std::size_t begin, std::size_t end) {
    runs[run] = resolve_run(paths.subspan(begin, end - begin), keep);
  });
  FileSet resolved;
  for (ResolvedRun& run : runs) {
    if (run.failure) {
      return std::move(*run.failure);
    }
    resolved.paths.insert(std::make_move_iterator(run.paths.begin()),
                          std::make_move_iterator(run.paths.end()));
    resolved.identities.insert(
        resolved.identities.end(), run.identities.begin(), run.identities.end());
    resolved.new_entries.insert(std::make_move_iterator(run.new_entries.begin()),
                                std::make_move_iterator(run.new_entries.end()));
  }
  std::sort(resolved.identities.begin(), resolved.identities.end());
  resolved.identities.erase(std::unique(resolved.identities.begin(), resolved.identities.end()),
                            resolved.identities.end());
  return resolved;
}

// Files a destination must not be, and what they are in the message naming the clash
// ("a source file").
struct Guard {
  const FileSet* files;
  std::string_view what;
};

// What a destination is, as validation finds it.
struct Classified {
  std::string_view option;  // the option that names it, first in the messages
  const fs::path& written;
  platform::WriteTarget target;
};

// One destination as the checks see it: its path as written, resolved, and its entry key.
struct CheckedPath {
  const fs::path& written;
  fs::path resolved;
  std::optional<EntryKey> key;
  // Written into rather than replaced: a device or one of the process's own descriptors.
  bool written_through = false;
};

DestinationError refusal(const Classified& destination, std::string_view what) {
  std::string message(destination.option);
  message.append(" destination ").append(what).append(": ");
  return configuration_error(message + util::path_text(destination.written));
}

// Refuses a destination that no write may take, before the run starts any work: a socket or
// block device, which a rename would replace and no write reaches; a link that leads to
// anything but a regular file, which would be replaced in its place; a descriptor that takes
// no write; and, where `rule` asks for a regular file, a device or descriptor.
Result<void, AppErrorKind> refuse_unwritable(const Classified& destination, TargetRule rule) {
  switch (destination.target.kind) {
    case platform::WriteTargetKind::Unsupported:
      return refusal(destination, "is not a file, FIFO or character device");
    case platform::WriteTargetKind::LinkToOther:
      return refusal(destination, "is a link to something other than a file");
    case platform::WriteTargetKind::UnwritableDescriptor:
      return refusal(destination, "is not a descriptor open for writing");
    case platform::WriteTargetKind::Device:
    case platform::WriteTargetKind::OwnDescriptor:
      if (rule == TargetRule::RegularFile) {
        return refusal(destination, "is not a regular file");
      }
      return {};
    case platform::WriteTargetKind::File:
      return {};
  }
  return {};
}

// A destination is compared by its resolved form, or for one of the process's own descriptors
// (which may be a pipe, with no path to resolve) by the descriptor's own name.
Result<CheckedPath, AppErrorKind> check_path(const Classified& destination, TargetRule rule) {
  TAWN_TRY(refuse_unwritable(destination, rule));
  const platform::WriteTargetKind kind = destination.target.kind;
  const bool through =
      kind == platform::WriteTargetKind::Device || kind == platform::WriteTargetKind::OwnDescriptor;
  if (kind == platform::WriteTargetKind::OwnDescriptor) {
    return CheckedPath{destination.written,
                       fs::path("/proc/self/fd/" + std::to_string(destination.target.descriptor)),
                       entry_key(destination.written),
                       through};
  }
  TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(destination.written));
  return CheckedPath{destination.written,
                     platform::name_case_key(resolved),
                     entry_key(destination.written),
                     through};
}

// Refuses a destination that is a guarded file; the message names the destination by
// `option` and by its path as written.
Result<void, AppErrorKind> refuse_overlap(std::string_view option,
                                          const CheckedPath& destination,
                                          std::span<const Guard> guards) {
  for (const Guard& guard : guards) {
    if (guard.files->contains(destination.resolved, destination.key)) {
      std::string message(option);
      message.append(" destination overlaps ").append(guard.what).append(": ");
      return configuration_error(message + util::path_text(destination.written));
    }
  }
  return {};
}

// The destinations admitted so far, the replaced files apart from those written into.
struct SeenDestinations {
  FileSet replaced;
  FileSet through;  // devices and the process's own descriptors

  // A destination met before has the name of one, or is one file with one; but two that are
  // written into are one only by name: two documents written one after the other into one
  // terminal or pipe lose nothing, while a file replaced under a descriptor or device that
  // leads to it, or replaced twice, loses one.
  bool contains(const CheckedPath& destination) const {
    if (destination.written_through) {
      return replaced.contains(destination.resolved, destination.key) ||
             through.contains(destination.resolved, std::nullopt);
    }
    return replaced.contains(destination.resolved, destination.key) ||
           through.contains(destination.resolved, destination.key);
  }
  void insert(CheckedPath destination) {
    FileSet& set = destination.written_through ? through : replaced;
    set.insert(std::move(destination.resolved), std::move(destination.key));
  }
};

// The destination's target with the entry its write goes through held in the folder where it
// was checked. In a sticky folder an entry of another user is refused: the system keeps it
// from being replaced, or from being written by root.
Result<platform::WriteTarget, AppErrorKind> hold_checked(const Classified& destination,
                                                         util::FollowLink follow) {
  platform::WriteTarget target =
      util::hold_write_target(destination.written, destination.target, follow);
  if (target.entry && platform::is_foreign_entry_in_sticky_folder(*target.entry)) {
    return refusal(destination, "is another user's entry in a sticky folder");
  }
  return target;
}

// Resolves one parsed value, refuses a file met before or guarded, and appends it.
Result<void, AppErrorKind> admit_destination(ReportArgument argument,
                                             std::span<const Guard> guards,
                                             SeenDestinations& seen,
                                             std::vector<ReportDestination>& destinations) {
  const Classified classified{
      "--report", argument.path, platform::classify_write_target(argument.path)};
  TAWN_TRY_ASSIGN(auto checked, check_path(classified, TargetRule::Writable));
  // Messages name the path as written, not its resolved form.
  if (seen.contains(checked)) {
    return configuration_error("duplicate --report destination: " + util::path_text(argument.path));
  }
  TAWN_TRY(refuse_overlap("--report", checked, guards));
  TAWN_TRY_ASSIGN(auto target, hold_checked(classified, util::FollowLink::No));
  seen.insert(std::move(checked));
  destinations.push_back({std::move(argument.path), argument.format, std::move(target)});
  return {};
}

Result<platform::WriteTarget, AppErrorKind> check_baseline_destination(
    const BaselineDestination& baseline, std::span<const Guard> guards) {
  const Classified classified{
      baseline.option, baseline.path, platform::classify_write_target(baseline.path)};
  TAWN_TRY_ASSIGN(auto checked, check_path(classified, baseline.rule));
  TAWN_TRY(refuse_overlap(baseline.option, checked, guards));
  // A pruned baseline is rewritten where it was read, a link to it kept.
  return hold_checked(
      classified,
      baseline.rule == TargetRule::RegularFile ? util::FollowLink::Yes : util::FollowLink::No);
}

// The resolved forms of files that are checked only against values: empty without values.
Result<FileSet, AppErrorKind> resolve_read(std::span<const fs::path> paths, KeepResolved keep) {
  if (keep == KeepResolved::No) {
    return FileSet{};
  }
  return resolve_all(paths, keep);
}

Result<FileSet, AppErrorKind> resolve_read(const std::optional<fs::path>& path, KeepResolved keep) {
  if (!path) {
    return FileSet{};
  }
  return resolve_read(std::span(&*path, 1), keep);
}

// The files besides the sources that a run reads, resolved, with the guards they stand for.
struct ReadGuards {
  FileSet baseline;
  FileSet configuration;
  FileSet passed_over;
  FileSet ignore_files;
  FileSet git_files;

  Guard baseline_guard() const { return {&baseline, "the active baseline"}; }
  Guard configuration_guard() const { return {&configuration, "the configuration file"}; }
  Guard passed_over_guard() const { return {&passed_over, "a configuration file"}; }
  Guard ignore_guard() const { return {&ignore_files, "an ignore file"}; }
  Guard git_guard() const { return {&git_files, "a git configuration file"}; }
};

// The active baseline of an analysis run is resolved even without values, as its inputs are.
Result<ReadGuards, AppErrorKind> resolve_read_files(const ReadFiles& read,
                                                    KeepResolved keep,
                                                    KeepResolved keep_baseline) {
  ReadGuards guards;
  TAWN_TRY_ASSIGN(guards.baseline, resolve_read(read.active_baseline, keep_baseline));
  TAWN_TRY_ASSIGN(guards.configuration, resolve_read(read.configuration, keep));
  TAWN_TRY_ASSIGN(guards.passed_over, resolve_read(read.passed_over_configurations, keep));
  TAWN_TRY_ASSIGN(guards.ignore_files, resolve_read(read.ignore_files, keep));
  TAWN_TRY_ASSIGN(guards.git_files, resolve_read(read.git_files, keep));
  return guards;
}

}  // namespace

std::string_view report_format_name(ReportFormat format) {
  switch (format) {
    case ReportFormat::Text:
      return "text";
    case ReportFormat::Json:
      return "json";
    case ReportFormat::Markdown:
      return "markdown";
    case ReportFormat::Sarif:
      return "sarif";
  }
  return "text";
}

AppError to_app_error(DestinationError error) {
  return AppError{std::move(error.message), std::nullopt, error.code};
}

Result<ReportArgument, AppErrorKind> parse_report_argument(std::string_view value) {
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos) {
    return configuration_error("invalid --report " + util::quoted_form(value) +
                               "; expected FORMAT=PATH");
  }
  const std::string_view format_text = value.substr(0, equals);
  const std::string_view path = value.substr(equals + 1);
  const std::optional<ReportFormat> format = parse_format(format_text);
  if (!format) {
    return configuration_error("invalid --report format " + util::quoted_form(format_text) +
                               "; expected text, json, markdown, or sarif");
  }
  if (path.empty()) {
    return configuration_error("--report destination path must not be empty");
  }
  return ReportArgument{*format, util::path_from_text(path)};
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

Result<ValidatedDestinations, AppErrorKind> validate_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> sources,
    const ReadFiles& read,
    const std::optional<BaselineDestination>& baseline) {
  const KeepResolved keep = values.empty() && !baseline ? KeepResolved::No : KeepResolved::Yes;
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_all(sources, keep));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, keep, KeepResolved::Yes));
  const Guard sources_guard{&resolved_sources, "a source file"};
  const Guard guards[] = {sources_guard,
                          read_guards.baseline_guard(),
                          read_guards.configuration_guard(),
                          read_guards.passed_over_guard(),
                          read_guards.ignore_guard(),
                          read_guards.git_guard()};

  ValidatedDestinations validated;
  SeenDestinations seen;
  for (const std::string& value : values) {
    TAWN_TRY_ASSIGN(auto argument, parse_report_argument(value));
    TAWN_TRY(admit_destination(std::move(argument), guards, seen, validated.reports));
  }
  if (baseline) {
    const Guard baseline_guards[] = {sources_guard,
                                     read_guards.configuration_guard(),
                                     read_guards.passed_over_guard(),
                                     read_guards.ignore_guard(),
                                     read_guards.git_guard()};
    TAWN_TRY_ASSIGN(validated.baseline, check_baseline_destination(*baseline, baseline_guards));
  }
  return validated;
}

Result<std::vector<ReportDestination>, AppErrorKind> validate_json_only_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> inputs,
    std::string_view mode,
    const ReadFiles& read,
    std::span<const fs::path> sources) {
  const KeepResolved keep = values.empty() ? KeepResolved::No : KeepResolved::Yes;
  TAWN_TRY_ASSIGN(auto resolved_inputs, resolve_all(inputs, keep));
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_read(sources, keep));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, keep, keep));
  const Guard guards[] = {
      {&resolved_inputs, "an input path"},
      {&resolved_sources, "a source file"},
      read_guards.baseline_guard(),
      read_guards.configuration_guard(),
      read_guards.passed_over_guard(),
      read_guards.ignore_guard(),
      read_guards.git_guard(),
  };

  std::vector<ReportDestination> destinations;
  SeenDestinations seen;
  for (const std::string& value : values) {
    TAWN_TRY_ASSIGN(auto argument, parse_report_argument(value));
    if (argument.format != ReportFormat::Json) {
      return configuration_error(std::string(mode) +
                                 " supports only json=PATH supplemental reports");
    }
    TAWN_TRY(admit_destination(std::move(argument), guards, seen, destinations));
  }
  return destinations;
}

}  // namespace tawn::report
