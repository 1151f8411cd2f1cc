#pragma once
// The program's one image source connection: it sits in the application's
// message filter and shows every image it receives in a new image window.
#include "app/control/Twain.h"

namespace KvC {
class TBitmap;
}

class TTwainWrapper : public CTwain {
 public:
  explicit TTwainWrapper(platform::HWND window);
  ~TTwainWrapper() override;

  void StoreImage(TW_HANDLE dib, const TW_IMAGEINFO& info) override;
  // Only 24-bit images are copied; false leaves the bitmap as it was.
  bool CopyToBitmap(KvC::TBitmap* bitmap);

  // The image being stored; valid only inside StoreImage.
  TW_HANDLE ImageHandle = nullptr;
};

extern TTwainWrapper* TwainWrapper;

// Builds TwainWrapper on a hidden application window of its own, once the
// application object exists; frees both at the program's end.
void CreateTwainWrapper();
void FreeTwainWrapper();
