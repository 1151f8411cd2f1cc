#pragma once
// Holds one reference to a reference-counted device object, so that host code
// never calls AddRef or Release by hand.
//
//   KelvoRef<IDrives> drives = KelvoRef<IDrives>::Take(connection->CreateDrives());
//
// Take adopts the reference a factory (or _CreateConnectAFM) already added;
// the constructor from a plain pointer adds one of its own.
#include <utility>

template <class T>
class KelvoRef {
 public:
  KelvoRef() noexcept = default;
  explicit KelvoRef(T* object) noexcept : object_(object) {
    if (object_) object_->AddRef();
  }
  static KelvoRef Take(T* object) noexcept {
    KelvoRef ref;
    ref.object_ = object;
    return ref;
  }

  KelvoRef(const KelvoRef& other) noexcept : KelvoRef(other.object_) {}
  KelvoRef(KelvoRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  KelvoRef& operator=(KelvoRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~KelvoRef() { reset(); }

  void reset() noexcept {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
