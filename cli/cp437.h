// Rendering of code page 437 text (the driver's banner) for a UTF-8 terminal.
#ifndef VUREV_CLI_CP437_H
#define VUREV_CLI_CP437_H

#include <string>
#include <string_view>

namespace vurev::cli {

// Converts code page 437 bytes to UTF-8.  Printable ASCII, tab, line feed and
// carriage return pass unchanged; bytes 0x80 to 0xFF become their code page
// 437 glyphs (box-drawing characters, accented letters and so on); the other
// control characters (the banner's leading backspace among them) and DEL are
// dropped, since a terminal would act on them rather than show them.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace vurev::cli

#endif  // VUREV_CLI_CP437_H
