// Table, CSV and JSON output.
#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/cp437.h"
#include "cli/gates.h"

namespace vurev::cli {

namespace {

// Length of the valid UTF-8 sequence at the start of text, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
  // Requires a non-empty text: byte(0) is read unchecked. ValidUtf8 calls this only at a byte of
  // 0x80 or above.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // The lead ranges leave out C0, C1 and F5 to FF. The narrowed second-byte ranges reject overlong
  // forms after E0 and F0, surrogates after ED, and code points above U+10FFFF after F4. For
  // example, "\xC3\xA9" gives 2, while "\xE0\x80\x80" gives 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The byte as a Latin-1 character in UTF-8.
void AppendLatin1(std::string& out, unsigned char byte) {
  // Works for bytes 0x80 to 0xFF, which are the only bytes ValidUtf8 passes here; 0xE9 becomes C3
  // A9, and 0x93 becomes C2 93.
  out += static_cast<char>(0xC0 | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Keys in the order they are added, as the output has always shown them.
using Json = nlohmann::ordered_json;

// Every string goes through ValidUtf8 first, because nlohmann::json's dump throws by default on
// invalid UTF-8.
Json Text(std::string_view text) { return Json(ValidUtf8(text)); }

Json RowJson(const GateRow& row) {
  Json out;
  out["gate"] = Text(row.gate);
  out["values"] = row.values;
  // "state" is added only for a PSR row that has a value, and the value is taken from its first
  // element.
  if (row.runState && !row.values.empty()) out["state"] = Text(RunStateName(row.values[0]));
  out["result"] = static_cast<int>(row.outcome);
  out["status"] = Text(OutcomeName(row.outcome));
  if (!row.detail.empty()) out["message"] = Text(row.detail);
  return out;
}

std::string JoinValues(const std::vector<std::int64_t>& values, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += separator;
    text += std::to_string(values[i]);
  }
  return text;
}

std::string PadRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RenderTable(const std::vector<GateRow>& rows, const std::string& time, bool header) {
  // The columns start at the width of their headings and widen to the longest cell. For gates of 8
  // and 10 characters, the GATE column is 10 wide.
  std::size_t gateWidth = 4, valueWidth = 5;  // "GATE", "VALUE"
  for (const GateRow& row : rows) {
    gateWidth = std::max(gateWidth, GateText(row).size());
    valueWidth = std::max(valueWidth, ValueText(row).size());
  }
  // When polling, every row starts with the same time text, so the TIME heading is padded to that
  // text's width.
  const std::string timeColumn = time.empty() ? "" : PadRight("TIME", time.size()) + "  ";
  std::string out;
  if (header) {
    out += timeColumn + PadRight("GATE", gateWidth) + "  " + PadRight("VALUE", valueWidth) +
           "  RESULT\n";
  }
  for (const GateRow& row : rows) {
    if (!time.empty()) out += time + "  ";
    out += PadRight(GateText(row), gateWidth) + "  " + PadRight(ValueText(row), valueWidth) + "  " +
           ResultText(row) + "\n";
  }
  return out;
}

std::string RenderCsv(const std::vector<GateRow>& rows, const std::string& time, bool header) {
  std::string out;
  const std::string timeColumn = time.empty() ? "" : "time,";
  if (header) out += timeColumn + "gate,values,state,result,status,message\n";
  for (const GateRow& row : rows) {
    if (!time.empty()) out += CsvField(time) + ",";
    const std::string state =
        row.runState && !row.values.empty() ? std::string(RunStateName(row.values[0])) : "";
    out += CsvField(row.gate) + "," + CsvField(JoinValues(row.values, " ")) + "," + state + "," +
           std::to_string(static_cast<int>(row.outcome)) + "," +
           CsvField(OutcomeName(row.outcome)) + "," + CsvField(row.detail) + "\n";
  }
  return out;
}

// One document: on one line when polling (JSON Lines), otherwise with one
// gate per line.
std::string RenderJson(const std::vector<GateRow>& rows, const std::string& time) {
  // A poll row is a single-line JSON object, so each poll is one line of output.
  if (!time.empty()) {
    Json document;
    document["time"] = Text(time);
    document["gates"] = Json::array();
    for (const GateRow& row : rows) document["gates"].push_back(RowJson(row));
    return document.dump() + "\n";
  }
  // Otherwise the document is built by hand so that each gate gets its own line. With no rows, the
  // result is {"gates":[]}.
  std::string out = "{\"gates\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out += i > 0 ? ",\n  " : "\n  ";
    out += RowJson(rows[i]).dump();
  }
  return out + (rows.empty() ? "]}\n" : "\n]}\n");
}

std::string_view ParityName(std::uint16_t code) {
  // Only the low byte of the code picks the name; any code outside 0 to 4 is shown as "unknown".
  switch (code & 0xFF) {
    case 0:
      return "none";
    case 1:
      return "odd";
    case 2:
      return "even";
    case 3:
      return "mark";
    case 4:
      return "space";
    default:
      return "unknown";
  }
}

std::string_view StopBitsName(std::uint16_t code) {
  switch (code & 0xFF) {
    case 0:
      return "1";
    case 1:
      return "1.5";
    case 2:
      return "2";
    default:
      return "unknown";
  }
}

}  // namespace

std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return "ok";
    case Outcome::Refused:
      return "refused";
    case Outcome::Failed:
      return "failed";
    case Outcome::PlcError:
      return "PLC error";
  }
  // Reached only for a value outside the enum.
  return "failed";
}

std::string GateText(const GateRow& row) {
  // A longer gate is cut to GateColumnLimit characters, with its last three replaced by "...", so
  // the table column never grows wider than the limit.
  if (row.gate.size() <= GateColumnLimit) return row.gate;
  return row.gate.substr(0, GateColumnLimit - 3) + "...";
}

std::string ValueText(const GateRow& row) {
  if (row.values.empty()) return "-";
  if (row.runState) return std::string(RunStateName(row.values[0]));
  return JoinValues(row.values, " ");
}

std::string ResultText(const GateRow& row) {
  std::string text(OutcomeName(row.outcome));
  // Only refused and failed rows show their numeric result, which matches the exit status. A PLC
  // error shows its name alone, followed by the detail when there is one.
  if (row.outcome == Outcome::Refused || row.outcome == Outcome::Failed) {
    text += " (" + std::to_string(static_cast<int>(row.outcome)) + ")";
  }
  if (!row.detail.empty()) text += ": " + row.detail;
  return text;
}

std::string RenderRows(const std::vector<GateRow>& rows, OutputFormat format,
                       const std::string& time, bool header) {
  switch (format) {
    case OutputFormat::Table:
      return RenderTable(rows, time, header);
    case OutputFormat::Csv:
      return RenderCsv(rows, time, header);
    case OutputFormat::Json:
      return RenderJson(rows, time);
  }
  return {};
}

std::string RenderInfo(const DriverInfo& info, OutputFormat format) {
  // A null device name or banner is shown as empty. The banner is converted from CP437 to UTF-8
  // before it is printed.
  const std::string device = info.deviceName != nullptr ? info.deviceName : "";
  const std::string banner = info.banner != nullptr ? Cp437ToUtf8(info.banner) : "";
  const PortSettings& line = info.portSettings;
  const std::string baud = std::to_string(line.baud);
  const std::string dataBits = std::to_string(line.dataBits & 0xFF);
  const std::string parity(ParityName(line.parityCode));
  const std::string stopBits(StopBitsName(line.stopBitsCode));
  const std::string size = std::to_string(info.instanceSize);
  const std::string values = std::to_string(info.leadingValue) + ", " +
                             std::to_string(info.middleValue) + ", " +
                             std::to_string(info.trailingValue);
  switch (format) {
    case OutputFormat::Table:
      return "device name    " + device + "\ninstance size  " + size + " bytes\nline settings  " +
             baud + " baud, " + dataBits + " data bits, parity " + parity + ", " + stopBits +
             " stop bit" + (stopBits == "1" ? "" : "s") + "\ninfo values    " + values + "\n" +
             banner + "\n";
    case OutputFormat::Csv:
      return "field,value\ndevice name," + CsvField(device) + "\ninstance size," + size +
             "\nbaud," + baud + "\ndata bits," + dataBits + "\nparity," + parity + "\nstop bits," +
             stopBits + "\ninfo values," + CsvField(values) + "\nbanner," + CsvField(banner) + "\n";
    case OutputFormat::Json: {
      Json document;
      document["deviceName"] = Text(device);
      document["instanceSize"] = info.instanceSize;
      document["baud"] = line.baud;
      document["dataBits"] = line.dataBits & 0xFF;
      document["parity"] = parity;
      document["stopBits"] = stopBits;
      document["leadingValue"] = info.leadingValue;
      document["middleValue"] = info.middleValue;
      document["trailingValue"] = info.trailingValue;
      document["banner"] = Text(banner);
      return document.dump() + "\n";
    }
  }
  return {};
}

// Valid UTF-8 and ASCII pass through unchanged. Every other byte is read as a Latin-1 character,
// so "caf\xE9" becomes "café" and the result is always valid UTF-8.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : Utf8SequenceLength(text.substr(i));
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      AppendLatin1(out, byte);
      ++i;
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  // A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are doubled:
  // a"b is written as "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace vurev::cli
