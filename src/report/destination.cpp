#include "report/destination.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/file_status.h"
#include "platform/name_case.h"
#include "platform/process.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/thread_group.h"

namespace tawn::report {
namespace {

namespace fs = std::filesystem;

// Resolved paths by their name-case key, so that two spellings of one file are one entry.
using PathSet = std::set<fs::path, util::PathLess>;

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

// One thread's share of the inputs: each path resolved in order up to the first failure.
struct ResolvedRun {
  std::vector<fs::path> paths;
  std::optional<Error<AppErrorKind>> failure;
};

ResolvedRun resolve_run(std::span<const fs::path> paths, KeepResolved keep) {
  InputResolver resolver;
  ResolvedRun run;
  for (const fs::path& path : paths) {
    auto result = resolver.resolve(path);
    if (!result) {
      run.failure = std::move(result).error();
      break;
    }
    if (keep == KeepResolved::Yes) {
      run.paths.push_back(platform::name_case_key(result.value()));
    }
  }
  return run;
}

// Inputs a thread resolves at the least: each costs a metadata read, which a large scan has
// thousands of, while a thread costs about as much as a few dozen.
constexpr std::size_t kPathsPerThread = 512;

// Resolves every path; the error is that of the first path in order that fails. Large input
// lists are shared out in contiguous runs among a few threads.
Result<PathSet, AppErrorKind> resolve_all(std::span<const fs::path> paths,
                                          KeepResolved keep = KeepResolved::Yes) {
  const std::size_t threads = std::clamp<std::size_t>(
      paths.size() / kPathsPerThread, 1, std::min<std::uint32_t>(platform::processor_count(), 8));
  std::vector<ResolvedRun> runs(threads);
  auto run_span = [&paths, threads](std::size_t k) {
    const std::size_t begin = paths.size() * k / threads;
    return paths.subspan(begin, paths.size() * (k + 1) / threads - begin);
  };
  util::ThreadGroup group;
  group.run_shared(threads, [&] {
    while (const std::optional<std::size_t> k = group.claim(threads)) {
      runs[*k] = resolve_run(run_span(*k), keep);
    }
  });
  PathSet resolved;
  for (ResolvedRun& run : runs) {
    if (run.failure) {
      return std::move(*run.failure);
    }
    resolved.insert(std::make_move_iterator(run.paths.begin()),
                    std::make_move_iterator(run.paths.end()));
  }
  return resolved;
}

// Resolved paths a destination must not equal, and what they are in the message naming the
// clash ("a source file").
struct Guard {
  const PathSet* paths;
  std::string_view what;
};

// Refuses a destination whose resolved path is guarded; the message names the destination by
// `option` and by its path as written.
Result<void, AppErrorKind> refuse_overlap(std::string_view option,
                                          const fs::path& written,
                                          const fs::path& resolved,
                                          std::span<const Guard> guards) {
  for (const Guard& guard : guards) {
    if (guard.paths->contains(resolved)) {
      std::string message(option);
      message.append(" destination overlaps ").append(guard.what).append(": ");
      return configuration_error(message + util::path_text(written));
    }
  }
  return {};
}

// Resolves one parsed value, refuses a path met before or guarded, and appends it.
Result<void, AppErrorKind> admit_destination(ReportArgument argument,
                                             std::span<const Guard> guards,
                                             PathSet& seen,
                                             std::vector<ReportDestination>& destinations) {
  TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(argument.path));
  resolved = platform::name_case_key(resolved);
  // Messages name the path as written, not its resolved form.
  if (seen.contains(resolved)) {
    return configuration_error("duplicate --report destination: " + util::path_text(argument.path));
  }
  TAWN_TRY(refuse_overlap("--report", argument.path, resolved, guards));
  seen.insert(std::move(resolved));
  destinations.push_back({std::move(argument.path), argument.format});
  return {};
}

Result<void, AppErrorKind> check_baseline_destination(const BaselineDestination& baseline,
                                                      std::span<const Guard> guards) {
  TAWN_TRY_ASSIGN(auto resolved, resolve_report_destination(baseline.path));
  return refuse_overlap(baseline.option, baseline.path, platform::name_case_key(resolved), guards);
}

// The resolved form of an optional path: empty without one, or when nothing is checked
// against it.
Result<PathSet, AppErrorKind> resolve_optional(const std::optional<fs::path>& path,
                                               KeepResolved keep = KeepResolved::Yes) {
  if (!path || keep == KeepResolved::No) {
    return PathSet{};
  }
  return resolve_all(std::span(&*path, 1));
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
  TAWN_TRY_ASSIGN(auto resolved_sources, resolve_all(sources, keep));
  TAWN_TRY_ASSIGN(auto resolved_baseline, resolve_optional(read.active_baseline));
  TAWN_TRY_ASSIGN(auto resolved_configuration, resolve_optional(read.configuration, keep));
  const Guard sources_guard{&resolved_sources, "a source file"};
  const Guard configuration_guard{&resolved_configuration, "the configuration file"};
  const Guard guards[] = {
      sources_guard, {&resolved_baseline, "the active baseline"}, configuration_guard};

  std::vector<ReportDestination> destinations;
  PathSet seen;
  for (const std::string& value : values) {
    TAWN_TRY_ASSIGN(auto argument, parse_report_argument(value));
    TAWN_TRY(admit_destination(std::move(argument), guards, seen, destinations));
  }
  if (baseline) {
    const Guard baseline_guards[] = {sources_guard, configuration_guard};
    TAWN_TRY(check_baseline_destination(*baseline, baseline_guards));
  }
  return destinations;
}

Result<std::vector<ReportDestination>, AppErrorKind> validate_json_only_report_destinations(
    std::span<const std::string> values,
    std::span<const fs::path> inputs,
    std::string_view mode,
    const std::optional<fs::path>& configuration) {
  const KeepResolved keep = values.empty() ? KeepResolved::No : KeepResolved::Yes;
  TAWN_TRY_ASSIGN(auto resolved_inputs, resolve_all(inputs, keep));
  TAWN_TRY_ASSIGN(auto resolved_configuration, resolve_optional(configuration, keep));
  const Guard guards[] = {
      {&resolved_inputs, "an input path"},
      {&resolved_configuration, "the configuration file"},
  };

  std::vector<ReportDestination> destinations;
  PathSet seen;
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
