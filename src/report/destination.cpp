#include "report/destination.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/file.h"
#include "platform/folder.h"
#include "platform/name_case.h"
#include "report/file_guard.h"
#include "util/destination_file.h"
#include "util/path_components.h"
#include "util/quoted.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

DestinationError configuration_error(std::string message) {
  return DestinationError{AppErrorKind::Configuration, std::move(message)};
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

// Files a destination must not be: their names, the role the FileGuard knows them by, and
// what they are in the message naming the clash ("a source file").
struct Guard {
  const FileSet* files;
  ReadRole role;
  std::string_view what;
};

// What a destination is, as validation finds it.
struct Classified {
  std::string_view option;  // the option that names it, first in the messages
  const fs::path& written;
  platform::WriteTarget target;
};

// One destination as the checks see it: its path as written, resolved, its entry key, and the
// file it reaches.
struct CheckedPath {
  const fs::path& written;
  fs::path resolved;
  std::optional<EntryKey> key;
  // Written into rather than replaced: a device or one of the process's own descriptors.
  bool written_through = false;
  GuardedWrite write;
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
Result<CheckedPath, AppErrorKind> check_path(const Classified& destination,
                                             TargetRule rule,
                                             const FileGuard& file_guard) {
  TAWN_TRY(refuse_unwritable(destination, rule));
  const platform::WriteTargetKind kind = destination.target.kind;
  const bool through =
      kind == platform::WriteTargetKind::Device || kind == platform::WriteTargetKind::OwnDescriptor;
  if (kind == platform::WriteTargetKind::OwnDescriptor) {
    const int descriptor = destination.target.descriptor;
    return CheckedPath{destination.written,
                       fs::path("/proc/self/fd/" + std::to_string(descriptor)),
                       entry_key(destination.written),
                       through,
                       file_guard.locate(destination.written, descriptor)};
  }
  TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(destination.written));
  return CheckedPath{destination.written,
                     platform::name_case_key(resolved),
                     entry_key(destination.written),
                     through,
                     file_guard.locate(destination.written, -1)};
}

// Refuses a destination that is a guarded file; the message names the destination by
// `option` and by its path as written.
Result<void, AppErrorKind> refuse_overlap(std::string_view option,
                                          const CheckedPath& destination,
                                          std::span<const Guard> guards,
                                          const FileGuard& file_guard) {
  const ReadRoles roles = file_guard.read_roles(destination.write);
  for (const Guard& guard : guards) {
    if ((roles & role_bit(guard.role)) != 0 ||
        guard.files->contains(destination.resolved, destination.key)) {
      std::string message(option);
      message.append(" destination overlaps ").append(guard.what).append(": ");
      return configuration_error(message + util::path_text(destination.written));
    }
  }
  return {};
}

// The destinations admitted so far, the replaced files apart from those written into, and by
// identity in the guard, which knows the standard streams as written too.
struct SeenDestinations {
  FileGuard* file_guard;
  FileSet replaced;
  FileSet through;  // devices and the process's own descriptors

  // A destination met before has the name of one, or reaches its regular file; but two that
  // are written into are one only by name or, on a regular file, when opened apart: two
  // documents written one after the other into one terminal, pipe or open file lose nothing,
  // while a file replaced under a descriptor that leads to it, replaced twice, or written
  // through two descriptors opened on it apart, loses one.
  bool contains(const CheckedPath& destination) const {
    if (file_guard->overwrites_written(destination.write)) {
      return true;
    }
    if (destination.written_through) {
      return replaced.contains(destination.resolved, destination.key) ||
             through.contains(destination.resolved, std::nullopt);
    }
    return replaced.contains(destination.resolved, destination.key) ||
           through.contains(destination.resolved, destination.key);
  }
  void insert(CheckedPath destination) {
    file_guard->add_write(destination.write);
    FileSet& set = destination.written_through ? through : replaced;
    set.insert(std::move(destination.resolved), std::move(destination.key));
  }
};

std::string duplicate_message(std::string_view option, const fs::path& written) {
  return "duplicate " + std::string(option) + " destination: " + util::path_text(written);
}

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
  TAWN_TRY_ASSIGN(auto checked, check_path(classified, TargetRule::Writable, *seen.file_guard));
  // Messages name the path as written, not its resolved form.
  if (seen.contains(checked)) {
    return configuration_error(duplicate_message("--report", argument.path));
  }
  TAWN_TRY(refuse_overlap("--report", checked, guards, *seen.file_guard));
  TAWN_TRY_ASSIGN(auto target, hold_checked(classified, util::FollowLink::No));
  seen.insert(std::move(checked));
  destinations.push_back({std::move(argument.path), argument.format, std::move(target)});
  return {};
}

// The baseline is checked after every report and, like them, against the standard streams.
Result<platform::WriteTarget, AppErrorKind> check_baseline_destination(
    const BaselineDestination& baseline,
    std::span<const Guard> guards,
    const SeenDestinations& seen) {
  const Classified classified{
      baseline.option, baseline.path, platform::classify_write_target(baseline.path)};
  TAWN_TRY_ASSIGN(auto checked, check_path(classified, baseline.rule, *seen.file_guard));
  if (seen.file_guard->overwrites_written(checked.write)) {
    return configuration_error(duplicate_message(baseline.option, baseline.path));
  }
  TAWN_TRY(refuse_overlap(baseline.option, checked, guards, *seen.file_guard));
  // A pruned baseline is rewritten where it was read, a link to it kept.
  return hold_checked(
      classified,
      baseline.rule == TargetRule::RegularFile ? util::FollowLink::Yes : util::FollowLink::No);
}

// Resolves `paths` (with `keep` No only for their failures), hands the identities of the
// existing ones to `file_guard` in `role` and returns their names.
Result<FileSet, AppErrorKind> resolve_guarded(std::span<const fs::path> paths,
                                              KeepResolved keep,
                                              ReadRole role,
                                              FileGuard& file_guard) {
  TAWN_TRY_ASSIGN(auto resolved, resolve_all(paths, keep));
  file_guard.add_reads(resolved.identities, role);
  return std::move(resolved.names);
}

// The same for files that are checked only against values: nothing is read without values.
Result<FileSet, AppErrorKind> resolve_read(std::span<const fs::path> paths,
                                           KeepResolved keep,
                                           ReadRole role,
                                           FileGuard& file_guard) {
  if (keep == KeepResolved::No) {
    return FileSet{};
  }
  return resolve_guarded(paths, keep, role, file_guard);
}

Result<FileSet, AppErrorKind> resolve_read(const std::optional<fs::path>& path,
                                           KeepResolved keep,
                                           ReadRole role,
                                           FileGuard& file_guard) {
  if (!path) {
    return FileSet{};
  }
  return resolve_read(std::span(&*path, 1), keep, role, file_guard);
}

// The files besides the sources that a run reads, resolved, with the guards they stand for.
struct ReadGuards {
  FileSet baseline;
  FileSet configuration;
  FileSet passed_over;
  FileSet ignore_files;
  FileSet git_files;

  Guard baseline_guard() const {
    return {&baseline, ReadRole::ActiveBaseline, "the active baseline"};
  }
  Guard configuration_guard() const {
    return {&configuration, ReadRole::Configuration, "the configuration file"};
  }
  Guard passed_over_guard() const {
    return {&passed_over, ReadRole::PassedOverConfiguration, "a configuration file"};
  }
  Guard ignore_guard() const { return {&ignore_files, ReadRole::IgnoreFile, "an ignore file"}; }
  Guard git_guard() const { return {&git_files, ReadRole::GitFile, "a git configuration file"}; }
};

// The active baseline of an analysis run is resolved even without values, as its inputs are.
// Standard output and error are known as written, and standard input, when the run reads
// it, as a source.
Result<ReadGuards, AppErrorKind> resolve_read_files(const ReadFiles& read,
                                                    KeepResolved keep,
                                                    KeepResolved keep_baseline,
                                                    FileGuard& file_guard) {
  ReadGuards guards;
  TAWN_TRY_ASSIGN(
      guards.baseline,
      resolve_read(read.active_baseline, keep_baseline, ReadRole::ActiveBaseline, file_guard));
  TAWN_TRY_ASSIGN(guards.configuration,
                  resolve_read(read.configuration, keep, ReadRole::Configuration, file_guard));
  TAWN_TRY_ASSIGN(
      guards.passed_over,
      resolve_read(
          read.passed_over_configurations, keep, ReadRole::PassedOverConfiguration, file_guard));
  TAWN_TRY_ASSIGN(guards.ignore_files,
                  resolve_read(read.ignore_files, keep, ReadRole::IgnoreFile, file_guard));
  TAWN_TRY_ASSIGN(guards.git_files,
                  resolve_read(read.git_files, keep, ReadRole::GitFile, file_guard));
  if (keep == KeepResolved::Yes) {
    if (read.standard_input) {
      file_guard.add_standard_input(ReadRole::Source);
    }
    file_guard.add_standard_outputs();
  }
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

Result<ValidatedDestinations, AppErrorKind> validate_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> sources,
    const ReadFiles& read,
    const std::optional<BaselineDestination>& baseline) {
  const KeepResolved keep = values.empty() && !baseline ? KeepResolved::No : KeepResolved::Yes;
  const SystemFileLookup lookup;
  FileGuard file_guard(lookup);
  TAWN_TRY_ASSIGN(auto resolved_sources,
                  resolve_guarded(sources, keep, ReadRole::Source, file_guard));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, keep, KeepResolved::Yes, file_guard));
  const Guard sources_guard{&resolved_sources, ReadRole::Source, "a source file"};
  const Guard guards[] = {sources_guard,
                          read_guards.baseline_guard(),
                          read_guards.configuration_guard(),
                          read_guards.passed_over_guard(),
                          read_guards.ignore_guard(),
                          read_guards.git_guard()};

  ValidatedDestinations validated;
  SeenDestinations seen{&file_guard, {}, {}};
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
    TAWN_TRY_ASSIGN(validated.baseline,
                    check_baseline_destination(*baseline, baseline_guards, seen));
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
  const SystemFileLookup lookup;
  FileGuard file_guard(lookup);
  TAWN_TRY_ASSIGN(auto resolved_inputs, resolve_guarded(inputs, keep, ReadRole::Input, file_guard));
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_read(sources, keep, ReadRole::Source, file_guard));
  TAWN_TRY_ASSIGN(auto read_guards, resolve_read_files(read, keep, keep, file_guard));
  const Guard guards[] = {
      {&resolved_inputs, ReadRole::Input, "an input path"},
      {&resolved_sources, ReadRole::Source, "a source file"},
      read_guards.baseline_guard(),
      read_guards.configuration_guard(),
      read_guards.passed_over_guard(),
      read_guards.ignore_guard(),
      read_guards.git_guard(),
  };

  std::vector<ReportDestination> destinations;
  SeenDestinations seen{&file_guard, {}, {}};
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
