/*
 * A host as the driver meets it in the field: it links neither the driver nor
 * the runtime, loads both with dlopen(RTLD_LOCAL), installs a log handler on
 * the runtime and calls QenMain.  The message must reach that handler: were
 * the driver bound to the C library's err(3), the process would print the
 * message and exit with status 8 instead.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "vurev/qen.h"

typedef void (*Handler)(int, const char *, void *);
typedef void (*SetHandler)(Handler, void *);
typedef int32_t (*Entry)(DriverRequest *);

static int received;

static void OnMessage(int level, const char *text, void *context) {
  (void)context;
  if (level == 8 && strcmp(text, "VUREV> GetQenInfo() exited") == 0) ++received;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s RUNTIME.so DRIVER.so\n", argv[0]);
    return 2;
  }
  void *runtime = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void *driver = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (runtime == NULL || driver == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  /* dlsym hands out object pointers; POSIX allows this conversion. */
  SetHandler setHandler;
  Entry entry;
  *(void **)&setHandler = dlsym(runtime, "zuntak_set_log_handler");
  *(void **)&entry = dlsym(driver, "QenMain");
  if (setHandler == NULL || entry == NULL) {
    fprintf(stderr, "dlsym: %s\n", dlerror());
    return 2;
  }
  setHandler(OnMessage, NULL);

  DriverInfo info;
  memset(&info, 0, sizeof info);
  DriverRequest request = {NULL, QenGetQenInfo, 0, 0, &info};
  int32_t result = entry(&request);
  printf("result %d, instance size %u, messages at the handler %d\n", (int)result,
         (unsigned)info.instanceSize, received);
  return result == 0 && info.instanceSize == 1828 && received == 1 ? 0 : 1;
}
