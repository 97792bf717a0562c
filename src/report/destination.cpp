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
#include "platform/name_case.h"
#include "platform/process.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/work_split.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

// Resolved paths by their name-case key, so that two spellings of one file are one entry.
using PathSet = std::set<fs::path, util::PathLess>;

// Files that a destination must not be: by resolved name, and by identity for those that exist,
// which also catches the names that resolution cannot relate (hard links, bind mounts,
// case-folding file systems the name-case key does not know).
struct FileSet {
  PathSet paths;
  std::set<platform::FileIdentity> identities;

  bool contains(const fs::path& resolved, const std::optional<platform::FileIdentity>& id) const {
    return paths.contains(resolved) || (id && identities.contains(*id));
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

// Resolves many input paths, most of them plain files sharing a few directories. The
// canonical path of an existing regular file (not a symbolic link) is the canonical path of
// its directory joined with its name, so each directory is canonicalized once and each file
// costs one metadata read. Anything else, and any failure, takes the full resolution, so
// results and errors are those of `resolve_report_destination`.
class InputResolver {
 public:
  Result<fs::path, AppErrorKind> resolve(const fs::path& path) {
    if (auto quick = resolve_plain_file(path)) {
      return std::move(*quick);
    }
    return resolve_report_destination(path);
  }

 private:
  std::optional<fs::path> resolve_plain_file(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (!path.is_absolute() || !path.has_filename() || parent.empty()) {
      return std::nullopt;
    }
    if (auto info = platform::link_status(path);
        !info || info->type != platform::FileType::Regular) {
      return std::nullopt;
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
    return resolved;
  }

  std::unordered_map<std::string, fs::path> directories_;
};

// Whether resolved paths are kept: with no value to check against, only failures matter.
enum class KeepResolved : bool { No, Yes };

// Whether files are identified too: only when some destination exists can it be one of them
// under another name, so a run writing only new files costs no more metadata reads.
enum class Identify : bool { No, Yes };

// The identity of the file at `path`, none when nothing is there or when it is not asked for.
std::optional<platform::FileIdentity> identity_of(const fs::path& path, Identify identify) {
  if (identify == Identify::No) {
    return std::nullopt;
  }
  auto identity = platform::file_identity(path);
  if (!identity) {
    return std::nullopt;
  }
  return *identity;
}

// What the resolution of a set of files keeps and how.
struct Resolution {
  KeepResolved keep = KeepResolved::Yes;
  Identify identify = Identify::No;
};

// One thread's share of the inputs: each path resolved in order up to the first failure.
struct ResolvedRun {
  std::vector<fs::path> paths;
  std::vector<platform::FileIdentity> identities;
  std::optional<Error<AppErrorKind>> failure;
};

ResolvedRun resolve_run(std::span<const fs::path> paths, Resolution how) {
  InputResolver resolver;
  ResolvedRun run;
  for (const fs::path& path : paths) {
    auto result = resolver.resolve(path);
    if (!result) {
      run.failure = std::move(result).error();
      break;
    }
    if (how.keep == KeepResolved::Yes) {
      run.paths.push_back(platform::name_case_key(result.value()));
    }
    if (auto identity = identity_of(path, how.identify)) {
      run.identities.push_back(*identity);
    }
  }
  return run;
}

// Inputs a thread resolves at the least: each costs a metadata read, which a large scan has
// thousands of, while a thread costs about as much as a few dozen.
constexpr std::size_t kPathsPerThread = 512;

// Resolves every path; the error is that of the first path in order that fails. Large input
// lists are shared out in contiguous runs among a few threads.
Result<FileSet, AppErrorKind> resolve_all(std::span<const fs::path> paths, Resolution how) {
  const util::WorkSplit split(
      paths.size(), std::min<std::uint32_t>(platform::processor_count(), 8), kPathsPerThread);
  std::vector<ResolvedRun> runs(split.runs());
  util::for_each_run(split, [&](std::size_t run, std::size_t begin, std::size_t end) {
    runs[run] = resolve_run(paths.subspan(begin, end - begin), how);
  });
  FileSet resolved;
  for (ResolvedRun& run : runs) {
    if (run.failure) {
      return std::move(*run.failure);
    }
    resolved.paths.insert(std::make_move_iterator(run.paths.begin()),
                          std::make_move_iterator(run.paths.end()));
    resolved.identities.insert(run.identities.begin(), run.identities.end());
  }
  return resolved;
}

// Files a destination must not be, and what they are in the message naming the clash
// ("a source file").
struct Guard {
  const FileSet* files;
  std::string_view what;
};

// One destination as the checks see it: its path as written, resolved, and its identity when
// it exists and identities are compared.
struct CheckedPath {
  const fs::path& written;
  fs::path resolved;
  std::optional<platform::FileIdentity> identity;
};

// A destination is compared by its resolved form, or for one of the process's own descriptors
// (which may be a pipe, with no path to resolve) by the descriptor's own name. A target that
// no write can reach (a directory, a socket, a block device) is refused here, before the run
// starts any work; `option` names the destination in that message.
Result<CheckedPath, AppErrorKind> check_path(std::string_view option,
                                             const fs::path& written,
                                             Identify identify) {
  const platform::WriteTarget target = platform::classify_write_target(written);
  if (target.kind == platform::WriteTargetKind::Unsupported) {
    std::string message(option);
    message.append(" destination is not a file, FIFO or character device: ");
    return configuration_error(message + util::path_text(written));
  }
  if (target.kind == platform::WriteTargetKind::OwnDescriptor) {
    return CheckedPath{written,
                       fs::path("/proc/self/fd/" + std::to_string(target.descriptor)),
                       identity_of(written, identify)};
  }
  TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(written));
  return CheckedPath{written, platform::name_case_key(resolved), identity_of(written, identify)};
}

// Refuses a destination that is a guarded file; the message names the destination by
// `option` and by its path as written.
Result<void, AppErrorKind> refuse_overlap(std::string_view option,
                                          const CheckedPath& destination,
                                          std::span<const Guard> guards) {
  for (const Guard& guard : guards) {
    if (guard.files->contains(destination.resolved, destination.identity)) {
      std::string message(option);
      message.append(" destination overlaps ").append(guard.what).append(": ");
      return configuration_error(message + util::path_text(destination.written));
    }
  }
  return {};
}

// Resolves one parsed value, refuses a file met before or guarded, and appends it.
Result<void, AppErrorKind> admit_destination(ReportArgument argument,
                                             std::span<const Guard> guards,
                                             Identify identify,
                                             FileSet& seen,
                                             std::vector<ReportDestination>& destinations) {
  TAWN_TRY_ASSIGN(auto checked, check_path("--report", argument.path, identify));
  // Messages name the path as written, not its resolved form.
  if (seen.contains(checked.resolved, checked.identity)) {
    return configuration_error("duplicate --report destination: " + util::path_text(argument.path));
  }
  TAWN_TRY(refuse_overlap("--report", checked, guards));
  seen.paths.insert(std::move(checked.resolved));
  if (checked.identity) {
    seen.identities.insert(*checked.identity);
  }
  destinations.push_back({std::move(argument.path), argument.format});
  return {};
}

Result<void, AppErrorKind> check_baseline_destination(const BaselineDestination& baseline,
                                                      std::span<const Guard> guards,
                                                      Identify identify) {
  TAWN_TRY_ASSIGN(auto checked, check_path(baseline.option, baseline.path, identify));
  return refuse_overlap(baseline.option, checked, guards);
}

// Whether any destination already exists, and so could be a guarded file by another name.
// Values that do not parse are left to the validation, which refuses them in order.
Identify identify_when_existing(std::span<const std::string> values,
                                const std::optional<BaselineDestination>& baseline) {
  const auto exists = [](const fs::path& path) {
    return platform::file_identity(path).has_value();
  };
  if (baseline && exists(baseline->path)) {
    return Identify::Yes;
  }
  for (const std::string& value : values) {
    if (auto argument = parse_report_argument(value); argument && exists(argument->path)) {
      return Identify::Yes;
    }
  }
  return Identify::No;
}

// The resolved forms of files that are checked only against values: empty without values.
Result<FileSet, AppErrorKind> resolve_read(std::span<const fs::path> paths, Resolution how) {
  if (how.keep == KeepResolved::No) {
    return FileSet{};
  }
  return resolve_all(paths, how);
}

Result<FileSet, AppErrorKind> resolve_read(const std::optional<fs::path>& path, Resolution how) {
  if (!path) {
    return FileSet{};
  }
  return resolve_read(std::span(&*path, 1), how);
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
                                                    Resolution how,
                                                    KeepResolved keep_baseline) {
  ReadGuards guards;
  TAWN_TRY_ASSIGN(guards.baseline,
                  resolve_read(read.active_baseline, {keep_baseline, how.identify}));
  TAWN_TRY_ASSIGN(guards.configuration, resolve_read(read.configuration, how));
  TAWN_TRY_ASSIGN(guards.passed_over, resolve_read(read.passed_over_configurations, how));
  TAWN_TRY_ASSIGN(guards.ignore_files, resolve_read(read.ignore_files, how));
  TAWN_TRY_ASSIGN(guards.git_files, resolve_read(read.git_files, how));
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

Result<std::vector<ReportDestination>, AppErrorKind> validate_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> sources,
    const ReadFiles& read,
    const std::optional<BaselineDestination>& baseline) {
  const KeepResolved keep = values.empty() && !baseline ? KeepResolved::No : KeepResolved::Yes;
  const Identify identify =
      keep == KeepResolved::Yes ? identify_when_existing(values, baseline) : Identify::No;
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_all(sources, {keep, identify}));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, {keep, identify}, KeepResolved::Yes));
  const Guard sources_guard{&resolved_sources, "a source file"};
  const Guard guards[] = {sources_guard,
                          read_guards.baseline_guard(),
                          read_guards.configuration_guard(),
                          read_guards.passed_over_guard(),
                          read_guards.ignore_guard(),
                          read_guards.git_guard()};

  std::vector<ReportDestination> destinations;
  FileSet seen;
  for (const std::string& value : values) {
    TAWN_TRY_ASSIGN(auto argument, parse_report_argument(value));
    TAWN_TRY(admit_destination(std::move(argument), guards, identify, seen, destinations));
  }
  if (baseline) {
    const Guard baseline_guards[] = {sources_guard,
                                     read_guards.configuration_guard(),
                                     read_guards.passed_over_guard(),
                                     read_guards.ignore_guard(),
                                     read_guards.git_guard()};
    TAWN_TRY(check_baseline_destination(*baseline, baseline_guards, identify));
  }
  return destinations;
}

Result<std::vector<ReportDestination>, AppErrorKind> validate_json_only_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> inputs,
    std::string_view mode,
    const ReadFiles& read,
    std::span<const fs::path> sources) {
  const KeepResolved keep = values.empty() ? KeepResolved::No : KeepResolved::Yes;
  const Identify identify =
      keep == KeepResolved::Yes ? identify_when_existing(values, std::nullopt) : Identify::No;
  TAWN_TRY_ASSIGN(auto resolved_inputs, resolve_all(inputs, {keep, identify}));
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_read(sources, {keep, identify}));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, {keep, identify}, keep));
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
  FileSet seen;
  for (const std::string& value : values) {
    TAWN_TRY_ASSIGN(auto argument, parse_report_argument(value));
    if (argument.format != ReportFormat::Json) {
      return configuration_error(std::string(mode) +
                                 " supports only json=PATH supplemental reports");
    }
    TAWN_TRY(admit_destination(std::move(argument), guards, identify, seen, destinations));
  }
  return destinations;
}

}  // namespace tawn::report
