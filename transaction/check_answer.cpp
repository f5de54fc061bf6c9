// Placeholder.
#include "transaction/check_answer.h"
