// What the PLC sends, against a transfer through QenMain on the scripted
// serial port.
//
// Input:
//   byte 0     operand class (row 0 to 17; with the "foreign" flag the raw
//              byte as a signed classIndex)
//   byte 1     bits 0-1 the operation (SingleRead, BlockRead, SingleWrite,
//              BlockWrite); bit 2 "foreign": a GateAddress the parser did
//              not make (classIndex, bitWidth and element count taken raw)
//   byte 2     element count (0 to 120; raw signed byte when foreign)
//   byte 3     MAXYY (0 means 16)
//   bytes 4-5  linear address
//   bytes 6-9  the value in the host's slot
//   byte 10    bitWidth when foreign
//   the rest   what the PLC sends: chunks separated by "~~~", one chunk
//              served after each line the driver writes.  A chunk's first
//              byte is a control byte: bit 0 puts the echo of the line in
//              front of the chunk (bit 1 adds a CR to that echo, as the PLC
//              echoes "PS" twice terminated); the other bytes follow as
//              they are.
//
// Checked on every call: the result is 0, 1 or 2; the guard bytes around the
// instance block and around the value buffer stay intact; the driver writes
// the value buffer only where the transfer's layout allows (never for a
// write, never in the first word of a single 16-bit or 1-bit slot), and not
// at all when it refuses a transfer before sending, when the PLC answered
// with an error text, or when the transfer failed with 2; the terminator
// byte behind the reply buffer stays 0; no more lines are sent than three
// attempts of two lines each.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "address/operand_class.h"
#include "fuzz/fuzz_support.h"
#include "host/guarded.h"
#include "host/instance.h"
#include "platform/fake_serial.h"
#include "vurev/qen.h"

namespace {

using vurev::host::Guarded;
using vurev::platform::FakeSerial;

constexpr std::string_view ChunkSeparator = "~~~";
constexpr int MostLinesSent = 6;

std::vector<std::string_view> SplitChunks(std::string_view rest) {
  std::vector<std::string_view> chunks;
  while (!rest.empty()) {
    const std::size_t at = rest.find(ChunkSeparator);
    chunks.push_back(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + ChunkSeparator.size());
  }
  return chunks;
}

// An instance whose port is open on the scripted line: ColdStart runs once,
// and every input starts from a copy of the block it left.
struct Line {
  FakeSerial fake;
  vurev::host::Instance host{&QenMain, 1};
  InstanceBlock started{};

  Line() {
    fake.SetRecording(false);
    vurev::host::Line line;
    line.port = "COM1";
    line.readTimeout = 10;
    if (host.ColdStart(line) != QenDone || !host.PortOpen()) {
      vurev::fuzz::Fail("ColdStart on the scripted line did not open the port");
    }
    started = host.Block();
  }
};

// The bytes of the value buffer that a read of this shape may change.
struct Region {
  std::size_t begin;
  std::size_t end;
};

Region ReadRegion(std::int32_t code, const GateAddress& address, std::int32_t n) {
  if (!vurev::IsClassIndex(address.classIndex)) return {0, 0};
  if (vurev::OperandClassTable[address.classIndex].name[0] == 'P') return {2, 4};
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t begin = code == QenSingleRead && address.bitWidth != 32 ? 2 : 0;
  switch (address.bitWidth) {
    case 32:
      return {begin, begin + 4 * count};
    case 16:
      return {begin, begin + 2 * count};
    case 1:
      return {begin, begin + 2 * std::max<std::size_t>(1, (count + 7) / 8)};
    default:
      return {0, 0};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vurev::host::LogRouter router;
  static Line line;

  vurev::fuzz::Reader in(data, size);
  const std::uint8_t classByte = in.Byte();
  const std::uint8_t flags = in.Byte();
  const std::uint8_t countByte = in.Byte();
  const std::uint8_t maxyyByte = in.Byte();
  const std::uint16_t linear = in.U16();
  const std::uint32_t value = in.U32();
  const std::uint8_t widthByte = in.Byte();
  const std::vector<std::string_view> chunks = SplitChunks(in.Rest());

  static constexpr std::int32_t Codes[] = {QenSingleRead, QenBlockRead, QenSingleWrite,
                                           QenBlockWrite};
  const std::int32_t code = Codes[flags & 3];
  const bool isRead = code == QenSingleRead || code == QenBlockRead;
  const bool foreign = (flags & 4) != 0;

  GateAddress address{};
  address.specialDigital = -1;
  address.linearAddress = linear;
  std::int32_t n = 0;
  if (foreign) {
    address.classIndex = static_cast<std::int8_t>(classByte);
    address.bitWidth = static_cast<std::int8_t>(widthByte);
    n = static_cast<std::int8_t>(countByte);
  } else {
    address.classIndex = classByte % vurev::OperandClassCount;
    address.bitWidth = vurev::OperandClassTable[address.classIndex].bitWidth;
    n = countByte % 121;
  }

  InstanceBlock* instance = &line.host.Block();
  *instance = line.started;
  instance->MAXYY = maxyyByte == 0 ? 16 : maxyyByte;

  // The host's value buffer: at least one slot, and room for the largest
  // layout a read of this shape has.
  const Region allowed = isRead ? ReadRegion(code, address, n) : Region{0, 0};
  Guarded<> values(0xE7, std::max<std::size_t>(4, allowed.end));
  std::memcpy(values.Bytes(), &value, sizeof value);
  const auto valuesBefore = values.Content();

  const std::string addressText = "FUZZGATE";
  GateTransfer transfer{};
  transfer.addressText = addressText.c_str();
  transfer.address = address;
  transfer.elementCount = n;
  transfer.values = values.Bytes();

  // The PLC: one chunk after each line the driver writes.
  int linesSent = 0;
  line.fake.DropInput();
  line.fake.ClearCalls();
  line.fake.ClearWritten();
  line.fake.SetResponder([&](FakeSerial& fake, std::string_view written) {
    const std::size_t index = static_cast<std::size_t>(linesSent++);
    if (index >= chunks.size() || chunks[index].empty()) return;
    const std::string_view chunk = chunks[index];
    const auto control = static_cast<std::uint8_t>(chunk[0]);
    if ((control & 1) != 0) {
      std::string echo(written);
      if ((control & 2) != 0) echo += '\r';
      echo += '\n';
      fake.QueueInput(echo);
    }
    fake.QueueInput(chunk.substr(1));
  });

  line.host.TakeMessages();
  const std::int32_t result = line.host.Call(code, &transfer);
  line.fake.SetResponder(nullptr);
  const vurev::fuzz::Messages& messages = line.host.Messages();

  const auto context = [&] {
    return "code " + std::to_string(code) + " class " + std::to_string(address.classIndex) +
           " width " + std::to_string(address.bitWidth) + " n " + std::to_string(n) + " result " +
           std::to_string(result) + vurev::fuzz::Describe(messages);
  };

  // VUREV_FUZZ_TRACE=1 shows what each input did (for checking seeds).
  static const bool trace = std::getenv("VUREV_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s\n", context().c_str());

  VUREV_FUZZ_CHECK(result == QenDone || result == QenRefused || result == QenCommFailure,
                   "result out of range", context());
  VUREV_FUZZ_CHECK(line.host.BlockGuardsIntact(), "guard bytes around the instance block damaged",
                   context());
  VUREV_FUZZ_CHECK(values.GuardsIntact(), "guard bytes around the value buffer damaged", context());
  VUREV_FUZZ_CHECK(instance->replyTerminator == 0, "byte behind the reply buffer overwritten",
                   context());
  VUREV_FUZZ_CHECK(linesSent <= MostLinesSent, "more lines sent than three attempts hold",
                   context());
  VUREV_FUZZ_CHECK(transfer.address.classIndex == address.classIndex &&
                       transfer.address.linearAddress == address.linearAddress &&
                       transfer.address.bitWidth == address.bitWidth &&
                       transfer.elementCount == n && transfer.values == values.Bytes(),
                   "the host's transfer record changed", context());
  vurev::fuzz::CheckForm(messages);

  const auto after = values.Content();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= allowed.begin && i < allowed.end) continue;
    VUREV_FUZZ_CHECK(after[i] == valuesBefore[i],
                     "value buffer written outside the transfer's layout",
                     context() + "\n  byte " + std::to_string(i));
  }
  const bool refusedBeforeSending = linesSent == 0;
  const bool plcErrorText =
      result == QenDone && vurev::fuzz::Contains(messages, "PLC Error received");
  if (refusedBeforeSending || plcErrorText || result == QenCommFailure) {
    VUREV_FUZZ_CHECK(after == valuesBefore,
                     "value buffer changed by a transfer that stored nothing", context());
  }
  if (refusedBeforeSending) {
    VUREV_FUZZ_CHECK(result == QenRefused, "a transfer that sent nothing did not answer 1",
                     context());
  }
  return 0;
}
