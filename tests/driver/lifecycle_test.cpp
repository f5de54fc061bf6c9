// Start-up, shutdown and port management on the scripted serial layer: which
// port operations each host call makes, the messages, and the state table of
// an instance's port.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/shutdown.h"
#include "platform/fake_serial.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vurev/qen.h"

namespace vurev {
namespace {

using platform::FakeSerial;
using test::LogEntry;

// Zeroed params plus strncpy to one byte short keep the name terminated. The defaults, a read
// time-out of 25 and openPort 1, ask for a port to be opened, and the settings 19200, 7, 2, 2 are
// checked back on the fake port.
ColdStartParams ColdStartFor(const char* name, std::int32_t readTimeout = 25,
                             std::int32_t openPort = 1) {
  ColdStartParams params{};
  std::strncpy(params.portName, name, sizeof params.portName - 1);
  params.openPort = openPort;
  params.readTimeout = readTimeout;
  params.portSettings = PortSettings{19200, 7, 2, 2};
  return params;
}

// The default settings have baud 0, which keeps the stored settings, and a read time-out of -1
// keeps the stored time-out, as the ChangeQenParams tests show.
PortChangeParams ChangeFor(const char* name, std::int32_t readTimeout, PortSettings settings = {}) {
  PortChangeParams params{};
  std::strncpy(params.portName, name, sizeof params.portName - 1);
  params.readTimeout = readTimeout;
  params.portSettings = settings;
  return params;
}

// The block starts zeroed, so a zero handle means no port. The FakeSerial member scripts the port
// operations, records them and can make one fail.
class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShutdownFlag(false);
    std::memset(&block_, 0, sizeof block_);
  }
  void TearDown() override { SetShutdownFlag(false); }

  // Every call uses the fixture's block and instance number 1.
  std::int32_t Call(std::int32_t code, void* params = nullptr) {
    DriverRequest request{&block_, code, 1, 0, params};
    return QenMain(&request);
  }

  // Runs ColdStart and keeps only the messages after the initialisation file's.
  std::vector<LogEntry> ColdStart(ColdStartParams params) {
    // The temp directory holds no initialisation file, so entries 1 and 2 are fixed and the port's
    // messages start at index 3.
    log_.Clear();
    EXPECT_EQ(Call(QenColdStart, &params), QenDone);
    auto entries = log_.Entries();
    EXPECT_GE(entries.size(), 3u);
    // Build stamp, no file, default MAXYY, then the port's messages.
    EXPECT_EQ(entries[1], (LogEntry{8, "VUREV> ColdStart() Warning, no initfile found"}));
    EXPECT_EQ(entries[2], (LogEntry{64, "VUREV> ReadInitFile() default MAXYY = 16 used"}));
    return {entries.begin() + 3, entries.end()};
  }

  // The fake port's total read constant is ten times the stored readTimeout: 25 gives 250, 7 gives
  // 70 and 12 gives 120.
  std::int32_t PortTimeoutMs() const {
    platform::Timeouts timeouts;
    EXPECT_TRUE(fake_.PortTimeouts(block_.portHandle, &timeouts));
    return static_cast<std::int32_t>(timeouts.readTotalConstant);
  }

  test::ScopedTempDir dir_;
  FakeSerial fake_;
  InstanceBlock block_;
  test::LogCapture log_;
};

TEST_F(LifecycleTest, ColdStartOpensConfiguresAndTimesThePort) {
  const auto messages = ColdStart(ColdStartFor("COM3"));
  const std::uint32_t handle = fake_.LastHandle();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(block_.portHandle, handle);
  EXPECT_EQ(messages, (std::vector<LogEntry>{
                          {64, "VUREV> ColdStart(), file handle " + std::to_string(handle)},
                          {64, "VUREV> ColdStart() installation OK!"}}));
  EXPECT_STREQ(block_.portName, "COM3");
  EXPECT_EQ(block_.lineControl, 0x0303);
  EXPECT_EQ(block_.readTimeout, 25);
  EXPECT_EQ(PortTimeoutMs(), 250);
  platform::LineSettings settings;
  ASSERT_TRUE(fake_.PortLineSettings(handle, &settings));
  EXPECT_EQ(settings.baudRate, 19200u);
  EXPECT_EQ(settings.byteSize, 7);
  EXPECT_EQ(settings.stopBits, 2);
  EXPECT_EQ(settings.parity, 2);
  EXPECT_EQ(settings.dtrControl, platform::DtrEnable);
  EXPECT_EQ(settings.rtsControl, platform::RtsEnable);
}

TEST_F(LifecycleTest, ColdStartAppliesAZeroReadTimeout) {
  // A zero time-out is applied as it is, giving a zero total read constant.
  ColdStart(ColdStartFor("COM3", 0));
  EXPECT_EQ(block_.readTimeout, 0);
  EXPECT_EQ(PortTimeoutMs(), 0);
}

TEST_F(LifecycleTest, NoCommunicationNamesOpenNothing) {
  // These names skip the open call entirely and leave the handle zero, yet ColdStart still reports
  // success.
  for (const char* name : {"NULLDEV", "NUL"}) {
    fake_.ClearCalls();
    const auto messages = ColdStart(ColdStartFor(name));
    EXPECT_EQ(messages,
              (std::vector<LogEntry>{{64, "VUREV> ColdStart() NULLDEV => no communication"},
                                     {64, "VUREV> ColdStart() installation OK!"}}))
        << name;
    EXPECT_EQ(fake_.CountCalls("open"), 0u) << name;
    EXPECT_EQ(block_.portHandle, 0u);
  }
  // The names count only in upper case and whole.
  for (const char* name : {"nul", "NULLDEV1", "Nul"}) {
    fake_.ClearCalls();
    ColdStart(ColdStartFor(name));
    EXPECT_EQ(fake_.CountCalls(std::string("open ") + name), 1u) << fake_.CallsText();
    // Each of these names opens a port, so it is closed before the next iteration's ColdStart.
    EXPECT_EQ(Call(QenCloseCom), QenDone);
  }
}

TEST_F(LifecycleTest, ColdStartThatCannotOpenStillSucceeds) {
  // When the open fails, ColdStart logs the error at level 32, still answers QenDone and leaves
  // the handle zero.
  fake_.Fail(FakeSerial::Op::Open);
  const auto messages = ColdStart(ColdStartFor("COM3"));
  EXPECT_EQ(messages, (std::vector<LogEntry>{{32, "VUREV> ColdStart() error opening COM port"},
                                             {64, "VUREV> ColdStart() installation OK!"}}));
  EXPECT_EQ(block_.portHandle, 0u);
}

TEST_F(LifecycleTest, AnUnterminatedPortNameIsCutToElevenCharacters) {
  ColdStartParams params = ColdStartFor("");
  // Every byte of the name is X with no terminator; the block keeps and opens only the first 11.
  std::memset(params.portName, 'X', sizeof params.portName);
  ColdStart(params);
  EXPECT_EQ(std::string(block_.portName), std::string(11, 'X'));
  EXPECT_EQ(fake_.CountCalls("open " + std::string(11, 'X')), 1u) << fake_.CallsText();
}

TEST_F(LifecycleTest, WarmStartDiscardsInputOnlyWithAPort) {
  // openPort 0 gives no port, so WarmStart makes no serial call and only logs.
  ColdStart(ColdStartFor("COM3", 25, 0));
  log_.Clear();
  fake_.ClearCalls();
  EXPECT_EQ(Call(QenWarmStart), QenDone);
  EXPECT_TRUE(fake_.Calls().empty()) << fake_.CallsText();
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{64, "VUREV> WarmStart()"}}));

  ColdStart(ColdStartFor("COM3"));
  // With a port, WarmStart discards the queued input.
  fake_.QueueInput("stale");
  fake_.ClearCalls();
  EXPECT_EQ(Call(QenWarmStart), QenDone);
  EXPECT_EQ(fake_.PendingInput(), 0u) << fake_.CallsText();
}

TEST_F(LifecycleTest, CloseComClosesOnceAndReportsARefusedClose) {
  ColdStart(ColdStartFor("COM3"));
  const auto handle = block_.portHandle;
  log_.Clear();

  // The failure applies only to the next close, as the successful retry shows. While the close
  // fails, the handle is kept so the close can be retried.
  fake_.Fail(FakeSerial::Op::Close);
  EXPECT_EQ(Call(QenCloseCom), QenCommFailure);
  EXPECT_EQ(block_.portHandle, handle);
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{64, "VUREV> CloseCom() exited 2"}}));

  log_.Clear();
  EXPECT_EQ(Call(QenCloseCom), QenDone);
  EXPECT_EQ(block_.portHandle, 0u);
  EXPECT_FALSE(fake_.IsOpen(handle));
  // Closing with no port answers QenDone and logs nothing.
  EXPECT_EQ(Call(QenCloseCom), QenDone);
  EXPECT_EQ(log_.Count(), 0u);
}

// TearDown clears the flag that EndQen sets here.
TEST_F(LifecycleTest, EndQenClosesAndShutsTheDriverDown) {
  ColdStart(ColdStartFor("COM3"));
  log_.Clear();
  EXPECT_EQ(Call(QenEndQen), QenDone);
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{64, "VUREV> EndQen() exited, 0"}}));
  EXPECT_EQ(block_.portHandle, 0u);
  EXPECT_TRUE(ShutdownFlag());
}

TEST_F(LifecycleTest, EndQenReportsARefusedClose) {
  ColdStart(ColdStartFor("COM3"));
  log_.Clear();
  fake_.Fail(FakeSerial::Op::Close);
  // EndQen passes on CloseCom's failure code and message, adds its own message with that code, and
  // keeps the handle.
  EXPECT_EQ(Call(QenEndQen), QenCommFailure);
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{64, "VUREV> CloseCom() exited 2"},
                                                   {64, "VUREV> EndQen() exited, 2"}}));
  EXPECT_NE(block_.portHandle, 0u);
}

TEST_F(LifecycleTest, ReOpenComWhileOpenFailsAndKeepsThePort) {
  ColdStart(ColdStartFor("COM3"));
  const auto handle = block_.portHandle;
  log_.Clear();
  // ReOpenCom refuses to open while a port is open and leaves that port working.
  EXPECT_EQ(Call(QenReOpenCom), QenCommFailure);
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{32, "VUREV> ReOpenCom() failed"}}));
  EXPECT_EQ(block_.portHandle, handle);
  EXPECT_TRUE(fake_.IsOpen(handle));
}

// The name, time-out and line settings from ColdStart stay in the block after CloseCom. So
// ReOpenCom opens COM3 again, with a time-out of 7 giving 70 and a baud rate of 19200.
TEST_F(LifecycleTest, ReOpenComAfterCloseComUsesTheStoredParameters) {
  ColdStart(ColdStartFor("COM3", 7));
  ASSERT_EQ(Call(QenCloseCom), QenDone);
  log_.Clear();
  fake_.ClearCalls();
  ASSERT_EQ(Call(QenReOpenCom), QenDone);
  const auto handle = block_.portHandle;
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{
                                {64, "VUREV> ReOpenCom(), file handle " + std::to_string(handle)},
                                {64, "VUREV> ReOpenCom() exited 0"}}));
  EXPECT_EQ(fake_.CountCalls("open COM3"), 1u);
  EXPECT_EQ(PortTimeoutMs(), 70);
  platform::LineSettings settings;
  ASSERT_TRUE(fake_.PortLineSettings(handle, &settings));
  EXPECT_EQ(settings.baudRate, 19200u);
}

TEST_F(LifecycleTest, ReOpenComOfANoCommunicationNameOpensNothing) {
  ColdStart(ColdStartFor("NULLDEV"));
  log_.Clear();
  EXPECT_EQ(Call(QenReOpenCom), QenDone);
  // The ReOpenCom and ChangeQenParams messages spell communications with an s, unlike ColdStart's.
  EXPECT_EQ(log_.Entries(),
            (std::vector<LogEntry>{{64, "VUREV> ReOpenCom() NULLDEV => no communications"},
                                   {64, "VUREV> ReOpenCom() exited 0"}}));
  EXPECT_EQ(block_.portHandle, 0u);
}

TEST_F(LifecycleTest, ChangeQenParamsFollowsThePortStateTable) {
  ColdStart(ColdStartFor("COM3"));
  const auto first = block_.portHandle;

  // Another name: the old port closes, the new one opens.
  log_.Clear();
  // Closing COM3 and opening COM4 logs only the new handle.
  auto toCom4 = ChangeFor("COM4", -1);
  EXPECT_EQ(Call(QenChangeQenParams, &toCom4), QenDone);
  EXPECT_FALSE(fake_.IsOpen(first));
  const auto second = block_.portHandle;
  EXPECT_TRUE(fake_.IsOpen(second));
  EXPECT_EQ(log_.Entries(), (std::vector<LogEntry>{{64, "VUREV> ChangeQenParams(), file handle " +
                                                            std::to_string(second)}}));
  EXPECT_EQ(PortTimeoutMs(), 250) << "-1 keeps the stored time-out";

  // The same name while open: refused, the port keeps working, the new
  // values wait in the block for the next open.
  log_.Clear();
  auto same = ChangeFor("COM4", 40, PortSettings{4800, 8, 0, 1});
  EXPECT_EQ(Call(QenChangeQenParams, &same), QenCommFailure);
  EXPECT_EQ(log_.Entries(),
            (std::vector<LogEntry>{{64, "VUREV> ChangeQenParams() open new COM port failed"}}));
  EXPECT_EQ(block_.portHandle, second);
  EXPECT_TRUE(fake_.IsOpen(second));
  EXPECT_EQ(block_.readTimeout, 40);
  EXPECT_EQ(block_.portSettings.baud, 4800);

  // To a no-communication name: the port closes and nothing opens.
  log_.Clear();
  auto toNull = ChangeFor("NULLDEV", 0);
  EXPECT_EQ(Call(QenChangeQenParams, &toNull), QenDone);
  EXPECT_FALSE(fake_.IsOpen(second));
  EXPECT_EQ(block_.portHandle, 0u);
  EXPECT_EQ(log_.Entries(),
            (std::vector<LogEntry>{{64, "VUREV> ChangeQenParams() NULLDEV => no communications"}}));
}

TEST_F(LifecycleTest, ChangeQenParamsWithBaudZeroKeepsTheStoredSettings) {
  ColdStart(ColdStartFor("COM3", 12));
  ASSERT_EQ(Call(QenCloseCom), QenDone);
  // Baud 0 keeps all four stored settings, so 5, 1 and 4 are ignored; -1 keeps the time-out of 12,
  // which gives 120.
  auto keep = ChangeFor("COM3", -1, PortSettings{0, 5, 1, 4});
  // No port was open after CloseCom, so the same name COM3 is opened this time, which gives
  // PortTimeoutMs a handle to read.
  EXPECT_EQ(Call(QenChangeQenParams, &keep), QenDone);
  EXPECT_EQ(block_.portSettings.baud, 19200);
  EXPECT_EQ(block_.portSettings.dataBits, 7);
  EXPECT_EQ(block_.portSettings.stopBitsCode, 2);
  EXPECT_EQ(block_.portSettings.parityCode, 2);
  EXPECT_EQ(block_.readTimeout, 12);
  EXPECT_EQ(PortTimeoutMs(), 120);
}

TEST_F(LifecycleTest, ChangeQenParamsThatCannotOpenTheNewPortLeavesNone) {
  ColdStart(ColdStartFor("COM3"));
  const auto first = block_.portHandle;
  fake_.Fail(FakeSerial::Op::Open);
  auto toCom4 = ChangeFor("COM4", 0);
  // The old port is closed before the new open fails, so the instance ends with no port but with
  // COM4 stored as its name.
  EXPECT_EQ(Call(QenChangeQenParams, &toCom4), QenCommFailure);
  EXPECT_FALSE(fake_.IsOpen(first));
  EXPECT_EQ(block_.portHandle, 0u);
  EXPECT_STREQ(block_.portName, "COM4");
}

}  // namespace
}  // namespace vurev
