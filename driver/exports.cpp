// The driver library's only export, QenMain, is defined in qen_main.cpp and
// pulled in whole from the core; this unit keeps the target non-empty.
#include "vurev/qen.h"
