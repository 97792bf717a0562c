#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tawn::util {

// path_text: a path's text as UTF-8 bytes, the form every comparison, split and display works
// on. On Windows the UTF-16 name is converted, an unpaired surrogate becoming U+FFFD; elsewhere
// it is the path's own bytes, untouched. Bind the result to `const auto&` to avoid a copy on
// POSIX.
// exact_path_text: the text for telling whether the names are UTF-8. It differs from
// `path_text` only on Windows, where an unpaired surrogate stays the three bytes of its code
// point, which no UTF-8 check accepts; a name taken from it is the real name only when valid.
#ifdef _WIN32
std::string path_text(const std::filesystem::path& path);
std::string exact_path_text(const std::filesystem::path& path);
#else
inline const std::string& path_text(const std::filesystem::path& path) {
  return path.native();
}
inline const std::string& exact_path_text(const std::filesystem::path& path) {
  return path.native();
}
#endif

// The path whose text is the UTF-8 `text` (the reverse of `path_text`).
std::filesystem::path path_from_text(std::string_view text);

// Whether `path` is absolute: it has a root and, on Windows, a drive or a network prefix
// ("\\\\host\\share", "\\\\?\\"), which the standard library's own test does not see.
bool is_absolute_path(const std::filesystem::path& path);

// The reverse of `exact_path_text`: on Windows an unpaired surrogate's three bytes become the
// surrogate again, so that a path cut and joined as exact text still names the real file.
#ifdef _WIN32
std::filesystem::path path_from_exact_text(std::string_view text);
#else
inline std::filesystem::path path_from_exact_text(std::string_view text) {
  return path_from_text(text);
}
#endif

// Whether `c` separates components: "/", and on Windows "\\" too.
bool is_path_separator(char c);

// `dir` and `name` joined by the system's separator ("\\" on Windows), none added when `dir`
// already ends with one.
std::string join_path_text(std::string_view dir, std::string_view name);

// The kinds of a path's components, in the order they sort: the root first (on Windows a
// drive such as "C:" is the root, and "\\\\?\\C:" and "\\\\.\\C:" have that root too, as they
// name the same files), then a leading ".", then "..", then names.
enum class ComponentKind : std::uint8_t { RootDir, CurDir, ParentDir, Normal };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;
};

// Walks the components of a path without allocating. Repeated and trailing separators and "."
// components after the first are insignificant, so "a/./b/" and "a//b" both yield a, b. The
// separator is "/"; on Windows "\\" too.
class PathComponentCursor {
 public:
  explicit PathComponentCursor(std::string_view path);
  // Stores the next component in `out`; false at the end.
  bool next(PathComponent& out);

 private:
  std::string_view path_;
  std::size_t offset_ = 0;
  bool at_start_ = true;
};

std::vector<PathComponent> split_path_components(std::string_view path);

// The components of `path` after all those of `root`, when `path` is `root` or lies below it
// component by component: kinds and bytes must match exactly, so case counts, while repeated
// or trailing separators and "." after the first component do not. Nothing is resolved.
// Empty when `path` lies outside `root`.
std::optional<PathComponentCursor> components_below(std::string_view path, std::string_view root);

// `path` relative to `root` (its components after those of `root`, "/"-joined, "" for `root`
// itself) when `path` lies below `root` as `components_below` decides.
std::optional<std::string> relative_below(std::string_view path, std::string_view root);
inline std::optional<std::string> relative_below(const std::filesystem::path& path,
                                                 const std::filesystem::path& root) {
  return relative_below(std::string_view(path_text(path)), std::string_view(path_text(root)));
}

// Path order: component by component (kind first, then bytewise text); a path that is a
// prefix of the other sorts first. Returns <0, 0 or >0.
int compare_path_order(std::string_view a, std::string_view b);
inline int compare_path_order(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_path_order(std::string_view(path_text(a)), std::string_view(path_text(b)));
}

// A text whose bytewise order is the path order of `path` (for paths without a NUL byte, as
// every real one is): sorting many paths then compares plain bytes, each path split once.
std::string path_order_key(std::string_view path);

// Path equality: every component equal, whatever the text ("a/./b" equals "a/b").
inline bool paths_equal(std::string_view a, std::string_view b) {
  return compare_path_order(a, b) == 0;
}
inline bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  return compare_path_order(a, b) == 0;
}

// `absolute` with "." dropped and each ".." removing the name before it (never the root), on
// the text alone: no file-system access, no links resolved.
std::filesystem::path normalize_lexically(const std::filesystem::path& absolute);

// Strict weak order for sorting and ordered containers.
struct PathLess {
  bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const {
    return compare_path_order(a, b) < 0;
  }
};

}  // namespace tawn::util
