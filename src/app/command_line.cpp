#include "app/command_line.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

// GCC 12 reports a false null dereference inside the library's inlined string code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#pragma GCC diagnostic pop

#include "app/cli_arguments.h"
#include "app/cli_help.h"
#include "app/similar_name.h"
#include "util/assert.h"
#include "util/path_components.h"
#include "util/quoted.h"
#include "util/unicode.h"

namespace tawn::app {

namespace {

constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);

template <class T>
using Parse = Result<T, UsageError>;

Error<UsageError> refuse(UsageError code, std::string message) {
  return {code, std::move(message)};
}

// User text in a message; bytes that are not UTF-8 show as U+FFFD so the message stays valid,
// and controls are escaped so it cannot drive the terminal. Read back as a path's text first, so
// that an unpaired surrogate of a Windows argument (kept in its three-byte form) shows as the
// one U+FFFD it is; elsewhere that changes nothing.
std::string shown(std::string_view text) {
  const std::string native = util::path_text(util::path_from_text(text));
  return "'" + util::display_form(native) + "'";
}

std::string shown_argument(const ArgumentDeclaration& argument) {
  return "'" + display_form(argument) + "'";
}

bool takes_value(const ArgumentDeclaration& argument) {
  return argument.kind == ValueKind::Single || argument.kind == ValueKind::Repeatable;
}

std::size_t find_option(std::string_view name) {
  const auto arguments = cli_arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].kind != ValueKind::Positional && long_name(arguments[i]) == name) {
      return i;
    }
  }
  return kNoIndex;
}

std::size_t find_id(std::string_view id) {
  const auto arguments = cli_arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].id == id) {
      return i;
    }
  }
  TAWN_ASSERT(false);
  return kNoIndex;
}

// The arguments for the argument parser, and the options it would misread, in command-line
// order.
struct PreparedArguments {
  std::vector<std::string> args;
  std::vector<std::string> undeclared;
};

// Every argument that starts with "--" (other than a lone "--") names an option, but the
// argument parser reads one only when a name character follows the dashes: "---json" or "--!x"
// would become a path.
bool is_misread_long_option(std::string_view arg) {
  return arg.size() > 2 && arg.starts_with("--") && !CLI::detail::valid_first_char(arg[2]);
}

// The argument parser reads "--name=" as "--name" followed by the next argument and accepts
// "--switch=true"; here the first becomes an explicit empty value and the second a refusal, so
// every value stays where the user wrote it. A value option at the very end lacks its value.
Parse<PreparedArguments> prepare_arguments(const std::vector<std::string>& args) {
  PreparedArguments prepared;
  std::vector<std::string>& out = prepared.args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (!arg.starts_with("--")) {
      out.push_back(arg);
      continue;
    }
    if (is_misread_long_option(arg)) {
      prepared.undeclared.push_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const std::size_t index = find_option(name);
    if (index != kNoIndex && takes_value(cli_arguments()[index])) {
      if (equals != std::string::npos) {
        out.push_back(name);
        out.push_back(arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        out.push_back(arg);
        out.push_back(args[++i]);
      } else {
        return refuse(UsageError::MissingValue,
                      "option " + shown_argument(cli_arguments()[index]) + " needs a value");
      }
      continue;
    }
    const bool known = index != kNoIndex || name == "--help" || name == "--version";
    if (known && equals != std::string::npos) {
      return refuse(UsageError::UnexpectedValue,
                    "option '" + name + "' takes no value, but was given " +
                        shown(std::string_view{arg}.substr(equals + 1)));
    }
    out.push_back(arg);
  }
  return prepared;
}

// The declared long name most like `option`, when one is similar enough; earlier names win ties.
std::optional<std::string> suggest_option(std::string_view option) {
  const std::string_view typed = option.substr(0, option.find('='));
  const std::string_view bare = typed.substr(std::min(typed.find_first_not_of('-'), typed.size()));
  // A lone letter is like too many names to point at one.
  if (bare.size() < 2) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const ArgumentDeclaration& argument : cli_arguments()) {
    if (argument.kind != ValueKind::Positional) {
      names.push_back(long_name(argument).substr(2));
    }
  }
  names.emplace_back("help");
  names.emplace_back("version");
  const auto best = most_similar(bare, names);
  if (!best) {
    return std::nullopt;
  }
  return "--" + *best;
}

// The parser's own arguments after the forty declared ones.
enum class Builtin : std::uint8_t { HelpSummary, HelpFull, Version };
constexpr std::size_t kBuiltinCount = 3;

struct Occurrence {
  std::size_t argument;  // a declaration index, or cli_arguments().size() + a Builtin
  std::optional<std::string> value;
};

// What the parser read: occurrences in command-line order, and undeclared options (those the
// parser would misread first, then those it reported).
struct RawMatches {
  std::vector<Occurrence> occurrences;
  std::vector<std::string> unknown;
};

// The command definition over CLI11, which splits "--name=value", matches long names exactly,
// collects positionals around options and honours "--". Everything it lacks is checked on the
// occurrences it reports.
class CliCommand {
 public:
  CliCommand() : app_("", std::string{kCommandName}) {
    app_.set_help_flag();
    app_.allow_extras();
    // Every option is "--name", "-h" or "-V": on Windows "/usr/lib" or "/src" is a path.
    app_.allow_windows_style_options(false);
    define_cli_args();
  }

  Parse<RawMatches> parse(PreparedArguments prepared) {
    std::vector<std::string>& args = prepared.args;
    std::reverse(args.begin(), args.end());
    try {
      app_.parse(args);
    } catch (const CLI::ParseError& error) {
      return refuse(UsageError::InvalidValue, error.what());
    } catch (const std::exception& error) {
      return refuse(UsageError::InvalidValue, error.what());
    }
    RawMatches matches;
    matches.unknown = std::move(prepared.undeclared);
    std::vector<std::size_t> taken(options_.size());
    for (const CLI::Option* option : app_.parse_order()) {
      const auto found = std::find(options_.begin(), options_.end(), option);
      TAWN_ASSERT(found != options_.end());
      const auto index = static_cast<std::size_t>(found - options_.begin());
      Occurrence occurrence{index, std::nullopt};
      if (index < cli_arguments().size() && cli_arguments()[index].kind != ValueKind::Switch) {
        occurrence.value = option->results().at(taken[index]++);
      }
      matches.occurrences.push_back(std::move(occurrence));
    }
    for (std::string& extra : app_.remaining()) {
      if (extra != "--") {
        matches.unknown.push_back(std::move(extra));
      }
    }
    return matches;
  }

 private:
  CLI::Option* declare(const ArgumentDeclaration& argument) {
    const std::string help{argument.help};
    switch (argument.kind) {
      case ValueKind::Positional:
        return app_.add_option(std::string{argument.id}, positional_, help);
      case ValueKind::Switch:
        return app_.add_flag(long_name(argument), help);
      case ValueKind::Single:
      case ValueKind::Repeatable:
        return app_.add_option(long_name(argument), help)->expected(1);
    }
    return nullptr;
  }

  void define_cli_args() {
    for (const ArgumentDeclaration& argument : cli_arguments()) {
      CLI::Option* option = declare(argument);
      TAWN_ASSERT(option != nullptr);
      // Repeats are refused on the occurrences, with their own message.
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
      options_.push_back(option);
    }
    options_.push_back(app_.add_flag("-h"));
    options_.push_back(app_.add_flag("--help"));
    options_.push_back(app_.add_flag("-V,--version"));
    TAWN_ASSERT(options_.size() == cli_arguments().size() + kBuiltinCount);
  }

  CLI::App app_;
  std::vector<std::string> positional_;
  std::vector<CLI::Option*> options_;
};

// The parsed values by declaration, checked and converted.
struct Matches {
  std::vector<std::vector<std::string>> values;
  std::vector<std::size_t> counts;
  std::optional<std::uint32_t> min_lines;
  std::optional<std::uint64_t> workers;
  std::optional<OutputFormat> format;
  std::optional<ColorChoice> color;
};

std::optional<Builtin> first_builtin(const RawMatches& raw) {
  for (const Occurrence& occurrence : raw.occurrences) {
    if (occurrence.argument >= cli_arguments().size()) {
      return static_cast<Builtin>(occurrence.argument - cli_arguments().size());
    }
  }
  return std::nullopt;
}

Parse<bool> check_known(const RawMatches& raw) {
  if (raw.unknown.empty()) {
    return true;
  }
  const std::string& option = raw.unknown.front();
  std::string message = "unknown option " + shown(option.substr(0, option.find('=')));
  if (const auto suggestion = suggest_option(option)) {
    message += "\n  did you mean '" + *suggestion + "'?";
  }
  return refuse(UsageError::UnknownOption, std::move(message));
}

Parse<bool> check_repeats(const RawMatches& raw) {
  std::vector<std::size_t> counts(cli_arguments().size());
  for (const Occurrence& occurrence : raw.occurrences) {
    const ArgumentDeclaration& argument = cli_arguments()[occurrence.argument];
    const bool once = argument.kind == ValueKind::Switch || argument.kind == ValueKind::Single;
    if (once && ++counts[occurrence.argument] > 1) {
      return refuse(UsageError::Repeated,
                    "option " + shown_argument(argument) + " cannot be given more than once");
    }
  }
  return true;
}

std::string invalid_value(const ArgumentDeclaration& argument, std::string_view value) {
  return "invalid value " + shown(value) + " for " + shown_argument(argument);
}

std::string possible_values(const std::vector<std::string>& names) {
  std::string text = "\n  possible values:";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? " " : ", ") + names[i];
  }
  return text;
}

// The value of an enumerated option, or the refusal listing every name in order.
template <class Enum>
Parse<Enum> enumerated_value(const ArgumentDeclaration& argument,
                             std::string_view value,
                             std::optional<Enum> (*find)(std::string_view),
                             std::vector<std::string> (*names)()) {
  if (const std::optional<Enum> found = find(value)) {
    return *found;
  }
  return refuse(UsageError::InvalidValue,
                invalid_value(argument, value) + possible_values(names()));
}

Parse<std::uint64_t> workers_value(const ArgumentDeclaration& argument, std::string_view value) {
  auto workers = parse_workers(value);
  if (!workers) {
    return refuse(UsageError::InvalidValue,
                  invalid_value(argument, value) + ": " + workers.error().message);
  }
  return *workers;
}

Parse<std::uint32_t> count_value(const ArgumentDeclaration& argument, std::string_view value) {
  if (const auto count = parse_count32(value)) {
    return *count;
  }
  return refuse(UsageError::InvalidValue,
                invalid_value(argument, value) + ": expected a whole number from 0 to 4294967295");
}

template <class T>
Parse<bool> keep(Parse<T> parsed, std::optional<T>& slot) {
  TAWN_TRY_ASSIGN(slot, std::move(parsed));
  return true;
}

// Runs `value` through the parser of `argument` and keeps the converted result in `matches`.
Parse<bool> read_value(const ArgumentDeclaration& argument,
                       const std::string& value,
                       Matches& matches) {
  const bool needs_text =
      argument.parser == ValueParser::Text || argument.parser == ValueParser::Workers;
  if (needs_text && !util::is_valid_utf8(value)) {
    return refuse(UsageError::InvalidEncoding,
                  "the value of " + shown_argument(argument) + " is not valid UTF-8");
  }
  switch (argument.parser) {
    case ValueParser::None:
    case ValueParser::Path:
    case ValueParser::Text:
      return true;
    case ValueParser::Count32:
      return keep(count_value(argument, value), matches.min_lines);
    case ValueParser::Workers:
      return keep(workers_value(argument, value), matches.workers);
    case ValueParser::Format:
      return keep(enumerated_value(argument, value, find_output_format, collect_format_names),
                  matches.format);
    case ValueParser::Color:
      return keep(enumerated_value(argument, value, find_color_choice, collect_color_names),
                  matches.color);
  }
  return true;
}

Parse<Matches> read_values(const RawMatches& raw) {
  Matches matches;
  matches.values.resize(cli_arguments().size());
  matches.counts.resize(cli_arguments().size());
  for (const Occurrence& occurrence : raw.occurrences) {
    ++matches.counts[occurrence.argument];
    if (occurrence.value) {
      TAWN_TRY(read_value(cli_arguments()[occurrence.argument], *occurrence.value, matches));
      matches.values[occurrence.argument].push_back(*occurrence.value);
    }
  }
  if (!matches.workers) {
    auto workers = parse_workers(cli_arguments()[find_id("workers")].default_value);
    TAWN_ASSERT(workers.has_value());
    matches.workers = *workers;
  }
  return matches;
}

// Names the later option of the first refused pair first, as the user reads the line.
Parse<bool> check_conflicts(const RawMatches& raw) {
  std::vector<std::size_t> given;
  for (const Occurrence& occurrence : raw.occurrences) {
    if (std::find(given.begin(), given.end(), occurrence.argument) != given.end()) {
      continue;
    }
    const ArgumentDeclaration& later = cli_arguments()[occurrence.argument];
    for (const std::size_t earlier : given) {
      if (arguments_conflict(cli_arguments()[earlier], later)) {
        return refuse(UsageError::Conflict,
                      "option " + shown_argument(later) + " cannot be used with " +
                          shown_argument(cli_arguments()[earlier]));
      }
    }
    given.push_back(occurrence.argument);
  }
  return true;
}

class MatchReader {
 public:
  explicit MatchReader(const Matches& matches) : matches_(matches) {}

  bool flag(std::string_view id) const { return matches_.counts[find_id(id)] > 0; }

  std::optional<std::filesystem::path> path(std::string_view id) const {
    const auto& values = matches_.values[find_id(id)];
    if (values.empty()) {
      return std::nullopt;
    }
    return util::path_from_text(values.front());
  }

  std::vector<std::filesystem::path> paths(std::string_view id) const {
    std::vector<std::filesystem::path> paths;
    for (const std::string& value : matches_.values[find_id(id)]) {
      paths.push_back(util::path_from_text(value));
    }
    return paths;
  }

  std::vector<std::string> texts(std::string_view id) const { return matches_.values[find_id(id)]; }

 private:
  const Matches& matches_;
};

Cli read_cli_matches(const Matches& matches) {
  const MatchReader m{matches};
  Cli cli;
  cli.paths = m.paths("paths");
  cli.config = m.path("config");
  cli.no_config = m.flag("no_config");
  cli.project_root = m.path("project_root");
  cli.capabilities = m.flag("capabilities");
  cli.show_config = m.flag("show_config");
  cli.list_files = m.flag("list_files");
  cli.suppression_status = m.flag("suppression_status");
  cli.explain_path = m.path("explain_path");
  cli.fail_on_stale = m.flag("fail_on_stale");
  cli.stdin_path = m.path("stdin_path");
  cli.keep_going = m.flag("keep_going");
  cli.focus = m.paths("focus");
  cli.no_fail_on_findings = m.flag("no_fail_on_findings");
  cli.min_lines = matches.min_lines;
  cli.ignore_comments = m.flag("ignore_comments");
  cli.no_ignore_comments = m.flag("no_ignore_comments");
  cli.ignore_docstrings = m.flag("ignore_docstrings");
  cli.no_ignore_docstrings = m.flag("no_ignore_docstrings");
  cli.ignore_imports = m.flag("ignore_imports");
  cli.no_ignore_imports = m.flag("no_ignore_imports");
  cli.ignore_signatures = m.flag("ignore_signatures");
  cli.no_ignore_signatures = m.flag("no_ignore_signatures");
  cli.same_file = m.flag("same_file");
  cli.no_same_file = m.flag("no_same_file");
  cli.hidden = m.flag("hidden");
  cli.no_hidden = m.flag("no_hidden");
  cli.no_ignore_files = m.flag("no_ignore_files");
  cli.exclude = m.texts("exclude");
  cli.workers = *matches.workers;
  cli.format = matches.format;
  cli.report = m.texts("report");
  cli.summary_only = m.flag("summary_only");
  cli.color = matches.color;
  cli.json = m.flag("json");
  cli.show_source = m.flag("show_source");
  cli.baseline = m.path("baseline");
  cli.baseline_status = m.path("baseline_status");
  cli.prune_baseline = m.path("prune_baseline");
  cli.write_baseline = m.path("write_baseline");
  return cli;
}

ParsedCommandLine builtin_output(Builtin builtin) {
  switch (builtin) {
    case Builtin::HelpSummary:
      return {std::nullopt, render_help(HelpDetail::Summary), 0, std::nullopt};
    case Builtin::HelpFull:
      return {std::nullopt, render_help(HelpDetail::Full), 0, std::nullopt};
    case Builtin::Version:
      return {std::nullopt, version_text(), 0, std::nullopt};
  }
  return {};
}

ParsedCommandLine usage_error(Error<UsageError> error) {
  std::string text = "error: " + error.message + "\n\n" + usage_line() + "\n\n" +
                     "For more information, run '" + std::string{kCommandName} + " --help'.\n";
  return {std::nullopt, std::move(text), 2, error.code};
}

Parse<Cli> parse_checked(const RawMatches& raw) {
  TAWN_TRY(check_known(raw));
  TAWN_TRY(check_repeats(raw));
  TAWN_TRY_ASSIGN(const auto matches, read_values(raw));
  TAWN_TRY(check_conflicts(raw));
  return read_cli_matches(matches);
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  auto prepared = prepare_arguments(args);
  if (!prepared) {
    return usage_error(std::move(prepared).error());
  }
  CliCommand command;
  auto raw = command.parse(std::move(prepared).value());
  if (!raw) {
    return usage_error(std::move(raw).error());
  }
  if (const auto builtin = first_builtin(*raw)) {
    return builtin_output(*builtin);
  }
  auto cli = parse_checked(*raw);
  if (!cli) {
    return usage_error(std::move(cli).error());
  }
  return {std::move(cli).value(), "", 0, std::nullopt};
}

}  // namespace tawn::app
