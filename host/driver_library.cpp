// Loading the driver with dlopen.
#include "host/driver_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace vurev::host {

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_LOCAL as a plug-in host loads it: the driver finds the runtime's err
  // through its own dependency, which is the runtime this program is linked to.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error =
        "cannot load the driver " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return nullptr;
  }
  void* symbol = dlsym(handle, "QenMain");
  if (symbol == nullptr) {
    *error = "the library " + path + " does not export QenMain";
    dlclose(handle);
    return nullptr;
  }
  // dlsym hands out object pointers; POSIX allows the conversion.
  return std::unique_ptr<DriverLibrary>(
      new DriverLibrary(handle, reinterpret_cast<QenEntry>(symbol)));
}

DriverLibrary::~DriverLibrary() { dlclose(handle_); }

std::string DefaultDriverPath() {
  // In the build tree the driver sits beside the program.  Installed, the
  // program is in bin/ and the driver in the library directory.  Both are
  // named in full: dlopen applies a RUNPATH only for the object that calls
  // it, and under a sanitizer that is the sanitizer's dlopen, not this
  // program.  Elsewhere the bare name lets dlopen search the library path
  // and the system's libraries.
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "libvurev.so";
  const std::string executable(path, static_cast<std::size_t>(length));
  const std::string directory = executable.substr(0, executable.rfind('/') + 1);
  for (const std::string& candidate :
       {directory + "libvurev.so", directory + VUREV_BIN_TO_LIB "/libvurev.so"}) {
    if (access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  return "libvurev.so";
}

}  // namespace vurev::host
