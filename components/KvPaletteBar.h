#pragma once
// The colour scale beside a matrix image: one line per pixel of the work
// area, coloured by a handler for the line's relative position 0..1.
#include <functional>

#include "components/KvAxisImage.h"

namespace KvC {

enum TKvPaletteBarOrientation : uint8_t { pboVertical = 0, pboHorizontal = 1 };

using TKvGetBarColorEvent =
    std::function<void(TObject* Sender, double RelativeHeight, uint8_t& ARed, uint8_t& AGreen, uint8_t& ABlue)>;

class TKvPaletteBar : public TKvAxisImage {
  Q_OBJECT

 public:
  explicit TKvPaletteBar(QWidget* parent = nullptr);
  ~TKvPaletteBar() override;

  TKvPaletteBarOrientation Orientation() const { return orientation_; }
  void SetOrientation(TKvPaletteBarOrientation Value);

  TKvGetBarColorEvent OnGetBarColor;

 protected:
  void DrawGraphic(TBitmap* Bitmap) override;

 private:
  TKvPaletteBarOrientation orientation_ = pboVertical;
};

}  // namespace KvC
