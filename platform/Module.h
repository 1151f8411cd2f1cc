#pragma once
// Run-time loading of shared libraries by their original names ("bulk.dll",
// "kelvo.dll"), with the lookup rules the programs rely on.
#include <string>

namespace platform {

using ModuleHandle = void*;

// "bulk.dll" -> "libbulk.so", "kelvo" -> "libkelvo.so"; a name that already
// ends in ".so" or holds a '/' is kept as it is.
std::string SharedLibraryFileName(const std::string& name);

// Loads a library: an override set for the name wins; a path is opened as it
// is when absolute and from the executable's folder when relative; a plain
// name is looked for in the executable's folder first, then in the system's
// library path; the current directory never is. Null when it does not load.
ModuleHandle LoadLibrary(const std::string& name);

// Resolves an entry. Decorated names of the USB driver library ("_OpenUsb@0"
// ...) cannot be ELF symbols: they are mapped to the plain exported names
// first (see ExportedSymbolName). Null when missing or when module is null.
void* GetProcAddress(ModuleHandle module, const std::string& name);

void FreeLibrary(ModuleHandle module);

// The one table of decorated entry names and the plain names that are
// exported: "_OpenUsb@0" -> "OpenUsb" ... Names not in the table map to
// themselves.
std::string ExportedSymbolName(const std::string& name);

// Makes LoadLibrary(name) load `path` instead (for tests and for choosing a
// driver backend by configuration). An empty path removes the override.
void SetModuleOverride(const std::string& name, const std::string& path);

// Text of the last loader failure on the calling thread (dlerror).
std::string LastModuleError();

}  // namespace platform
