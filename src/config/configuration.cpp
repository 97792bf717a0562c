#include "config/configuration.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "platform/file.h"
#include "platform/file_status.h"
#include "platform/os_error.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::config {

namespace fs = std::filesystem;

namespace {

using Failure = Error<ConfigError>;

Failure fail(ConfigError code, std::string message) {
  return Failure{code, std::move(message)};
}

Failure read_failed(const fs::path& path, const std::string& error) {
  return fail(ConfigError::ReadFailed,
              "failed to read configuration " + util::quoted_path(path) + ": " + error);
}

ConfigResult<fs::path> make_absolute(const fs::path& path) {
  if (path.is_absolute()) {
    return path;
  }
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) {
    return fail(ConfigError::CurrentDirectory,
                "failed to determine current directory: " + ec.message());
  }
  return current / path;
}

enum class Kind : std::uint8_t { Missing, Directory, RegularFile, Other, Failed };

struct KindQuery {
  Kind kind;
  platform::OsError error{};
};

// The kind of `path`, following symbolic links.
KindQuery query_kind(const fs::path& path) {
  auto info = platform::status(path);
  if (!info) {
    return {platform::is_not_found(info.error()) ? Kind::Missing : Kind::Failed, info.error()};
  }
  if (info->type == platform::FileType::Directory) {
    return {Kind::Directory};
  }
  return {info->type == platform::FileType::Regular ? Kind::RegularFile : Kind::Other};
}

ConfigResult<fs::path> canonical_path(const fs::path& path) {
  auto canonical = platform::canonical_path(path);
  if (!canonical) {
    return read_failed(path, platform::os_error_text(canonical.error()));
  }
  return std::move(canonical).value();
}

// Reads a whole file; `missing_is_error` decides whether a missing file is a failure or none.
ConfigResult<std::optional<std::string>> read_text(const fs::path& path, bool missing_is_error) {
  auto text = platform::read_file(path);
  if (!text) {
    if (platform::is_not_found(text.error()) && !missing_is_error) {
      return std::optional<std::string>{};
    }
    return read_failed(path, platform::os_error_text(text.error()));
  }
  if (!util::is_valid_utf8(*text)) {
    return read_failed(path, "stream did not contain valid UTF-8");
  }
  return std::optional<std::string>{std::move(text).value()};
}

ConfigResult<std::optional<PyProject>> load_pyproject(const fs::path& path, bool missing_is_error) {
  auto text = read_text(path, missing_is_error);
  if (!text) {
    return std::move(text).error();
  }
  if (!text->has_value()) {
    return std::optional<PyProject>{};
  }
  auto document = deserialize_pyproject(**text);
  if (!document) {
    return fail(ConfigError::ParseFailed,
                "failed to parse configuration " + util::quoted_path(path) + ": " +
                    document.error().message);
  }
  return std::optional<PyProject>{std::move(document).value()};
}

bool is_dot_component(std::string_view text) {
  return text == ".";
}

// Trims separators and "." components from the end of `text`, keeping a leading root.
std::string_view trim_trailing_dots(std::string_view text) {
  for (;;) {
    while (text.size() > 1 && text.back() == '/') {
      text.remove_suffix(1);
    }
    const auto slash = text.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (!is_dot_component(last) || text == "/") {
      return text;
    }
    text.remove_suffix(last.size());
    if (text.empty()) {
      return text;
    }
  }
}

// The project root of step 3, canonical; none when not given.
ConfigResult<std::optional<fs::path>> resolve_explicit_root(const ConfigLookup& lookup) {
  if (!lookup.project_root) {
    return std::optional<fs::path>{};
  }
  auto absolute = make_absolute(*lookup.project_root);
  if (!absolute) {
    return std::move(absolute).error();
  }
  const std::string shown = util::quoted_path(*absolute);
  const KindQuery kind = query_kind(*absolute);
  switch (kind.kind) {
    case Kind::Missing:
      return fail(ConfigError::RootMissing, "project root does not exist: " + shown);
    case Kind::Failed:
      return read_failed(*absolute, platform::os_error_text(kind.error));
    case Kind::Directory:
      break;
    default:
      return fail(ConfigError::RootNotDirectory, "project root is not a directory: " + shown);
  }
  auto canonical = canonical_path(*absolute);
  if (!canonical) {
    return std::move(canonical).error();
  }
  return std::optional<fs::path>{std::move(canonical).value()};
}

// The checks of an explicit --config path; returns its canonical path.
ConfigResult<fs::path> resolve_explicit_config(const fs::path& config,
                                               const std::optional<fs::path>& root) {
  auto absolute = make_absolute(config);
  if (!absolute) {
    return std::move(absolute).error();
  }
  const std::string shown = util::quoted_path(*absolute);
  const KindQuery kind = query_kind(*absolute);
  switch (kind.kind) {
    case Kind::Missing:
      return fail(ConfigError::ConfigMissing, "configuration file does not exist: " + shown);
    case Kind::Failed:
      return read_failed(*absolute, platform::os_error_text(kind.error));
    case Kind::RegularFile:
      break;
    default:
      return fail(ConfigError::ConfigNotFile, "configuration path is not a regular file: " + shown);
  }
  if (absolute->filename().native() != "pyproject.toml") {
    return fail(ConfigError::ConfigMisnamed,
                "configuration file must be named pyproject.toml: " + shown);
  }
  auto canonical = canonical_path(*absolute);
  if (!canonical) {
    return std::move(canonical).error();
  }
  if (root && !util::paths_equal(canonical->parent_path(), *root)) {
    return fail(ConfigError::ConfigOutsideRoot,
                "configuration " + util::quoted_path(*canonical) +
                    " is outside explicit project root " + util::quoted_path(*root));
  }
  return canonical;
}

}  // namespace

std::optional<fs::path> lexical_parent(const fs::path& path) {
  std::string_view text = path.native();
  // Each ".." taken off the end cancels one more component before it, so that the parent of
  // "/a/b/.." is "/" and the upward search never steps back into a child.
  std::size_t to_drop = 1;
  for (;;) {
    text = trim_trailing_dots(text);
    const auto slash = text.rfind('/');
    if (text.empty() || text == "/" || slash == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view last = text.substr(slash + 1);
    text = text.substr(0, slash);
    while (text.size() > 1 && text.back() == '/') {
      text.remove_suffix(1);
    }
    if (text.empty()) {
      text = "/";
    }
    to_drop = last == ".." ? to_drop + 1 : to_drop - 1;
    if (to_drop == 0) {
      return fs::path(std::string(text));
    }
  }
}

ConfigResult<std::optional<PyProject>> load_discovered_pyproject(const fs::path& path) {
  return load_pyproject(path, false);
}

ConfigResult<PyProject> load_explicit_pyproject(const fs::path& path) {
  auto document = load_pyproject(path, true);
  if (!document) {
    return std::move(document).error();
  }
  return std::move(**document);
}

ConfigResult<std::optional<DiscoveredPyProject>> discover_pyproject(
    const fs::path& start_directory) {
  std::optional<fs::path> directory = start_directory;
  while (directory) {
    fs::path candidate = *directory / "pyproject.toml";
    auto document = load_discovered_pyproject(candidate);
    if (!document) {
      return std::move(document).error();
    }
    if (document->has_value() && (*document)->tool.tawn) {
      return std::optional<DiscoveredPyProject>{
          DiscoveredPyProject{std::move(candidate), *std::move((*document)->tool.tawn)}};
    }
    directory = lexical_parent(*directory);
  }
  return std::optional<DiscoveredPyProject>{};
}

void apply_file_settings(Settings& settings, const TawnConfig& table) {
  auto set = [](auto& target, const auto& value) {
    if (value) {
      target = *value;
    }
  };
  set(settings.min_lines, table.min_lines);
  set(settings.ignore_comments, table.ignore_comments);
  set(settings.ignore_docstrings, table.ignore_docstrings);
  set(settings.ignore_imports, table.ignore_imports);
  set(settings.ignore_signatures, table.ignore_signatures);
  set(settings.same_file, table.same_file);
  set(settings.hidden, table.hidden);
  set(settings.exclude, table.exclude);
  if (table.baseline) {
    settings.baseline = *table.baseline;
  }
}

void apply_cli_overrides(Settings& settings, const CliOverrides& overrides) {
  TawnConfig layer;
  layer.min_lines = overrides.min_lines;
  layer.ignore_comments = overrides.ignore_comments;
  layer.ignore_docstrings = overrides.ignore_docstrings;
  layer.ignore_imports = overrides.ignore_imports;
  layer.ignore_signatures = overrides.ignore_signatures;
  layer.same_file = overrides.same_file;
  layer.hidden = overrides.hidden;
  layer.exclude = overrides.exclude;
  apply_file_settings(settings, layer);
}

void resolve_baseline_setting(Settings& settings, const fs::path& project_root) {
  if (settings.baseline && !settings.baseline->is_absolute()) {
    settings.baseline = project_root / *settings.baseline;
  }
}

ConfigResult<ResolvedConfiguration> resolve_configuration(const fs::path& search_path,
                                                          const CliOverrides& overrides,
                                                          const ConfigLookup& lookup) {
  if (lookup.config && lookup.no_config) {
    return fail(ConfigError::ConfigAndNoConfig,
                "explicit configuration and no-config mode cannot be combined");
  }
  auto search = make_absolute(search_path);
  if (!search) {
    return std::move(search).error();
  }
  const KindQuery search_kind = query_kind(*search);
  if (search_kind.kind == Kind::Missing) {
    return fail(ConfigError::SearchPathMissing,
                "configuration search path does not exist: " + util::quoted_path(*search));
  }
  if (search_kind.kind == Kind::Failed) {
    return read_failed(*search, platform::os_error_text(search_kind.error));
  }
  // A file's parent always exists, so the fallback never applies in practice.
  const fs::path start = search_kind.kind == Kind::Directory
                             ? *search
                             : lexical_parent(*search).value_or(fs::path("/"));

  auto explicit_root = resolve_explicit_root(lookup);
  if (!explicit_root) {
    return std::move(explicit_root).error();
  }

  ResolvedConfiguration resolved;
  if (lookup.config) {
    auto config = resolve_explicit_config(*lookup.config, *explicit_root);
    if (!config) {
      return std::move(config).error();
    }
    auto document = load_explicit_pyproject(*config);
    if (!document) {
      return std::move(document).error();
    }
    if (document->tool.tawn) {
      apply_file_settings(resolved.settings, *document->tool.tawn);
    }
    resolved.project_root = explicit_root->value_or(config->parent_path());
    resolved.config_source = *config;
  } else if (lookup.no_config) {
    resolved.project_root = explicit_root->value_or(start);
  } else if (*explicit_root) {
    fs::path candidate = **explicit_root / "pyproject.toml";
    auto document = load_discovered_pyproject(candidate);
    if (!document) {
      return std::move(document).error();
    }
    if (document->has_value() && (*document)->tool.tawn) {
      apply_file_settings(resolved.settings, *(*document)->tool.tawn);
      resolved.config_source = std::move(candidate);
    }
    resolved.project_root = **explicit_root;
  } else {
    auto found = discover_pyproject(start);
    if (!found) {
      return std::move(found).error();
    }
    if (*found) {
      apply_file_settings(resolved.settings, (*found)->table);
      resolved.project_root = lexical_parent((*found)->path).value_or(start);
      resolved.config_source = std::move((*found)->path);
    } else {
      resolved.project_root = start;
    }
  }
  apply_cli_overrides(resolved.settings, overrides);
  resolve_baseline_setting(resolved.settings, resolved.project_root);
  if (resolved.settings.min_lines == 0) {
    return fail(ConfigError::MinLinesZero, "min-lines must be at least 1");
  }
  return resolved;
}

AnalysisSettings build_analysis_settings(const Settings& settings,
                                         bool baseline_enabled,
                                         std::vector<std::string> focus,
                                         std::optional<std::string> virtual_source,
                                         bool keep_going) {
  AnalysisSettings out;
  out.min_lines = settings.min_lines;
  out.ignore_comments = settings.ignore_comments;
  out.ignore_docstrings = settings.ignore_docstrings;
  out.ignore_imports = settings.ignore_imports;
  out.ignore_signatures = settings.ignore_signatures;
  out.same_file = settings.same_file;
  out.hidden = settings.hidden;
  out.exclude = settings.exclude;
  out.baseline_enabled = baseline_enabled;
  out.focus = std::move(focus);
  out.virtual_source = std::move(virtual_source);
  out.keep_going = keep_going;
  return out;
}

}  // namespace tawn::config
