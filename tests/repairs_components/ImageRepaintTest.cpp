#include <QImage>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "components/KvAxisImage.h"
#include "components/KvBufferedImage.h"
#include "components/KvChart.h"
#include "tests/components/FixedMeasurer.h"

using namespace KvC;

namespace {

void Fill(TBitmap& b, int w, int h, TColor color) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(color);
  b.Canvas()->FillRect(Rect(0, 0, w, h));
}

// What the window system shows when it paints the control itself.
TColor Shown(TKvImage& image, int x, int y) { return FromQColor(image.grab().toImage().pixelColor(x, y)); }

// A change that does not repaint at once (AutoRefresh off, or inside an
// update bracket) still reaches the screen at the next window paint.
TEST(ImageRepaint, WindowPaintShowsChangesThatSkippedTheRepaint) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TKvImage>()> make;   // loaded and shown once
    std::function<void(TKvImage&)> change;             // must not repaint at once
    TPoint at;                                         // a pixel that the change turns red
  };
  auto plainImage = [](bool autoRefresh) {
    auto image = std::make_unique<TKvImage>();
    Fill(*image->Background(), 100, 100, clWhite);
    image->Loaded();
    image->SetAutoRefresh(autoRefresh);
    image->Display();
    return image;
  };
  auto chart = [] {
    auto c = std::make_unique<TKvChart>();
    c->SetTextMeasurer(FixedExtent);
    c->SetAutoRefresh(false);
    c->Loaded();
    c->LineSeries()->Add();
    c->Display();
    return std::unique_ptr<TKvImage>(std::move(c));
  };
  auto centre = [](TKvImage& image) {
    auto& c = static_cast<TKvChart&>(image);
    TPoint p;
    c.ValueToGraphPoint(TDPoint(50, 50), p, true);
    return p;
  };
  TKvChart probe;
  probe.SetTextMeasurer(FixedExtent);
  probe.Display();
  const TPoint middle = centre(probe);

  const Case cases[] = {
      {"drawing on the background",
       [&] { return plainImage(false); },
       [](TKvImage& i) { i.Background()->Canvas()->SetPixel(5, 6, clRed); },
       TPoint(5, 6)},
      {"drawing inside an update bracket",
       [&] { return plainImage(true); },
       [](TKvImage& i) {
         i.BeginUpdate();
         i.Background()->Canvas()->SetPixel(7, 8, clRed);
       },
       TPoint(7, 8)},
      {"a point added to a chart series",
       chart,
       [](TKvImage& i) {
         TKvLineSeries* s = static_cast<TKvChart&>(i).LineSeries()->GetItem(0);
         s->AddXY(0, 50);
         s->AddXY(100, 50);
       },
       middle},
      {"an axis image setting",
       chart,
       [](TKvImage& i) {
         auto& c = static_cast<TKvAxisImage&>(i);
         c.Brush()->SetColor(clRed);
       },
       middle},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TKvImage> image = c.make();
    int paints = 0;
    image->OnPaint = [&](TObject*) { ++paints; };
    ASSERT_NE(Shown(*image, c.at.x, c.at.y), clRed) << c.name;
    paints = 0;
    c.change(*image);
    EXPECT_EQ(paints, 0) << c.name;
    EXPECT_EQ(Shown(*image, c.at.x, c.at.y), clRed) << c.name;
    // Once composed, a further window paint copies the picture again.
    EXPECT_EQ(paints, 1) << c.name;
    EXPECT_EQ(Shown(*image, c.at.x, c.at.y), clRed) << c.name;
    EXPECT_EQ(paints, 1) << c.name;
  }
}

// A control sizes itself to its picture only when there is one, and a plot
// frame, whose background is a tile under the frame, keeps its own size.
TEST(ImageAutoSize, OnlyAPictureSizesTheControlAndNeverAFrame) {
  struct Case {
    std::string name;
    std::function<std::unique_ptr<TKvImage>()> make;
    int background;  // 0: none
    QSize expected;
  };
  const auto image = [] { return std::make_unique<TKvImage>(); };
  const auto buffered = [] { return std::unique_ptr<TKvImage>(std::make_unique<TKvBufferedImage>()); };
  const auto frame = [] { return std::unique_ptr<TKvImage>(std::make_unique<TKvAxisImage>()); };
  const auto chart = [] { return std::unique_ptr<TKvImage>(std::make_unique<TKvChart>()); };
  const Case cases[] = {
      {"image without a picture", image, 0, QSize(100, 100)},
      {"image with a picture", image, 30, QSize(30, 20)},
      {"buffered image without a picture", buffered, 0, QSize(100, 100)},
      {"buffered image with a picture", buffered, 30, QSize(30, 20)},
      {"axis image with a tile", frame, 30, QSize(400, 250)},
      {"chart with a tile", chart, 30, QSize(400, 250)},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TKvImage> control = c.make();
    control->Loaded();
    control->SetAutoSize(true);
    TBitmap picture;
    if (c.background > 0) Fill(picture, c.background, 20, clGreen);
    control->SetBackground(&picture);
    EXPECT_EQ(control->size(), c.expected) << c.name;

    // Taking the picture away again leaves the size as it is.
    TBitmap none;
    control->SetBackground(&none);
    EXPECT_EQ(control->size(), c.expected) << c.name;
  }
}

}  // namespace
