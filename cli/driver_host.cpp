// Loading the driver library and calling QenMain.
#include "cli/driver_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "zuntak.h"

namespace vurev::cli {

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_LOCAL as a plug-in host loads it: the driver finds the runtime's err
  // through its own dependency, which is the runtime this tool is linked to.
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
  auto entry = reinterpret_cast<Entry>(symbol);
  return std::unique_ptr<DriverLibrary>(new DriverLibrary(handle, entry));
}

DriverLibrary::DriverLibrary(void* handle, Entry entry) : handle_(handle), entry_(entry) {
  zuntak_set_log_handler(&DriverLibrary::OnMessage, this);
}

DriverLibrary::~DriverLibrary() {
  zuntak_set_log_handler(nullptr, nullptr);
  dlclose(handle_);
}

std::int32_t DriverLibrary::Call(DriverRequest* request) { return entry_(request); }

std::vector<LogMessage> DriverLibrary::TakeMessages() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<LogMessage> taken;
  taken.swap(messages_);
  return taken;
}

void DriverLibrary::OnMessage(int level, const char* text, void* context) {
  auto* library = static_cast<DriverLibrary*>(context);
  std::lock_guard<std::mutex> guard(library->lock_);
  library->messages_.push_back({level, text != nullptr ? text : ""});
}

std::string DefaultDriverPath() {
  // In the build tree the driver sits beside the program.  Installed, the
  // program is in bin/ and the driver in the library directory: the bare
  // name lets dlopen search the program's RUNPATH ($ORIGIN/../lib...), the
  // library path and the system's libraries.
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "libvurev.so";
  std::string executable(path, static_cast<std::size_t>(length));
  const std::size_t slash = executable.rfind('/');
  std::string beside = executable.substr(0, slash + 1) + "libvurev.so";
  return access(beside.c_str(), F_OK) == 0 ? beside : "libvurev.so";
}

}  // namespace vurev::cli
