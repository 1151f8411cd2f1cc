#include "platform/Module.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>

#include "platform/Process.h"

namespace platform {

namespace {

// The driver library's entries carry stdcall decoration on the original
// platform; the simulated and real driver libraries here export the plain names.
constexpr std::array<std::pair<const char*, const char*>, 6> kDecoratedEntries{{
    {"_OpenUsb@0", "OpenUsb"},
    {"_CloseUsb@0", "CloseUsb"},
    {"_WriteUsb@16", "WriteUsb"},
    {"_ReadUsb@16", "ReadUsb"},
    {"_UsbIoControl@24", "UsbIoControl"},
    {"_ReadStatus@16", "ReadStatus"},
}};

std::mutex overrideLock;
std::map<std::string, std::string> overrides;  // by library file name

thread_local std::string lastError;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void NoteError(const std::string& fallback) {
  const char* text = dlerror();
  lastError = text ? text : fallback;
}

ModuleHandle Open(const std::string& path) {
  dlerror();
  ModuleHandle module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) NoteError("cannot load " + path);
  return module;
}

}  // namespace

std::string SharedLibraryFileName(const std::string& name) {
  if (name.find('/') != std::string::npos || EndsWith(name, ".so")) return name;
  std::string base = name;
  if (EndsWith(Lower(base), ".dll")) base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

ModuleHandle LoadLibrary(const std::string& name) {
  const std::string fileName = SharedLibraryFileName(name);
  // Copied out: loading runs the library's constructors, which may load
  // libraries of their own (kelvo loads the driver library when it loads).
  std::string overridden;
  {
    std::lock_guard<std::mutex> guard(overrideLock);
    auto found = overrides.find(fileName);
    if (found != overrides.end()) overridden = found->second;
  }
  if (!overridden.empty()) return Open(overridden);
  // A relative path is taken from the executable's folder: the name comes
  // from a settings file, and where the program was started from must not
  // choose the code it runs.
  if (fileName.find('/') != std::string::npos)
    return Open(fileName.front() == '/' ? fileName : ExeDir() + fileName);

  // A library beside the executable wins over the system's; dlopen of a bare
  // name never looks in the current directory, unlike the original's loader.
  const std::string besideExe = ExeDir() + fileName;
  if (FileExists(besideExe)) return Open(besideExe);
  return Open(fileName);
}

void* GetProcAddress(ModuleHandle module, const std::string& name) {
  if (!module) {
    lastError = "no module";
    return nullptr;
  }
  const std::string symbol = ExportedSymbolName(name);
  dlerror();
  void* entry = dlsym(module, symbol.c_str());
  if (!entry) NoteError("missing entry " + symbol);
  return entry;
}

void FreeLibrary(ModuleHandle module) {
  if (module) dlclose(module);
}

std::string ExportedSymbolName(const std::string& name) {
  for (const auto& [decorated, plain] : kDecoratedEntries)
    if (name == decorated) return plain;
  return name;
}

void SetModuleOverride(const std::string& name, const std::string& path) {
  std::lock_guard<std::mutex> guard(overrideLock);
  const std::string fileName = SharedLibraryFileName(name);
  if (path.empty())
    overrides.erase(fileName);
  else
    overrides[fileName] = path;
}

std::string LastModuleError() { return lastError; }

}  // namespace platform
