/*
 * Builds the list of sources a run reads. resolve_virtual_source turns --stdin-path and its text
 * into a VirtualSource, checking in turn that the path has a project-relative form, a .py or .pyi
 * extension and no exclude match. build_source_inputs then drops any discovered file equal to that
 * path through skip_shadowed_inputs, appends the virtual source so its text replaces the file, and
 * leaves the whole list in path order.
 */
#include "app/inputs.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/errors.h"
#include "config/discovery.h"
#include "engine/project_path.h"
#include "util/path_components.h"

namespace tawn::app {

namespace {

// The name of the last component, read the way paths compare and display: trailing
// separators and "." components do not count, so "a.py/" names the file a.py.
std::string last_component_name(const std::filesystem::path& path) {
  // The last component the cursor yields decides the name; if it is not a Normal component the
  // name becomes empty, so such a path has no extension.
  const auto& text = util::path_text(path);
  std::string_view name;
  util::PathComponentCursor cursor(text);
  util::PathComponent component{};
  while (cursor.next(component)) {
    name = component.kind == util::ComponentKind::Normal ? component.text : std::string_view();
  }
  return std::string(name);
}

bool has_python_extension(const std::filesystem::path& path) {
  // The extension is taken from the name alone, so "pkg/mod.pyi/" gives ".pyi"; the comparison is
  // exact, so ".PY" is refused.
  const std::string extension =
      util::path_text(util::path_from_text(last_component_name(path)).extension());
  return extension == ".py" || extension == ".pyi";
}

}  // namespace

AppResult<std::optional<VirtualSource>> resolve_virtual_source(
    const std::optional<std::filesystem::path>& stdin_path,
    const std::optional<std::string>& stdin_text,
    const config::ResolvedConfiguration& configuration,
    const std::filesystem::path& project_root) {
  // Text without a path is an error, but neither one is no virtual source and no failure.
  if (!stdin_path) {
    if (stdin_text) {
      return configuration_failure("virtual stdin source requires --stdin-path");
    }
    return std::optional<VirtualSource>{};
  }
  if (!stdin_text) {
    return configuration_failure("--stdin-path requires virtual source text in RunContext");
  }
  // A relative value is taken under the project root: "src/a.py" with root "/p" becomes
  // "/p/src/a.py".
  const std::filesystem::path path =
      util::is_absolute_path(*stdin_path) ? *stdin_path : project_root / *stdin_path;
  // The project-relative form is checked first, so a path outside the root fails with the invalid
  // message before its extension is looked at.
  auto display = engine::make_project_relative_path(path, project_root);
  if (!display) {
    return configuration_failure("invalid --stdin-path " + stdin_path->string() + ": " +
                                 display.error().message);
  }
  if (!has_python_extension(path)) {
    return configuration_failure("--stdin-path must identify a .py or .pyi file");
  }
  // Only the configured settings are consulted; a failure to evaluate them is a discovery error
  // rather than a configuration error.
  auto excluded = config::is_path_excluded(path, configuration.settings, project_root);
  if (!excluded) {
    return app_failure(
        make_app_error(AppErrorKind::Discovery,
                       "failed to evaluate --stdin-path excludes: " + excluded.error().message));
  }
  if (*excluded) {
    return configuration_failure("--stdin-path is excluded by Tawn configuration: " +
                                 display.value());
  }
  return std::optional<VirtualSource>{VirtualSource{path, std::move(display).value(), *stdin_text}};
}

bool is_virtual_path(const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& virtual_path) {
  return virtual_path && util::paths_equal(path, *virtual_path);
}

std::vector<SourceInput> skip_shadowed_inputs(
    std::vector<std::filesystem::path> discovered,
    const std::optional<std::filesystem::path>& virtual_path) {
  std::vector<SourceInput> inputs;
  // One extra slot is kept for the virtual source appended below.
  inputs.reserve(discovered.size() + 1);
  for (auto& path : discovered) {
    if (is_virtual_path(path, virtual_path)) {
      continue;
    }
    inputs.push_back({std::move(path), std::nullopt});
  }
  return inputs;
}

std::vector<SourceInput> build_source_inputs(std::vector<std::filesystem::path> discovered,
                                             std::optional<VirtualSource> virtual_source) {
  std::optional<std::filesystem::path> virtual_path;
  if (virtual_source) {
    virtual_path = virtual_source->path;
  }
  std::vector<SourceInput> inputs = skip_shadowed_inputs(std::move(discovered), virtual_path);
  if (virtual_source) {
    // The virtual source goes at the end; the sort below moves it to its place in path order.
    inputs.push_back({std::move(virtual_source->path), std::move(virtual_source->text)});
  }
  const auto before = [](const SourceInput& a, const SourceInput& b) {
    return util::compare_path_order(a.path, b.path) < 0;
  };
  // Discovery delivers path order, so usually one pass of comparisons is all it takes.
  if (!std::is_sorted(inputs.begin(), inputs.end(), before)) {
    // The stable sort keeps the relative order of inputs whose paths compare equal.
    std::stable_sort(inputs.begin(), inputs.end(), before);
  }
  return inputs;
}

}  // namespace tawn::app
