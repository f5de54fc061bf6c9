// The Modbus side against fake lines: values laid out in each table, the
// exception codes, writes that reach the line before any poll, and stale
// values refused.
#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "gateway/fake_line.h"
#include "gateway/running_gateway.h"

namespace vurev::test {
namespace {

using gateway::Outcome;

// Six entries on one line, unit 1, each polled every 0.05 s. Holding registers 0-3 take four
// 16-bit words and 4-7 take two 32-bit values at two registers each. Registers 8-9 take one
// low-first value and lack writable, so they are read-only. Input registers start at 10, leaving
// 0-9 a gap; coils are 0-9 and discrete inputs 0-2.
constexpr const char* Map = R"(
[listen]
port = 0

[[line]]
unit = 1

[[line.map]]
table = "holding_registers"
start = 0
gate = "WMW00000:4"
interval = 0.05
writable = true

[[line.map]]
table = "holding_registers"
start = 4
gate = "WMD00000:2"
interval = 0.05
writable = true

[[line.map]]
table = "holding_registers"
start = 8
gate = "WKD00000:1"
interval = 0.05
word_order = "low_first"

[[line.map]]
table = "input_registers"
start = 10
gate = "WEW00000:3"
interval = 0.05

[[line.map]]
table = "coils"
start = 0
gate = "BA00000:10"
interval = 0.05
writable = true

[[line.map]]
table = "discrete_inputs"
start = 0
gate = "BE00000:3"
interval = 0.05
)";

class GatewayServer : public testing::Test {
 protected:
  void SetUp() override {
    // The fake holds its operands before the gateway starts, so the first poll of each entry
    // already finds them.
    plc_.Set("WMW00000", {1, -2, 300, 32767});
    plc_.Set("WMD00000", {70000, -70000});
    plc_.Set("WKD00000", {0x12345678});
    plc_.Set("WEW00000", {7, 8, 9});
    plc_.Set("BA00000", {1, 0, 1, 1, 0, 0, 0, 0, 1, 1});
    plc_.Set("BE00000", {0, 1, 1});
    // The factory ignores the line's config and the error string; every line the gateway opens
    // talks to the same plc_.
    gateway_ = std::make_unique<RunningGateway>(
        Map, [this](const gateway::LineConfig&, std::string*) { return plc_.MakeLine(); });
    client_ = std::make_unique<ModbusClient>(gateway_->Port());
    ASSERT_TRUE(client_->Connected());
    // Until every entry has been read once.
    ASSERT_TRUE(Eventually([&] {
      // Thirteen words fit the ten holding registers; the three input registers reuse the same
      // buffer.
      std::array<std::uint16_t, 13> words{};
      std::array<std::uint8_t, 10> bits{};
      return modbus_read_registers(**client_, 0, 10, words.data()) == 10 &&
             modbus_read_input_registers(**client_, 10, 3, words.data()) == 3 &&
             modbus_read_bits(**client_, 0, 10, bits.data()) == 10 &&
             modbus_read_input_bits(**client_, 0, 3, bits.data()) == 3;
    }));
  }

  // Declared first so it is destroyed last: client_ and gateway_ go down while the fake line they
  // use still exists.
  FakePlc plc_;
  std::unique_ptr<RunningGateway> gateway_;
  std::unique_ptr<ModbusClient> client_;
};

TEST_F(GatewayServer, EachTableHoldsThePlcValuesInItsLayout) {
  std::array<std::uint16_t, 10> holding{};
  ASSERT_EQ(modbus_read_registers(**client_, 0, 10, holding.data()), 10);
  // 16-bit values as they are, two's complement; 32-bit values high word
  // first, or low word first where the entry says so.
  const std::array<std::uint16_t, 10> expected{1,      0xFFFE, 300,    32767,  0x0001,
                                               0x1170, 0xFFFE, 0xEE90, 0x5678, 0x1234};
  // -2 gives 0xFFFE; 70000 is 0x00011170, giving 0x0001 then 0x1170; -70000 is 0xFFFEEE90;
  // 0x12345678, low word first, gives 0x5678 then 0x1234.
  EXPECT_EQ(holding, expected);

  std::array<std::uint16_t, 3> input{};
  ASSERT_EQ(modbus_read_input_registers(**client_, 10, 3, input.data()), 3);
  EXPECT_EQ(input, (std::array<std::uint16_t, 3>{7, 8, 9}));

  std::array<std::uint8_t, 10> coils{};
  ASSERT_EQ(modbus_read_bits(**client_, 0, 10, coils.data()), 10);
  EXPECT_EQ(coils, (std::array<std::uint8_t, 10>{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}));

  std::array<std::uint8_t, 3> inputs{};
  ASSERT_EQ(modbus_read_input_bits(**client_, 0, 3, inputs.data()), 3);
  EXPECT_EQ(inputs, (std::array<std::uint8_t, 3>{0, 1, 1}));

  // A read inside an entry, and one across two entries.
  std::array<std::uint16_t, 3> across{};
  // Register 3 is the last word of the WMW00000 entry; registers 4-5 are the first WMD00000 value.
  ASSERT_EQ(modbus_read_registers(**client_, 3, 3, across.data()), 3);
  EXPECT_EQ(across, (std::array<std::uint16_t, 3>{32767, 0x0001, 0x1170}));
}

struct Refusal {
  const char* name;
  int function;
  int address;
  int count;  // or the value of a single write
  // Set as the slave id before the request, so a case can address a unit the map lacks.
  int unit;
  // The Modbus exception code the gateway must answer.
  int code;
};

class GatewayExceptions : public GatewayServer, public testing::WithParamInterface<Refusal> {};

TEST_P(GatewayExceptions, AnswerTheRightCode) {
  const Refusal& refusal = GetParam();
  modbus_set_slave(**client_, refusal.unit);
  std::array<std::uint16_t, 130> words{};
  std::array<std::uint8_t, 130> bits{};
  int result = 0;
  switch (refusal.function) {
    case MODBUS_FC_READ_COILS:
      result = modbus_read_bits(**client_, refusal.address, refusal.count, bits.data());
      break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
      result = modbus_read_input_bits(**client_, refusal.address, refusal.count, bits.data());
      break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
      result = modbus_read_registers(**client_, refusal.address, refusal.count, words.data());
      break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
      result = modbus_read_input_registers(**client_, refusal.address, refusal.count, words.data());
      break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
      // For single writes the count field carries the value written.
      result = modbus_write_register(**client_, refusal.address, refusal.count);
      break;
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      result = modbus_write_registers(**client_, refusal.address, refusal.count, words.data());
      break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
      result = modbus_write_bit(**client_, refusal.address, refusal.count);
      break;
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(ExceptionCode(), refusal.code) << modbus_strerror(errno);
  // A refused request sends nothing to the line, not even its valid part. For example,
  // WriteOutsideTheMap covers registers 2-11: 2 and 3 are writable, yet neither is written.
  EXPECT_TRUE(plc_.Writes().empty());
}

// Reads at holding 8-10, coils 5-10 and discrete input 3 run past their entries; input register 0
// lies in the gap before 10. Register 8 belongs to the read-only entry, and register 5 is half of
// a 32-bit value. The multiple write covers 2-11, past 9, and coil 10 is unmapped. Each of these
// gets 0x02; unit 9 is not configured and gets 0x0A.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayExceptions,
    testing::Values(
        Refusal{"ReadPastTheMap", MODBUS_FC_READ_HOLDING_REGISTERS, 8, 3, 1, 0x02},
        Refusal{"ReadOfAGap", MODBUS_FC_READ_INPUT_REGISTERS, 0, 1, 1, 0x02},
        Refusal{"ReadOfBitsPastTheMap", MODBUS_FC_READ_COILS, 5, 6, 1, 0x02},
        Refusal{"ReadOfAnotherTable", MODBUS_FC_READ_DISCRETE_INPUTS, 3, 1, 1, 0x02},
        Refusal{"UnknownUnit", MODBUS_FC_READ_HOLDING_REGISTERS, 0, 1, 9, 0x0A},
        Refusal{"WriteToAReadOnlyEntry", MODBUS_FC_WRITE_SINGLE_REGISTER, 8, 5, 1, 0x02},
        Refusal{"WriteOfHalfA32BitValue", MODBUS_FC_WRITE_SINGLE_REGISTER, 5, 5, 1, 0x02},
        Refusal{"WriteOutsideTheMap", MODBUS_FC_WRITE_MULTIPLE_REGISTERS, 2, 10, 1, 0x02},
        Refusal{"WriteOfACoilOutsideTheMap", MODBUS_FC_WRITE_SINGLE_COIL, 10, 1, 1, 0x02}),
    [](const testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(GatewayServer, WritesReachTheLineOneValuePerTransferAndReadBack) {
  const std::array<std::uint16_t, 2> words{0xFFFF, 12};
  // Registers 1 and 2 reach the line as two writes of WMW00000, indexed 1 and 2; 0xFFFF arrives as
  // -1.
  ASSERT_EQ(modbus_write_registers(**client_, 1, 2, words.data()), 2);
  // A 32-bit value from its two registers, high word first.
  const std::array<std::uint16_t, 2> pair{0xFFFE, 0xEE90};
  // Registers 6-7 are the second WMD00000 value, index 1: 0xFFFE and 0xEE90 combine to -70000.
  ASSERT_EQ(modbus_write_registers(**client_, 6, 2, pair.data()), 2);
  ASSERT_EQ(modbus_write_bit(**client_, 1, 1), 1);
  const std::array<std::uint8_t, 3> bits{0, 0, 1};
  // Coils 7-9 become three writes, one per bit, in address order.
  ASSERT_EQ(modbus_write_bits(**client_, 7, 3, bits.data()), 3);

  const std::vector<FakeWrite> expected{
      {"WMW00000", 1, -1}, {"WMW00000", 2, 12}, {"WMD00000", 1, -70000}, {"BA00000", 1, 1},
      {"BA00000", 7, 0},   {"BA00000", 8, 0},   {"BA00000", 9, 1}};
  EXPECT_EQ(plc_.Writes(), expected);
  // An acknowledged value is what a read gives at once.
  std::array<std::uint16_t, 2> back{};
  ASSERT_EQ(modbus_read_registers(**client_, 1, 2, back.data()), 2);
  EXPECT_EQ(back, words);
  // The starting bits {1,0,1,1,0,0,0,0,1,1} with coil 1 set to 1 and coils 7, 8, 9 set to 0, 0, 1
  // give this list.
  EXPECT_EQ(plc_.Get("BA00000"), (std::vector<std::int32_t>{1, 1, 1, 1, 0, 0, 0, 0, 0, 1}));
}

class GatewayWriteFailure : public GatewayServer, public testing::WithParamInterface<Outcome> {};

TEST_P(GatewayWriteFailure, IsAnswered0x04AndEndsTheWrite) {
  // Every write the fake receives from here on ends with this outcome.
  plc_.SetWriteOutcome(GetParam());
  const std::array<std::uint16_t, 3> words{5, 6, 7};
  EXPECT_EQ(modbus_write_registers(**client_, 0, 3, words.data()), -1);
  // Each outcome, whatever kind, reaches the client as 0x04.
  EXPECT_EQ(ExceptionCode(), 0x04);
  // The first refused value ends the write: the rest are not sent.
  EXPECT_EQ(plc_.Writes().size(), 1u);
  // The client is still served.
  std::array<std::uint16_t, 1> word{};
  // Retried, so a busy line does not fail the check; only a served read is needed.
  EXPECT_TRUE(Eventually([&] { return modbus_read_registers(**client_, 0, 1, word.data()) == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, GatewayWriteFailure,
                         testing::Values(Outcome::PlcError, Outcome::Refused, Outcome::Failed));

TEST_F(GatewayServer, WritesGoBeforeThePolls) {
  // Every entry is due again while a read is on the line and a write comes:
  // the write goes next, whole, and the polls wait.
  plc_.Hold();
  ASSERT_TRUE(Eventually([&] { return plc_.ReadsWaiting() == 1; }));
  // Sixty ms exceeds the 50 ms interval, so every entry is due again by the time the write comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // past every interval
  const std::size_t before = plc_.Events().size();
  // The write blocks until the held line frees, so it runs on its own thread while the main thread
  // watches the queue.
  std::thread writer([&] {
    const std::array<std::uint16_t, 3> words{1, 2, 3};
    EXPECT_EQ(modbus_write_registers(**client_, 0, 3, words.data()), 3);
  });
  EXPECT_TRUE(Eventually(
      [&] { return gateway_->Get().LinePoller(0).Status(gateway::Clock::now()).queued == 1; }));
  plc_.Release();
  writer.join();
  const std::vector<std::string> events = plc_.Events();
  ASSERT_GE(events.size(), before + 4);
  // Read events start with 'R'. The three writes follow it with no poll between them.
  EXPECT_EQ(events[before][0], 'R');  // the read that was on the line
  for (std::size_t i = before + 1; i < before + 4; ++i) EXPECT_EQ(events[i], "W WMW00000");
}

TEST_F(GatewayServer, ASilentLineTurnsItsValuesStaleWithinThreeIntervalsAndBack) {
  plc_.SetSilent(true);
  std::array<std::uint16_t, 4> words{};
  const auto silentAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(Eventually([&] {
    // 0x0B is the exception answered for an entry whose values are stale; the loop waits for the
    // first failed poll.
    return modbus_read_registers(**client_, 0, 4, words.data()) == -1 && ExceptionCode() == 0x0B;
  }));
  // Three intervals of 50 ms, with room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - silentAt, std::chrono::seconds(2));
  // Every entry of the line follows as its next read fails.
  std::array<std::uint8_t, 3> bits{};
  // The discrete inputs, a separate entry on the same line, turn stale too.
  EXPECT_TRUE(Eventually([&] {
    return modbus_read_input_bits(**client_, 0, 3, bits.data()) == -1 && ExceptionCode() == 0x0B;
  }));

  plc_.SetSilent(false);
  ASSERT_TRUE(
      Eventually([&] { return modbus_read_registers(**client_, 0, 4, words.data()) == 4; }));
  // After recovery the holding registers show the fake's values again, not an error.
  EXPECT_EQ(words, (std::array<std::uint16_t, 4>{1, 0xFFFE, 300, 32767}));
}

TEST_F(GatewayServer, TheStatusShowsEachLineAndEntry) {
  const std::string status = gateway_->Get().StatusText();
  EXPECT_NE(status.find("line 1 (unit 1, simulated PLC): cycle "), std::string::npos) << status;
  EXPECT_NE(status.find(", floor "), std::string::npos) << status;
  EXPECT_NE(status.find("failed reads 0, queued writes 0"), std::string::npos) << status;
  // Entry lines are indented two spaces and give the table, the register range and the gate with
  // its count.
  EXPECT_NE(status.find("  coils 0-9 BA00000:10: age "), std::string::npos) << status;
  // Two 32-bit values span four registers, 4 to 7.
  EXPECT_NE(status.find("  holding registers 4-7 WMD00000:2: age "), std::string::npos) << status;
}

TEST_F(GatewayServer, StoppingClosesEveryLine) {
  gateway_->Shutdown();
  // Shutdown must close the fake's line before it returns.
  EXPECT_TRUE(plc_.Closed());
  // With the gateway stopped, the client's request fails.
  EXPECT_EQ(modbus_read_registers(**client_, 0, 1, nullptr), -1);
}

TEST(GatewayStart, AGateTheDriverRefusesNamesItsLineOfTheFile) {
  FakePlc plc;
  // The fake refuses this gate when the line is started.
  plc.Refuse("WMW00099");
  gateway::ConfigError error;
  auto config = gateway::ParseConfig(
      "[[line]]\n[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000\"\n"
      "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"WMW00099\"\n",
      &error);
  ASSERT_TRUE(config) << error.message;
  // Built and started directly, without RunningGateway, so Start's result and error can be
  // checked.
  gateway::Gateway gateway(*config);
  EXPECT_EQ(gateway.Start([&](const gateway::LineConfig&, std::string*) { return plc.MakeLine(); },
                          &error),
            gateway::Gateway::StartResult::BadConfig);
  EXPECT_EQ(error.line, 6);
  EXPECT_NE(error.message.find("the driver refuses the gate 'WMW00099': VUREV> Parse()"),
            std::string::npos)
      << error.message;
}

}  // namespace
}  // namespace vurev::test
