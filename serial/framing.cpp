// Placeholder until the framing lands.
#include "serial/framing.h"
