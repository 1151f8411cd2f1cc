#include "app/control/TwainWrapper.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/control/TwainImage.h"
#include "app/main/Main.h"
#include "components/KvCanvas.h"
#include "platform/MessageBox.h"

TTwainWrapper* TwainWrapper = nullptr;

const char* const kNoCameraText = "No camera or scanner was found.";
const char* const kCameraNotStartedText = "The camera or scanner could not be started.";
const char* const kNoPictureText = "The camera or scanner did not deliver the picture.";

std::string AcquisitionProblem(const CTwain* twain) {
  if (twain && twain->SourceEnabled()) return {};
  if (!twain || twain->NoSource()) return kNoCameraText;
  return kCameraNotStartedText;
}

std::string ChoiceProblem(const CTwain* twain) {
  if (!twain) return kNoCameraText;
  return twain->NoSource() ? kNoCameraText : std::string();
}

namespace {
platform::HWND applicationWindow = nullptr;
}

TTwainWrapper::TTwainWrapper(platform::HWND window) : CTwain(window) {
  platform::SetApplicationMessageFilter([this](const platform::MSG& message) {
    const int failed = FailedTransfers();
    const bool handled = FilterMessage(message);
    // The operator pressed the source's Capture: without a picture and
    // without a word, nothing would have happened.
    if (FailedTransfers() != failed)
      platform::MessageBox(nullptr, kNoPictureText, "Error", platform::BoxIcon::Error);
    return handled;
  });
}

TTwainWrapper::~TTwainWrapper() {
  platform::SetApplicationMessageFilter({});
  UnloadManager();
}

void TTwainWrapper::StoreImage(TW_HANDLE dib, const TW_IMAGEINFO&) {
  ImageHandle = dib;
  if (FMain) {
    // The window copies the picture while it is created, before the
    // transfer loop frees the block.
    auto* form = new TFTwainImage;
    form->FormCreate();
    QMdiSubWindow* child = FMain->MdiArea()->addSubWindow(
        form, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint);
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->adjustSize();
    form->show();
  }
  ImageHandle = nullptr;
}

bool TTwainWrapper::CopyToBitmap(KvC::TBitmap* bitmap) {
  if (!ImageHandle || !bitmap) return false;
  const size_t blockSize = platform::GlobalSize(ImageHandle);
  const auto* bytes = static_cast<const uint8_t*>(platform::GlobalLock(ImageHandle));
  bool copied = false;
  BITMAPINFOHEADER header{};
  if (bytes && blockSize >= sizeof header) std::memcpy(&header, bytes, sizeof header);
  if (header.biBitCount == 24 && header.biCompression == BI_RGB && header.biWidth > 0 && header.biHeight != 0) {
    // A negative height is a picture stored top line first.
    const bool bottomUp = header.biHeight > 0;
    const int width = header.biWidth;
    const int height = std::abs(header.biHeight);
    const size_t stride = ((size_t(width) * 24 + 31) / 32) * 4;
    // Uncompressed bitmaps may leave the size 0; the rows say what it is.
    size_t imageSize = header.biSizeImage ? header.biSizeImage : stride * size_t(height);
    // Never past the end of the block, whatever its header claims.
    imageSize = std::min(imageSize, blockSize - sizeof header);
    bitmap->SetPixelFormat(KvC::pf24bit);
    bitmap->SetSize(width, height);
    const uint8_t* pixels = bytes + sizeof header;
    for (int row = 0; row < height && size_t(row) * stride < imageSize; ++row) {
      const size_t available = std::min(size_t(width) * 3, imageSize - size_t(row) * stride);
      uint8_t* target = bitmap->MemoryRow(bottomUp ? row : height - 1 - row);
      std::memcpy(target, pixels + size_t(row) * stride, available);
    }
    bitmap->Changed();
    copied = true;
  }
  platform::GlobalUnlock(ImageHandle);
  return copied;
}

void CreateTwainWrapper() {
  if (TwainWrapper) return;
  // Stands for the application's own window: the manager posts its sources'
  // events there, and the message filter takes them out of the queue.
  applicationWindow = platform::CreateWindowHandle([](platform::UINT, platform::WPARAM, platform::LPARAM) {
    return platform::LRESULT(0);
  });
  TwainWrapper = new TTwainWrapper(applicationWindow);
}

void FreeTwainWrapper() {
  delete TwainWrapper;
  TwainWrapper = nullptr;
  if (applicationWindow) platform::DestroyWindowHandle(applicationWindow);
  applicationWindow = nullptr;
}
