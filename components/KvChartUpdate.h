#pragma once
// Shared by the option records: a setter stores only a changed value, and a
// copy runs inside the owning image's update bracket.
#include "components/KvImage.h"

namespace KvC {

template <typename T>
bool StoreChanged(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

class UpdateBracket {
 public:
  explicit UpdateBracket(TKvImage* owner) : owner_(owner) {
    if (owner_) owner_->BeginUpdate();
  }
  ~UpdateBracket() {
    if (owner_) owner_->EndUpdate();
  }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  TKvImage* owner_;
};

}  // namespace KvC
