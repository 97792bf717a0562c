#pragma once

#include <cstdint>
#include <string>

namespace tawn::app {

// How much the help shows: -h gives one line per argument, --help the full texts.
enum class HelpDetail : std::uint8_t { Summary, Full };

// The help text: about text, usage line, the positional list and the options in declaration
// order, then the parser's own help and version options. Ends with a line feed.
std::string render_help(HelpDetail detail);

// "Usage: tawn [OPTIONS] [PATH]..."
std::string usage_line();

// "tawn ", the version and a line feed.
std::string version_text();

}  // namespace tawn::app
