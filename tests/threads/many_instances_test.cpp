// Eight driver instances, each on its own pseudo-terminal with its own
// simulated PLC, each driven from a thread of its own, as a host with eight
// lines does.  Every value must arrive where it belongs, each instance must
// receive the log messages of its own calls, and one line's PLC hanging up
// must leave the other seven untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/shutdown.h"
#include "hardening/plc_instance.h"
#include "host/log_router.h"
#include "sim/simulator.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

using sim::Area;
using namespace std::chrono_literals;

constexpr int Instances = 8;
constexpr int Rounds = 10;                  // four transfers each: 40 per instance
constexpr int FailingInstance = Instances;  // its PLC hangs up in round HangUpRound
constexpr int HangUpRound = 4;
// 200 ms: only a failing transfer waits for it, and a machine busy with
// sixteen threads must not turn a prompt answer into a time-out.
constexpr std::int32_t ReadTimeout = 20;

// The gates of instance k use group k, so that every address text names its
// instance ("WMW00503" is instance 5's).
std::string Text(const char* className, int group, int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%s%03d%02d", className, group, number);
  return text;
}

std::string Describe(const std::vector<host::LogMessage>& messages) {
  std::string out;
  for (const auto& m : messages) out += "[" + std::to_string(m.level) + "] " + m.text + "\n";
  return out;
}

// The group of each gate a message names in quotes ('WMW00503' is group 5).
std::vector<int> GroupsNamed(const std::string& text) {
  std::vector<int> groups;
  for (std::size_t open = text.find('\''); open != std::string::npos;) {
    const std::size_t close = text.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string gate = text.substr(open + 1, close - open - 1);
    if (gate.size() == 8) groups.push_back(std::stoi(gate.substr(3, 3)));
    open = text.find('\'', close + 1);
  }
  return groups;
}

struct Line {
  std::unique_ptr<test::PlcInstance> plc;
  int number = 0;
  int wrongValues = 0;
  int failures = 0;
  int transfers = 0;
};

// One host thread: cold start, gate definitions, then rounds of a write and
// a read-back of a word, a block read of ten words and a 32-bit K constant.
void Drive(Line& line) {
  test::PlcInstance& plc = *line.plc;
  const int k = line.number;
  if (!plc.Start()) {
    ++line.failures;
    return;
  }
  const std::string wmw = Text("WMW", k, 0);
  const std::string wkw = Text("WKW", k, 0);
  const std::string kkd = Text("KKD", k, 1);
  GateTransfer word{};
  word.addressText = wmw.c_str();
  word.address = plc.Define(wmw.c_str(), QenSingleAddressParser, 1, 1);
  word.elementCount = 1;
  GateTransfer block{};
  block.addressText = wkw.c_str();
  block.address = plc.Define(wkw.c_str(), QenBlockAddressParser, 1, 10);
  block.elementCount = 10;
  GateTransfer constant{};
  constant.addressText = kkd.c_str();
  constant.address = plc.Define(kkd.c_str(), QenSingleAddressParser, 4, 1);
  constant.elementCount = 1;

  for (int round = 0; round < Rounds; ++round) {
    if (k == FailingInstance && round == HangUpRound) {
      sim::Fault pulled;
      pulled.kind = sim::FaultKind::HangUp;
      plc.Sim().QueueFault(pulled);
    }
    const auto count = [&](std::int32_t result) {
      ++line.transfers;
      if (result != QenDone) ++line.failures;
      return result == QenDone;
    };

    // A word written, then read back.
    std::int32_t slot = 0;
    const auto value = static_cast<std::int16_t>(k * 1000 + round);
    std::memcpy(reinterpret_cast<unsigned char*>(&slot) + 2, &value, sizeof value);
    word.values = &slot;
    count(plc.Call(QenSingleWrite, &word));
    std::int32_t readBack = 0;
    word.values = &readBack;
    if (count(plc.Call(QenSingleRead, &word))) {
      std::int16_t got;
      std::memcpy(&got, reinterpret_cast<unsigned char*>(&readBack) + 2, sizeof got);
      if (got != value) ++line.wrongValues;
    }

    // Ten words the PLC holds for this instance alone.
    std::int16_t words[10] = {};
    block.values = words;
    if (count(plc.Call(QenBlockRead, &block))) {
      for (int i = 0; i < 10; ++i) {
        if (words[i] != k * 100 + i) ++line.wrongValues;
      }
    }

    // A 32-bit constant through the two-step K exchange.
    std::int32_t wide = -(k * 100000 + round);
    constant.values = &wide;
    count(plc.Call(QenSingleWrite, &constant));
    if (plc.Sim().Running() && plc.Sim().Get(Area::KD, static_cast<unsigned>(k), 1) != wide &&
        !(k == FailingInstance && round >= HangUpRound)) {
      ++line.wrongValues;
    }
  }
}

TEST(ManyInstances, EightLinesOnTheirOwnThreadsKeepTheirValuesApart) {
  SetShutdownFlag(false);
  test::ScopedTempDir dir;
  const host::LogRouter router;
  std::vector<Line> lines(Instances);
  for (int i = 0; i < Instances; ++i) {
    Line& line = lines[static_cast<std::size_t>(i)];
    line.number = i + 1;
    line.plc = std::make_unique<test::PlcInstance>(static_cast<std::uint32_t>(i + 1), ReadTimeout);
    for (int n = 0; n < 10; ++n) {
      line.plc->Sim().Set(Area::KW, static_cast<unsigned>(line.number), static_cast<unsigned>(n),
                          line.number * 100 + n);
    }
  }

  const auto started = std::chrono::steady_clock::now();
  {
    test::Watchdog watchdog(120s, "eight instances");
    std::vector<std::thread> threads;
    for (Line& line : lines) threads.emplace_back(Drive, std::ref(line));
    for (std::thread& t : threads) t.join();
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;

  for (const Line& line : lines) {
    SCOPED_TRACE("instance " + std::to_string(line.number));
    EXPECT_EQ(line.transfers, 4 * Rounds);
    EXPECT_EQ(line.wrongValues, 0);
    if (line.number != FailingInstance) {
      EXPECT_EQ(line.failures, 0) << Describe(line.plc->Host().Messages());
      EXPECT_TRUE(line.plc->BlockGuardsIntact());
    }
  }
  // The failing line: every transfer from the hang-up on failed, none before.
  Line& failing = lines[FailingInstance - 1];
  EXPECT_EQ(failing.failures, 4 * (Rounds - HangUpRound));

  // Each instance received the messages of its own calls: one cold start,
  // and one summary per failed transfer, naming its own gates alone.
  for (const Line& line : lines) {
    SCOPED_TRACE("messages of instance " + std::to_string(line.number));
    int coldStarts = 0;
    int summaries = 0;
    for (const host::LogMessage& message : line.plc->Host().Messages()) {
      if (message.text.rfind("VUREV> version compiled", 0) == 0) ++coldStarts;
      if (message.text.find("ret val") != std::string::npos) ++summaries;
      for (const int group : GroupsNamed(message.text))
        EXPECT_EQ(group, line.number) << message.text;
    }
    EXPECT_EQ(coldStarts, 1);
    EXPECT_EQ(summaries, line.failures);
  }

  // Once its PLC is back, the failing line recovers like the others.
  ASSERT_TRUE(failing.plc->Sim().Reconnect());
  EXPECT_EQ(failing.plc->Call(QenCloseCom, nullptr), QenDone);
  EXPECT_EQ(failing.plc->Call(QenReOpenCom, nullptr), QenDone);
  std::int16_t words[10] = {};
  GateTransfer block{};
  const std::string wkw = Text("WKW", FailingInstance, 1);
  block.addressText = wkw.c_str();
  block.address = failing.plc->Define(wkw.c_str(), QenBlockAddressParser, 1, 9);
  block.elementCount = 9;
  block.values = words;
  EXPECT_EQ(failing.plc->Call(QenBlockRead, &block), QenDone);
  EXPECT_EQ(words[0], FailingInstance * 100 + 1);
  EXPECT_EQ(words[8], FailingInstance * 100 + 9);

  // Generous: each instance sends about 60 lines of at least 100 ms, and
  // the eight run side by side.
  EXPECT_LT(elapsed, 60s);
}

}  // namespace
}  // namespace vurev
