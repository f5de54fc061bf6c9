// Gate definitions through QenMain: address strings and the record fields
// around them (format code, element count, MAXYY) for SingleAddressParser
// (code 3) and BlockAddressParser (code 4).
//
// Input: byte 0 selects the operation (bit 0: block), bytes 1-2 are MAXYY,
// bytes 3-6 the format code, bytes 7-10 the element count (little-endian),
// the rest is the address string as the host hands it over (terminated right
// after its last byte, in a heap block of exactly that size).
//
// Checked on every call: result 0 or 1; a refusal logs exactly one level-64
// message and an acceptance none; the instance block, the definition's own
// fields and the guard bytes around both stay as they were; an accepted
// address is one that the transfers can use (class, width, group and number
// within range, the block and format rules kept); and changing the case of
// the letters changes neither the result nor the address.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "address/operand_class.h"
#include "fuzz/fuzz_support.h"
#include "host/guarded.h"
#include "host/instance.h"
#include "vurev/qen.h"

namespace {

using vurev::host::Guarded;

struct Outcome {
  std::int32_t result;
  GateAddress address;
};

std::string Show(const GateAddress& a) {
  return "{" + std::to_string(a.reserved) + "," + std::to_string(a.classIndex) + "," +
         std::to_string(a.linearAddress) + "," + std::to_string(a.specialDigital) + "," +
         std::to_string(a.bitWidth) + "}";
}

Outcome Define(std::int32_t code, std::uint16_t maxyy, std::int32_t formatCode,
               std::int32_t elementCount, const std::string& text) {
  // The host's string, terminated right after its last byte.
  auto owned = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(owned.get(), text.data(), text.size());
  owned[text.size()] = '\0';

  vurev::host::Instance host(&QenMain, 1, 0x5A);
  host.Block().MAXYY = maxyy;
  const InstanceBlock blockBefore = host.Block();

  Guarded<GateDefinition> record(0x77);
  GateDefinition* definition = record.get();
  definition->addressText = owned.get();
  definition->hostField = 0x1234567;
  definition->formatCode = formatCode;
  definition->elementCount = elementCount;
  const GateDefinition definitionBefore = *definition;

  const std::int32_t result = host.Call(code, definition);
  const vurev::fuzz::Messages& messages = host.Messages();
  const auto context = [&] {
    return " text='" + text + "' code " + std::to_string(code) + " MAXYY " + std::to_string(maxyy) +
           vurev::fuzz::Describe(messages);
  };

  VUREV_FUZZ_CHECK(result == QenDone || result == QenRefused, "result out of range", context());
  VUREV_FUZZ_CHECK(host.BlockGuardsIntact() && record.GuardsIntact(), "guard bytes damaged",
                   context());
  VUREV_FUZZ_CHECK(std::memcmp(&host.Block(), &blockBefore, sizeof blockBefore) == 0,
                   "instance block changed by a parser", context());
  VUREV_FUZZ_CHECK(definition->addressText == owned.get() && definition->hostField == 0x1234567 &&
                       definition->formatCode == definitionBefore.formatCode &&
                       definition->elementCount == definitionBefore.elementCount,
                   "definition fields other than the address changed", context());
  vurev::fuzz::CheckForm(messages);
  if (result == QenRefused) {
    VUREV_FUZZ_CHECK(messages.size() == 1 && messages[0].level == 64,
                     "a refusal logs exactly one level-64 message", context());
  } else {
    VUREV_FUZZ_CHECK(messages.empty(), "an accepted address logs nothing", context());
  }
  return {result, definition->address};
}

void CheckAccepted(std::int32_t code, std::uint16_t maxyy, std::int32_t formatCode,
                   std::int32_t elementCount, const std::string& text, const GateAddress& a) {
  const auto context = [&] { return " text='" + text + "' " + Show(a); };
  VUREV_FUZZ_CHECK(vurev::IsClassIndex(a.classIndex), "accepted address with no class", context());
  const vurev::OperandClass& cls = vurev::OperandClassTable[a.classIndex];
  VUREV_FUZZ_CHECK(a.reserved == 0 && a.specialDigital == -1, "reserved or special-digital word",
                   context());
  VUREV_FUZZ_CHECK(a.bitWidth == cls.bitWidth, "bit width does not fit the class", context());

  // The class name starts the text, in either case.
  const std::size_t nameLength = std::strlen(cls.name);
  VUREV_FUZZ_CHECK(text.size() >= nameLength, "accepted text shorter than its class name",
                   context());
  for (std::size_t i = 0; i < nameLength; ++i) {
    VUREV_FUZZ_CHECK(std::toupper(static_cast<unsigned char>(text[i])) == cls.name[i],
                     "class name does not start the text", context());
  }

  const char family = cls.name[0];
  if (family == 'C' || family == 'P' || family == 'S') {
    VUREV_FUZZ_CHECK(a.linearAddress == 0, "linear address of a class without number", context());
  } else {
    VUREV_FUZZ_CHECK(maxyy != 0 && a.linearAddress >= 0, "negative linear address", context());
    const auto linear = static_cast<std::uint32_t>(a.linearAddress);
    VUREV_FUZZ_CHECK(linear / maxyy <= 999 && linear % maxyy <= 99, "group or number out of range",
                     context());
  }

  if (code == QenSingleAddressParser) {
    bool formatOk = false;
    switch (cls.kind) {
      case vurev::KindUnsigned16:
        formatOk = formatCode == 0;
        break;
      case vurev::KindDigital:
        formatOk = formatCode == 6;
        break;
      case vurev::KindAnalog16:
        formatOk = formatCode == 0 || formatCode == 1;
        break;
      case vurev::KindAnalog32:
        formatOk = formatCode == 4 || formatCode == 5;
        break;
      default:
        break;
    }
    VUREV_FUZZ_CHECK(formatOk, "format code accepted for the wrong kind", context());
  } else {
    VUREV_FUZZ_CHECK(family == 'W' || family == 'B', "block accepted for a class without blocks",
                     context());
    VUREV_FUZZ_CHECK(elementCount <= 120, "block larger than 120 accepted", context());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vurev::host::LogRouter router;
  vurev::fuzz::Reader in(data, size);
  const std::int32_t code = (in.Byte() & 1) != 0 ? QenBlockAddressParser : QenSingleAddressParser;
  const std::uint16_t maxyy = in.U16();
  const auto formatCode = static_cast<std::int32_t>(in.U32());
  const auto elementCount = static_cast<std::int32_t>(in.U32());
  const std::string text(in.Rest());

  const Outcome first = Define(code, maxyy, formatCode, elementCount, text);
  if (first.result == QenDone) {
    CheckAccepted(code, maxyy, formatCode, elementCount, text, first.address);
  }

  // Letters are taken in either case: the swapped text gives the same answer.
  std::string swapped = text;
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (swapped != text) {
    const Outcome second = Define(code, maxyy, formatCode, elementCount, swapped);
    VUREV_FUZZ_CHECK(second.result == first.result, "letter case changes the result",
                     "'" + text + "'");
    if (first.result == QenDone) {
      VUREV_FUZZ_CHECK(std::memcmp(&second.address, &first.address, sizeof(GateAddress)) == 0,
                       "letter case changes the address", "'" + text + "'");
    }
  }
  return 0;
}
