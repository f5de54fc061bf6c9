// What the read and write transactions share about the gate they move.
#include "transaction/transfer.h"

#include "address/operand_class.h"

namespace vurev {

bool IsUsableAddress(const GateAddress& address) {
  if (!IsClassIndex(address.classIndex)) return false;
  if (address.bitWidth != OperandClassTable[address.classIndex].bitWidth) return false;
  return address.linearAddress >= 0;
}

const char* GateName(const GateTransfer* transfer) {
  return transfer != nullptr && transfer->addressText != nullptr ? transfer->addressText : "";
}

}  // namespace vurev
