/*
 * Renders the documents of the introspection modes: the capabilities document, the configuration
 * display as JSON or text, and the file list. The capabilities document is written field by field
 * through a JsonWriter, with each write returning its error early through TAWN_TRY. The
 * configuration JSON is instead built as a JsonValue tree and rendered whole. Files are listed by
 * turning each path into its project-relative text (to_listed_path), sorting those texts bytewise
 * (collect_listed_files), and then rendering them as a JSON array or as lines.
 */
#include "app/introspection.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "engine/project_path.h"
#include "util/json_value.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/unicode.h"
#include "util/version.h"

namespace tawn::app {

namespace {

util::JsonResult write_number_array(util::JsonWriter& writer,
                                    std::string_view key,
                                    std::uint8_t value) {
  // A single version becomes a one-element array, so 4 is written as [4].
  return util::serialize_field(writer, key, std::vector<std::uint8_t>{value});
}

std::string_view configuration_status(const config::ResolvedConfiguration& configuration,
                                      NoConfig no_config) {
  // --no-config takes precedence over any configuration source found; otherwise the status is
  // "file" when a source was loaded, else "none".
  if (no_config == NoConfig::Yes) {
    return "disabled";
  }
  return configuration.config_source ? "file" : "none";
}

util::JsonValue optional_path_value(const std::optional<std::filesystem::path>& path) {
  // An absent path is JSON null; a present one is its path text with invalid UTF-8 replaced.
  if (!path) {
    return util::JsonValue::null();
  }
  return util::JsonValue::string(util::to_lossy_utf8(util::path_text(*path)));
}

util::JsonValue settings_value(const config::Settings& settings) {
  auto value = util::JsonValue::object();
  value.set("exclude", util::strings_to_json_value(settings.exclude))
      .set("hidden", util::JsonValue::boolean(settings.hidden))
      .set("ignore_comments", util::JsonValue::boolean(settings.ignore_comments))
      .set("ignore_docstrings", util::JsonValue::boolean(settings.ignore_docstrings))
      .set("ignore_imports", util::JsonValue::boolean(settings.ignore_imports))
      .set("ignore_signatures", util::JsonValue::boolean(settings.ignore_signatures))
      .set("min_lines", util::JsonValue::number(std::uint64_t{settings.min_lines}))
      .set("same_file", util::JsonValue::boolean(settings.same_file));
  return value;
}

std::string_view bool_text(bool value) {
  return value ? "true" : "false";
}

void append_line(std::string& out, std::string_view name, std::string_view value) {
  // Writes one "Name: value" line ending with a line feed.
  out.append(name).append(": ").append(value).push_back('\n');
}

}  // namespace

Result<std::string, util::JsonErrorCode> render_capabilities_json() {
  util::JsonWriter writer;
  writer.begin_object();
  // The fields appear in the order written here, and the first writer failure ends the document
  // with that error.
  TAWN_TRY(util::serialize_field(writer, "schema_version", std::uint8_t{1}));
  TAWN_TRY(util::serialize_field(writer, "tool_version", util::kVersion));
  TAWN_TRY(write_number_array(writer, "report_schema_versions", 4));
  TAWN_TRY(write_number_array(writer, "baseline_schema_versions", 1));
  TAWN_TRY(write_number_array(writer, "error_schema_versions", 1));
  TAWN_TRY(write_number_array(writer, "finding_fingerprint_versions", 1));
  TAWN_TRY(util::serialize_field(
      writer, "formats", std::vector<std::string>{"json", "markdown", "sarif", "text"}));
  TAWN_TRY(util::serialize_field(writer,
                                 "features",
                                 std::vector<std::string>{"baseline-prune",
                                                          "baseline-status",
                                                          "focus",
                                                          "keep-going",
                                                          "multi-report",
                                                          "no-fail-on-findings",
                                                          "stdin-path",
                                                          "workers-auto"}));
  // The object must be closed before finish turns the writer's contents into the result.
  writer.end_object();
  return writer.finish();
}

Result<std::string, util::JsonErrorCode> render_config_json(
    const config::ResolvedConfiguration& configuration,
    NoConfig no_config,
    const std::optional<std::filesystem::path>& active_baseline) {
  auto source = util::JsonValue::object();
  source.set("path", optional_path_value(configuration.config_source))
      .set("status",
           util::JsonValue::string(std::string(configuration_status(configuration, no_config))));
  auto document = util::JsonValue::object();
  // An absent active baseline is written as null rather than left out.
  document.set("baseline", optional_path_value(active_baseline))
      .set("configuration", std::move(source))
      .set(
          "project_root",
          util::JsonValue::string(util::to_lossy_utf8(util::path_text(configuration.project_root))))
      .set("schema_version", util::JsonValue::number(std::uint64_t{1}))
      .set("settings", settings_value(configuration.settings));
  return util::render_json_value(document);
}

std::string render_config_text(const config::ResolvedConfiguration& configuration,
                               NoConfig no_config,
                               const std::optional<std::filesystem::path>& active_baseline) {
  const config::Settings& settings = configuration.settings;
  std::string out;
  // Unlike the JSON form, which replaces invalid UTF-8, the text form shows paths and patterns
  // through util::display_form.
  append_line(out, "Project root", util::display_form(util::path_text(configuration.project_root)));
  // The same three cases as configuration_status, tested in the same order: --no-config, no source
  // found, then the source's path.
  if (no_config == NoConfig::Yes) {
    append_line(out, "Configuration", "disabled (--no-config)");
  } else if (!configuration.config_source) {
    append_line(out, "Configuration", "none");
  } else {
    append_line(out, "Configuration", util::display_form(util::path_text(*configuration.config_source)));
  }
  append_line(out, "Min lines", std::to_string(settings.min_lines));
  append_line(out, "Ignore comments", bool_text(settings.ignore_comments));
  append_line(out, "Ignore docstrings", bool_text(settings.ignore_docstrings));
  append_line(out, "Ignore imports", bool_text(settings.ignore_imports));
  append_line(out, "Ignore signatures", bool_text(settings.ignore_signatures));
  append_line(out, "Same-file detection", bool_text(settings.same_file));
  append_line(out, "Hidden files", bool_text(settings.hidden));
  // An empty exclude list is one "Exclude: none" line; otherwise an "Exclude:" header is followed
  // by each pattern on its own line indented by two spaces.
  if (settings.exclude.empty()) {
    append_line(out, "Exclude", "none");
  } else {
    out.append("Exclude:\n");
    for (const std::string& pattern : settings.exclude) {
      out.append("  ").append(util::display_form(pattern)).push_back('\n');
    }
  }
  append_line(out,
              "Baseline",
              active_baseline ? util::display_form(util::path_text(*active_baseline)) : "disabled");
  return out;
}

std::string to_listed_path(const std::filesystem::path& file,
                           const std::filesystem::path& project_root) {
  auto relative = engine::make_project_relative_path(file, project_root);
  if (relative) {
    return std::move(relative).value();
  }
  // A file with no project-relative form, such as one outside the root, is listed by its whole
  // path text.
  return util::to_lossy_utf8(util::path_text(file));
}

std::vector<std::string> collect_listed_paths(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& project_root) {
  std::vector<std::string> listed;
  // One listed text per file, in the same order, with duplicates kept.
  listed.reserve(files.size());
  for (const auto& file : files) {
    listed.push_back(to_listed_path(file, project_root));
  }
  return listed;
}

std::vector<std::string> collect_listed_files(const std::vector<std::filesystem::path>& files,
                                              const std::filesystem::path& project_root) {
  auto listed = collect_listed_paths(files, project_root);
  // std::string compares bytes as unsigned char, so this is the bytewise order.
  std::stable_sort(listed.begin(), listed.end());
  return listed;
}

Result<std::string, util::JsonErrorCode> render_file_list_json(
    const std::vector<std::string>& files) {
  util::JsonWriter writer;
  // An empty list is written as "[]".
  TAWN_TRY(util::serialize_string_array(writer, files));
  return writer.finish();
}

std::string render_file_list_text(const std::vector<std::string>& files) {
  std::string out;
  for (const std::string& file : files) {
    // Each name goes through util::escape_controls before its line feed is added, so the file's
    // own text never supplies the line ending.
    out.append(util::escape_controls(file)).push_back('\n');
  }
  return out;
}

}  // namespace tawn::app
