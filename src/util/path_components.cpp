#include "util/path_components.h"

#include <string>

#ifdef _WIN32
#include "platform/windows/wide_text.h"
#include "util/unicode.h"
#endif

namespace tawn::util {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
constexpr char kJoinSeparator = '\\';
#else
constexpr std::string_view kSeparators = "/";
constexpr char kJoinSeparator = '/';
#endif

// The root at the start of `path`: what it takes of the text, and the part that stands for
// it as a component.
struct Root {
  std::size_t length = 0;  // 0 for a relative path
  // This is the text a RootDir component reports, which can differ from the consumed bytes: for
  // \\?\C: the length is 6 but the text is C:.
  std::string_view text;
};

#ifdef _WIN32
bool is_drive(std::string_view text) {
  const auto letter = static_cast<unsigned char>(text.empty() ? 0 : text[0]);
  // OR-ing 0x20 folds an ASCII capital to its lowercase letter, so C and c both match; the second
  // byte must be a colon.
  return text.size() >= 2 && text[1] == ':' && (letter | 0x20U) >= 'a' && (letter | 0x20U) <= 'z';
}
#endif

// "/"; on Windows a drive ("C:"), whose separators the cursor then skips, also when it comes
// after the long-path or device prefix ("\\?\C:", "\\.\C:"), which name the same files
// as the drive does; none for a relative path.
Root root_of(std::string_view path) {
#ifdef _WIN32
  // A drive counts as the root whether or not a separator follows it, so C:a has root C: and the
  // name a.
  if (is_drive(path)) {
    return {2, path.substr(0, 2)};
  }
  // Two separators, then ? or ., then a separator, then the drive, which must end the path or be
  // followed by a separator; so \\?\C:\x gives root C: over six bytes.
  if (path.size() >= 6 && is_path_separator(path[0]) && is_path_separator(path[1]) &&
      (path[2] == '?' || path[2] == '.') && is_path_separator(path[3]) &&
      is_drive(path.substr(4)) && (path.size() == 6 || is_path_separator(path[6]))) {
    return {6, path.substr(4, 2)};
  }
#endif
  // A single leading separator. On Windows a network path such as \\host\share also gets this
  // one-byte root, and its host and share come as names.
  if (!path.empty() && is_path_separator(path[0])) {
    return {1, path.substr(0, 1)};
  }
  return {};
}

#ifdef _WIN32
// The code point at `i` of exact text (UTF-8 that may hold surrogates), advancing `i`; U+FFFD
// for a byte that starts no sequence.
char32_t decode_exact_at(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The lead byte alone sets the length. A stray continuation byte (0x80 to 0xBF) gets 2 here and
  // is then refused by the 0xC2 bound.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t value = length == 1 ? lead : lead & (0x7FU >> length);
  // Leads C0 and C1, leads above F4 and a sequence running past the end are refused. The
  // three-byte encoding of a surrogate passes, which exact text relies on.
  bool whole = (length == 1 || lead >= 0xC2) && lead <= 0xF4 && i + length <= text.size();
  for (std::size_t k = 1; whole && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    whole = (next & 0xC0) == 0x80;
    value = (value << 6) | (next & 0x3F);
  }
  // On any failure only the lead byte is consumed, so the next call starts at the following byte.
  if (!whole) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return value;
}
#endif

}  // namespace

bool is_absolute_path(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& text = path.native();
  const auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
  // Text longer than two characters that begins with two separators is taken as absolute before
  // the standard test is asked.
  if (text.size() > 2 && separator(text[0]) && separator(text[1])) {
    return true;
  }
#endif
  return path.is_absolute();
}

bool is_path_separator(char c) {
  return kSeparators.find(c) != std::string_view::npos;
}

// On POSIX, dir a and name b give a/b, and dir a/ also gives a/b with no second separator.
std::string join_path_text(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || !is_path_separator(out.back())) {
    out.push_back(kJoinSeparator);
  }
  out.append(name);
  return out;
}

#ifdef _WIN32
std::string path_text(const std::filesystem::path& path) {
  return platform::windows::to_utf8(path.native());
}

std::string exact_path_text(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  std::string text;
  text.reserve(wide.size());
  // Each UTF-16 unit becomes one code point. A high surrogate followed by a low one is combined,
  // so D83D DE00 becomes U+1F600; any other surrogate is passed to append_utf8 as its own value.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t unit = wide[i];
    const bool pairs = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size() &&
                       wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    if (pairs) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(text, unit);
  }
  return text;
}

std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(platform::windows::to_utf16(text));
}

std::filesystem::path path_from_exact_text(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t value = decode_exact_at(text, i);
    // Code points above the BMP are split back into a surrogate pair, so U+1F600 gives 0xD83D and
    // 0xDE00. A lone surrogate decoded from its three bytes goes back as one unit.
    if (value >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(value));
    }
  }
  return std::filesystem::path(std::move(wide));
}
#else
std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::string(text));
}
#endif

PathComponentCursor::PathComponentCursor(std::string_view path) : path_(path) {}

// The first call reports the root, if any, and skips every separator after it. Without a root,
// at_start_ stays set, so the loop knows the first name it finds may be a kept ".". With a root
// the flag is cleared, so /./a yields only the root and a.
bool PathComponentCursor::next(PathComponent& out) {
  if (at_start_) {
    if (const Root root = root_of(path_); root.length > 0) {
      at_start_ = false;
      offset_ = root.length;
      while (offset_ < path_.size() && is_path_separator(path_[offset_])) {
        ++offset_;
      }
      out = {ComponentKind::RootDir, root.text};
      return true;
    }
  }
  for (;;) {
    // Repeated and trailing separators are skipped here, so a path ending in a separator ends the
    // walk instead of yielding an empty name.
    while (offset_ < path_.size() && is_path_separator(path_[offset_])) {
      ++offset_;
    }
    if (offset_ >= path_.size()) {
      return false;
    }
    std::size_t end = path_.find_first_of(kSeparators, offset_);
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
    // ".." is not folded into its parent here; a/../b yields a, .., b.
    out = {text == ".." ? ComponentKind::ParentDir : ComponentKind::Normal, text};
    return true;
  }
}

// The components are views into path, which must outlive the vector.
std::vector<PathComponent> split_path_components(std::string_view path) {
  std::vector<PathComponent> components;
  PathComponentCursor cursor(path);
  PathComponent c{};
  while (cursor.next(c)) {
    components.push_back(c);
  }
  return components;
}

// Walks a cursor over path in step with one over root. The first component of root that path
// lacks, or that differs in kind or bytes, means path is outside. For /a/b/c below /a/, the
// returned cursor yields b and then c.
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

// The remaining components are joined with / on every platform, so a Windows result uses / too; a
// path equal to root gives an empty string.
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

// Stops at the first difference. If one path runs out first it sorts first, so a sorts before a/b;
// otherwise kind decides in enum order, then the text bytewise.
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

std::string path_order_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 8);
  PathComponentCursor cursor(path);
  PathComponent component{};
  while (cursor.next(component)) {
    // The kind byte compares first; the NUL ends a name before any byte of a longer one.
    key.push_back(static_cast<char>(static_cast<std::uint8_t>(component.kind) + 1));
    key.append(component.text);
    key.push_back('\0');
  }
  return key;
}

std::filesystem::path normalize_lexically(const std::filesystem::path& absolute) {
  // On POSIX this binds to the path's own text; on Windows it binds to a temporary whose life the
  // reference extends, and names keeps views into it.
  const std::string& absolute_text = exact_path_text(absolute);
  std::vector<std::string_view> names;
  std::string text;
  // Names ".." never removes: the host and share of a Windows network path.
  std::size_t kept = 0;
#ifdef _WIN32
  // A network path has two leading separators but a one-byte root. text starts with one separator,
  // the root component adds none, and the join below puts the second separator before the host. So
  // \\host\share\..\x keeps host and share and gives \\host\share\x.
  if (absolute_text.size() > 1 && is_path_separator(absolute_text[0]) &&
      is_path_separator(absolute_text[1]) && root_of(absolute_text).length == 1) {
    text = kJoinSeparator;
    kept = 2;
  }
#endif
  for (const PathComponent& component : split_path_components(absolute_text)) {
    // A drive root replaces text with C:, so a \\?\C: prefix is dropped from the result. A
    // one-byte root adds nothing here, because each name brings its own leading separator.
    if (component.kind == ComponentKind::RootDir && component.text.size() > 1) {
      text = component.text;  // a Windows drive
    } else if (component.kind == ComponentKind::ParentDir) {
      // A ".." at the root, or with only kept names left, is dropped; a "." component is left out
      // altogether.
      if (names.size() > kept) {
        names.pop_back();
      }
    } else if (component.kind == ComponentKind::Normal) {
      names.push_back(component.text);
    }
  }
  const std::size_t root_size = text.size();
  for (std::string_view name : names) {
    text += kJoinSeparator;
    text += name;
  }
  if (text.size() == root_size) {
    text += kJoinSeparator;
  }
  return path_from_exact_text(text);
}

}  // namespace tawn::util
