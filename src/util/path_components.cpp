#include "util/path_components.h"

#include <string>

namespace tawn::util {

PathComponentCursor::PathComponentCursor(std::string_view path) : path_(path) {}

bool PathComponentCursor::next(PathComponent& out) {
  if (at_start_ && !path_.empty() && path_[0] == '/') {
    at_start_ = false;
    while (offset_ < path_.size() && path_[offset_] == '/') {
      ++offset_;
    }
    out = {ComponentKind::RootDir, path_.substr(0, 1)};
    return true;
  }
  for (;;) {
    while (offset_ < path_.size() && path_[offset_] == '/') {
      ++offset_;
    }
    if (offset_ >= path_.size()) {
      return false;
    }
    std::size_t end = path_.find('/', offset_);
    if (end == std::string_view::npos) {
      end = path_.size();
    }
    const std::string_view text = path_.substr(offset_, end - offset_);
    offset_ = end;
    const bool first = at_start_;
    at_start_ = false;
    if (text == ".") {
      // Only a leading "." of a relative path is kept, as it changes what the path means.
      if (first) {
        out = {ComponentKind::CurDir, text};
        return true;
      }
      continue;
    }
    out = {text == ".." ? ComponentKind::ParentDir : ComponentKind::Normal, text};
    return true;
  }
}

std::vector<PathComponent> split_path_components(std::string_view path) {
  std::vector<PathComponent> components;
  PathComponentCursor cursor(path);
  PathComponent c{};
  while (cursor.next(c)) {
    components.push_back(c);
  }
  return components;
}

std::optional<PathComponentCursor> components_below(std::string_view path, std::string_view root) {
  PathComponentCursor rest(path);
  PathComponentCursor root_cursor(root);
  PathComponent want{};
  PathComponent have{};
  while (root_cursor.next(want)) {
    if (!rest.next(have) || have.kind != want.kind || have.text != want.text) {
      return std::nullopt;
    }
  }
  return rest;
}

std::optional<std::string> relative_below(std::string_view path, std::string_view root) {
  auto rest = components_below(path, root);
  if (!rest) {
    return std::nullopt;
  }
  std::string relative;
  PathComponent component{};
  while (rest->next(component)) {
    if (!relative.empty()) {
      relative.push_back('/');
    }
    relative.append(component.text);
  }
  return relative;
}

int compare_path_order(std::string_view a, std::string_view b) {
  PathComponentCursor left(a);
  PathComponentCursor right(b);
  PathComponent x{};
  PathComponent y{};
  for (;;) {
    const bool has_x = left.next(x);
    const bool has_y = right.next(y);
    if (!has_x || !has_y) {
      return has_x ? 1 : (has_y ? -1 : 0);
    }
    if (x.kind != y.kind) {
      return x.kind < y.kind ? -1 : 1;
    }
    if (const int c = x.text.compare(y.text); c != 0) {
      return c;
    }
  }
}

std::filesystem::path normalize_lexically(const std::filesystem::path& absolute) {
  std::vector<std::string_view> names;
  for (const PathComponent& component : split_path_components(absolute.native())) {
    if (component.kind == ComponentKind::ParentDir) {
      if (!names.empty()) {
        names.pop_back();
      }
    } else if (component.kind == ComponentKind::Normal) {
      names.push_back(component.text);
    }
  }
  std::string text;
  for (std::string_view name : names) {
    text += '/';
    text += name;
  }
  return std::filesystem::path(text.empty() ? std::string("/") : text);
}

}  // namespace tawn::util
