#include "sim/plc.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "address/operand_class.h"

namespace vurev::sim {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// What closes every answer: the PLC's line end and its prompt.
constexpr std::string_view kPromptEnd = "\r\n>";

// Reads an unsigned decimal number of 1 to 9 digits at the front of text.
bool TakeNumber(std::string_view& text, unsigned* value) {
  std::size_t digits = 0;
  unsigned result = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    if (digits == 9) return false;
    result = result * 10 + static_cast<unsigned>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = result;
  return true;
}

// Reads an optionally signed decimal number of up to 11 digits.
bool TakeSigned(std::string_view& text, std::int64_t* value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  std::int64_t result = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
    if (digits == 11) return false;
    result = result * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  text.remove_prefix(digits);
  *value = negative ? -result : result;
  return true;
}

bool FitsArea(Area area, std::int64_t value) {
  if (IsBitArea(area)) return value == 0 || value == 1;
  if (Is32BitArea(area)) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
  }
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

// Reads the operand part of "ZZ" and "Y" lines: a word area (two letters,
// the second W or D) or a bit area (one letter followed by the group), then
// group "," number.
bool TakeOperand(std::string_view& text, Area* area, unsigned* group, unsigned* number) {
  if (text.size() < 2) return false;
  const char first = text[0];
  const char second = text[1];
  if (second == 'W' || second == 'D') {
    const char name[3] = {first, second, 0};
    auto found = AreaFromName(name);
    if (!found || IsBitArea(*found)) return false;
    *area = *found;
    text.remove_prefix(2);
  } else {
    const char name[2] = {first, 0};
    auto found = AreaFromName(name);
    if (!found || !IsBitArea(*found)) return false;
    *area = *found;
    text.remove_prefix(1);
  }
  if (!TakeNumber(text, group)) return false;
  if (text.empty() || text.front() != ',') return false;
  text.remove_prefix(1);
  return TakeNumber(text, number);
}

// The driver's class whose reply carries an area's values: the W or B class
// for "ZZ" reads, the K class for the "K" command.  The reply layouts (field
// width and stride, where the K value stands, the operand width) are read
// from the protocol table the driver decodes with.
const OperandClass& ReplyClass(Area area, bool kCommand) {
  const std::string name = (kCommand          ? "K"
                            : IsBitArea(area) ? "B"
                                              : "W") +
                           std::string(AreaName(area));
  for (const OperandClass& row : OperandClassTable) {
    if (name == row.name) return row;
  }
  return OperandClassTable[0];  // unreachable: every area has its classes
}

// One value field of a reply: a bit right-aligned, a word with its sign and
// leading zeros, filling the class's field width.
std::string Field(const OperandClass& row, std::int32_t value) {
  const std::size_t width = row.fieldWidth;
  if (row.bitWidth == 1) return std::string(width - 1, ' ') + (value != 0 ? '1' : '0');
  const std::int64_t wide = value;
  std::string digits = std::to_string(wide < 0 ? -wide : wide);
  if (digits.size() + 1 < width) digits.insert(0, width - 1 - digits.size(), '0');
  return (wide < 0 ? "-" : "+") + digits;
}

bool IsGerman(const std::string& word) {
  return word == kLaeuftWord || word == kGestopptWord || word == kAbgebrochenWord;
}

}  // namespace

Plc::Plc(const Options& options)
    : maxyy_(options.maxyy == 0 ? 1 : options.maxyy),
      maxGroup_(options.maxGroup),
      maxBlock_(options.maxBlock),
      runState_(options.runState) {
  for (const Preset& preset : options.presets) {
    Set(preset.area, preset.group, preset.number, preset.value);
  }
}

std::int32_t Plc::Get(Area area, unsigned group, unsigned number) const {
  auto it = memory_.find({area, group, number});
  return it == memory_.end() ? 0 : it->second;
}

void Plc::Set(Area area, unsigned group, unsigned number, std::int32_t value) {
  if (IsBitArea(area)) {
    value = value != 0 ? 1 : 0;
  } else if (!Is32BitArea(area)) {
    value = static_cast<std::int16_t>(value);
  }
  memory_[{area, group, number}] = value;
}

void Plc::SetPresent(Area area, unsigned group, unsigned number, bool present) {
  if (present) {
    missing_.erase({area, group, number});
  } else {
    missing_.insert({area, group, number});
  }
}

bool Plc::Present(Area area, unsigned group, unsigned number) const {
  return group <= maxGroup_ && number < maxyy_ && missing_.count({area, group, number}) == 0;
}

bool Plc::Locate(unsigned group, unsigned number, unsigned offset, unsigned* outGroup,
                 unsigned* outNumber) const {
  if (number >= maxyy_) return false;
  const std::uint64_t linear = std::uint64_t{group} * maxyy_ + number + offset;
  const std::uint64_t g = linear / maxyy_;
  if (g > maxGroup_) return false;
  *outGroup = static_cast<unsigned>(g);
  *outNumber = static_cast<unsigned>(linear % maxyy_);
  return true;
}

std::string Plc::EchoOf(std::string_view line) {
  // The PLC answers "PS" with an extra CR in its echo.
  if (line == "PS\r") return "PS\r\r\n";
  std::string echo(line);
  echo += kLf;
  return echo;
}

Answer ErrorAnswer(std::string_view line, std::string_view text, bool inPlaceOfEcho) {
  Answer answer;
  answer.echo = inPlaceOfEcho ? std::string("\r\n") : Plc::EchoOf(line);
  answer.reply = std::string(text) + std::string(kPromptEnd);
  answer.error = true;
  return answer;
}

bool Plc::IsFollowUp(std::string_view line) const {
  if (!pendingK_) return false;
  if (line == "\r") return true;
  std::string_view rest = line;
  std::int64_t value = 0;
  return TakeSigned(rest, &value) && rest == "\r";
}

Answer Plc::Handle(std::string_view line) {
  if (IsFollowUp(line)) return FollowUp(line);
  pendingK_ = false;
  return Command(line);
}

Answer Plc::Command(std::string_view line) {
  if (line.empty() || line.back() != kCr) return ErrorAnswer(line, kSyntaxError, true);
  std::string_view body = line.substr(0, line.size() - 1);

  if (body.empty()) {
    // An empty line: the PLC shows its prompt again.
    Answer answer;
    answer.echo = EchoOf(line);
    answer.reply = ">";
    return answer;
  }
  if (body == "PS") {
    Answer answer;
    answer.echo = EchoOf(line);
    answer.reply = "CS31 #1 PROGRAM " + runState_ + std::string(kPromptEnd);
    return answer;
  }
  if (body == "SP" || body == "A" || body == "G" || body == "L" || body == "W") {
    // A (start) and G (go on) set the program running, SP stops it; L and
    // W leave the run state as it is.
    if (body == "A" || body == "G") ChangeRunState(true);
    if (body == "SP") ChangeRunState(false);
    Answer answer;
    answer.echo = EchoOf(line);
    answer.reply = std::string(kPromptEnd);
    return answer;
  }

  Area area = Area::KW;
  unsigned group = 0;
  unsigned number = 0;
  std::string_view rest = body;
  if (rest.substr(0, 2) == "ZZ") {
    rest.remove_prefix(2);
    if (!TakeOperand(rest, &area, &group, &number)) return ErrorAnswer(line, kSyntaxError, true);
    return Read(line, area, group, number, rest);
  }
  if (rest.front() == 'Y') {
    rest.remove_prefix(1);
    if (!TakeOperand(rest, &area, &group, &number)) return ErrorAnswer(line, kSyntaxError, true);
    return Write(line, area, group, number, rest);
  }
  if (rest.front() == 'K' && rest.size() > 1 && (rest[1] == 'W' || rest[1] == 'D')) {
    area = rest[1] == 'W' ? Area::KW : Area::KD;
    rest.remove_prefix(2);
    if (!TakeNumber(rest, &group) || rest.empty() || rest.front() != ',') {
      return ErrorAnswer(line, kSyntaxError, true);
    }
    rest.remove_prefix(1);
    if (!TakeNumber(rest, &number) || !rest.empty()) return ErrorAnswer(line, kSyntaxError, true);
    return Constant(line, area, group, number);
  }
  return ErrorAnswer(line, kSyntaxError, true);
}

Answer Plc::Read(std::string_view line, Area area, unsigned group, unsigned number,
                 std::string_view rest) {
  unsigned count = 0;
  if (rest.empty() || rest.front() != 'L') return ErrorAnswer(line, kSyntaxError, true);
  rest.remove_prefix(1);
  if (!TakeNumber(rest, &count) || !rest.empty()) return ErrorAnswer(line, kSyntaxError, true);
  if (count > maxBlock_) return ErrorAnswer(line, kRangeError, false);

  const OperandClass& row = ReplyClass(area, false);
  Answer answer;
  answer.echo = EchoOf(line);
  for (unsigned i = 0; i < count; ++i) {
    unsigned g = 0;
    unsigned n = 0;
    if (!Locate(group, number, i, &g, &n) || !Present(area, g, n)) {
      return ErrorAnswer(line, kOperandError, false);
    }
    // Each field and its CR: the class's stride.
    answer.reply += Field(row, Get(area, g, n));
    answer.reply.append(static_cast<std::size_t>(row.fieldStride - row.fieldWidth), kCr);
  }
  if (count > 0) {
    answer.signPos = 0;
    answer.endPos = row.fieldWidth;
  }
  answer.reply += kPromptEnd;
  return answer;
}

Answer Plc::Write(std::string_view line, Area area, unsigned group, unsigned number,
                  std::string_view rest) {
  std::int64_t value = 0;
  if (rest.empty() || rest.front() != ';') return ErrorAnswer(line, kSyntaxError, true);
  rest.remove_prefix(1);
  if (!TakeSigned(rest, &value) || !rest.empty()) return ErrorAnswer(line, kSyntaxError, true);
  if (!Present(area, group, number)) return ErrorAnswer(line, kOperandError, false);
  // Inputs and step chains belong to the PLC's own program.
  if (area == Area::E || area == Area::S) return ErrorAnswer(line, kReadOnlyError, false);
  if (!FitsArea(area, value)) return ErrorAnswer(line, kRangeError, false);
  Set(area, group, number, static_cast<std::int32_t>(value));
  Answer answer;
  answer.echo = EchoOf(line);
  answer.reply = std::string(kPromptEnd);
  return answer;
}

Answer Plc::Constant(std::string_view line, Area area, unsigned group, unsigned number) {
  // A missing constant is reported in place of the echo: the driver reads
  // the fixed part by its length and would not see the text there.
  if (!Present(area, group, number)) return ErrorAnswer(line, kOperandError, true);
  const std::int32_t value = Get(area, group, number);
  const OperandClass& row = ReplyClass(area, true);
  // The fixed part: "K", the width letter, " ggg,nn", the value in hex with
  // a digit for every four bits and "H", two blanks, then from the class's
  // value offset its value field, padded with blanks to the class's reply
  // width.  The three characters after the confirmation close the field
  // (with a blank where the fixed part has no room for it) and end with LF
  // and the prompt.
  const int hexDigits = row.bitWidth / 4;
  const auto hex = static_cast<std::uint32_t>(value) &
                   (row.bitWidth == 32 ? 0xFFFFFFFFu : (1u << row.bitWidth) - 1);
  char text[64];
  std::snprintf(text, sizeof text, "K%c %03u,%02u %0*" PRIX32 "H  ", row.name[2], group, number,
                hexDigits, hex);
  std::string fixed = text;
  fixed.resize(row.valueOffset, ' ');
  fixed += Field(row, value);
  const std::size_t fieldEnd = fixed.size();
  fixed.resize(row.replyWidth, ' ');
  Answer answer;
  answer.echo = EchoOf(line);
  answer.reply = fixed;
  answer.tail = fieldEnd < row.replyWidth ? "\r\n>" : " \n>";
  answer.awaitFollowUp = true;
  answer.signPos = row.valueOffset;
  answer.endPos = static_cast<int>(fieldEnd);

  pendingK_ = true;
  pendingArea_ = area;
  pendingGroup_ = group;
  pendingNumber_ = number;
  pendingTail_ = answer.tail;
  return answer;
}

Answer Plc::FollowUp(std::string_view line) {
  pendingK_ = false;
  Answer answer;
  answer.followUp = true;
  if (line == "\r") {
    // The confirmation of a read: not echoed, the rest of the value follows.
    answer.reply = pendingTail_;
    return answer;
  }
  std::string_view rest = line;
  std::int64_t value = 0;
  TakeSigned(rest, &value);
  if (!FitsArea(pendingArea_, value)) {
    answer = ErrorAnswer(line, kRangeError, true);
    answer.followUp = true;
    return answer;
  }
  Set(pendingArea_, pendingGroup_, pendingNumber_, static_cast<std::int32_t>(value));
  answer.echo = EchoOf(line);
  answer.reply = ">";
  return answer;
}

void Plc::ChangeRunState(bool running) {
  const bool german = IsGerman(runState_);
  if (running) {
    runState_ = german ? kLaeuftWord : kRunsWord;
  } else {
    runState_ = german ? kGestopptWord : kStoppedWord;
  }
}

void Distort(Answer& answer, FaultKind kind) {
  std::string full = answer.reply + answer.tail;
  std::size_t split = answer.reply.size();
  switch (kind) {
    case FaultKind::CorruptEcho:
      if (answer.echo.size() > 1) answer.echo[0] = answer.echo[0] == '?' ? '!' : '?';
      return;
    case FaultKind::WrongLengthEcho:
      if (answer.echo.size() > 1) answer.echo.erase(answer.echo.size() - 2, 1);
      return;
    case FaultKind::NoLineFeed: {
      const std::size_t lf = full.rfind(kLf);
      if (lf == std::string::npos) return;
      full[lf] = kCr;
      break;
    }
    case FaultKind::WrongLength:
      full.insert(0, 1, ' ');
      ++split;
      break;
    case FaultKind::BadSign:
      if (answer.signPos < 0) return;
      full[static_cast<std::size_t>(answer.signPos)] = '?';
      break;
    case FaultKind::MissingCr:
      if (answer.endPos < 0 || full[static_cast<std::size_t>(answer.endPos)] != kCr) return;
      full[static_cast<std::size_t>(answer.endPos)] = ' ';
      break;
    default:
      return;
  }
  answer.reply = full.substr(0, split);
  answer.tail = full.substr(split);
}

}  // namespace vurev::sim
