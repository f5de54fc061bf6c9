// Options anywhere on the line, and one-line mistakes.
#include "cli/command_line.h"

#include <regex>

namespace vurev::cli {

namespace {

bool IsOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' && argument != "--";
}

// The option's name as CLI11 looks it up ("-p", "--port"), and whether its
// value is attached ("-p/dev/ttyS0", "--port=/dev/ttyS0").
std::string OptionName(const std::string& argument, bool* valueAttached) {
  if (argument.starts_with("--")) {
    const std::size_t equals = argument.find('=');
    *valueAttached = equals != std::string::npos;
    return argument.substr(0, equals);
  }
  *valueAttached = argument.size() > 2;
  return argument.substr(0, 2);
}

const CLI::App* CommandNamed(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->check_name(name)) return command;
  }
  return nullptr;
}

bool TakesValue(const CLI::Option* option) {
  return option != nullptr && option->get_items_expected_min() > 0;
}

// Whether the option takes a value in any command that declares it.
bool TakesValue(const CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (TakesValue(command->get_option_no_throw(name))) return true;
  }
  return TakesValue(app.get_option_no_throw(name));
}

bool Declares(const CLI::App& command, const std::string& name) {
  return command.get_option_no_throw(name) != nullptr;
}

// "The following arguments were not expected: b a" lists them last first.
std::vector<std::string> Unexpected(const std::string& message) {
  std::vector<std::string> words;
  const std::size_t colon = message.find(": ");
  if (colon == std::string::npos) return words;
  std::size_t start = colon + 2;
  while (start < message.size()) {
    std::size_t end = message.find(' ', start);
    if (end == std::string::npos) end = message.size();
    if (end > start) words.insert(words.begin(), message.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

std::string CommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

// A value that a table of choices refused: "--format: Check xml value in
// {csv->1,json->2,table->0} OR {1,2,0} FAILED" becomes "--format: 'xml' is
// not one of csv, json, table".
std::string NamedChoices(const std::string& message) {
  static const std::regex refused(R"(^(\S+): Check (.*) value in \{([^}]*)\}.* FAILED$)");
  std::smatch match;
  if (!std::regex_match(message, match, refused)) return message;
  std::string choices;
  const std::string table = match[3].str();
  static const std::regex entry(R"(([^,>]+)->[^,]*)");
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry);
       it != std::sregex_iterator(); ++it) {
    choices += (choices.empty() ? "" : ", ") + (*it)[1].str();
  }
  if (choices.empty()) return message;
  return match[1].str() + ": '" + match[2].str() + "' is not one of " + choices;
}

// The error's message in the tool's words.
std::string Explain(const CLI::App& app, const CLI::App* command, const CLI::Error& error) {
  std::string message = error.what();
  if (command == nullptr) {
    if (message == "A subcommand is required")
      return "no command given (" + CommandNames(app) + ")";
    return message;
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const auto words = Unexpected(message);
    if (!words.empty()) return "unexpected argument '" + words.front() + "'";
  }
  // Messages about a positional argument begin with its internal name
  // ("gates: value ..."); say it with the argument's description instead.
  for (const CLI::Option* option : command->get_options()) {
    if (!option->get_positional()) continue;
    const std::string name = option->get_name();
    if (message == name + " is required") return option->get_description() + ": none given";
    if (message.starts_with(name + ": ")) return message.substr(name.size() + 2);
  }
  return NamedChoices(message);
}

}  // namespace

ArrangedArguments ArrangeArguments(const CLI::App& app, const std::vector<std::string>& arguments) {
  ArrangedArguments arranged{arguments, {}, {}};
  // The command is the first argument that is neither an option nor the
  // value of one.
  std::size_t at = 0;
  const CLI::App* command = nullptr;
  while (at < arguments.size() && arguments[at] != "--") {
    if (!IsOption(arguments[at])) {
      command = CommandNamed(app, arguments[at]);
      if (command == nullptr) {
        arranged.error = "unknown command '" + arguments[at] + "' (" + CommandNames(app) + ")";
      }
      break;
    }
    bool attached = false;
    const std::string name = OptionName(arguments[at], &attached);
    at += !attached && TakesValue(app, name) ? 2 : 1;
  }
  if (command == nullptr) return arranged;
  arranged.command = command->get_name();

  // The tool's own options (--version) stay before the command; the
  // command's move behind its name, in the order given.
  std::vector<std::string> own;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == at) continue;
    bool attached = false;
    const std::string name = OptionName(arguments[i], &attached);
    const bool before = i < at;
    if (before && !Declares(*command, name) && app.get_option_no_throw(name) != nullptr) {
      own.push_back(arguments[i]);
      continue;
    }
    rest.push_back(arguments[i]);
    if (!before && arguments[i] == "--") {
      rest.insert(rest.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  arguments.end());
      break;
    }
    if (!IsOption(arguments[i])) continue;
    if (!Declares(*command, name)) {
      arranged.error =
          "'" + name + "' is not an option of '" + app.get_name() + " " + arranged.command + "'";
      return arranged;
    }
    // Its value goes with it.
    if (!attached && TakesValue(command->get_option_no_throw(name)) && i + 1 < arguments.size() &&
        i + 1 != at) {
      rest.push_back(arguments[++i]);
    }
  }
  arranged.arguments = own;
  arranged.arguments.push_back(arguments[at]);
  arranged.arguments.insert(arranged.arguments.end(), rest.begin(), rest.end());
  return arranged;
}

std::string ParseErrorMessage(const CLI::App& app, const std::string& command,
                              const CLI::Error& error) {
  return Explain(app, command.empty() ? nullptr : CommandNamed(app, command), error);
}

std::string ErrorLine(const CLI::App& app, const std::string& command, const std::string& message) {
  const std::string who = app.get_name() + (command.empty() ? "" : " " + command);
  return who + ": " + message + " (see '" + who + " --help')";
}

}  // namespace vurev::cli
