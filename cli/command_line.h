// The command line as users type it.  Options may come before the command's
// name as well as after it (`vurev -p /dev/ttyUSB0 read WKW00105`, as with
// git or mbpoll), and a mistake is told in one line that names what is wrong
// and where the help is, never with the whole usage text.
//
// Both work from the commands and options declared on the CLI11 application,
// so every command gets them, whatever options it declares.
#ifndef VUREV_CLI_COMMAND_LINE_H
#define VUREV_CLI_COMMAND_LINE_H

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace vurev::cli {

struct ArrangedArguments {
  std::vector<std::string> arguments;  // the command's name first, then the rest in order
  std::string command;                 // empty when no command was found
  std::string error;                   // an unknown command, or an option it does not take
};

// Finds the command among the arguments (the program's name not included)
// and moves the options given before it behind it.  An option belongs to a
// command when the command declares it; one that does not is reported in
// error, since CLI11 would only say that it "was not expected".  The values
// of options before the command are skipped by what the commands declare:
// an option that takes a value in any command takes the next argument.
ArrangedArguments ArrangeArguments(const CLI::App& app, const std::vector<std::string>& arguments);

// What a parse error means, in the tool's words: the arguments by their
// descriptions, the command or argument that was not expected named.
// command is the command's name, or empty when there is none.
std::string ParseErrorMessage(const CLI::App& app, const std::string& command,
                              const CLI::Error& error);

// The one line that tells a command-line mistake: the command, what is
// wrong, and the help to read, e.g.
//   vurev write: value 'abc' for WKW00105 must be a whole number from -32768
//   to 32767 (see 'vurev write --help')
std::string ErrorLine(const CLI::App& app, const std::string& command, const std::string& message);

}  // namespace vurev::cli

#endif  // VUREV_CLI_COMMAND_LINE_H
