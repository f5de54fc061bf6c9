// The Nth-call matrix: each main transfer runs once cleanly on a real
// pseudo-terminal, counting the platform calls it makes; then, for every
// operation it called and every N up to that count, the transfer runs again
// with the Nth call of that operation failing with EIO, and, where the
// operation moves a count, with the Nth call moving half of it.  Every such
// run must end in one of the driver's results with the messages that go with
// it, within the time-out bounds, writing nothing beyond the host's buffers;
// and the next transfer, with the fault gone, must succeed.
//
// Send's fixed waits give an RS-485 adapter time to turn the line around; a
// pseudo-terminal has no such turn-around and the simulator answers at once,
// so the waits are cut to 1 ms here to keep the several hundred transfers
// short.  Their full length is the framing tests' and the fault campaign's
// business.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "hardening/watchdog.h"
#include "host/guarded.h"
#include "host/instance.h"
#include "platform/faulty_line.h"
#include "sim/simulator.h"

namespace vurev::test {
namespace {

using platform::Call;
using platform::Fault;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::uint16_t>;

constexpr std::uint16_t Untouched = 0xEEEE;
constexpr unsigned char UntouchedByte = 0xEE;

// A transfer and the PLC's side of it.  Run k (k = 0, 1, ...) gives the PLC
// values of its own, so that a reply left over from an earlier run cannot
// pass for the answer of a later one.
struct TransferCase {
  const char* name;
  const char* gate;
  std::int32_t formatCode;
  std::int32_t count;  // 0: a single gate; otherwise a block of count values
  bool write;
  std::size_t bufferBytes;
  // Puts run k's values into the PLC (reads) and gives the buffer's words:
  // what a read must leave there, or what a write sends.
  std::function<Words(sim::Simulator&, int k)> prime;
  // Writes: whether the PLC holds run k's value.
  std::function<bool(const sim::Simulator&, int k)> holds;
};

const TransferCase kCases[] = {
    {"WSingleRead", "WKW00105", 1, 0, false, 4,
     [](sim::Simulator& plc, int k) {
       plc.Set(sim::Area::KW, 1, 5, 1000 + k);
       return Words{Untouched, static_cast<std::uint16_t>(1000 + k)};
     },
     nullptr},
    {"WBlockRead", "WMW00214", 1, 4, false, 8,
     [](sim::Simulator& plc, int k) {
       // Numbers 14 and 15 of group 2, then 0 and 1 of group 3.
       const std::int16_t values[] = {static_cast<std::int16_t>(-2 - k), 300, 7, 32767};
       plc.Set(sim::Area::MW, 2, 14, values[0]);
       plc.Set(sim::Area::MW, 2, 15, values[1]);
       plc.Set(sim::Area::MW, 3, 0, values[2]);
       plc.Set(sim::Area::MW, 3, 1, values[3]);
       Words words;
       for (std::int16_t v : values) words.push_back(static_cast<std::uint16_t>(v));
       return words;
     },
     nullptr},
    {"BBlockRead", "BE00203", 6, 9, false, 4,
     [](sim::Simulator& plc, int k) {
       const int bits[9] = {1, 0, 1, 1, 0, 0, 1, 0, 1};
       std::uint16_t low = 0;
       for (int i = 0; i < 9; ++i) {
         const int bit = i == 0 ? k % 2 : bits[i];
         plc.Set(sim::Area::E, 2, 3 + static_cast<unsigned>(i), bit);
         if (i < 8) low = static_cast<std::uint16_t>(low | (bit << i));
       }
       return Words{low, 1};
     },
     nullptr},
    {"KRead", "KKW05001", 1, 0, false, 4,
     [](sim::Simulator& plc, int k) {
       plc.Set(sim::Area::KW, 50, 1, -4321 - k);
       return Words{Untouched, static_cast<std::uint16_t>(-4321 - k)};
     },
     nullptr},
    {"KWrite", "KKD00002", 4, 0, true, 4,
     [](sim::Simulator&, int k) {
       const std::int32_t value = 70000 + k;
       Words words(2);
       std::memcpy(words.data(), &value, sizeof value);
       return words;
     },
     [](const sim::Simulator& plc, int k) { return plc.Get(sim::Area::KD, 0, 2) == 70000 + k; }},
    {"PsrRead", "PSR", 0, 0, false, 4,
     [](sim::Simulator& plc, int k) {
       plc.SetRunState(k % 2 == 0 ? sim::kRunsWord : sim::kStoppedWord);
       return Words{Untouched, static_cast<std::uint16_t>(k % 2 == 0 ? 1 : 4)};
     },
     nullptr},
};

// The messages a transfer may log, with its gate's name in place of GATE.
const char* const kTransferMessages[] = {
    R"(VUREV> Send\(\) EscapeCommFunction\(\) failed)",
    R"(VUREV> Send\(\) ClearCommError\(\) failed)",
    R"(VUREV> Send\(\) Unable to send message\.)",
    R"(VUREV> Send\(\) Output queue still holds \d+ bytes after \d+ ms)",
    R"(VUREV> ReceiveEcho\(\) (Read failure|echo failure|Reply too long for buffer))",
    R"(VUREV> ReceiveEcho\(\) Error from PLC "<[\s\S]*")",
    R"(VUREV> ReceiveEcho\(\) \(2\) LF failure [\s\S]?)",
    R"(VUREV> Receive\(\) (No terminating char '>'|Reply too long for buffer))",
    R"(VUREV> CheckAnswer\(\) [\s\S]+)",
    R"(VUREV> StoreData\(\) [\s\S]+)",
    R"(VUREV> Do(Read|Write)\(\) (Send request error|Reply error|Request error|Read reply error) retry [123])",
    R"(VUREV> Do(Read|Write)\(\) Reply error)",
    R"(VUREV> Do(Read|Write)\(\) \([123]\) PLC Error received for 'GATE')",
};

std::string WithGate(std::string pattern, const std::string& gate) {
  pattern.replace(pattern.find("GATE"), 4, gate);
  return pattern;
}

// The message with which the host operation reports a result other than 0.
std::string ResultMessage(const TransferCase& c, std::int32_t result) {
  const std::string r = std::to_string(result);
  if (c.write) return "VUREV> SingleWrite() , ret val is " + r + " block '" + c.gate + "'";
  if (c.count != 0) return "VUREV> BlockRead(), ret val is " + r + " for '" + c.gate + "'";
  return "VUREV> SingleRead(), ret val is " + r + " for '" + c.gate + "'";
}

bool IsResultMessage(const std::string& text) {
  return text.find(", ret val is ") != std::string::npos;
}

bool IsPlcError(const std::string& text) {
  return text.find("PLC Error received for") != std::string::npos;
}

class FaultMatrixTest : public FaultyLineTest, public ::testing::WithParamInterface<TransferCase> {
 protected:
  void SetUp() override {
    FaultyLineTest::SetUp();
    if (HasFatalFailure()) return;
    const TransferCase& c = GetParam();
    gate_.text = c.gate;
    gate_.formatCode = c.formatCode;
    gate_.elementCount = c.count == 0 ? 1 : c.count;
    gate_.block = c.count != 0;
    ASSERT_EQ(host_.Define(gate_), QenDone) << Describe(log_.Entries());
    faults_.LimitSleeps(1);
    faults_.SetRecording(false);
  }

  struct Run {
    std::int32_t result = -1;
    Clock::duration took{};
    std::vector<LogEntry> log;
    Words expected;  // run k's words
    Words words;     // the buffer's words afterwards
    bool guardsIntact = false;
    bool plcHolds = false;  // writes: the PLC holds run k's value
  };

  // One transfer, the buffer filled with UntouchedByte (a write's with run
  // k's value), under a watchdog that names the fault when it hangs.
  Run Transfer(const std::string& fault) {
    const TransferCase& c = GetParam();
    Run run;
    const int k = runs_++;
    run.expected = c.prime(plc_, k);
    host::Guarded<> values(UntouchedByte, c.bufferBytes);
    if (c.write) std::memcpy(values.Bytes(), run.expected.data(), c.bufferBytes);
    log_.Clear();
    const Clock::time_point start = Clock::now();
    {
      const Watchdog watchdog(HangBound(), std::string(c.name) + " with " + fault);
      run.result = c.write ? host_.Write(gate_, values.Bytes()) : host_.Read(gate_, values.Bytes());
    }
    run.took = Clock::now() - start;
    run.log = log_.Entries();
    run.words.resize(c.bufferBytes / 2);
    std::memcpy(run.words.data(), values.Bytes(), c.bufferBytes);
    run.guardsIntact = values.GuardsIntact() && host_.BlockGuardsIntact();
    if (c.write) run.plcHolds = c.holds(plc_, k);
    return run;
  }

  static std::chrono::milliseconds HangBound() { return 4 * TransferBound(ReadTimeoutUnits); }

  // A run that must have succeeded.
  void ExpectSuccess(const Run& run) {
    EXPECT_EQ(run.result, QenDone) << Describe(run.log);
    EXPECT_TRUE(run.log.empty()) << Describe(run.log);
    EXPECT_TRUE(run.guardsIntact);
    if (GetParam().write) {
      EXPECT_TRUE(run.plcHolds);
    } else {
      EXPECT_EQ(run.words, run.expected);
    }
  }

  // A run under a fault: a result of the driver with its messages, in time,
  // nothing written beyond the buffers, and values only where it succeeded.
  void ExpectDocumentedOutcome(const Run& run) {
    const TransferCase& c = GetParam();
    EXPECT_TRUE(run.result == QenDone || run.result == QenRefused || run.result == QenCommFailure)
        << run.result;
    EXPECT_TRUE(run.guardsIntact);
    EXPECT_LT(run.took, TransferBound(ReadTimeoutUnits));

    bool plcError = false;
    for (std::size_t i = 0; i < run.log.size(); ++i) {
      const LogEntry& entry = run.log[i];
      EXPECT_EQ(entry.level, 64) << entry.text;
      plcError = plcError || IsPlcError(entry.text);
      if (IsResultMessage(entry.text)) {
        EXPECT_EQ(i + 1, run.log.size()) << "the result is reported last\n" << Describe(run.log);
        EXPECT_EQ(entry.text, ResultMessage(c, run.result));
        continue;
      }
      bool known = false;
      for (const char* pattern : kTransferMessages) {
        const std::string p = std::string(pattern).find("GATE") != std::string::npos
                                  ? WithGate(pattern, c.gate)
                                  : std::string(pattern);
        known = known || std::regex_match(entry.text, std::regex(p));
      }
      EXPECT_TRUE(known) << "not a message of a transfer: " << entry.text;
    }

    if (run.result != QenDone) {
      ASSERT_FALSE(run.log.empty());
      EXPECT_EQ(run.log.back().text, ResultMessage(c, run.result)) << Describe(run.log);
      return;
    }
    if (plcError) {
      // The PLC's error text ends the transfer at once, the buffer untouched.
      if (!c.write) {
        EXPECT_EQ(run.words, Words(run.words.size(), Untouched));
      }
      return;
    }
    if (c.write) {
      EXPECT_TRUE(run.plcHolds) << Describe(run.log);
    } else {
      EXPECT_EQ(run.words, run.expected) << Describe(run.log);
    }
  }

  host::Gate gate_;
  int runs_ = 0;
};

// The operations a transfer calls that can fail, and whether they move a count.
struct Operation {
  Call call;
  bool counted;
};
constexpr Operation kOperations[] = {
    {Call::SetRts, false},      {Call::ClearError, false}, {Call::GetTimeouts, false},
    {Call::SetTimeouts, false}, {Call::Write, true},       {Call::Read, true},
};

TEST_P(FaultMatrixTest, EveryFailingCallEndsInADocumentedResultAndTheNextTransferSucceeds) {
  faults_.ResetCounts();
  const Run clean = Transfer("no fault");
  {
    SCOPED_TRACE("without faults");
    ExpectSuccess(clean);
  }
  std::uint64_t made[platform::CallCount];
  for (int i = 0; i < platform::CallCount; ++i) made[i] = faults_.Count(static_cast<Call>(i));
  ASSERT_GT(made[static_cast<int>(Call::Read)], 0u);

  int runs = 0;
  for (const Operation& operation : kOperations) {
    for (Fault fault : {Fault::Error, Fault::Short}) {
      if (fault == Fault::Short && !operation.counted) continue;
      for (std::uint64_t n = 1; n <= made[static_cast<int>(operation.call)]; ++n) {
        const std::string what = std::string(platform::CallName(operation.call)) + " #" +
                                 std::to_string(n) + " " + platform::FaultName(fault);
        SCOPED_TRACE(what);
        const std::uint64_t injected = faults_.Injected();
        faults_.FailNth(operation.call, n, fault);
        const Run faulty = Transfer(what);
        faults_.HealAll();
        EXPECT_EQ(faults_.Injected(), injected + 1) << "the call was not made";
        ExpectDocumentedOutcome(faulty);
        const Run next = Transfer("no fault after " + what);
        ExpectSuccess(next);
        ++runs;
        if (HasFailure()) return;  // one broken run is enough to read
      }
    }
  }
  RecordProperty("faulty_runs", runs);
}

// The port's own calls: a re-open after CloseCom, with each of its calls
// failing in turn.  A failed open answers 2 and holds nothing, so that the
// same re-open succeeds once the fault is gone; a failure that the open
// ignores (queue sizes, the reply time-out) leaves a working port.
TEST_F(FaultyLineTest, EveryFailingCallOfAReopenEndsInItsResultAndHoldsNoPort) {
  host::Gate gate;
  gate.text = "WKW00105";
  ASSERT_EQ(host_.Define(gate), QenDone);
  ASSERT_EQ(host_.CloseCom(), QenDone);
  faults_.ResetCounts();
  ASSERT_EQ(host_.ReOpenCom(), QenDone);
  std::uint64_t made[platform::CallCount];
  for (int i = 0; i < platform::CallCount; ++i) made[i] = faults_.Count(static_cast<Call>(i));
  ASSERT_EQ(made[static_cast<int>(Call::Open)], 1u);
  ASSERT_EQ(host_.CloseCom(), QenDone);

  const Call calls[] = {Call::Open,        Call::GetLineSettings,
                        Call::SetTimeouts, Call::SetLineSettings,
                        Call::SetupQueues, Call::GetTimeouts};
  std::int16_t value = 0;
  for (Call call : calls) {
    for (std::uint64_t n = 1; n <= made[static_cast<int>(call)]; ++n) {
      SCOPED_TRACE(std::string(platform::CallName(call)) + " #" + std::to_string(n));
      log_.Clear();
      faults_.FailNth(call, n);
      const std::int32_t result = host_.ReOpenCom();
      faults_.HealAll();
      if (result == QenCommFailure) {
        EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{32, "VUREV> ReOpenCom() failed"}}));
        EXPECT_FALSE(host_.PortOpen());
        ASSERT_EQ(host_.ReOpenCom(), QenDone) << "the failed open held the port";
      } else {
        EXPECT_EQ(result, QenDone);
        ASSERT_TRUE(host_.PortOpen());
        const std::vector<LogEntry> expected = {
            {64, "VUREV> ReOpenCom(), file handle " + std::to_string(host_.Block().portHandle)},
            {64, "VUREV> ReOpenCom() exited 0"}};
        EXPECT_EQ(log_.Entries(), expected);
      }
      plc_.Set(sim::Area::KW, 1, 5, ++value);
      std::uint16_t words[2] = {};
      EXPECT_EQ(host_.Read(gate, words), QenDone);
      EXPECT_EQ(words[1], value);
      ASSERT_EQ(host_.CloseCom(), QenDone);
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<TransferCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Transfers, FaultMatrixTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace vurev::test
