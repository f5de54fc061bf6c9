// What the tool prints: gate rows and the driver's description, as an
// aligned table, as CSV or as JSON.
#ifndef VUREV_CLI_OUTPUT_H
#define VUREV_CLI_OUTPUT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vurev/qen.h"

namespace vurev::cli {

enum class OutputFormat { Table, Csv, Json };

// How the transfer of a gate ended.  The numbers are the tool's exit status:
// the driver's result codes, and 3 for an operand the PLC refused with an
// error text (the driver answers that with 0 and only logs the text).
enum class Outcome : int { Ok = 0, Refused = 1, Failed = 2, PlcError = 3 };

std::string_view OutcomeName(Outcome outcome);

struct GateRow {
  std::string gate;                  // the address as given, ":COUNT" for a block
  bool runState = false;             // a PSR gate: the value is a run-state code
  std::vector<std::int64_t> values;  // what was read or written; empty if nothing
  Outcome outcome = Outcome::Ok;
  std::string detail;  // the driver's message for a failure, or the PLC's error text
};

// The values as the table shows them: numbers separated by blanks, a run
// state by name, "-" when there are none.
std::string ValueText(const GateRow& row);

// The gate as the table shows it: in full up to GateColumnLimit characters,
// a longer text cut with "..." at the end (CSV and JSON keep it whole).
constexpr std::size_t GateColumnLimit = 24;
std::string GateText(const GateRow& row);

// The outcome as the table shows it, e.g. "ok" or "refused (1): VUREV> ...".
std::string ResultText(const GateRow& row);

// Rows of one command, or of one poll cycle when time is not empty.  The
// table and CSV headers are written only when header is set; JSON gives one
// document per call, on one line when polling (JSON Lines).
std::string RenderRows(const std::vector<GateRow>& rows, OutputFormat format,
                       const std::string& time = {}, bool header = true);

// The driver's description from GetQenInfo; the banner rendered to UTF-8.
std::string RenderInfo(const DriverInfo& info, OutputFormat format);

// The text as valid UTF-8, as JSON needs it: valid UTF-8 passes, and any
// other byte (a PLC's error text may hold one) is taken as Latin-1.
std::string ValidUtf8(std::string_view text);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);

}  // namespace vurev::cli

#endif  // VUREV_CLI_OUTPUT_H
