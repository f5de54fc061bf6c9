/* The host header compiles as C: a host written in C sees the same records. */
#include <stdio.h>

#include "vurev/qen.h"

int main(void) {
  DriverRequest request = {0};
  InstanceBlock block;
  request.instance = &block;
  request.functionCode = QenGetQenInfo;
  printf("InstanceBlock %u bytes, GateAddress %u bytes\n", (unsigned)sizeof block,
         (unsigned)sizeof(GateAddress));
  return sizeof block == 1828 && request.functionCode == 14 ? 0 : 1;
}
