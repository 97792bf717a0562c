/*
 * Parses the text of a pyproject.toml with the header-only toml++ parser set to TOML 1.1 syntax
 * and error results, and reads only `tool.tawn` into a TawnConfig. deserialize_pyproject runs
 * three stages in order: the parse, check_strict_syntax over the whole tree, then read_tool, which
 * calls read_tawn, which calls read_member for each key or element. Each failure is first built as
 * a Fault carrying a code, a text and a source region. The Renderer, built over the same text,
 * turns that Fault into the final message with the line, the column, the source line and a caret
 * marker. The first fault found ends the read.
 */
#include "config/pyproject.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>

// The installed shared library was built for TOML 1.0 only; compiling the header-only parser
// into this one file gives the TOML 1.1 syntax. Exceptions are off so that failures come back as
// values (the library's ABI namespaces keep this build apart from the shared one).
#undef TOML_HEADER_ONLY
#undef TOML_SHARED_LIB
#undef TOML_ENABLE_UNRELEASED_FEATURES
#undef TOML_EXCEPTIONS
// The undefs above clear any earlier definition, so these are the values the header sees; they
// only take effect because they come before the include.
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::config {

namespace {

using Failure = Error<PyProjectError>;

// A failure before it is rendered: the text and where it points.
struct Fault {
  // A `where` whose begin line is 0 renders as the bare text, with no location block.
  PyProjectError code;
  std::string text;
  toml::source_region where;
};

template <class T>
using Read = Result<T, PyProjectError>;

// The order matters: read_member's case numbers and the element order of the array form both
// follow this list, and unknown_field_text lists the names in this order. Reordering it means
// changing read_member too.
constexpr std::array<std::string_view, 9> kFieldNames = {
    "min-lines",
    "ignore-comments",
    "ignore-docstrings",
    "ignore-imports",
    "ignore-signatures",
    "same-file",
    "hidden",
    "exclude",
    "baseline",
};

// Holds the document text and renders faults with their source line.
class Renderer {
 public:
  // line_starts_[k] is the byte offset where line k+1 begins. For example, "a\nb" gives {0, 2},
  // and a trailing newline adds one final empty line.
  explicit Renderer(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        line_starts_.push_back(i + 1);
      }
    }
  }

  // The text of line `line` (from 1), without its line break.
  std::string_view line_text(std::size_t line) const {
    if (line == 0 || line > line_starts_.size()) {
      return {};
    }
    const std::size_t begin = line_starts_[line - 1];
    std::size_t end = line < line_starts_.size() ? line_starts_[line] - 1 : text_.size();
    if (end > begin && text_[end - 1] == '\r') {
      --end;
    }
    return text_.substr(begin, end - begin);
  }

  // The text from the position (line, column) on, both counted from 1, the column in
  // characters; empty when the position lies outside the text.
  std::string_view text_from(std::size_t line, std::size_t column) const {
    std::string_view rest = line_text(line);
    std::size_t offset = 0;
    // A column counts characters, not bytes. An undecodable byte (length 0) still advances one
    // byte, so the loop always moves forward. For example, column 2 of "éx" skips both bytes of é
    // and returns "x".
    for (std::size_t c = 1; c < column && offset < rest.size(); ++c) {
      const auto decoded = util::decode_utf8_at(rest, offset);
      offset += decoded.length == 0 ? 1 : decoded.length;
    }
    return rest.substr(offset);
  }

  Failure render(const Fault& fault) const {
    const auto& begin = fault.where.begin;
    // The parser gave no position, so only the text is returned.
    if (begin.line == 0) {
      return Failure{fault.code, fault.text};
    }
    const std::string line_number = std::to_string(begin.line);
    const std::string gutter(line_number.size(), ' ');
    const std::string_view line = line_text(begin.line);
    const std::size_t line_chars = util::count_scalar_values(line);
    // A column of 0 is read as 1, which keeps `column - 1` below from wrapping.
    std::size_t column = begin.column == 0 ? 1 : begin.column;
    std::size_t width = 1;
    const auto& end = fault.where.end;
    // A region on one line gets one caret per column it covers: begin 5 and end 9 give 4 carets. A
    // region that runs onto later lines is marked to one past the line's last character: with a
    // 10-character line and column 3, that is 8 carets. Anything else gets a single caret.
    if (end.line == begin.line && end.column > column) {
      width = end.column - column;
    } else if (end.line > begin.line && line_chars + 1 > column) {
      width = line_chars + 1 - column;
    }
    std::string out =
        "TOML parse error at line " + line_number + ", column " + std::to_string(column) + "\n";
    out += gutter + " |\n";
    out += line_number + " | ";
    out += line;
    out += "\n" + gutter + " | " + std::string(column - 1, ' ') + std::string(width, '^') + "\n";
    out += fault.text;
    return Failure{fault.code, std::move(out)};
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

// Floats are spelled out for type messages. to_chars gives the shortest form that round-trips, and
// ".0" is added when there is neither '.' nor 'e'. For example, 3.0 prints as "3.0", not "3",
// while 1e20 keeps its exponent form.
std::string format_float(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), ec == std::errc{} ? end : buffer.data());
  if (text.find_first_of(".e") == std::string::npos) {
    text += ".0";
  }
  return text;
}

// How a value is named in type messages. A date or time counts as a map, the form it takes
// when read as a record.
std::string describe_found(const toml::node& node) {
  // Each dereference is valid because the case has already confirmed the node's type. Strings are
  // shown in util::quoted_form.
  switch (node.type()) {
    case toml::node_type::boolean:
      return std::string{"boolean `"} + (*node.value<bool>() ? "true" : "false") + "`";
    case toml::node_type::integer:
      return "integer `" + std::to_string(*node.value<std::int64_t>()) + "`";
    case toml::node_type::floating_point:
      return "floating point `" + format_float(*node.value<double>()) + "`";
    case toml::node_type::string:
      return "string " + util::quoted_form(*node.value<std::string_view>());
    case toml::node_type::array:
      return "sequence";
    default:
      return "map";
  }
}

// The fault points at the offending node itself, so for an array element it marks that element,
// not the array.
Fault invalid_type(const toml::node& node, std::string_view expected) {
  return Fault{PyProjectError::InvalidType,
               "invalid type: " + describe_found(node) + ", expected " + std::string(expected),
               node.source()};
}

bool is_date_or_time(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

// Writes the stream form of whichever of date-time, date or time the node holds; any other node
// gives an empty string.
std::string date_time_text(const toml::node& node) {
  std::ostringstream out;
  if (const auto* v = node.as_date_time()) {
    out << v->get();
  } else if (const auto* d = node.as_date()) {
    out << d->get();
  } else if (const auto* t = node.as_time()) {
    out << t->get();
  }
  return out.str();
}

std::string unknown_field_text(std::string_view key) {
  std::string text = "unknown field `" + std::string(key) + "`, expected one of ";
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    text += (i == 0 ? "`" : ", `");
    text += kFieldNames[i];
    text += "`";
  }
  return text;
}

// One member reader per member type; each returns a fault or stores the value.
using MemberRead = std::optional<Fault>;

// Both range checks run on the 64-bit value before narrowing. For example, -1 gives "invalid
// value: integer `-1`, expected u32" with InvalidValue, while 5.0 is not an integer and gives
// InvalidType.
MemberRead read_u32(const toml::node& node, std::optional<std::uint32_t>& out) {
  if (!node.is_integer()) {
    return invalid_type(node, "u32");
  }
  const std::int64_t value = *node.value<std::int64_t>();
  if (value < 0 || value > 0xFFFFFFFFLL) {
    return Fault{PyProjectError::InvalidValue,
                 "invalid value: integer `" + std::to_string(value) + "`, expected u32",
                 node.source()};
  }
  out = static_cast<std::uint32_t>(value);
  return std::nullopt;
}

MemberRead read_bool(const toml::node& node, std::optional<bool>& out) {
  if (!node.is_boolean()) {
    return invalid_type(node, "a boolean");
  }
  out = *node.value<bool>();
  return std::nullopt;
}

// `out` is assigned only after every element has passed, so a failure leaves it as it was. An
// empty array gives a present, empty vector rather than an absent one.
MemberRead read_strings(const toml::node& node, std::optional<std::vector<std::string>>& out) {
  const auto* array = node.as_array();
  if (array == nullptr) {
    return invalid_type(node, "a sequence");
  }
  std::vector<std::string> values;
  values.reserve(array->size());
  for (const auto& element : *array) {
    if (!element.is_string()) {
      return invalid_type(element, "a string");
    }
    values.emplace_back(*element.value<std::string_view>());
  }
  out = std::move(values);
  return std::nullopt;
}

// The string is kept exactly as written, with no resolution against any directory.
MemberRead read_path(const toml::node& node, std::optional<std::filesystem::path>& out) {
  if (!node.is_string()) {
    return invalid_type(node, "path string");
  }
  out = std::filesystem::path(std::string(*node.value<std::string_view>()));
  return std::nullopt;
}

// Reads member `index` (in declared order) of `config` from `node`.
MemberRead read_member(std::size_t index, const toml::node& node, TawnConfig& config) {
  // Callers only pass indices below kFieldNames.size(), so the default case stands for index 8,
  // the baseline.
  switch (index) {
    case 0:
      return read_u32(node, config.min_lines);
    case 1:
      return read_bool(node, config.ignore_comments);
    case 2:
      return read_bool(node, config.ignore_docstrings);
    case 3:
      return read_bool(node, config.ignore_imports);
    case 4:
      return read_bool(node, config.ignore_signatures);
    case 5:
      return read_bool(node, config.same_file);
    case 6:
      return read_bool(node, config.hidden);
    case 7:
      return read_strings(node, config.exclude);
    default:
      return read_path(node, config.baseline);
  }
}

std::variant<TawnConfig, Fault> read_tawn(const toml::node& node) {
  TawnConfig config;
  if (const auto* table = node.as_table()) {
    // The table is a sorted map, so keys come in byte order and the smallest faulty key wins.
    for (const auto& [key, value] : *table) {
      std::size_t index = 0;
      // This is an exact byte comparison, so a key such as "min_lines" is an unknown field and not
      // a spelling of min-lines.
      while (index < kFieldNames.size() && kFieldNames[index] != key.str()) {
        ++index;
      }
      if (index == kFieldNames.size()) {
        return Fault{PyProjectError::UnknownField, unknown_field_text(key.str()), key.source()};
      }
      // The first key that fails ends the read; no key after it is looked at.
      if (auto fault = read_member(index, value, config)) {
        return *std::move(fault);
      }
    }
    return config;
  }
  if (const auto* array = node.as_array()) {
    // The array form is read by position in kFieldNames order. Fewer than nine elements fail,
    // while elements after the ninth are never read.
    if (array->size() < kFieldNames.size()) {
      return Fault{PyProjectError::InvalidLength,
                   "invalid length " + std::to_string(array->size()) +
                       ", expected struct TawnConfig with 9 elements",
                   node.source()};
    }
    for (std::size_t index = 0; index < kFieldNames.size(); ++index) {
      if (auto fault = read_member(index, *array->get(index), config)) {
        return *std::move(fault);
      }
    }
    return config;
  }
  // A date or time in place of the table is reported as an unknown field named by the value's own
  // text.
  if (is_date_or_time(node)) {
    return Fault{
        PyProjectError::UnknownField, unknown_field_text(date_time_text(node)), node.source()};
  }
  return invalid_type(node, "struct TawnConfig");
}

// Keys of `[tool]` other than "tawn" are not checked at all. A table without "tawn" leaves
// `tool.tawn` absent, and a date or time under `tool` reads as an empty ToolTable.
std::variant<ToolTable, Fault> read_tool(const toml::node& node) {
  ToolTable tool;
  if (const auto* table = node.as_table()) {
    if (const toml::node* tawn = table->get("tawn")) {
      auto read = read_tawn(*tawn);
      if (auto* fault = std::get_if<Fault>(&read)) {
        return std::move(*fault);
      }
      tool.tawn = std::get<TawnConfig>(std::move(read));
    }
    return tool;
  }
  if (is_date_or_time(node)) {
    return tool;
  }
  return invalid_type(node, "struct ToolTable");
}

// Only ASCII letters, digits, '_' and '-' pass.
bool is_strict_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The parser also accepts a few drafts that TOML 1.1.0 left out ('+' and non-ASCII letters in
// bare keys, hexadecimal floats); they are refused here so the accepted language is exactly
// TOML 1.1.0.
std::optional<Fault> check_strict_syntax(const toml::node& node, const Renderer& renderer) {
  if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : *table) {
      const auto& at = key.source().begin;
      const std::string_view source = renderer.text_from(at.line, at.column);
      const bool quoted = !source.empty() && (source.front() == '"' || source.front() == '\'');
      if (!quoted && at.line != 0) {
        for (const char c : key.str()) {
          if (!is_strict_bare_key_char(c)) {
            return Fault{PyProjectError::Syntax,
                         "invalid bare key: only A-Z, a-z, 0-9, '_' and '-' are allowed",
                         key.source()};
          }
        }
      }
      // The check recurses into every value, so keys of nested tables and floats inside arrays are
      // checked too. The first fault in iteration order is the one returned.
      if (auto fault = check_strict_syntax(value, renderer)) {
        return fault;
      }
    }
  } else if (const auto* array = node.as_array()) {
    for (const auto& element : *array) {
      if (auto fault = check_strict_syntax(element, renderer)) {
        return fault;
      }
    }
  } else if (node.is_floating_point()) {
    const auto& at = node.source().begin;
    std::string_view source = renderer.text_from(at.line, at.column);
    // A sign is skipped first, so "-0x1p3" is caught just like "0x1p3".
    if (!source.empty() && (source.front() == '+' || source.front() == '-')) {
      source.remove_prefix(1);
    }
    if (source.size() >= 2 && source[0] == '0' && (source[1] == 'x' || source[1] == 'X')) {
      return Fault{PyProjectError::Syntax,
                   "invalid float: hexadecimal floats are not allowed",
                   node.source()};
    }
  }
  return std::nullopt;
}

}  // namespace

// The strict check covers the whole document, including top-level keys other than "tool", before
// anything is read. Each fault, whatever its stage, goes through the same renderer.
Result<PyProject, PyProjectError> deserialize_pyproject(std::string_view text) {
  const Renderer renderer(text);
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const auto& error = parsed.error();
    return renderer.render(
        Fault{PyProjectError::Syntax, std::string(error.description()), error.source()});
  }
  const toml::table& document = parsed.table();
  if (auto fault = check_strict_syntax(document, renderer)) {
    return renderer.render(*fault);
  }
  PyProject project;
  if (const toml::node* tool = document.get("tool")) {
    auto read = read_tool(*tool);
    if (auto* fault = std::get_if<Fault>(&read)) {
      return renderer.render(*fault);
    }
    project.tool = std::get<ToolTable>(std::move(read));
  }
  return project;
}

}  // namespace tawn::config
