/*
 * Resolves which pyproject.toml, if any, configures a run and which directory is the project root,
 * then merges its [tool.tawn] table and the overrides into one Settings. resolve_configuration
 * makes the search path absolute and picks one of four branches: explicit --config, no-config,
 * explicit project root, or upward search. Only after that branch does it lay the overrides on top
 * and join a relative baseline onto the chosen root. Files are read through read_text, which caps
 * their size and demands UTF-8, and are then parsed by deserialize_pyproject. The upward search
 * climbs with lexical_parent, which works on the native path text and never asks the file system.
 */
#include "config/configuration.h"

#include <cstdint>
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

// Far beyond any settings document; a larger file is not one, and its parse would take many
// times its size.
constexpr std::uint64_t kMaxConfigurationBytes = std::uint64_t{100} << 20;

Failure fail(ConfigError code, std::string message) {
  return Failure{code, std::move(message)};
}

Failure read_failed(const fs::path& path, const std::string& error) {
  return fail(ConfigError::ReadFailed,
              "failed to read configuration " + util::quoted_path(path) + ": " + error);
}

// A relative path is joined onto the current directory as written, without normalizing, so
// "a/../b" keeps its ".." component; an absolute path is returned unchanged.
ConfigResult<fs::path> make_absolute(const fs::path& path) {
  if (util::is_absolute_path(path)) {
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

// Other covers anything that exists but is neither a directory nor a regular file; Failed is any
// status error other than not-found, and KindQuery carries that error for the message.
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

// Any canonicalization failure is reported as ReadFailed against the path as given.
ConfigResult<fs::path> canonical_path(const fs::path& path) {
  auto canonical = platform::canonical_path(path);
  if (!canonical) {
    return read_failed(path, platform::os_error_text(canonical.error()));
  }
  return std::move(canonical).value();
}

// Reads a whole file; `missing_is_error` decides whether a missing file is a failure or none.
ConfigResult<std::optional<std::string>> read_text(const fs::path& path, bool missing_is_error) {
  auto text = platform::read_regular_file(path, kMaxConfigurationBytes);
  if (!text) {
    // Something that exists but is not a regular file fails even when a missing file would be
    // accepted.
    if (text.error().not_regular) {
      return read_failed(path, "not a regular file");
    }
    // Only a not-found error becomes "no file", and only when missing_is_error is false; every
    // other OS error is a read failure.
    if (platform::is_not_found(text.error().error) && !missing_is_error) {
      return std::optional<std::string>{};
    }
    return read_failed(path, platform::os_error_text(text.error().error));
  }
  // UTF-8 is checked on the raw bytes before parsing, so deserialize_pyproject here always
  // receives valid text.
  if (!util::is_valid_utf8(*text)) {
    return read_failed(path, "stream did not contain valid UTF-8");
  }
  return std::optional<std::string>{std::move(text).value()};
}

// Returns none only for a missing file with missing_is_error false; a parse error becomes
// ParseFailed with the reader's message appended.
ConfigResult<std::optional<PyProject>> load_pyproject(const fs::path& path, bool missing_is_error) {
  TAWN_TRY_ASSIGN(auto text, read_text(path, missing_is_error));
  if (!text.has_value()) {
    return std::optional<PyProject>{};
  }
  auto document = deserialize_pyproject(*text);
  if (!document) {
    return fail(ConfigError::ParseFailed,
                "failed to parse configuration " + util::quoted_path(path) + ": " +
                    document.error().message);
  }
  return std::optional<PyProject>{std::move(document).value()};
}

// The parent computation works on the path's own characters, so that a name the system gives
// in a form UTF-8 cannot hold keeps its exact spelling.
using NativeView = std::basic_string_view<fs::path::value_type>;

// On POSIX both tests compare against '/'; on Windows a backslash also counts.
bool is_separator(fs::path::value_type c) {
  return c == '/' || c == fs::path::preferred_separator;
}

// Whether `name` is "." (count 1) or ".." (count 2).
bool is_dots(NativeView name, std::size_t count) {
  // Example: is_dots("..", 2) is true, while is_dots("...", 2) and is_dots("", 1) are false.
  return name.size() == count && name.find_first_not_of('.') == NativeView::npos;
}

NativeView trim_trailing_separators(NativeView text) {
  while (!text.empty() && is_separator(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The root that starts `text`, with one separator after it when there is one: "/"; on Windows
// also a drive ("C:\\") or a network share ("\\\\host\\share\\").
std::size_t root_length(NativeView text) {
  std::size_t length = 0;
#ifdef _WIN32
  const auto is_letter = [](wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  };
  if (text.size() >= 2 && text[1] == L':' && is_letter(text[0])) {
    length = 2;
  } else if (text.size() > 2 && is_separator(text[0]) && is_separator(text[1])) {
    // The host and the share name; each ends at the next separator.
    length = 2;
    // For \\h\s\x the first pass stops at the separator after "h" and steps past it, and the
    // second stops at the separator after "s"; the step below then adds that separator, giving a
    // root of length 6.
    for (int names = 0; names < 2; ++names) {
      while (length < text.size() && !is_separator(text[length])) {
        ++length;
      }
      if (names == 0 && length < text.size()) {
        ++length;
      }
    }
  }
#endif
  // The one separator after the root: "/a" gives 1 and, on Windows, "C:\a" gives 3 while "C:a"
  // stays at 2; on POSIX "//a" also gives 1.
  if (length < text.size() && is_separator(text[length])) {
    ++length;
  }
  return length;
}

// Trims separators and "." components from the end of `text`, a path without its root.
NativeView trim_trailing_dots(NativeView text) {
  // Example: "a/b/./." loses its last "." twice and the separators between, ending as "a/b"; an
  // empty text stays empty because is_dots needs exactly one character.
  for (;;) {
    text = trim_trailing_separators(text);
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) {
      --start;
    }
    if (!is_dots(text.substr(start), 1)) {
      return text;
    }
    text.remove_suffix(text.size() - start);
  }
}

// The project root of step 3, canonical; none when not given.
ConfigResult<std::optional<fs::path>> resolve_explicit_root(const ConfigLookup& lookup) {
  if (!lookup.project_root) {
    return std::optional<fs::path>{};
  }
  // Made absolute first so every message below shows the full path.
  TAWN_TRY_ASSIGN(auto absolute, make_absolute(*lookup.project_root));
  const std::string shown = util::quoted_path(absolute);
  const KindQuery kind = query_kind(absolute);
  // Missing and unreadable roots get their own errors; a regular file or any other kind is
  // RootNotDirectory.
  switch (kind.kind) {
    case Kind::Missing:
      return fail(ConfigError::RootMissing, "project root does not exist: " + shown);
    case Kind::Failed:
      return read_failed(absolute, platform::os_error_text(kind.error));
    case Kind::Directory:
      break;
    default:
      return fail(ConfigError::RootNotDirectory, "project root is not a directory: " + shown);
  }
  TAWN_TRY_ASSIGN(auto canonical, canonical_path(absolute));
  return std::optional<fs::path>{std::move(canonical)};
}

// The checks of an explicit --config path; returns its canonical path.
ConfigResult<fs::path> resolve_explicit_config(const fs::path& config,
                                               const std::optional<fs::path>& root) {
  TAWN_TRY_ASSIGN(auto absolute, make_absolute(config));
  const std::string shown = util::quoted_path(absolute);
  const KindQuery kind = query_kind(absolute);
  switch (kind.kind) {
    case Kind::Missing:
      return fail(ConfigError::ConfigMissing, "configuration file does not exist: " + shown);
    case Kind::Failed:
      return read_failed(absolute, platform::os_error_text(kind.error));
    case Kind::RegularFile:
      break;
    default:
      return fail(ConfigError::ConfigNotFile, "configuration path is not a regular file: " + shown);
  }
  // The name is tested on the path as given, before canonicalization.
  if (util::path_text(absolute.filename()) != "pyproject.toml") {
    return fail(ConfigError::ConfigMisnamed,
                "configuration file must be named pyproject.toml: " + shown);
  }
  TAWN_TRY_ASSIGN(auto canonical, canonical_path(absolute));
  // Only the configuration's direct parent is compared, so with an explicit root a file in one of
  // the root's subdirectories fails too.
  if (root && !util::paths_equal(canonical.parent_path(), *root)) {
    return fail(ConfigError::ConfigOutsideRoot,
                "configuration " + util::quoted_path(canonical) +
                    " is outside explicit project root " + util::quoted_path(*root));
  }
  return canonical;
}

}  // namespace

// Works back from the end of the text after the root, with to_drop counting components still to
// remove; tracing "/a/b/..", ".." raises it to 2, "b" lowers it to 1, and "a" to 0, leaving "/".
// "a" alone gives none, and so does "/.." once nothing is left after the root.
std::optional<fs::path> lexical_parent(const fs::path& path) {
  const NativeView whole = path.native();
  const std::size_t root = root_length(whole);
  NativeView text = whole.substr(root);
  // Each ".." taken off the end cancels one more component before it, so that the parent of
  // "/a/b/.." is "/" and the upward search never steps back into a child.
  std::size_t to_drop = 1;
  for (;;) {
    text = trim_trailing_dots(text);
    if (text.empty()) {
      return std::nullopt;
    }
    std::size_t start = text.size();
    while (start > 0 && !is_separator(text[start - 1])) {
      --start;
    }
    const NativeView last = text.substr(start);
    text = trim_trailing_separators(text.substr(0, start));
    // Because text was trimmed of trailing separators, the returned parent ends in a separator
    // only when it is the root alone.
    to_drop = is_dots(last, 2) ? to_drop + 1 : to_drop - 1;
    if (to_drop == 0) {
      if (root == 0 && text.empty()) {
        return std::nullopt;
      }
      return fs::path(whole.substr(0, root + text.size()));
    }
  }
}

ConfigResult<std::optional<PyProject>> load_discovered_pyproject(const fs::path& path) {
  return load_pyproject(path, false);
}

// With missing_is_error set, read_text fails on a missing file instead of returning none, so a
// successful result always holds a document and the double dereference is defined.
ConfigResult<PyProject> load_explicit_pyproject(const fs::path& path) {
  auto document = load_pyproject(path, true);
  if (!document) {
    return std::move(document).error();
  }
  return std::move(**document);
}

ConfigResult<std::optional<DiscoveredPyProject>> discover_pyproject(
    const fs::path& start_directory, std::vector<fs::path>& passed_over) {
  // A file that exists but cannot be read or parsed stops the whole search with that error; it is
  // not passed over.
  std::optional<fs::path> directory = start_directory;
  while (directory) {
    fs::path candidate = *directory / "pyproject.toml";
    TAWN_TRY_ASSIGN(auto document, load_discovered_pyproject(candidate));
    if (document.has_value() && document->tool.tawn) {
      return std::optional<DiscoveredPyProject>{
          DiscoveredPyProject{std::move(candidate), *std::move(document->tool.tawn)}};
    }
    if (document.has_value()) {
      passed_over.push_back(std::move(candidate));
    }
    // The climb ends when lexical_parent returns none, after the top directory's own
    // pyproject.toml has been tried.
    directory = lexical_parent(*directory);
  }
  return std::optional<DiscoveredPyProject>{};
}

// Only a baseline present in the table replaces the current one; an absent key leaves it as it
// was.
void apply_file_settings(Settings& settings, const TawnConfig& table) {
  apply_overrides(settings, table);
  if (table.baseline) {
    settings.baseline = *table.baseline;
  }
}

void resolve_baseline_setting(Settings& settings, const fs::path& project_root) {
  // Example: baseline "b.json" with root "/p" becomes "/p/b.json"; an absolute baseline, or none,
  // is left alone.
  if (settings.baseline && !util::is_absolute_path(*settings.baseline)) {
    settings.baseline = project_root / *settings.baseline;
  }
}

ConfigResult<ResolvedConfiguration> resolve_configuration(const fs::path& search_path,
                                                          const DetectionOverrides& overrides,
                                                          const ConfigLookup& lookup) {
  // Rejected before any path is touched, so this error wins over a missing search path.
  if (lookup.config && lookup.no_config) {
    return fail(ConfigError::ConfigAndNoConfig,
                "explicit configuration and no-config mode cannot be combined");
  }
  TAWN_TRY_ASSIGN(auto search, make_absolute(search_path));
  const KindQuery search_kind = query_kind(search);
  // Only a missing or unreadable search path fails; anything else that exists is accepted, and a
  // non-directory starts the search at its lexical parent.
  if (search_kind.kind == Kind::Missing) {
    return fail(ConfigError::SearchPathMissing,
                "configuration search path does not exist: " + util::quoted_path(search));
  }
  if (search_kind.kind == Kind::Failed) {
    return read_failed(search, platform::os_error_text(search_kind.error));
  }
  // A file's parent always exists, so the fallback never applies in practice.
  const fs::path start =
      search_kind.kind == Kind::Directory ? search : lexical_parent(search).value_or(fs::path("/"));

  // The explicit root is checked in every mode, no-config included, so a bad root fails even when
  // no file would be read.
  TAWN_TRY_ASSIGN(auto explicit_root, resolve_explicit_root(lookup));

  ResolvedConfiguration resolved;
  // With --config the file is the source even without a [tool.tawn] table; the settings then keep
  // their defaults until the overrides.
  if (lookup.config) {
    TAWN_TRY_ASSIGN(auto config, resolve_explicit_config(*lookup.config, explicit_root));
    TAWN_TRY_ASSIGN(auto document, load_explicit_pyproject(config));
    if (document.tool.tawn) {
      apply_file_settings(resolved.settings, *document.tool.tawn);
    }
    // Without an explicit root, the configuration's canonical directory becomes the root.
    resolved.project_root = explicit_root.value_or(config.parent_path());
    resolved.config_source = config;
  } else if (lookup.no_config) {
    resolved.project_root = explicit_root.value_or(start);
  } else if (explicit_root) {
    // An explicit root reads only its own pyproject.toml, with no upward search; a missing file
    // leaves the defaults and no source.
    fs::path candidate = *explicit_root / "pyproject.toml";
    TAWN_TRY_ASSIGN(auto document, load_discovered_pyproject(candidate));
    if (document.has_value() && document->tool.tawn) {
      apply_file_settings(resolved.settings, *document->tool.tawn);
      resolved.config_source = std::move(candidate);
    } else if (document.has_value()) {
      resolved.passed_over.push_back(std::move(candidate));
    }
    resolved.project_root = *explicit_root;
  } else {
    TAWN_TRY_ASSIGN(auto found, discover_pyproject(start, resolved.passed_over));
    if (found) {
      apply_file_settings(resolved.settings, found->table);
      // The found path was built as a directory joined with "pyproject.toml", so its lexical
      // parent exists and the fallback to start is not reached.
      resolved.project_root = lexical_parent(found->path).value_or(start);
      resolved.config_source = std::move(found->path);
    } else {
      resolved.project_root = start;
    }
  }
  // Overrides are laid on last so they take precedence over the file's values; the baseline is
  // resolved afterwards against the root chosen above.
  apply_overrides(resolved.settings, overrides);
  resolve_baseline_setting(resolved.settings, resolved.project_root);
  // Checked only after every layer is merged, so it judges the final value whichever layer set it.
  if (resolved.settings.min_lines == 0) {
    return fail(ConfigError::MinLinesZero, "min-lines must be at least 1");
  }
  return resolved;
}

engine::AnalysisSettings build_analysis_settings(const Settings& settings,
                                                 bool baseline_enabled,
                                                 std::vector<std::string> focus,
                                                 std::optional<std::string> virtual_source,
                                                 bool keep_going) {
  return engine::AnalysisSettings{
      settings, baseline_enabled, std::move(focus), std::move(virtual_source), keep_going};
}

}  // namespace tawn::config
