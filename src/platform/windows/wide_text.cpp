/*
 * Converts text between UTF-16 wide strings and UTF-8, one scalar value at a time. utf8_of pairs
 * surrogates and hands each value to append_utf8, with a callback choosing what an unpaired
 * surrogate becomes. to_utf16 steps decode_utf8 through the bytes and hands each result to
 * append_utf16. An ill-formed byte is replaced and skipped alone, so decoding resumes at the next
 * byte.
 */
#include "platform/windows/wide_text.h"

namespace tawn::platform::windows {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes `c` in one to four bytes chosen by its size; e.g. U+00E9 is below 0x800, so it gives
// 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<wchar_t>(c));
  } else {
    // U+1F600 less 0x10000 is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
    // 0xDC00 + 0x200 = 0xDE00.
    out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

// The scalar value at `i` of well-formed UTF-8, advancing `i`; U+FFFD for one ill-formed byte.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // 0xC0 and 0xC1 could only start an overlong two-byte form, and leads above 0xF4 would exceed
  // U+10FFFF, so they keep length 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  }
  // A lead that starts nothing, or a sequence cut short by the end of the text, consumes only its
  // own byte.
  if (length == 0 || i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Advancing by one lets the byte that broke the sequence start the next decode.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  // E0 80 80 gives 0, below 0x800, so it is refused as overlong; surrogate values are not refused,
  // so a three-byte surrogate form decodes to that surrogate.
  if (value < minimum || value > 0x10FFFF) {
    ++i;
    return kReplacement;
  }
  i += length;
  return value;
}

// `text` in UTF-8, an unpaired surrogate written as `unpaired` gives it.
template <class Unpaired>
std::string utf8_of(std::wstring_view text, Unpaired unpaired) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Going through uint16_t keeps each unit in 0..0xFFFF whatever the sign or width of wchar_t.
    const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
    // A high surrogate joins only a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]));
      if (next >= 0xDC00 && next <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? unpaired(unit) : unit);
  }
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) {
  return utf8_of(text, [](char32_t) { return kReplacement; });
}

std::string to_utf8_keeping_surrogates(std::wstring_view text) {
  return utf8_of(text, [](char32_t unit) { return unit; });
}

std::wstring to_utf16(std::string_view text) {
  std::wstring out;
  // Each byte yields at most one UTF-16 unit, so the byte count bounds the output.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    append_utf16(out, decode_utf8(text, i));
  }
  return out;
}

}  // namespace tawn::platform::windows
