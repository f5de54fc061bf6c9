// Gate address parser: turns a gate address string into a GateAddress.
#ifndef VUREV_ADDRESS_PARSER_H
#define VUREV_ADDRESS_PARSER_H

#include <cstdint>

#include "vurev/qen.h"

namespace vurev {

// Host data format codes (GateDefinition.formatCode) that the check knows.
enum FormatCode : std::int32_t {
  FormatAnalogUnsigned16 = 0,
  FormatAnalog16 = 1,
  FormatAnalog32 = 4,
  FormatAnalog32Alt = 5,
  FormatDigital = 6
};

constexpr std::int32_t BlockMaxElements = 120;
constexpr std::int32_t NotSpecialDigital = -1;

// Common checks of both parsers; writes the GateDefinition's address.
// Returns 0 accepted, 1 refused (one level-64 message logged).
std::int32_t Parse(DriverRequest* request);
std::int32_t SingleParse(DriverRequest* request);
std::int32_t BlockParse(DriverRequest* request);

// The gate-definition operations of QenMain's operation table.
std::int32_t SingleAddressParser(DriverRequest* request);
std::int32_t BlockAddressParser(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_ADDRESS_PARSER_H
