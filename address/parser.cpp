// Placeholder until the address parser lands.
#include "address/parser.h"
#include "driver/operations.h"
namespace vurev {
std::int32_t SingleAddressParser(DriverRequest*) { return QenCommFailure; }
std::int32_t BlockAddressParser(DriverRequest*) { return QenCommFailure; }
}  // namespace vurev
