/*
 * Composes the control's picture in an off-screen buffer and then copies it to the surface. Paint
 * drives this through the virtual PrepareDisplayedBitmap, which sizes the buffer, fills it with
 * the colour and lays the background over it in the chosen mode. A stretched background can be
 * kept in a cache, and the save methods hand out the buffer as the last paint left it.
 */
#include "components/KvBufferedImage.h"

#include "components/KvServiceFuncs.h"

namespace KvC {

TKvBufferedImage::TKvBufferedImage(QWidget* parent) : TKvImage(parent) { buffer_.SetPixelFormat(pf24bit); }

TKvBufferedImage::~TKvBufferedImage() { destroying_ = true; }

void TKvBufferedImage::SetBackDrawMode(TKvBackDrawMode Value) {
  if (Value == backDrawMode_) return;
  backDrawMode_ = Value;
  Invalidate();
}

// Turning buffering off empties cacheRect_ too, so an old copy cannot match when it is turned on
// again.
void TKvBufferedImage::SetBackgroundBuffering(bool Value) {
  if (Value == backgroundBuffering_) return;
  backgroundBuffering_ = Value;
  if (!Value) {
    cacheRect_ = TRect();
    cache_.Assign(nullptr);
  }
}

void TKvBufferedImage::SetColor(TColor Value) {
  if (Value == color_) return;
  color_ = Value;
  Invalidate();
}

bool TKvBufferedImage::DoScaleBitmap(TBitmap* source, TBitmap* target) {
  if (!source || !target) return false;
  // A source one pixel wide or high gives an infinite factor, which the
  // scaling refuses; the caller then stretches.
  return DoBilinearInterpolation(source, target, double(target->Width()) / (source->Width() - 1),
                                 double(target->Height()) / (source->Height() - 1), 0, 0);
}

void TKvBufferedImage::SaveToBitmapFile(const std::string& FileName) {
  if (buffer_.PixelFormat() == pf24bit) {
    buffer_.SaveToFile(FileName);
    return;
  }
  // Converts a copy, leaving the buffer in its own format.
  TBitmap copy;
  copy.Assign(&buffer_);
  copy.SetPixelFormat(pf24bit);
  copy.SaveToFile(FileName);
}

void TKvBufferedImage::SaveToBitmap(TBitmap* Bitmap) {
  if (Bitmap) Bitmap->Assign(&buffer_);
}

// What OnDrawBuffer draws goes into the buffer and so into saved pictures; OnPaint runs after the
// copy and does not.
void TKvBufferedImage::Paint() {
  PrepareDisplayedBitmap(&buffer_);
  if (OnDrawBuffer) OnDrawBuffer(this, buffer_.Canvas());
  CopyToSurface(&buffer_);
  if (OnPaint) OnPaint(this);
}

void TKvBufferedImage::PrepareDisplayedBitmap(TBitmap* Bitmap) {
  TBitmap* background = Background();
  if (!background || !Bitmap) return;
  // A stretched background may have left the buffer in its own format.
  Bitmap->SetPixelFormat(pf24bit);
  if (backDrawMode_ == bdmSimple) Bitmap->SetSize(background->Width(), background->Height());
  else Bitmap->SetSize(width(), height());
  TCanvas* canvas = Bitmap->Canvas();
  canvas->Brush()->SetColor(color_);
  canvas->Brush()->SetStyle(bsSolid);
  const TRect whole(0, 0, Bitmap->Width(), Bitmap->Height());
  canvas->FillRect(whole);
  if (background->Empty()) return;
  const int bw = background->Width(), bh = background->Height();
  switch (backDrawMode_) {
    case bdmSimple: canvas->Draw(0, 0, background); break;
    // A background larger than the buffer gets a negative offset and is cropped on both sides: 400
    // / 2 - 500 / 2 = -50.
    case bdmCentered: canvas->Draw(Bitmap->Width() / 2 - bw / 2, Bitmap->Height() / 2 - bh / 2, background); break;
    case bdmTiled:
      // The loops advance by the background's size, so they rely on the empty case having returned
      // above.
      for (int y = 0; y < Bitmap->Height(); y += bh)
        for (int x = 0; x < Bitmap->Width(); x += bw) canvas->Draw(x, y, background);
      break;
    case bdmStretched:
      // The cached copy is reused as long as the buffer size is unchanged, which skips the
      // scaling.
      if (backgroundBuffering_ && cacheRect_ == whole) {
        canvas->Draw(0, 0, &cache_);
        break;
      }
      if (!DoScaleBitmap(background, Bitmap)) canvas->StretchDraw(whole, background);
      if (backgroundBuffering_) {
        cacheRect_ = whole;
        cache_.Assign(Bitmap);
      }
      break;
  }
}

}  // namespace KvC
