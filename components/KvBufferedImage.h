#pragma once
// An image that composes each picture in an off-screen buffer (fill colour,
// the background placed in one of four ways, then whatever a handler or a
// derived class draws) and shows the finished buffer in one block.
#include <functional>

#include "components/KvImage.h"

namespace KvC {

enum TKvBackDrawMode : uint8_t { bdmSimple = 0, bdmCentered = 1, bdmTiled = 2, bdmStretched = 3 };

using TKvDrawBufferEvent = std::function<void(TObject* Sender, TCanvas* ACanvas)>;

class TKvBufferedImage : public TKvImage {
  Q_OBJECT

 public:
  explicit TKvBufferedImage(QWidget* parent = nullptr);
  ~TKvBufferedImage() override;

  TKvBackDrawMode BackDrawMode() const { return backDrawMode_; }
  void SetBackDrawMode(TKvBackDrawMode Value);
  bool BackgroundBuffering() const { return backgroundBuffering_; }
  void SetBackgroundBuffering(bool Value);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);

  // The buffer as the last paint composed it.
  TBitmap* Buffer() { return &buffer_; }
  // Scales source into the whole of target bilinearly.
  bool DoScaleBitmap(TBitmap* source, TBitmap* target);
  // Writes the buffer as a 24-bit bitmap file; throws Exception when the
  // file cannot be written.
  void SaveToBitmapFile(const std::string& FileName);
  void SaveToBitmap(TBitmap* Bitmap);

  TKvDrawBufferEvent OnDrawBuffer;

 protected:
  void Paint() override;
  virtual void PrepareDisplayedBitmap(TBitmap* Bitmap);

 private:
  TBitmap buffer_;
  TBitmap cache_;
  TRect cacheRect_;
  TKvBackDrawMode backDrawMode_ = bdmSimple;
  bool backgroundBuffering_ = false;
  TColor color_ = clWindow;
};

}  // namespace KvC
