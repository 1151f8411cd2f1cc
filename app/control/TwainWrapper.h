#pragma once
// The program's one image source connection: it sits in the application's
// message filter and shows every image it receives in a new image window.
#include <string>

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

// What the operator is told when a camera action comes to nothing.
extern const char* const kNoCameraText;
extern const char* const kCameraNotStartedText;
extern const char* const kNoPictureText;

// Why the acquisition just started on `twain` (null: there is no
// connection) shows nothing: empty while its source is enabled, which then
// shows its own window, also when it was enabled before.
std::string AcquisitionProblem(const CTwain* twain);
// Why the choice of a source just made on `twain` came to nothing: empty
// when a source is known or the operator cancelled the choice.
std::string ChoiceProblem(const CTwain* twain);

// Builds TwainWrapper on a hidden application window of its own, once the
// application object exists; frees both at the program's end.
void CreateTwainWrapper();
void FreeTwainWrapper();
