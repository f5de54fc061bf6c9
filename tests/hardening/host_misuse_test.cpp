// What a careless host may hand over: GateAddress words the parser never
// made, element counts out of range, null pointers inside the records, port
// names without their terminator, pointers that must not be looked at, a
// block that never saw ColdStart, transfers after EndQen.  Every call answers
// with a result code and writes nothing outside what the host handed over.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "address/operand_class.h"
#include "driver/shutdown.h"
#include "host/guarded.h"
#include "platform/fake_serial.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

using host::Guarded;
using platform::FakeSerial;

constexpr std::int32_t TransferCodes[] = {QenSingleRead, QenBlockRead, QenSingleWrite,
                                          QenBlockWrite};

std::int32_t ClassIndexOf(const char* name) {
  for (std::int32_t i = 0; i < OperandClassCount; ++i) {
    if (std::strcmp(OperandClassTable[i].name, name) == 0) return i;
  }
  ADD_FAILURE() << "no class " << name;
  return 0;
}

// The GateAddress the parser makes for a class (MAXYY 16, group 1, number 5).
GateAddress AddressOf(const char* name) {
  const std::int32_t row = ClassIndexOf(name);
  const char family = name[0];
  const bool numbered = family == 'K' || family == 'W' || family == 'B';
  return GateAddress{0, row, numbered ? 21 : 0, -1, OperandClassTable[row].bitWidth};
}

// An instance on the scripted line with its port open, a guarded value
// buffer of a whole block of 32-bit values, and guarded records.
class HostMisuseTest : public ::testing::Test {
 protected:
  static constexpr std::size_t ValueBytes = 4 * 128;

  void SetUp() override {
    SetShutdownFlag(false);
    ColdStartParams params{};
    std::memcpy(params.portName, "COM1", 5);
    params.openPort = 1;
    params.readTimeout = 10;
    params.portSettings = PortSettings{9600, 8, 0, 0};
    ASSERT_EQ(Call(QenColdStart, &params), QenDone);
    ASSERT_NE(block_->portHandle, 0u);
    blockBefore_ = block_.Content();
    fake_.ClearCalls();
    fake_.ClearWritten();
    log_.Clear();
  }
  void TearDown() override {
    EXPECT_TRUE(block_.GuardsIntact()) << "written outside the instance block";
    EXPECT_TRUE(values_.GuardsIntact()) << "written outside the value buffer";
    SetShutdownFlag(false);
  }

  std::int32_t Call(std::int32_t code, void* params) {
    DriverRequest request{block_.get(), code, 1, 0x5EED, params};
    return QenMain(&request);
  }

  // A transfer record for the gate, in guarded memory, pointing at values_.
  Guarded<GateTransfer>& Transfer(const GateAddress& address, std::int32_t elementCount) {
    transfer_ = std::make_unique<Guarded<GateTransfer>>();
    (*transfer_)->addressText = "GATE";
    (*transfer_)->address = address;
    (*transfer_)->elementCount = elementCount;
    (*transfer_)->values = values_.Bytes();
    return *transfer_;
  }

  bool ValuesUntouched() const {
    return values_.Content() == std::vector<unsigned char>(ValueBytes, 0x3C);
  }

  test::ScopedTempDir dir_;
  FakeSerial fake_;
  test::LogCapture log_;
  Guarded<InstanceBlock> block_{0};
  Guarded<unsigned char> values_{0x3C, ValueBytes};
  std::unique_ptr<Guarded<GateTransfer>> transfer_;
  std::vector<unsigned char> blockBefore_;
};

TEST_F(HostMisuseTest, GateAddressesTheParserNeverMadeAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* what;
    GateAddress address;
  } cases[] = {
      {"class -1", {0, -1, 21, -1, 16}},
      {"class 18", {0, 18, 21, -1, 16}},
      {"class INT32_MIN", {0, INT32_MIN, 21, -1, 16}},
      {"class INT32_MAX", {0, INT32_MAX, 21, -1, 16}},
      {"WKW 32 bits wide", {0, ClassIndexOf("WKW"), 21, -1, 32}},
      {"WKW 0 bits wide", {0, ClassIndexOf("WKW"), 21, -1, 0}},
      {"WKD 16 bits wide", {0, ClassIndexOf("WKD"), 21, -1, 16}},
      {"BA 16 bits wide", {0, ClassIndexOf("BA"), 21, -1, 16}},
      {"KKW -1 bits wide", {0, ClassIndexOf("KKW"), 21, -1, -1}},
      {"WMW linear -1", {0, ClassIndexOf("WMW"), -1, -1, 16}},
      {"BM linear INT32_MIN", {0, ClassIndexOf("BM"), INT32_MIN, -1, 1}},
  };
  for (const auto& c : cases) {
    for (std::int32_t code : TransferCodes) {
      SCOPED_TRACE(std::string(c.what) + ", code " + std::to_string(code));
      auto& transfer = Transfer(c.address, 1);
      const auto recordBefore = transfer.Content();
      EXPECT_EQ(Call(code, transfer.get()), QenRefused);
      EXPECT_EQ(fake_.Written(), "") << "nothing may be sent for such a gate";
      EXPECT_TRUE(ValuesUntouched());
      EXPECT_EQ(transfer.Content(), recordBefore);
      EXPECT_TRUE(transfer.GuardsIntact());
    }
  }
}

TEST_F(HostMisuseTest, ReadsWithElementCountsOutOfRangeAreRefusedBeforeAnythingIsSent) {
  const struct {
    const char* gate;
    std::int32_t count;
  } cases[] = {{"WKW", -1},  {"WKW", 121}, {"WKW", INT32_MAX}, {"WKW", INT32_MIN},
               {"WMD", 121}, {"BE", 121},  {"BS", 1000},       {"KKW", 2},
               {"KKD", 120}, {"KKD", -5},  {"WEW", 65536 + 1}};
  for (const auto& c : cases) {
    for (std::int32_t code : {QenSingleRead, QenBlockRead}) {
      SCOPED_TRACE(std::string(c.gate) + " count " + std::to_string(c.count));
      auto& transfer = Transfer(AddressOf(c.gate), c.count);
      EXPECT_EQ(Call(code, transfer.get()), QenRefused);
      EXPECT_EQ(fake_.Written(), "");
      EXPECT_TRUE(ValuesUntouched());
    }
  }
}

TEST_F(HostMisuseTest, WritesIgnoreTheElementCountWhateverItHolds) {
  // The PLC echoes each line and accepts it.
  fake_.SetResponder([](FakeSerial& fake, std::string_view line) {
    fake.QueueInput(std::string(line) + "\n\r\n>");
  });
  const std::int16_t value = 100;  // the second 16-bit word of the slot
  std::memcpy(values_.Bytes() + 2, &value, sizeof value);
  for (std::int32_t count : {1, 0, -1, 121, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(count);
    fake_.ClearWritten();
    auto& transfer = Transfer(AddressOf("WKW"), count);
    EXPECT_EQ(Call(QenBlockWrite, transfer.get()), QenDone);
    EXPECT_EQ(fake_.Written(), "YKW1,5;100\r");
  }
}

TEST_F(HostMisuseTest, NullPointersInsideTheRecordsAreAnsweredWithAResultCode) {
  // A gate definition without its text.
  Guarded<GateDefinition> definition;
  definition->addressText = nullptr;
  definition->formatCode = 1;
  definition->elementCount = 1;
  const auto definitionBefore = definition.Content();
  for (std::int32_t code : {QenSingleAddressParser, QenBlockAddressParser}) {
    EXPECT_EQ(Call(code, definition.get()), QenRefused) << code;
    EXPECT_EQ(definition.Content(), definitionBefore);
  }

  // Transfers of classes that carry a value, without a value buffer.
  for (const char* gate : {"WKW", "KKD", "BA", "PSR"}) {
    for (std::int32_t code : TransferCodes) {
      const GateAddress address = AddressOf(gate);
      const std::uint8_t access = OperandClassTable[address.classIndex].access;
      const bool reads = code == QenSingleRead || code == QenBlockRead;
      if ((access & (reads ? AccessRead : AccessWrite)) == 0) continue;
      SCOPED_TRACE(std::string(gate) + " code " + std::to_string(code));
      auto& transfer = Transfer(address, 1);
      transfer->values = nullptr;
      EXPECT_EQ(Call(code, transfer.get()), QenRefused);
      EXPECT_EQ(fake_.Written(), "");
    }
  }

  // A transfer without its address text still runs; messages name no gate.
  auto& transfer = Transfer(AddressOf("WKW"), 1);
  transfer->addressText = nullptr;
  log_.Clear();
  EXPECT_EQ(Call(QenSingleRead, transfer.get()), QenCommFailure);  // nobody answers
  EXPECT_TRUE(log_.Contains(64, "VUREV> SingleRead(), ret val is 2 for ''"))
      << test::Describe(log_.Entries());
  EXPECT_TRUE(ValuesUntouched());
}

TEST_F(HostMisuseTest, PortNamesWithoutTerminatorAreCutToElevenCharacters) {
  // Twelve characters and no zero in the field: the next field follows at
  // once.  The block keeps eleven of them, terminated; nothing else moves.
  ASSERT_EQ(Call(QenCloseCom, nullptr), QenDone);
  Guarded<ColdStartParams> coldStart;
  std::memcpy(coldStart->portName, "ABCDEFGHIJKL", 12);
  coldStart->openPort = 1;
  coldStart->readTimeout = 10;
  coldStart->portSettings = PortSettings{9600, 8, 0, 0};
  const auto coldStartBefore = coldStart.Content();
  fake_.ClearCalls();
  ASSERT_EQ(Call(QenColdStart, coldStart.get()), QenDone);
  EXPECT_STREQ(block_->portName, "ABCDEFGHIJK");
  EXPECT_EQ(fake_.CountCalls("open ABCDEFGHIJK"), 1u) << fake_.CallsText();
  EXPECT_EQ(fake_.CountCalls("open ABCDEFGHIJKL"), 0u);
  EXPECT_EQ(coldStart.Content(), coldStartBefore);
  EXPECT_TRUE(coldStart.GuardsIntact());

  // The same for a change of port, here to a no-communication name with
  // trailing garbage, which makes it an ordinary device name.
  Guarded<PortChangeParams> change;
  std::memcpy(change->portName, "NULLDEVXYZWV", 12);
  change->readTimeout = -1;
  change->portSettings = PortSettings{};
  const auto changeBefore = change.Content();
  fake_.ClearCalls();
  EXPECT_EQ(Call(QenChangeQenParams, change.get()), QenDone);
  EXPECT_STREQ(block_->portName, "NULLDEVXYZW");
  EXPECT_EQ(fake_.CountCalls("open NULLDEVXYZW"), 1u) << fake_.CallsText();
  EXPECT_EQ(change.Content(), changeBefore);
  EXPECT_TRUE(change.GuardsIntact());
}

TEST_F(HostMisuseTest, UnusedPointersAreNeverLookedAt) {
  // Pointers that would fault if anything read through them.
  auto* const poisonInstance = reinterpret_cast<InstanceBlock*>(std::uintptr_t{8});
  auto* const poisonParams = reinterpret_cast<void*>(std::uintptr_t{16});
  for (std::int32_t code : {0, 8, 9, 16, 17, -1, INT32_MAX, INT32_MIN}) {
    DriverRequest request{poisonInstance, code, 1, 0, poisonParams};
    EXPECT_EQ(QenMain(&request), QenCommFailure) << code;
  }
  // GetQenInfo needs no instance; the operations without a record read none.
  Guarded<DriverInfo> info;
  DriverRequest describe{poisonInstance, QenGetQenInfo, 1, 0, info.get()};
  EXPECT_EQ(QenMain(&describe), QenDone);
  EXPECT_EQ(info->instanceSize, 1828u);
  EXPECT_TRUE(info.GuardsIntact());
  for (std::int32_t code : {QenWarmStart, QenCloseCom, QenReOpenCom, QenEndQen}) {
    DriverRequest request{block_.get(), code, 1, 0, poisonParams};
    EXPECT_LE(static_cast<std::uint32_t>(QenMain(&request)), 2u) << code;
  }
}

TEST_F(HostMisuseTest, ABlockThatNeverSawColdStartGetsResultCodesOnly) {
  // Whatever the host's fresh memory holds: a handle the system never gave,
  // an unterminated port name, a huge MAXYY.
  ASSERT_EQ(Call(QenCloseCom, nullptr), QenDone);
  std::memset(block_.get(), 0xA5, sizeof(InstanceBlock));
  GateTransfer* transfer = Transfer(AddressOf("WKW"), 1).get();
  Guarded<GateDefinition> definition;
  definition->addressText = "WKW00105";
  definition->formatCode = 1;
  definition->elementCount = 1;
  for (std::int32_t code : TransferCodes) {
    SCOPED_TRACE(code);
    const std::int32_t result = Call(code, transfer);
    EXPECT_TRUE(result == QenRefused || result == QenCommFailure) << result;
    EXPECT_TRUE(ValuesUntouched());
  }
  EXPECT_EQ(Call(QenSingleAddressParser, definition.get()), QenDone);
  EXPECT_EQ(definition->address.linearAddress, 0xA5A5 + 5);
  for (std::int32_t code : {QenWarmStart, QenCloseCom, QenReOpenCom}) {
    EXPECT_LE(static_cast<std::uint32_t>(Call(code, nullptr)), 2u) << code;
  }
  // The terminator byte behind the reply buffer is the driver's to keep 0,
  // and none of the calls above wrote past the block.
  EXPECT_TRUE(block_.GuardsIntact());
}

TEST_F(HostMisuseTest, AfterEndQenTransfersAndParsersTouchNothing) {
  ASSERT_EQ(Call(QenEndQen, nullptr), QenDone);
  fake_.ClearCalls();
  log_.Clear();
  Guarded<GateDefinition> definition(0x11);
  definition->addressText = "WKW00105";
  const auto definitionBefore = definition.Content();
  EXPECT_EQ(Call(QenSingleAddressParser, definition.get()), QenDone);
  EXPECT_EQ(Call(QenBlockAddressParser, definition.get()), QenDone);
  EXPECT_EQ(definition.Content(), definitionBefore);
  for (std::int32_t code : TransferCodes) {
    auto& transfer = Transfer(AddressOf("WKW"), 1);
    EXPECT_EQ(Call(code, transfer.get()), QenDone) << code;
  }
  EXPECT_TRUE(ValuesUntouched());
  EXPECT_EQ(fake_.Calls(), std::vector<std::string>{}) << "no port operation after EndQen";
  EXPECT_EQ(log_.Count(), 0u);
}

}  // namespace
}  // namespace vurev
