// Fault campaign on a real pseudo-terminal: the simulated PLC misbehaves in
// each scripted way against a read or write of every class family, and the
// transfer must answer with the driver's result code and messages, retry as
// often as the fault lasts (three attempts at most), leave the host's value
// buffer alone unless it succeeded, and return within a bound derived from
// the read time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver/shutdown.h"
#include "hardening/plc_instance.h"
#include "host/guarded.h"
#include "sim/simulator.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

using sim::Area;
using sim::FaultKind;
using sim::Stage;
using namespace std::chrono_literals;

// Read time-out of the instances: 10 units, 100 ms.
constexpr std::int32_t ReadTimeoutUnits = 10;

// A transfer of each class family, with the operand the PLC holds for it and
// what the host's value buffer holds afterwards.
enum class Family { WRead, WWrite, BRead, BWrite, KRead, KWrite, PsrRead, CWrite, SWrite };

struct GateSetup {
  const char* text;
  std::int32_t parser;  // code 3 or 4
  std::int32_t formatCode;
  std::int32_t elementCount;
  std::int32_t transfer;  // code 5, 6, 7 or 10
};

GateSetup SetupOf(Family family) {
  switch (family) {
    case Family::WRead:
      return {"WKW00105", QenSingleAddressParser, 1, 1, QenSingleRead};
    case Family::WWrite:
      return {"WMW00203", QenSingleAddressParser, 1, 1, QenSingleWrite};
    case Family::BRead:
      return {"BE00203", QenBlockAddressParser, 6, 9, QenBlockRead};
    case Family::BWrite:
      return {"BA01000", QenBlockAddressParser, 6, 1, QenBlockWrite};
    case Family::KRead:
      return {"KKW05001", QenSingleAddressParser, 1, 1, QenSingleRead};
    case Family::KWrite:
      return {"KKD00002", QenSingleAddressParser, 4, 1, QenSingleWrite};
    case Family::PsrRead:
      return {"PSR", QenSingleAddressParser, 0, 1, QenSingleRead};
    case Family::CWrite:
      return {"C0A", QenSingleAddressParser, 0, 1, QenSingleWrite};
    case Family::SWrite:
      return {"SPW", QenSingleAddressParser, 0, 1, QenBlockWrite};
  }
  return {};
}

const char* NameOf(Family family) {
  switch (family) {
    case Family::WRead:
      return "WRead";
    case Family::WWrite:
      return "WWrite";
    case Family::BRead:
      return "BRead";
    case Family::BWrite:
      return "BWrite";
    case Family::KRead:
      return "KRead";
    case Family::KWrite:
      return "KWrite";
    case Family::PsrRead:
      return "PsrRead";
    case Family::CWrite:
      return "CWrite";
    case Family::SWrite:
      return "SWrite";
  }
  return "?";
}

bool IsRead(Family family) {
  return family == Family::WRead || family == Family::BRead || family == Family::KRead ||
         family == Family::PsrRead;
}

const char* KindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::None:
      return "None";
    case FaultKind::Silence:
      return "Silence";
    case FaultKind::CorruptEcho:
      return "CorruptEcho";
    case FaultKind::WrongLengthEcho:
      return "WrongLengthEcho";
    case FaultKind::ErrorEcho:
      return "ErrorEcho";
    case FaultKind::ErrorReply:
      return "ErrorReply";
    case FaultKind::NoLineFeed:
      return "NoLineFeed";
    case FaultKind::WrongLength:
      return "WrongLength";
    case FaultKind::BadSign:
      return "BadSign";
    case FaultKind::MissingCr:
      return "MissingCr";
    case FaultKind::Trickle:
      return "Trickle";
    case FaultKind::EndlessStream:
      return "EndlessStream";
    case FaultKind::HangUp:
      return "HangUp";
  }
  return "?";
}

// One row of the campaign: the fault, how many requests in a row it hits,
// and what the transfer must answer.
struct Case {
  Family family;
  FaultKind kind;
  Stage stage;
  int times;            // requests in a row that meet the fault
  std::int32_t result;  // the transfer's result code
  int attempts;         // request lines the PLC receives (-1: not counted)
  const char* message;  // a message the transfer must log (at level 64)
  int messageCount;     // how often
  // A reply that passed its checks but whose field could not be converted:
  // the values converted before it stay stored (for bits, the first word
  // is cleared before the first field), and there is no further attempt.
  bool convertsPartly = false;
  int intervalMs = 20;  // Trickle: the gap before each byte
  // The instance's read time-out.  Rows whose bytes are meant to arrive in
  // time take three times the usual one, so that a loaded machine does not
  // turn a 20 ms gap into a time-out.
  std::int32_t readTimeoutUnits = ReadTimeoutUnits;
};

constexpr Stage Req = Stage::Request;
constexpr Stage Follow = Stage::FollowUp;

// What each fault does to each family.  A fault that lasts three requests
// spoils every attempt; "ok" rows are faults that a family's reply does not
// carry (no sign, no value field) or that the driver rides out.
const Case Cases[] = {
    // No answer at all: each attempt waits one read time-out for the echo.
    {Family::WRead, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::WWrite, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::BRead, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::BWrite, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::KRead, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::KWrite, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::PsrRead, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::CWrite, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    {Family::SWrite, FaultKind::Silence, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    // Silence after the second line of the K exchange.
    {Family::KRead, FaultKind::Silence, Follow, 3, 2, 3, "VUREV> DoRead() Reply error", 3},
    {Family::KWrite, FaultKind::Silence, Follow, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3},
    // A silent first attempt, then a proper answer.
    {Family::WRead, FaultKind::Silence, Req, 1, 0, 2, "VUREV> ReceiveEcho() Read failure", 1},
    {Family::KWrite, FaultKind::Silence, Req, 2, 0, 3, "VUREV> ReceiveEcho() Read failure", 2},

    // An echo of the right length with its first character changed.
    {Family::WRead, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::WWrite, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::BRead, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::BWrite, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::KRead, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::KWrite, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::KWrite, FaultKind::CorruptEcho, Follow, 3, 1, 3, "VUREV> ReceiveEcho() echo failure",
     3},
    {Family::PsrRead, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::CWrite, FaultKind::CorruptEcho, Req, 3, 1, 3, "VUREV> ReceiveEcho() echo failure", 3},
    {Family::SWrite, FaultKind::CorruptEcho, Req, 1, 0, 2, "VUREV> ReceiveEcho() echo failure", 1},

    // An echo one character short: the driver reads on to the next '>' and
    // finds no error text there.
    {Family::WRead, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure +", 3},
    {Family::WWrite, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure \r", 3},
    {Family::BRead, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure ", 3},
    {Family::KRead, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure K", 3},
    {Family::PsrRead, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure C", 3},
    {Family::CWrite, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure \r", 3},
    {Family::BWrite, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure \r", 3},
    {Family::SWrite, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure \r", 3},
    // The K write's fixed part holds no '>': the search ends at the time-out.
    {Family::KWrite, FaultKind::WrongLengthEcho, Req, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure K", 3},
    {Family::KWrite, FaultKind::WrongLengthEcho, Follow, 3, 1, 3,
     "VUREV> ReceiveEcho() (2) LF failure >", 3},

    // An error text in place of the echo ends the transfer at once with 0.
    {Family::WRead, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoRead() (1) PLC Error received for 'WKW00105'", 1},
    {Family::WWrite, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoWrite() (1) PLC Error received for 'WMW00203'", 1},
    {Family::BRead, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> ReceiveEcho() Error from PLC \"<ERROR 09 FAULT>\"", 1},
    {Family::BWrite, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoWrite() (1) PLC Error received for 'BA01000'", 1},
    {Family::KRead, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoRead() (1) PLC Error received for 'KKW05001'", 1},
    {Family::KWrite, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoWrite() (1) PLC Error received for 'KKD00002'", 1},
    {Family::KWrite, FaultKind::ErrorEcho, Follow, 1, 0, 1,
     "VUREV> DoWrite() (2) PLC Error received for 'KKD00002'", 1},
    {Family::PsrRead, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoRead() (1) PLC Error received for 'PSR'", 1},
    {Family::CWrite, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoWrite() (1) PLC Error received for 'C0A'", 1},
    {Family::SWrite, FaultKind::ErrorEcho, Req, 1, 0, 1,
     "VUREV> DoWrite() (1) PLC Error received for 'SPW'", 1},

    // An error text in place of the reply: 0 at once as well.
    {Family::WRead, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoRead() (2) PLC Error received for 'WKW00105'", 1},
    {Family::WWrite, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoWrite() (3) PLC Error received for 'WMW00203'", 1},
    {Family::BRead, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> CheckAnswer() Error message \"<ERROR 09 FAULT\"", 1},
    {Family::BWrite, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoWrite() (3) PLC Error received for 'BA01000'", 1},
    {Family::PsrRead, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoRead() (2) PLC Error received for 'PSR'", 1},
    {Family::CWrite, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoWrite() (3) PLC Error received for 'C0A'", 1},
    {Family::SWrite, FaultKind::ErrorReply, Req, 1, 0, 1,
     "VUREV> DoWrite() (3) PLC Error received for 'SPW'", 1},
    // The K classes read their reply by length: an error text there is
    // shorter than the fixed part, so the read times out and is retried.
    {Family::KRead, FaultKind::ErrorReply, Req, 3, 2, 3, "VUREV> DoRead() Reply error retry", 3},
    {Family::KWrite, FaultKind::ErrorReply, Req, 3, 2, 3, "VUREV> DoWrite() Read reply error retry",
     3},

    // The LF before the final '>' missing.
    {Family::WRead, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::WWrite, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::BRead, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::BWrite, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::KRead, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::PsrRead, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    {Family::CWrite, FaultKind::NoLineFeed, Req, 2, 0, 3,
     "VUREV> CheckAnswer() Termination of message error", 2},
    {Family::SWrite, FaultKind::NoLineFeed, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Termination of message error", 3},
    // The LF of a K write's reply is the PLC's echo of the value line.
    {Family::KWrite, FaultKind::NoLineFeed, Req, 1, 0, 1, nullptr, 0},

    // One character too many at the start of the reply.
    {Family::WRead, FaultKind::WrongLength, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Receive length wrong 11 (<> 10)", 3},
    {Family::BRead, FaultKind::WrongLength, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Receive length wrong 31 (<> 30)", 3},
    {Family::KRead, FaultKind::WrongLength, Req, 3, 1, 3, "VUREV> CheckAnswer() 'K' bad received",
     3},
    // Replies of any length are taken here.
    {Family::PsrRead, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},
    {Family::WWrite, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},
    {Family::SWrite, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},
    {Family::BWrite, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},
    {Family::CWrite, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},
    {Family::KWrite, FaultKind::WrongLength, Req, 1, 0, 1, nullptr, 0},

    // A value field without its sign, or without its CR.
    {Family::WRead, FaultKind::BadSign, Req, 3, 1, 3, "VUREV> CheckAnswer() Sign error", 3},
    {Family::KRead, FaultKind::BadSign, Req, 3, 1, 3,
     "VUREV> CheckAnswer() Sign error. (Chars. : 3F", 3},
    // Bits carry no sign to check; the field "?1" then fails to convert.
    {Family::BRead, FaultKind::BadSign, Req, 1, 1, 1,
     "VUREV> BlockRead(), ret val is 1 for 'BE00203'", 1, true},
    {Family::WRead, FaultKind::MissingCr, Req, 3, 1, 3, "VUREV> CheckAnswer() CR error", 3},
    {Family::BRead, FaultKind::MissingCr, Req, 3, 1, 3, "VUREV> CheckAnswer() CR error", 3},
    // A K value field may end with a blank instead of its CR.
    {Family::KRead, FaultKind::MissingCr, Req, 1, 0, 1, nullptr, 0},
    // Replies without value fields, and write replies, are not looked into.
    {Family::PsrRead, FaultKind::BadSign, Req, 1, 0, 1, nullptr, 0},
    {Family::PsrRead, FaultKind::MissingCr, Req, 1, 0, 1, nullptr, 0},
    {Family::WWrite, FaultKind::BadSign, Req, 1, 0, 1, nullptr, 0},
    {Family::BWrite, FaultKind::MissingCr, Req, 1, 0, 1, nullptr, 0},
    {Family::KWrite, FaultKind::BadSign, Req, 1, 0, 1, nullptr, 0},
    {Family::KWrite, FaultKind::MissingCr, Req, 1, 0, 1, nullptr, 0},
    {Family::CWrite, FaultKind::BadSign, Req, 1, 0, 1, nullptr, 0},
    {Family::SWrite, FaultKind::MissingCr, Req, 1, 0, 1, nullptr, 0},

    // Bytes that trickle in, each well within the read time-out.
    {Family::WRead, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::BRead, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::KRead, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::KWrite, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::PsrRead, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20,
     3 * ReadTimeoutUnits},
    {Family::CWrite, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::WWrite, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::BWrite, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    {Family::SWrite, FaultKind::Trickle, Req, 1, 0, 1, nullptr, 0, false, 20, 3 * ReadTimeoutUnits},
    // Bytes slower than the read time-out: the echo never arrives in time.
    {Family::WRead, FaultKind::Trickle, Req, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3, false,
     150},
    {Family::KWrite, FaultKind::Trickle, Follow, 3, 2, 3, "VUREV> ReceiveEcho() Read failure", 3,
     false, 150},

    // Value text that never ends: the reply buffer's bound ends each attempt.
    {Family::WRead, FaultKind::EndlessStream, Req, 3, 2, 3, "VUREV> DoRead() Reply error retry", 3},
    {Family::BRead, FaultKind::EndlessStream, Req, 3, 2, 3, "VUREV> DoRead() Reply error retry", 3},
    {Family::PsrRead, FaultKind::EndlessStream, Req, 3, 2, 3, "VUREV> DoRead() Reply error retry",
     3},
    {Family::WWrite, FaultKind::EndlessStream, Req, 3, 2, 3,
     "VUREV> DoWrite() Read reply error retry", 3},
    {Family::CWrite, FaultKind::EndlessStream, Req, 1, 0, 2,
     "VUREV> DoWrite() Read reply error retry 1", 1},
    {Family::BWrite, FaultKind::EndlessStream, Req, 3, 2, 3,
     "VUREV> DoWrite() Read reply error retry", 3},
    {Family::SWrite, FaultKind::EndlessStream, Req, 3, 2, 3,
     "VUREV> DoWrite() Read reply error retry", 3},
    // A K exchange reads its fixed part by length, so the stream fills it;
    // the PLC, no longer in the K exchange, then takes the driver's second
    // line for a command of its own.  (It counts that line as a request.)
    // A read finds a broken tail and tries again; a write meets the PLC's
    // error text in place of the value line's echo and ends with 0.
    {Family::KRead, FaultKind::EndlessStream, Req, 1, 0, -1, "VUREV> CheckAnswer()", 1},
    {Family::KWrite, FaultKind::EndlessStream, Req, 1, 0, -1,
     "VUREV> DoWrite() (2) PLC Error received for 'KKD00002'", 1},

    // The line goes dead when the request arrives: the echo never comes,
    // and the next two attempts cannot even send.
    {Family::WRead, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoRead() Send request error retry", 2},
    {Family::WWrite, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoWrite() Send request error retry",
     2},
    {Family::BRead, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> ReceiveEcho() Read failure", 1},
    {Family::BWrite, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoWrite() Send request error retry",
     2},
    {Family::KRead, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoRead() Send request error retry", 2},
    {Family::KRead, FaultKind::HangUp, Follow, 1, 2, 1, "VUREV> DoRead() Reply error", 1},
    {Family::KWrite, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoWrite() Send request error retry",
     2},
    {Family::KWrite, FaultKind::HangUp, Follow, 1, 2, 1, "VUREV> ReceiveEcho() Read failure", 1},
    {Family::PsrRead, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoRead() Send request error retry",
     2},
    {Family::CWrite, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> DoWrite() Send request error retry",
     2},
    {Family::SWrite, FaultKind::HangUp, Req, 1, 2, 1, "VUREV> Send() Unable to send message.", 2},
};

class FaultCampaignTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SetShutdownFlag(false); }
  void TearDown() override { SetShutdownFlag(false); }

  test::ScopedTempDir dir_;
  test::LogCapture log_;
};

// The operands the PLC holds, and what a successful transfer leaves behind.
void Prepare(sim::Simulator& plc, Family family, unsigned char* values) {
  plc.Set(Area::KW, 1, 5, 1234);
  plc.Set(Area::KW, 50, 1, -321);
  for (unsigned number : {3u, 5u, 11u}) plc.Set(Area::E, 2, number, 1);
  plc.SetRunState(sim::kStoppedWord);
  const std::int16_t word = family == Family::BWrite ? 1 : -77;
  const std::int32_t wide = -70000;
  if (family == Family::KWrite) {
    std::memcpy(values, &wide, sizeof wide);
  } else {
    std::memcpy(values + 2, &word, sizeof word);
  }
}

std::int16_t SecondWord(const unsigned char* values) {
  std::int16_t word;
  std::memcpy(&word, values + 2, sizeof word);
  return word;
}

void ExpectStored(sim::Simulator& plc, Family family, const unsigned char* values) {
  std::uint16_t words[2];
  std::memcpy(words, values, sizeof words);
  switch (family) {
    case Family::WRead:
      EXPECT_EQ(SecondWord(values), 1234);
      break;
    case Family::KRead:
      EXPECT_EQ(SecondWord(values), -321);
      break;
    case Family::PsrRead:
      EXPECT_EQ(SecondWord(values), 4);
      break;  // STOPPED
    case Family::BRead:
      // Numbers 3 to 11 of group 2: elements 0, 2 and 8 are set.
      EXPECT_EQ(words[0], 0x0005);
      EXPECT_EQ(words[1], 0x0001);
      break;
    case Family::WWrite:
      EXPECT_EQ(plc.Get(Area::MW, 2, 3), -77);
      break;
    case Family::BWrite:
      EXPECT_EQ(plc.Get(Area::A, 10, 0), 1);
      break;
    case Family::KWrite:
      EXPECT_EQ(plc.Get(Area::KD, 0, 2), -70000);
      break;
    case Family::CWrite:
    case Family::SWrite:
      break;
  }
}

TEST_P(FaultCampaignTest, TransferAnswersAsTheFaultRequires) {
  const Case& c = GetParam();
  const GateSetup gate = SetupOf(c.family);
  test::PlcInstance instance(1, c.readTimeoutUnits);
  ASSERT_TRUE(instance.Start());
  const GateAddress address =
      instance.Define(gate.text, gate.parser, gate.formatCode, gate.elementCount);

  host::Guarded<unsigned char> values(0x3C, 64);
  Prepare(instance.Sim(), c.family, values.Bytes());
  const auto before = values.Content();

  sim::Fault fault;
  fault.kind = c.kind;
  fault.stage = c.stage;
  if (c.kind == FaultKind::Trickle) fault.interval = std::chrono::milliseconds(c.intervalMs);
  for (int i = 0; i < c.times; ++i) instance.Sim().QueueFault(fault);
  const auto requestsBefore = instance.Sim().Stats().requests;

  GateTransfer transfer{};
  transfer.addressText = gate.text;
  transfer.address = address;
  transfer.elementCount = gate.elementCount;
  transfer.values = values.Bytes();
  log_.Clear();
  const std::int32_t result = instance.Call(gate.transfer, &transfer);
  const auto entries = log_.Entries();

  EXPECT_EQ(result, c.result) << test::Describe(entries);
  if (c.attempts >= 0) {
    EXPECT_EQ(instance.Sim().Stats().requests - requestsBefore,
              static_cast<std::uint64_t>(c.attempts))
        << "request lines the PLC received\n"
        << test::Describe(entries);
  }
  if (c.message != nullptr) {
    const auto count = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
      return e.level == 64 && e.text.rfind(c.message, 0) == 0;
    });
    EXPECT_EQ(count, c.messageCount) << "\"" << c.message << "\"\n" << test::Describe(entries);
  }
  for (const auto& e : entries) EXPECT_EQ(e.level, 64) << e.text;

  // A transfer that stored nothing leaves the value buffer alone; one that
  // succeeded stored the PLC's values or changed the PLC's operand.
  const bool plcErrorText = std::any_of(entries.begin(), entries.end(), [](const auto& e) {
    return e.text.find("PLC Error received") != std::string::npos;
  });
  if (c.convertsPartly) {
    auto expected = before;
    expected[0] = expected[1] = 0;
    EXPECT_EQ(values.Content(), expected);
  } else if (result != QenDone || plcErrorText || !IsRead(c.family)) {
    EXPECT_EQ(values.Content(), before) << "value buffer changed";
  }
  if (result == QenDone && !plcErrorText) ExpectStored(instance.Sim(), c.family, values.Bytes());
  EXPECT_TRUE(values.GuardsIntact());
  EXPECT_TRUE(instance.BlockGuardsIntact());
  EXPECT_EQ(instance.Block().replyTerminator, 0);

  // Each attempt costs at most two lines, each line at most its fixed waits
  // and a few read time-outs (a trickled line: one byte per fifth of it).
  const auto perLine =
      150ms + 4 * instance.ReadTimeout() +
      std::chrono::milliseconds(c.kind == FaultKind::Trickle ? 30 * c.intervalMs : 0);
  EXPECT_LT(instance.LastDuration(), 3 * 2 * perLine + 1s);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::string(NameOf(c.family)) + "_" + KindName(c.kind) +
         (c.stage == Stage::FollowUp ? "_FollowUp" : "") + "_x" + std::to_string(c.times);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCampaignTest, ::testing::ValuesIn(Cases), CaseName);

// The retry messages count the attempts: 1, 2, 3.
TEST(FaultCampaignRetries, EachAttemptIsNumberedInItsMessage) {
  SetShutdownFlag(false);
  test::ScopedTempDir dir;
  test::LogCapture log;
  test::PlcInstance instance(1, ReadTimeoutUnits);
  ASSERT_TRUE(instance.Start());
  const GateAddress address = instance.Define("WKW00105", QenSingleAddressParser, 1, 1);
  sim::Fault endless;
  endless.kind = FaultKind::EndlessStream;
  instance.Sim().QueueFaults({endless, endless, endless});
  std::int32_t values[2] = {0, 0};
  GateTransfer transfer{};
  transfer.addressText = "WKW00105";
  transfer.address = address;
  transfer.elementCount = 1;
  transfer.values = values;
  log.Clear();
  EXPECT_EQ(instance.Call(QenSingleRead, &transfer), QenCommFailure);
  std::vector<std::string> retries;
  for (const auto& text : log.Texts()) {
    if (text.rfind("VUREV> DoRead() Reply error retry", 0) == 0) retries.push_back(text);
  }
  EXPECT_EQ(retries, (std::vector<std::string>{"VUREV> DoRead() Reply error retry 1",
                                               "VUREV> DoRead() Reply error retry 2",
                                               "VUREV> DoRead() Reply error retry 3"}));
  EXPECT_TRUE(log.Contains(64, "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"));
}

// The port vanishes in the middle of a read (the adapter is pulled: the pty's
// master side closes when the request arrives).  The read fails with 2, so
// does every transfer after it, quickly and without touching the host's
// buffer; re-opening cannot succeed while the PLC is away; once it is back
// under the same name, CloseCom and ReOpenCom bring the instance back.
TEST(PortVanishes, TransfersFailCleanlyUntilClosedAndReopened) {
  SetShutdownFlag(false);
  test::ScopedTempDir dir;
  test::LogCapture log;
  test::PlcInstance instance(1, ReadTimeoutUnits);
  ASSERT_TRUE(instance.Start());
  sim::Simulator& plc = instance.Sim();
  const std::string linkPath = plc.LinkPath();
  plc.Set(Area::KW, 1, 5, 1234);
  const GateAddress wkw = instance.Define("WKW00105", QenSingleAddressParser, 1, 1);
  const GateAddress c0a = instance.Define("C0A", QenSingleAddressParser, 0, 1);

  host::Guarded<unsigned char> values(0x3C, 16);
  const auto before = values.Content();
  GateTransfer read{};
  read.addressText = "WKW00105";
  read.address = wkw;
  read.elementCount = 1;
  read.values = values.Bytes();
  GateTransfer command = read;
  command.addressText = "C0A";
  command.address = c0a;
  const auto bound = 3 * 2 * (150ms + 4 * instance.ReadTimeout()) + 1s;

  sim::Fault pulled;
  pulled.kind = FaultKind::HangUp;  // stays away until Reconnect()
  plc.QueueFault(pulled);
  log.Clear();
  EXPECT_EQ(instance.Call(QenSingleRead, &read), QenCommFailure) << test::Describe(log.Entries());
  EXPECT_LT(instance.LastDuration(), bound);
  EXPECT_TRUE(log.Contains(64, "VUREV> SingleRead(), ret val is 2 for 'WKW00105'"));
  EXPECT_EQ(plc.Stats().hangUps, 1u);
  EXPECT_EQ(values.Content(), before);

  // Every later transfer on the dead port fails the same way.
  for (GateTransfer* transfer : {&read, &command}) {
    const std::int32_t code = transfer == &read ? QenSingleRead : QenSingleWrite;
    EXPECT_EQ(instance.Call(code, transfer), QenCommFailure);
    EXPECT_LT(instance.LastDuration(), bound);
  }
  EXPECT_EQ(values.Content(), before);

  // Closed while the PLC is away, the port cannot be opened again: the
  // instance has no port, and transfers are refused before anything is sent.
  EXPECT_EQ(instance.Call(QenCloseCom, nullptr), QenDone);
  EXPECT_EQ(instance.Block().portHandle, 0u);
  log.Clear();
  EXPECT_EQ(instance.Call(QenReOpenCom, nullptr), QenCommFailure);
  EXPECT_TRUE(log.Contains(32, "VUREV> ReOpenCom() failed"));
  EXPECT_EQ(instance.Block().portHandle, 0u);
  EXPECT_EQ(instance.Call(QenSingleRead, &read), QenRefused);
  EXPECT_TRUE(log.Contains(64, "VUREV> DoRead() COM port not available"));

  // The PLC comes back on a new pty behind the same short name.
  ASSERT_TRUE(plc.Reconnect());
  EXPECT_EQ(plc.LinkPath(), linkPath);
  EXPECT_EQ(instance.Call(QenReOpenCom, nullptr), QenDone);
  EXPECT_NE(instance.Block().portHandle, 0u);
  EXPECT_EQ(instance.Call(QenSingleRead, &read), QenDone);
  std::int16_t value;
  std::memcpy(&value, values.Bytes() + 2, sizeof value);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(instance.Call(QenSingleWrite, &command), QenDone);
  EXPECT_TRUE(values.GuardsIntact());
  EXPECT_TRUE(instance.BlockGuardsIntact());
}

// The PLC hangs up and comes back by itself; the instance only needs
// CloseCom and ReOpenCom, as a host does after a communication failure.
TEST(PortVanishes, APortThatComesBackIsReopenedUnderItsName) {
  SetShutdownFlag(false);
  test::ScopedTempDir dir;
  test::LogCapture log;
  test::PlcInstance instance(1, ReadTimeoutUnits);
  ASSERT_TRUE(instance.Start());
  sim::Simulator& plc = instance.Sim();
  plc.Set(Area::MD, 3, 7, -123456);
  const GateAddress wmd = instance.Define("WMD00307", QenBlockAddressParser, 4, 1);
  std::int32_t values[4] = {7, 7, 7, 7};
  GateTransfer read{};
  read.addressText = "WMD00307";
  read.address = wmd;
  read.elementCount = 1;
  read.values = values;

  sim::Fault blip;
  blip.kind = FaultKind::HangUp;
  blip.interval = 200ms;
  plc.QueueFault(blip);
  EXPECT_EQ(instance.Call(QenBlockRead, &read), QenCommFailure);
  EXPECT_EQ(values[0], 7);

  // Back after its pause: the new pty sits behind the same name.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (plc.PtyPath().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(instance.Call(QenCloseCom, nullptr), QenDone);
  EXPECT_EQ(instance.Call(QenReOpenCom, nullptr), QenDone);
  EXPECT_EQ(instance.Call(QenBlockRead, &read), QenDone) << test::Describe(log.Entries());
  EXPECT_EQ(values[0], -123456);
  EXPECT_EQ(values[1], 7);
}

}  // namespace
}  // namespace vurev
