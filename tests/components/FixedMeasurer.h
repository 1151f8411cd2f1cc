#pragma once
// Text sizes that do not depend on the machine's fonts: six pixels a
// character, ten pixels high.
#include <string>

#include "components/KvCanvas.h"

inline KvC::TSize FixedExtent(const KvC::TFont&, const std::string& text) {
  return KvC::TSize{int(text.size()) * 6, 10};
}
