// Placeholder.
#include "transaction/request.h"
