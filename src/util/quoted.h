#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tawn::util {

// The quoted form of a user-given text or path used in messages: between double quotes, with
// backslash and double quote escaped, \t \r \n \0 for those controls, \u{hex} for other
// characters that cannot be printed and for combining marks, and \xHH for bytes that are not
// UTF-8 (paths need not be).
std::string quoted_form(std::string_view text);
std::string quoted_path(const std::filesystem::path& path);

// Whether `escape_controls` leaves line feeds as they are, for a text whose lines are its own.
enum class LineFeeds : std::uint8_t { Escape, Keep };

// The display form of a name shown without quotes in text, Markdown or a message: the control
// characters U+0000-U+001F, U+007F and U+0080-U+009F written as the quoted form writes them,
// everything else (backslash, double quote and bytes that are not UTF-8 too) as it is, so a
// name can neither drive a terminal nor start a line of its own. A text without controls comes
// back unchanged.
std::string escape_controls(std::string_view text, LineFeeds line_feeds = LineFeeds::Escape);

// `escape_controls`, then each ill-formed UTF-8 sequence as U+FFFD: how text, Markdown and
// messages show a name or a message that may hold any bytes.
std::string display_form(std::string_view text, LineFeeds line_feeds = LineFeeds::Escape);

}  // namespace tawn::util
