/*
 * Writes one pretty-printed JSON document into a single in-memory string, using a stack of open
 * containers whose innermost frame decides the separator and indentation each new member or
 * element needs. key writes a member's separator, indentation and name and sets key_pending_;
 * begin_value either consumes that flag or writes an array element's own separator. close pops a
 * frame before writing the bracket, so the bracket sits at the outer depth. Strings pass through
 * append_escaped and doubles through append_float. array_elements, finish_elements and
 * extend_elements let separate writers produce element texts that are then copied into a reserved
 * span of the main document.
 */
#include "util/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "util/assert.h"
#include "util/unicode.h"

namespace tawn::util {

namespace {

constexpr std::size_t kIndentSpaces = 2;
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Printable ASCII other than the quote and the backslash stands for itself.
bool is_plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text is plain: it goes in whole runs.
    const std::size_t plain_from = i;
    while (i < text.size() && is_plain(static_cast<unsigned char>(text[i]))) {
      ++i;
    }
    out.append(text.data() + plain_from, i - plain_from);
    if (i == text.size()) {
      break;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const DecodedChar decoded = decode_utf8_at(text, i);
      // A decoded length of 0 means no well-formed character starts at i, so the replacement
      // character keeps the output valid UTF-8.
      if (decoded.length == 0) {
        out += kReplacementCharacter;
        i += ill_formed_length(text, i);
      } else {
        out.append(text.substr(i, decoded.length));
        i += decoded.length;
      }
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
    // Each escape above stands for exactly one input byte.
    ++i;
  }
}

// Non-finite values have no JSON number and become null. Zero is handled apart because its sign
// and the fixed "0.0" form do not come out of the digit path below.
void append_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form, "d.ddde±XX", taken apart into the digit
  // string and the decimal exponent.
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(
      buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  TAWN_ASSERT(ec == std::errc{});
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  std::size_t pos = 0;
  // The sign is written at once and skipped, so digits holds only the mantissa's digits, without
  // the point.
  if (text[pos] == '-') {
    out.push_back('-');
    ++pos;
  }
  const std::size_t e_pos = text.find('e');
  TAWN_ASSERT(e_pos != std::string_view::npos);
  std::string digits;
  for (std::size_t i = pos; i < e_pos; ++i) {
    if (text[i] != '.') {
      digits.push_back(text[i]);
    }
  }
  // atoi accepts the sign of the exponent text, so "+03" gives 3 and "-06" gives -6.
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  const auto count = static_cast<int>(digits.size());
  // Positional form puts the point after exponent + 1 digits. 1.2345e+03 has digits 12345 and
  // gives 1234.5; 1e+02 has too few digits, so zeros pad it to 100 and ".0" follows.
  if (exponent >= 0 && exponent <= 15) {
    if (count > exponent + 1) {
      out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exponent + 1));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
      out += ".0";
    }
  } else if (exponent < 0 && exponent >= -5) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
  }
}

}  // namespace

// Two spaces per open container. close pops the frame before calling this, so a closing bracket
// lines up with its opener's line.
void JsonWriter::indent() {
  out_.append(stack_.size() * kIndentSpaces, ' ');
}

// At top level only one value may be written, so the output must still be empty. Inside an object,
// key already wrote the separator, indentation and name, so only the pending key is consumed.
// Inside an array the element writes its own separator: a newline for the first element, a comma
// and newline after that.
void JsonWriter::begin_value() {
  if (stack_.empty()) {
    TAWN_ASSERT(out_.empty());
    return;
  }
  Frame& frame = stack_.back();
  if (frame.is_object) {
    TAWN_ASSERT(key_pending_);
    key_pending_ = false;
    return;
  }
  out_ += frame.has_value ? ",\n" : "\n";
  frame.has_value = true;
  indent();
}

// The separator, indentation and quoted name are written now, so the value call that must follow
// only clears key_pending_. A second key before that value aborts.
void JsonWriter::key(std::string_view name) {
  TAWN_ASSERT(!stack_.empty() && stack_.back().is_object && !key_pending_);
  Frame& frame = stack_.back();
  out_ += frame.has_value ? ",\n" : "\n";
  frame.has_value = true;
  indent();
  out_.push_back('"');
  append_escaped(out_, name);
  out_ += "\": ";
  key_pending_ = true;
}

// begin_value runs before the frame is pushed, so the brace is placed at the enclosing depth while
// the members land one level deeper.
void JsonWriter::begin_object() {
  begin_value();
  out_.push_back('{');
  stack_.push_back({true, false});
}

void JsonWriter::begin_array() {
  begin_value();
  out_.push_back('[');
  stack_.push_back({false, false});
}

// A container that got no member or element closes right after its opener, giving {} or [].
// Otherwise the bracket goes on its own line at the parent's indentation.
void JsonWriter::close(bool is_object, char bracket) {
  TAWN_ASSERT(!stack_.empty() && stack_.back().is_object == is_object && !key_pending_);
  const bool had_value = stack_.back().has_value;
  stack_.pop_back();
  if (had_value) {
    out_.push_back('\n');
    indent();
  }
  out_.push_back(bracket);
}

void JsonWriter::end_object() {
  close(true, '}');
}
void JsonWriter::end_array() {
  close(false, ']');
}

void JsonWriter::string_value(std::string_view text) {
  begin_value();
  out_.push_back('"');
  append_escaped(out_, text);
  out_.push_back('"');
}

void JsonWriter::uint_value(std::uint64_t value) {
  begin_value();
  std::array<char, 20> digits{};
  const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  TAWN_ASSERT(ec == std::errc{});
  out_.append(digits.data(), end);
}

void JsonWriter::float_value(double value) {
  begin_value();
  append_float(out_, value);
}

void JsonWriter::bool_value(bool value) {
  begin_value();
  out_ += value ? "true" : "false";
}

void JsonWriter::null_value() {
  begin_value();
  out_ += "null";
}

std::string JsonWriter::finish() {
  // An unbalanced or half-written document aborts here instead of being returned.
  TAWN_ASSERT(stack_.empty() && !key_pending_);
  return std::move(out_);
}

// The returned writer sits inside depth open arrays, so its indentation and separators match the
// place its elements will go. With depth 2 and no elements before, a first element 7 is written as
// a newline, four spaces and 7; with elements before, a comma comes first.
JsonWriter JsonWriter::array_elements(std::size_t depth, std::size_t elements_before) {
  TAWN_ASSERT(depth > 0);
  JsonWriter writer;
  // Only the innermost frame is ever looked at, besides the depth.
  writer.stack_.assign(depth, Frame{false, true});
  writer.stack_.back().has_value = elements_before > 0;
  return writer;
}

// The stack stays open and no bracket is written, because the array these elements belong to is
// closed by the writer their text is copied into.
std::string JsonWriter::finish_elements() {
  TAWN_ASSERT(!stack_.empty() && !stack_.back().is_object && !key_pending_);
  return std::move(out_);
}

// Grows the output by size bytes for element texts made elsewhere and returns a pointer into out_
// at their start. The pointer is usable only while out_ is not reallocated.
char* JsonWriter::extend_elements(std::size_t size) {
  TAWN_ASSERT(!stack_.empty() && !stack_.back().is_object && !key_pending_);
  const std::size_t at = out_.size();
  if (size > 0) {
    // With room to close every open container, so that a document ending with these
    // elements is never moved (a move would hold it twice for a moment).
    const std::size_t closing = stack_.size() * (1 + kIndentSpaces * stack_.size() + 1);
    out_.reserve(at + size + closing);
    out_.resize(at + size);
    // Marks the array non-empty, so a later element gets a comma and the closing bracket goes on
    // its own line.
    stack_.back().has_value = true;
  }
  return out_.data() + at;
}

// Narrower unsigned values are widened and written by the 64-bit overload.
JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint8_t value) {
  return serialize_field(writer, key, std::uint64_t{value});
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint32_t value) {
  return serialize_field(writer, key, std::uint64_t{value});
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::uint64_t value) {
  writer.key(key);
  writer.uint_value(value);
  return {};
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, double value) {
  writer.key(key);
  writer.float_value(value);
  return {};
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, bool value) {
  writer.key(key);
  writer.bool_value(value);
  return {};
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, std::string_view value) {
  writer.key(key);
  writer.string_value(value);
  return {};
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, const std::string& value) {
  return serialize_field(writer, key, std::string_view(value));
}

JsonResult serialize_field(JsonWriter& writer, std::string_view key, const char* value) {
  return serialize_field(writer, key, std::string_view(value));
}

JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::optional<std::string>& value) {
  if (value) {
    return serialize_field(writer, key, std::string_view(*value));
  }
  writer.key(key);
  writer.null_value();
  return {};
}

JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::optional<std::uint32_t>& value) {
  if (value) {
    return serialize_field(writer, key, std::uint64_t{*value});
  }
  writer.key(key);
  writer.null_value();
  return {};
}

// Bytes become an array of numbers, one per line, not a string.
JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::vector<std::uint8_t>& values) {
  writer.key(key);
  writer.begin_array();
  for (const std::uint8_t value : values) {
    writer.uint_value(value);
  }
  writer.end_array();
  return {};
}

JsonResult serialize_field(JsonWriter& writer,
                           std::string_view key,
                           const std::vector<std::string>& values) {
  writer.key(key);
  return serialize_string_array(writer, values);
}

// Each string goes through string_value, so it gets the array's separators and escaping; an empty
// vector gives [].
JsonResult serialize_string_array(JsonWriter& writer, const std::vector<std::string>& values) {
  writer.begin_array();
  for (const std::string& value : values) {
    writer.string_value(value);
  }
  writer.end_array();
  return {};
}

}  // namespace tawn::util
