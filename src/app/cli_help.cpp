/*
 * Builds the -h summary and the --help full text from the argument table. Each declaration becomes
 * a label plus its help, extended with its default and any possible values. Positionals and
 * options go into separate sections, and the parser's help and version entries are appended after
 * the declared options. The summary sets the texts in one column past the widest label, while the
 * full help starts each text on its own line at a fixed indent; append_wrapped does all wrapping
 * to 100 columns.
 */
#include "app/cli_help.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/cli_arguments.h"
#include "app/option_values.h"
#include "util/version.h"

namespace tawn::app {

namespace {

// A single word longer than the room left is still written whole, so a line can exceed this width.
constexpr std::size_t kWidth = 100;
constexpr std::size_t kFullHelpIndent = 10;

struct HelpEntry {
  std::string label;
  std::string text;
};

std::string join_names(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : ", ") + name;
  }
  return joined;
}

// Workers, for example, ends with " [default: auto]"; format and color also list their names from
// the same lists the parser checks values against.
std::string help_text(const ArgumentDeclaration& argument) {
  std::string text{argument.help};
  if (!argument.default_value.empty()) {
    text += " [default: " + std::string{argument.default_value} + "]";
  }
  if (argument.parser == ValueParser::Format) {
    text += " [possible values: " + join_names(collect_format_names()) + "]";
  } else if (argument.parser == ValueParser::Color) {
    text += " [possible values: " + join_names(collect_color_names()) + "]";
  }
  return text;
}

// Long options stand where they would after a short form, so "-h, --help" lines up with them.
std::string label(const ArgumentDeclaration& argument) {
  // Four blanks, the width of "-h, ".
  return argument.kind == ValueKind::Positional ? display_form(argument)
                                                : "    " + display_form(argument);
}

// Appends `text` word-wrapped to `kWidth`, every line but the first indented by `indent`.
void append_wrapped(std::string& out,
                    std::string_view text,
                    std::size_t indent,
                    std::size_t column) {
  while (!text.empty()) {
    std::size_t take = text.size();
    // Example: at column 34 with room 66, a 90-character text breaks at the last blank at or
    // before index 66, and the rest continues on a new indented line.
    if (column + take > kWidth) {
      const std::size_t room = kWidth > column ? kWidth - column : 0;
      const std::size_t blank = text.rfind(' ', room);
      // With no blank within the room, or only one at index 0, it breaks at the first blank
      // instead, so a long word takes a line of its own; with no blank at all, find returns npos,
      // which the min clamps to the whole text.
      take = (blank == std::string_view::npos || blank == 0) ? text.find(' ') : blank;
      take = std::min(take, text.size());
    }
    out.append(text.substr(0, take));
    text.remove_prefix(take);
    // Blanks at the break are dropped, so each continuation line starts exactly at `indent`.
    while (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    }
    if (!text.empty()) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    }
  }
  // Always ends the entry with a line feed, even when `text` was empty.
  out += "\n";
}

std::size_t widest_label(const std::vector<HelpEntry>& entries) {
  std::size_t width = 0;
  for (const HelpEntry& entry : entries) {
    width = std::max(width, entry.label.size());
  }
  return width;
}

void append_entries(std::string& out,
                    const std::vector<HelpEntry>& entries,
                    std::size_t label_width,
                    HelpDetail detail) {
  for (const HelpEntry& entry : entries) {
    out += "  " + entry.label;
    if (detail == HelpDetail::Summary) {
      // Two leading blanks, the widest label, two blanks of gap: with a widest label of 30, texts
      // start at column 34, and a 10-character label is padded with 22 blanks.
      const std::size_t column = 2 + label_width + 2;
      out += std::string(column - 2 - entry.label.size(), ' ');
      append_wrapped(out, entry.text, column, column);
    } else {
      out += "\n" + std::string(kFullHelpIndent, ' ');
      append_wrapped(out, entry.text, kFullHelpIndent, kFullHelpIndent);
      // A blank line separates full-help entries, but none follows the last one.
      if (&entry != &entries.back()) {
        out += "\n";
      }
    }
  }
}

}  // namespace

std::string usage_line() {
  return "Usage: " + std::string{kCommandName} + " [OPTIONS] [PATH]...";
}

std::string version_text() {
  return std::string{kCommandName} + " " + std::string{util::kVersion} + "\n";
}

std::string render_help(HelpDetail detail) {
  std::vector<HelpEntry> positionals;
  std::vector<HelpEntry> options;
  for (const ArgumentDeclaration& argument : cli_arguments()) {
    auto& group = argument.kind == ValueKind::Positional ? positionals : options;
    group.push_back({label(argument), help_text(argument)});
  }
  if (detail == HelpDetail::Summary) {
    options.push_back({"-h, --help", "Show this summary (--help shows the full help)"});
  } else {
    options.push_back({"-h, --help", "Show this help (-h shows a summary)"});
  }
  options.push_back({"-V, --version", "Show the version"});

  // One width for both sections keeps the summary text column aligned across Arguments and
  // Options.
  const std::size_t label_width = std::max(widest_label(positionals), widest_label(options));

  std::string out;
  append_wrapped(out, detail == HelpDetail::Summary ? kAbout : kLongAbout, 0, 0);
  out += "\n" + usage_line() + "\n\nArguments:\n";
  append_entries(out, positionals, label_width, detail);
  out += "\nOptions:\n";
  append_entries(out, options, label_width, detail);
  return out;
}

}  // namespace tawn::app
