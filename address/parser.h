// Gate address parser: turns a gate address string into a GateAddress.
#ifndef VUREV_ADDRESS_PARSER_H
#define VUREV_ADDRESS_PARSER_H

#include <cstdint>

#include "boundary/result.h"
#include "vurev/qen.h"

namespace vurev {

constexpr std::int32_t NotSpecialDigital = -1;

// Common checks of both parsers; writes the definition's address.  Done when
// accepted, Refused with one level-64 message otherwise.
HostResult Parse(GateDefinition& definition, std::uint16_t maxyy);
// Parse, then the format check of a single gate or the rules of a block.
HostResult SingleParse(GateDefinition& definition, std::uint16_t maxyy);
HostResult BlockParse(GateDefinition& definition, std::uint16_t maxyy);

// The gate-definition operations of QenMain's operation table.
HostResult SingleAddressParser(DriverRequest* request);
HostResult BlockAddressParser(DriverRequest* request);

}  // namespace vurev

#endif  // VUREV_ADDRESS_PARSER_H
