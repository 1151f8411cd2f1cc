#pragma once
// What every device object shares: the reference count, QueryInterface by
// interface name, the version and the description.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "device/KelvoInterfaces.h"
#include "device/Library.h"

// Windows-1251 descriptions of the device classes.
namespace descriptions {
inline constexpr const char* ConnectAFM =
    "\xCC\xEE\xE4\xF3\xEB\xFC \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xC0\xD1\xCC \xEF\xEE \xF8\xE8\xED\xE5 USB";
inline constexpr const char* Drives =
    "\xCC\xEE\xE4\xF3\xEB\xFC \xF3\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE8\xFF \xEC\xEE\xF2\xEE\xF0\xE0\xEC\xE8";
inline constexpr const char* FeedBack =
    "\xCE\xE1\xFA\xE5\xEA\xF2 \xE4\xEB\xFF \xF0\xE0\xE1\xEE\xF2\xFB \xF1 \xEE\xE1\xF0\xE0\xF2\xED\xEE\xE9 "
    "\xF1\xE2\xFF\xE7\xFC\xFE";
inline constexpr const char* Generator =
    "\xCE\xE1\xFA\xE5\xEA\xF2 \xF0\xE0\xE1\xEE\xF2\xFB \xF1 \xE3\xE5\xED\xE5\xF0\xE0\xF2\xEE\xF0\xEE\xEC.";
inline constexpr const char* Laser = "\xCE\xE1\xFA\xE5\xEA\xF2 \xF0\xE0\xE1\xEE\xF2\xFB \xF1 \xEB\xE0\xE7\xE5\xF0\xEE\xEC";
inline constexpr const char* Scanning = "\xCC\xEE\xE4\xF3\xEB\xFC \xF1\xEA\xE0\xED\xE8\xF0\xEE\xE2\xE0\xED\xE8\xFF!";
inline constexpr const char* Spectroscopy =
    "\xCC\xEE\xE4\xF3\xEB\xFC \xF1\xEF\xE5\xEA\xF2\xF0\xEE\xF1\xEA\xEE\xEF\xE8\xE8!";
inline constexpr const char* AFDAnalysis = "\xCC\xEE\xE4\xF3\xEB\xFC \xE4\xEB\xFF \xF0\xE0\xE1\xEE\xF2\xFB \xF1 AFD analysis";
}  // namespace descriptions

// Derived names its interface in `InterfaceName`, and gives `Version` and
// `Description`. The count starts at 0; the factory adds the first reference.
// `Extensions` are further interfaces of the object, found by QueryInterface
// under their own `InterfaceName` only: they stand behind the object's own
// table, so that its slots stay those of `Interface`.
template <class Interface, class Derived, class... Extensions>
class TDeviceObject : public Interface, public Extensions... {
 public:
  IExtensibleObject* QueryInterface(const char* name) override {
    IExtensibleObject* found = Find(name);
    if (found) RefCount.fetch_add(1);
    return found;
  }

  IExtensibleObject* AddRef() override {
    RefCount.fetch_add(1);
    return Self();
  }

  void Release() override {
    if (RefCount.fetch_sub(1) == 1) {
      auto* self = static_cast<Derived*>(this);
      ForgetKeptObject(self);
      delete self;
    }
  }

  int GetVersion() override { return Derived::Version; }
  const char* GetDescription() override { return Derived::Description; }

  // A reference for the library's own use of a kept object, refused once the
  // count has reached 0 (the object is then on its way out).
  bool TryAddRef() {
    int32_t count = RefCount.load();
    while (count > 0) {
      if (RefCount.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
  }

 protected:
  TDeviceObject() = default;
  ~TDeviceObject() = default;

 private:
  IExtensibleObject* Self() { return static_cast<Interface*>(this); }

  IExtensibleObject* Find(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, Derived::InterfaceName) == 0 || std::strcmp(name, "IExtensibleObject") == 0) return Self();
    IExtensibleObject* found = nullptr;
    ((found = found ? found
                    : std::strcmp(name, Extensions::InterfaceName) == 0 ? static_cast<Extensions*>(this) : nullptr),
     ...);
    return found;
  }

  std::atomic<int32_t> RefCount{0};
};
