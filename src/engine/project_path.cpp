/*
 * Turns a path below a project root into its "/"-joined relative name, and checks text against the
 * serialized rules for such names. make_project_relative_path compares path text rather than the
 * file system: it strips the root component by component and rejects any remaining component that
 * is not a plain name or not valid UTF-8. It then runs the joined result through
 * is_serialized_project_path, so every string it returns passes that test. Each failure carries a
 * message built here, and format_project_path_error only hands that message back.
 */
#include "engine/project_path.h"

#include <utility>

#include "util/path_components.h"
#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::engine {

namespace {

Error<ProjectPathError> fail(ProjectPathError code, std::string message) {
  return Error<ProjectPathError>{code, std::move(message)};
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

Result<std::string, ProjectPathError> make_project_relative_path(
    const std::filesystem::path& path, const std::filesystem::path& project_root) {
  const auto& path_bytes = util::exact_path_text(path);
  const auto& root_bytes = util::exact_path_text(project_root);
  // Empty when `path` does not begin with the root's components; otherwise an iterator over what
  // follows them.
  auto rest = util::components_below(path_bytes, root_bytes);
  if (!rest) {
    return fail(ProjectPathError::OutsideProjectRoot,
                "path " + util::quoted_path(path) + " is outside project root " +
                    util::quoted_path(project_root));
  }
  std::string joined;
  util::PathComponent have{};
  // Example: root "/p" and path "/p/src/a.py" join "src" and "a.py" into "src/a.py".
  while (rest->next(have)) {
    if (have.kind != util::ComponentKind::Normal) {
      return fail(ProjectPathError::NotCanonical,
                  "path " + util::quoted_path(path) + " is not a canonical project-relative path");
    }
    if (!util::is_valid_utf8(have.text)) {
      return fail(ProjectPathError::NotUtf8,
                  "path " + util::quoted_path(path) + " is not valid UTF-8");
    }
    if (!joined.empty()) {
      joined.push_back('/');
    }
    joined.append(have.text);
  }
  // Catches the empty result when the path equals the root. It also catches plain components that
  // still break the serialized form, such as a name holding a backslash or a first name beginning
  // with a letter and ":".
  if (!is_serialized_project_path(joined)) {
    return fail(ProjectPathError::InvalidSerializedPath,
                "invalid serialized project-relative path " + util::quoted_form(joined));
  }
  return joined;
}

bool is_serialized_project_path(std::string_view text) {
  if (text.empty() || text.front() == '/' || text.back() == '/') {
    return false;
  }
  if (text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos) {
    return false;
  }
  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    return false;
  }
  std::size_t start = 0;
  // Each pass takes the text up to the next "/". Example: "a//b" yields "a" and then an empty
  // segment, and fails; "a/b" yields "a", then "b" with no further slash, and succeeds.
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view segment = text.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") {
      return false;
    }
    if (slash == std::string_view::npos) {
      return true;
    }
    start = slash + 1;
  }
}

std::string format_project_path_error(const Error<ProjectPathError>& error) {
  // The message already holds the quoted paths, so it is returned unchanged.
  return error.message;
}

}  // namespace tawn::engine
