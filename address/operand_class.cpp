// Placeholder until the operand class table lands.
#include "address/operand_class.h"
