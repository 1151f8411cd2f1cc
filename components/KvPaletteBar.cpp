/*
 * Paints a colour scale by asking the OnGetBarColor handler for a colour per pixel line and
 * drawing that line across the work area. Without a handler nothing is drawn. A change of
 * orientation repaints at once.
 */
#include "components/KvPaletteBar.h"

namespace KvC {

TKvPaletteBar::TKvPaletteBar(QWidget* parent) : TKvAxisImage(parent) {
  for (TKvChartAxis* axis : {LeftAxis(), RightAxis(), TopAxis(), BottomAxis()}) axis->SetGridVisible(false);
  resize(70, 200);
}

TKvPaletteBar::~TKvPaletteBar() { destroying_ = true; }

void TKvPaletteBar::SetOrientation(TKvPaletteBarOrientation Value) {
  if (Value == orientation_) return;
  orientation_ = Value;
  RunPaint();
}

void TKvPaletteBar::DrawGraphic(TBitmap* Bitmap) {
  if (!OnGetBarColor || !Bitmap) return;
  const TRect W = WorkRect();
  const int n = orientation_ == pboHorizontal ? W.Width() : W.Height();
  TCanvas* canvas = Bitmap->Canvas();
  for (int i = 0; i < n; ++i) {
    uint8_t red = 0, green = 0, blue = 0;
    // A bar one pixel long shows the start of the scale.
    OnGetBarColor(this, n > 1 ? double(i) / (n - 1) : 0.0, red, green, blue);
    canvas->Pen()->SetColor(RGBColor(red, green, blue));
    if (orientation_ == pboVertical) {
      // Position 0 lies at the bottom: with W.Top 0, W.Bottom 200 and n 200, i = 0 draws row 199
      // and i = 199 row 0.
      canvas->MoveTo(W.Left + 1, W.Bottom - i - 1);
      canvas->LineTo(W.Right, W.Bottom - i - 1);
    } else {
      canvas->MoveTo(W.Left + i, W.Top);
      canvas->LineTo(W.Left + i, W.Bottom);
    }
  }
}

}  // namespace KvC
