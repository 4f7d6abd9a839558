// Finds the I/O module's table: linked in (the test binary), or loaded from
// vantle-io.so beside the running executable (the program).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "sdk/io/module.h"

// Weak, so that a binary without the module's objects still links; it is
// then null and the module is loaded instead.
extern "C" const sdk::io::Module* vantle_io_module() __attribute__((weak));

namespace sdk::io {
namespace {

constexpr const char* kModuleFile = "vantle-io.so";

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "vantle: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::string executableDirectory() {
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) {
    fatal("cannot find the directory of the running program");
  }
  path.resize(static_cast<size_t>(length));
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

const Module* loadModule() {
  using Entry = const Module* (*)();
  Entry entry = vantle_io_module;
  std::string source = "the program";
  if (entry == nullptr) {
    source = executableDirectory() + "/" + kModuleFile;
    void* library = dlopen(source.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      fatal("cannot load the I/O module " + source +
            " (it is installed beside the program): " + (why ? why : "unknown error"));
    }
    entry = reinterpret_cast<Entry>(dlsym(library, "vantle_io_module"));
    if (entry == nullptr) fatal("the I/O module " + source + " has no entry point");
  }
  const Module* module = entry();
  if (module == nullptr || module->version != kModuleVersion || module->size != sizeof(Module)) {
    fatal("the I/O module " + source + " does not match this program; reinstall both together");
  }
  return module;
}

}  // namespace

const Module& Load() {
  static std::once_flag once;
  static const Module* module = nullptr;
  std::call_once(once, [] { module = loadModule(); });
  return *module;
}

}  // namespace sdk::io
