#include "baseline/baseline_reader.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/quoted.h"

namespace tawn::baseline {

namespace {

using Json = nlohmann::json;
using Fault = Error<BaselineReadFault>;

// The records nest five deep; anything far deeper is refused before it can exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

enum class Kind : std::uint8_t { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };

struct Key {
  std::string name;
  std::size_t end = 0;  // offset just after the closing quote
};

// One parsed JSON value with the offset just after it, so faults found while mapping can name
// their line and column.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;
  std::uint64_t unsigned_value = 0;
  std::string text;  // a string's value, or a float's token
  std::size_t end = 0;
  bool closed = true;       // false for an object or array the text broke off inside
  std::vector<Node> items;  // array elements, or object member values
  std::vector<Key> keys;    // object member names, parallel to `items`
};

Node node_of(Kind kind) {
  Node node;
  node.kind = kind;
  return node;
}

// " at line L column C" for the fault noticed after `offset` bytes: the place of the last byte
// read, so a line feed counts on the line it ends and both numbers start at 1.
std::string location(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset == 0 ? 0 : offset - 1);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t column = std::max<std::size_t>(offset - line_start, 1);
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t offset) {
  while (offset < text.size() && is_json_space(text[offset])) {
    ++offset;
  }
  return offset;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_number_byte(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// The offset just after the valid JSON number that starts at `start`.
std::size_t end_of_number(std::string_view text, std::size_t start) {
  std::size_t i = start;
  const auto skip_digits = [&] {
    while (i < text.size() && is_digit(text[i])) {
      ++i;
    }
  };
  if (i < text.size() && text[i] == '-') {
    ++i;
  }
  if (i < text.size() && text[i] == '0') {
    ++i;  // no digit may follow a leading zero
  } else {
    skip_digits();
  }
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    ++i;
    skip_digits();
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t digits = i + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) {
      ++digits;
    }
    if (digits < text.size() && is_digit(text[digits])) {
      i = digits;
      skip_digits();
    }
  }
  return i;
}

// The offset just after a number the parser has read up to `furthest`. The parser reads one
// byte past a number (none at the end of the text), and whether a sign, dot, letter or even a
// digit ends the number depends on the part it follows, so the number is read again from its
// first byte: the byte before that is always a separator, space or the start of the text.
std::size_t number_end(std::string_view text, std::size_t furthest) {
  std::size_t start = furthest;
  if (start > 0 && !is_number_byte(text[start - 1])) {
    --start;
  }
  while (start > 0 && is_number_byte(text[start - 1])) {
    --start;
  }
  return end_of_number(text, start);
}

// A forward iterator over the text that records how far the parser has read, which is the
// only position information the event interface gives.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *furthest_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* at_ = nullptr;
  const char** furthest_ = nullptr;
};

// The parser takes a NUL between tokens for the end of the text. Its "... - unexpected end of
// input; expected ..." becomes the parser's own words for any other bad character there.
std::string describe_nul(std::string description) {
  constexpr std::string_view kEnd = "unexpected end of input";
  const std::size_t at = description.find(kEnd);
  if (at == std::string::npos) {
    return description;  // inside a string, number or literal the parser names the NUL itself
  }
  return description.replace(at, kEnd.size(), "invalid literal; last read: '<U+0000>'");
}

std::string reader_description(const nlohmann::detail::exception& error) {
  std::string_view what = error.what();
  if (const std::size_t tag_end = what.find("] "); tag_end != std::string_view::npos) {
    what.remove_prefix(tag_end + 2);
  }
  if (what.starts_with("parse error")) {
    if (const std::size_t colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
  }
  return std::string(what);
}

// Builds the Node tree from the parser's events.
class TreeBuilder : public nlohmann::json_sax<Json> {
 public:
  TreeBuilder(std::string_view text, const char* const* furthest)
      : text_(text), furthest_(furthest) {}

  bool null() override { return add_scalar(node_of(Kind::Null)); }
  bool boolean(bool value) override {
    Node node = node_of(Kind::Boolean);
    node.boolean = value;
    return add_scalar(std::move(node));
  }
  bool number_integer(number_integer_t value) override {
    if (value >= 0) {
      return number_unsigned(static_cast<number_unsigned_t>(value));
    }
    Node node = node_of(Kind::Negative);
    node.negative = value;
    return add_number(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    Node node = node_of(Kind::Unsigned);
    node.unsigned_value = value;
    return add_number(std::move(node));
  }
  bool number_float(number_float_t, const string_t& token) override {
    Node node = node_of(Kind::Float);
    node.text = token;
    return add_number(std::move(node));
  }
  bool string(string_t& value) override {
    Node node = node_of(Kind::String);
    node.text = std::move(value);
    return add_scalar(std::move(node));
  }
  bool binary(binary_t&) override { return false; }  // never produced for JSON text
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(string_t& name) override {
    open_.back()->keys.push_back(Key{std::move(name), offset()});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position,
                   const std::string&,
                   const nlohmann::detail::exception& error) override {
    if (complete_) {
      note_trailing_characters();
    } else if (position > 0 && position <= text_.size() && text_[position - 1] == '\0') {
      fault_ = describe_nul(reader_description(error)) + location(text_, position);
    } else {
      fault_ = reader_description(error) + location(text_, position);
    }
    return false;
  }

  // Only white space may follow the value.
  void note_trailing_characters() {
    const std::size_t trailing = skip_space(text_, root_.end);
    fault_ = "trailing characters" + location(text_, trailing + 1);
  }

  // The value read so far, if any; after a syntax fault its open containers are not closed.
  const Node* root() const { return has_root_ ? &root_ : nullptr; }
  const std::string& fault() const { return fault_; }

 private:
  std::size_t offset() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }

  Node* attach(Node node) {
    if (open_.empty()) {
      root_ = std::move(node);
      has_root_ = true;
      return &root_;
    }
    Node& parent = *open_.back();
    parent.items.push_back(std::move(node));
    return &parent.items.back();
  }

  bool add_scalar(Node node) {
    node.end = offset();
    attach(std::move(node));
    complete_ = open_.empty();
    return true;
  }

  bool add_number(Node node) {
    node.end = number_end(text_, offset());
    attach(std::move(node));
    complete_ = open_.empty();
    return true;
  }

  bool open(Kind kind) {
    if (open_.size() >= kMaxDepth) {
      fault_ = "recursion limit exceeded" + location(text_, offset());
      return false;
    }
    Node* node = attach(node_of(kind));
    node->end = offset();  // where a fault in an unclosed container is noticed
    node->closed = false;
    open_.push_back(node);
    return true;
  }

  bool close() {
    open_.back()->end = offset();
    open_.back()->closed = true;
    open_.pop_back();
    complete_ = open_.empty();
    return true;
  }

  std::string_view text_;
  const char* const* furthest_;
  Node root_;
  bool has_root_ = false;
  std::vector<Node*> open_;
  bool complete_ = false;
  std::string fault_;
};

// Maps the tree onto the records; every fault names the record's own texts.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  Result<Baseline, BaselineReadFault> read_baseline(const Node& node) {
    Baseline baseline;
    static constexpr std::string_view kNames[] = {"version", "normalization", "groups"};
    TAWN_TRY(read_record(node, "Baseline", kNames, [&](std::size_t field, const Node& value) {
      switch (field) {
        case 0:
          return read_u8(value, baseline.version);
        case 1:
          return read_normalization(value, baseline.normalization);
        default:
          return read_list(value, baseline.groups, &RecordReader::read_group);
      }
    }));
    return baseline;
  }

 private:
  using Status = Result<void, BaselineReadFault>;

  Fault fail(std::string description, std::size_t offset) const {
    return Fault{BaselineReadFault::Structure, description + location(text_, offset)};
  }

  static std::string found(const Node& node) {
    switch (node.kind) {
      case Kind::Null:
        return "null";
      case Kind::Boolean:
        return node.boolean ? "boolean `true`" : "boolean `false`";
      case Kind::Negative:
        return "integer `" + std::to_string(node.negative) + "`";
      case Kind::Unsigned:
        return "integer `" + std::to_string(node.unsigned_value) + "`";
      case Kind::Float:
        return "floating point `" + node.text + "`";
      case Kind::String:
        return "string " + util::quoted_form(node.text);
      case Kind::Array:
        return "sequence";
      case Kind::Object:
        return "map";
    }
    return "value";
  }

  Fault invalid_type(const Node& node, std::string_view expected) const {
    return fail("invalid type: " + found(node) + ", expected " + std::string(expected), node.end);
  }

  template <class Unsigned>
  Status read_unsigned(const Node& node, Unsigned& out, std::string_view expected) const {
    if (node.kind == Kind::Negative) {
      return fail("invalid value: " + found(node) + ", expected " + std::string(expected),
                  node.end);
    }
    if (node.kind != Kind::Unsigned) {
      return invalid_type(node, expected);
    }
    if (node.unsigned_value > std::numeric_limits<Unsigned>::max()) {
      return fail("invalid value: " + found(node) + ", expected " + std::string(expected),
                  node.end);
    }
    out = static_cast<Unsigned>(node.unsigned_value);
    return {};
  }

  Status read_u8(const Node& node, std::uint8_t& out) const {
    return read_unsigned(node, out, "u8");
  }
  Status read_u32(const Node& node, std::uint32_t& out) const {
    return read_unsigned(node, out, "u32");
  }

  Status read_bool(const Node& node, bool& out) const {
    if (node.kind != Kind::Boolean) {
      return invalid_type(node, "a boolean");
    }
    out = node.boolean;
    return {};
  }

  Status read_string(const Node& node, std::string& out) const {
    if (node.kind != Kind::String) {
      return invalid_type(node, "a string");
    }
    out = node.text;
    return {};
  }

  template <class T>
  Status read_list(const Node& node,
                   std::vector<T>& out,
                   Status (RecordReader::*read_element)(const Node&, T&)) {
    if (node.kind != Kind::Array) {
      return invalid_type(node, "a sequence");
    }
    out.resize(node.items.size());
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      TAWN_TRY((this->*read_element)(node.items[i], out[i]));
    }
    return {};
  }

  static std::string expected_fields(std::span<const std::string_view> names) {
    if (names.size() == 2) {
      return "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    }
    std::string list = "expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      list += (i == 0 ? "`" : ", `") + std::string(names[i]) + "`";
    }
    return list;
  }

  // Feeds each member of a record to `read(field index, value)` in document order: by name for
  // an object (every declared member exactly once, no other), by position for an array.
  template <class ReadField>
  Status read_record(const Node& node,
                     std::string_view record,
                     std::span<const std::string_view> names,
                     ReadField read) {
    const std::string name = "struct " + std::string(record);
    if (node.kind == Kind::Array) {
      for (std::size_t field = 0; field < names.size(); ++field) {
        if (field >= node.items.size()) {
          if (!node.closed) {
            return {};  // the text broke off before this member
          }
          return fail("invalid length " + std::to_string(node.items.size()) + ", expected " + name +
                          " with " + std::to_string(names.size()) + " elements",
                      node.end);
        }
        TAWN_TRY(read(field, node.items[field]));
      }
      if (node.items.size() > names.size()) {
        std::size_t extra = skip_space(text_, node.items[names.size() - 1].end);
        extra = skip_space(text_, extra + 1);  // past the comma
        return fail("trailing characters", extra + 1);
      }
      return {};
    }
    if (node.kind != Kind::Object) {
      return invalid_type(node, name);
    }
    std::vector<bool> seen(names.size(), false);
    for (std::size_t i = 0; i < node.keys.size(); ++i) {
      const Key& key = node.keys[i];
      const auto match = std::find(names.begin(), names.end(), key.name);
      if (match == names.end()) {
        return fail("unknown field `" + key.name + "`, " + expected_fields(names), key.end);
      }
      const auto field = static_cast<std::size_t>(match - names.begin());
      if (seen[field]) {
        return fail("duplicate field `" + key.name + "`", key.end);
      }
      seen[field] = true;
      if (i >= node.items.size()) {
        return {};  // a name whose value the text broke off in
      }
      TAWN_TRY(read(field, node.items[i]));
    }
    if (!node.closed) {
      return {};
    }
    for (std::size_t field = 0; field < names.size(); ++field) {
      if (!seen[field]) {
        return fail("missing field `" + std::string(names[field]) + "`", node.end);
      }
    }
    return {};
  }

  Status read_normalization(const Node& node, BaselineNormalization& out) {
    static constexpr std::string_view kNames[] = {
        "ignore_comments", "ignore_docstrings", "ignore_imports", "ignore_signatures"};
    bool* const switches[] = {
        &out.ignore_comments, &out.ignore_docstrings, &out.ignore_imports, &out.ignore_signatures};
    return read_record(
        node, "BaselineNormalization", kNames, [&](std::size_t field, const Node& v) {
          return read_bool(v, *switches[field]);
        });
  }

  Status read_group(const Node& node, BaselineGroup& out) {
    static constexpr std::string_view kNames[] = {"fingerprint", "lines", "occurrences"};
    return read_record(node, "BaselineGroup", kNames, [&](std::size_t field, const Node& value) {
      switch (field) {
        case 0:
          return read_string(value, out.fingerprint);
        case 1:
          return read_u32(value, out.lines);
        default:
          return read_list(value, out.occurrences, &RecordReader::read_path_count);
      }
    });
  }

  Status read_path_count(const Node& node, BaselinePathCount& out) {
    static constexpr std::string_view kNames[] = {"path", "count"};
    return read_record(node, "BaselinePathCount", kNames, [&](std::size_t field, const Node& v) {
      return field == 0 ? read_string(v, out.path) : read_u32(v, out.count);
    });
  }

  std::string_view text_;
};

}  // namespace

Result<Baseline, BaselineReadFault> parse_baseline_text(std::string_view text) {
  // The parser would skip a byte-order mark silently; a baseline file must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Fault{BaselineReadFault::Syntax, "unexpected byte-order mark" + location(text, 1)};
  }
  const char* furthest = text.data();
  TreeBuilder builder(text, &furthest);
  const TrackingIterator first(text.data(), &furthest);
  const TrackingIterator last(text.data() + text.size(), &furthest);
  bool parsed = Json::sax_parse(first, last, &builder, Json::input_format_t::json, true);
  // The parser stops at a NUL after the value as if the text ended there.
  if (parsed && text.find('\0') != std::string_view::npos) {
    builder.note_trailing_characters();
    parsed = false;
  }
  if (builder.root() == nullptr) {
    return Fault{BaselineReadFault::Syntax, builder.fault()};
  }
  // A fault in what was read before a syntax fault is the one a reader meets first.
  auto read = RecordReader(text).read_baseline(*builder.root());
  if (!parsed && read) {
    return Fault{BaselineReadFault::Syntax, builder.fault()};
  }
  return read;
}

}  // namespace tawn::baseline
