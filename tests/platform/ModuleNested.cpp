// A library that loads another one while it is being loaded, as kelvo loads
// the driver library from its global objects.
#include "platform/Module.h"

namespace {

struct Inner {
  platform::ModuleHandle module = platform::LoadLibrary("tarnwell_probe.dll");
  ~Inner() { platform::FreeLibrary(module); }
} inner;

}  // namespace

extern "C" int ProbeValue() {
  auto probe = reinterpret_cast<int (*)()>(platform::GetProcAddress(inner.module, "ProbeValue"));
  return probe ? 10 + probe() : -1;
}
