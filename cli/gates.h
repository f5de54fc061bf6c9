// Gates as the command line names them: "WKW00105", "BE00000:16" for a block
// of 16, "WKW00105=42" for a write, and the layout of the values that the
// driver reads into, or takes from, the host's value buffer.
//
// The tool knows the operand classes only by the letters of their names: it
// needs them to pick the host data format code and to read the value buffer.
// Whether an address is valid is the driver's decision.
#ifndef VUREV_CLI_GATES_H
#define VUREV_CLI_GATES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vurev::cli {

// How a gate's values are held.
enum class ValueKind {
  Unsigned16,  // PSR and the command gates C0A, C0G, C0L, C0W, SPW
  Analog16,    // WKW, WEW, WAW, WMW, KKW
  Analog32,    // WKD, WMD, KKD
  Digital,     // BE, BA, BM, BS
};

// The kind that the class name at the start of an address stands for, in
// either case.  Unknown names count as 16-bit; the driver refuses them.
ValueKind KindOfAddress(std::string_view address);

// The host data format code that the driver accepts for a single gate of the
// kind: 0 unsigned 16-bit, 1 analog 16-bit, 4 analog 32-bit, 6 digital.
std::int32_t FormatCodeFor(ValueKind kind);

// PSR, the PLC's run state.
bool IsRunStateGate(std::string_view address);

// C0A, C0G, C0L, C0W and SPW: commands, written without a value.
bool IsCommandGate(std::string_view address);

// One gate of a command line.
struct GateRequest {
  std::string address;  // as given
  ValueKind kind = ValueKind::Analog16;
  bool block = false;      // a COUNT was given: defined and read as a block
  std::int32_t count = 1;  // elements
  bool hasValue = false;   // a write with a value
  std::int64_t value = 0;

  // The gate as it is shown: the address, with ":COUNT" for a block.
  std::string Label() const;
};

// "GATE" or "GATE:COUNT" (COUNT 1 or more).  On a syntax error returns
// nothing and says why in *error.
std::optional<GateRequest> ParseReadGate(std::string_view text, std::string* error);

// "GATE=VALUE", or a command gate alone.  The value must fit the kind:
// -32768 to 32767 for 16-bit gates, a signed 32-bit number for 32-bit gates,
// 0 or 1 for bits, 0 to 65535 for the other unsigned gates.
std::optional<GateRequest> ParseWriteGate(std::string_view text, std::string* error);

// Bytes of value buffer a transfer of the gate needs.  A single value takes
// one 32-bit slot; a block packs 32-bit or 16-bit values, or bits eight to a
// 16-bit word, from the start.  A spare word is added behind a bit block.
std::size_t ValueBufferSize(const GateRequest& gate);

// Reads the values that a read of the gate left in the value buffer: a single
// 16-bit or 1-bit value from the second 16-bit word of the slot, a single
// 32-bit value from the whole slot, block values from the start (bits from
// bits 0 to 7 of each 16-bit word).
std::vector<std::int64_t> DecodeValues(const GateRequest& gate,
                                       const std::vector<std::uint8_t>& buffer);

// Puts a write's value into the value buffer: a 32-bit value fills the slot,
// any other value goes into the second 16-bit word.
void EncodeValue(const GateRequest& gate, std::vector<std::uint8_t>& buffer);

// The name of a PSR run-state code: RUNS, ABORTED, STOPPED, BREAKPOINT, or
// "unknown" (code 16, and any code the driver does not use).
std::string_view RunStateName(std::int64_t code);

}  // namespace vurev::cli

#endif  // VUREV_CLI_GATES_H
