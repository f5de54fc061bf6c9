// Bytes shown as readable text, for traces, call records and test messages:
// CR, LF and TAB as \r \n \t, a backslash doubled, and every other byte
// outside printable ASCII as \xNN (two capital hex digits).  Printable
// characters stand as they are, so an escaped line reads like the wire.
#ifndef VUREV_BYTES_ESCAPE_H
#define VUREV_BYTES_ESCAPE_H

#include <string>
#include <string_view>

namespace vurev {

inline std::string EscapeBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (u >= 0x20 && u < 0x7F) {
          out += c;
        } else {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 0x0F];
        }
    }
  }
  return out;
}

}  // namespace vurev

#endif  // VUREV_BYTES_ESCAPE_H
