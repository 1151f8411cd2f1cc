/*
 * Checks how arrays of samples become pixels and how a palette bar is coloured. SetNewData turns
 * each sample into a pixel of the data bitmap, through OnGetValueColor if it is set, or else as a
 * grey ramp from the smallest to the largest sample. Display then scales that bitmap into WorkRect
 * and keeps the result, with ScalingCount telling how often it was made. FixedExtent is set
 * wherever the work area is read, so its edges do not depend on the installed fonts.
 */
#include "components/KvMatrixImage.h"
#include "components/KvPaletteBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FixedMeasurer.h"

using namespace KvC;

namespace {

// Reads the first of a pixel's three bytes, which is enough for a grey, as its channels are equal.
// The bitmap has to be 24-bit for the step of 3 to hold.
uint8_t Grey(TBitmap* b, int x, int line) { return b->ScanLine(line)[3 * x]; }

}  // namespace

TEST(MatrixImage, GreyRampInBothRowOrders) {
  const int data[] = {0, 1, 2, 3, 4, 5};
  for (bool leftTopZero : {true, false}) {
    TKvMatrixImage image;
    image.SetLeftTopZero(leftTopZero);
    image.SetNewData(data, 2, 3);
    TBitmap* b = image.GetDataBitmap();
    ASSERT_EQ(b->Width(), 2);
    ASSERT_EQ(b->Height(), 3);
    const int top = leftTopZero ? 0 : 2, bottom = leftTopZero ? 2 : 0;
    EXPECT_EQ(Grey(b, 0, top), 0);
    EXPECT_EQ(Grey(b, 1, top), 51);
    EXPECT_EQ(Grey(b, 0, 1), 102);
    EXPECT_EQ(Grey(b, 1, 1), 153);
    EXPECT_EQ(Grey(b, 0, bottom), 204);
    EXPECT_EQ(Grey(b, 1, bottom), 255);
  }
}

TEST(MatrixImage, SampleTypesHandlersAndUniformData) {
  TKvMatrixImage image;
  std::vector<int> seen;
  image.OnGetValueColor = [&](TObject*, int, int, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
    seen.push_back(v);
    r = 10;
    g = 20;
    b = 30;
  };
  const short negative[] = {-5, 7};
  image.SetNewData(negative, 2, 1);
  const unsigned short high[] = {65535, 0};
  image.SetNewData(high, 2, 1);
  // The handler gets samples widened to int by their own type: -5 keeps its sign, and 65535 does
  // not turn into -1 as it would if read as a signed short.
  EXPECT_EQ(seen, (std::vector<int>{-5, 7, 65535, 0}));
  EXPECT_EQ(image.GetDataBitmap()->Canvas()->Pixel(0, 0), RGBColor(10, 20, 30));

  // Without a handler a uniform array leaves the pixels as they were.
  image.OnGetValueColor = nullptr;
  // With equal samples the ramp has no range to divide by. The array keeps the size 2 x 1, so the
  // colours the handler gave before are still there to be compared.
  const int uniform[] = {9, 9};
  image.SetNewData(uniform, 2, 1);
  EXPECT_EQ(image.GetDataBitmap()->Canvas()->Pixel(1, 0), RGBColor(10, 20, 30));

  // A range beyond 8 million would overflow times 255 in 32 bits.
  const int wide[] = {0, 10000000, 20000000};
  image.SetNewData(wide, 3, 1);
  // 10000000 * 255 / 20000000 is 127.5, cut down to 127.
  EXPECT_EQ(Grey(image.GetDataBitmap(), 1, 0), 127);
  EXPECT_EQ(Grey(image.GetDataBitmap(), 2, 0), 255);
}

TEST(MatrixImage, ScaledPictureIsCachedUntilTheDataOrSizeChanges) {
  TKvMatrixImage image;
  image.SetTextMeasurer(FixedExtent);
  const int data[] = {0, 1, 2, 3};
  image.SetNewData(data, 2, 2);
  image.Display();
  image.Display();
  EXPECT_EQ(image.ScalingCount(), 1);
  // The same values are handed over again: new data counts as a change without its contents being
  // compared.
  image.SetNewData(data, 2, 2);
  image.Display();
  EXPECT_EQ(image.ScalingCount(), 2);
  image.resize(300, 200);
  image.Display();
  EXPECT_EQ(image.ScalingCount(), 3);
  // Neither data nor size changes here; this call alone makes the kept picture out of date.
  image.DataBitmapChanged();
  image.Display();
  EXPECT_EQ(image.ScalingCount(), 4);

  // Top-left data sample fills the top-left of the work area.
  const TRect w = image.WorkRect();
  EXPECT_EQ(image.Buffer()->Canvas()->Pixel(w.Left, w.Top), clBlack);
  EXPECT_EQ(image.Buffer()->Canvas()->Pixel(w.Right - 1, w.Bottom - 1), clWhite);
}

TEST(MatrixImage, OneLineUpdatesMatchAFullMapping) {
  const int width = 7, height = 5;
  std::vector<int> data(width * height);
  // Values stay within 0 to 100, so the doubled red channel below fits a byte.
  for (size_t i = 0; i < data.size(); ++i) data[i] = int(i * 37 % 101);
  auto colour = [](TObject*, int, int, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = uint8_t(v * 2);
    g = uint8_t(255 - v);
    b = uint8_t(v);
  };
  // Row 1 is not its own mirror: a row repainted upside down shows.
  for (bool leftTopZero : {true, false})
    for (bool bilinear : {false, true}) {
      std::vector<int> values = data;
      TKvMatrixImage live, full;
      for (TKvMatrixImage* m : {&live, &full}) {
        m->SetTextMeasurer(FixedExtent);
        m->OnGetValueColor = colour;
        m->SetUseBilinearInterpolation(bilinear);
        m->SetLeftTopZero(leftTopZero);
      }
      live.SetNewData(values.data(), width, height);
      live.Display();
      // Each changed sample lies on a line that is updated below: column 3 in row 1, column 2 in
      // row 0, and column 4 in row 3, which only the column update reaches. A change elsewhere
      // would appear in the full mapping alone and break the comparison.
      values[1 * width + 3] = 99;
      values[0 * width + 2] = 70;
      values[3 * width + 4] = 3;
      live.UpdateDataRow(values.data(), width, height, 1);
      live.UpdateDataRow(values.data(), width, height, 0);
      live.UpdateDataColumn(values.data(), width, height, 4);
      live.Display();
      // Still the one scaling of the first Display: the line updates are carried into the kept
      // picture, which then has to equal a full mapping pixel by pixel.
      EXPECT_EQ(live.ScalingCount(), 1);
      full.SetNewData(values.data(), width, height);
      full.Display();
      EXPECT_TRUE(live.Buffer()->Image() == full.Buffer()->Image()) << leftTopZero << bilinear;
    }
}

// Only the samples inside the part are read (the rest may be written by
// another thread meanwhile); the pixels outside take the given colour.
TEST(MatrixImage, APartMapsOnlyItsSamples) {
  // Each value equals its own position, 3 * y + x, so the list of values read also tells which
  // samples were touched and in which order.
  const int data[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};  // 3 x 4
  struct Case {
    TRect part;
    std::vector<int> read;
  } cases[] = {
      {TRect(0, 1, 3, 3), {3, 4, 5, 6, 7, 8}},  // rows 1 and 2
      {TRect(2, 0, 3, 4), {2, 5, 8, 11}},       // column 2
      {TRect(-5, 3, 9, 9), {9, 10, 11}},        // held to the matrix
      {TRect(0, 2, 3, 2), {}},                  // nothing
  };
  for (const Case& c : cases) {
    TKvMatrixImage image;
    std::vector<int> read;
    image.OnGetValueColor = [&](TObject*, int, int, int v, uint8_t& r, uint8_t& g, uint8_t& b) {
      read.push_back(v);
      // Black for whatever is mapped, so that it stands apart from the lime outside the part.
      r = g = b = 0;
    };
    image.SetNewDataPart(data, 3, 4, c.part, clLime);
    EXPECT_EQ(read, c.read);
    TCanvas* canvas = image.GetDataBitmap()->Canvas();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 3; ++x) {
        const bool inside = std::find(c.read.begin(), c.read.end(), 3 * y + x) != c.read.end();
        EXPECT_EQ(canvas->Pixel(x, y), inside ? clBlack : clLime) << x << "," << y;
      }
  }

  // The grey ramp spans the part alone.
  TKvMatrixImage grey;
  grey.SetNewDataPart(data, 3, 4, TRect(0, 2, 3, 4), clWhite);
  // Over the part, 6 is the smallest sample and gives 0. A ramp over the whole matrix, 0 to 11,
  // would give 6 * 255 / 11 = 139.
  EXPECT_EQ(Grey(grey.GetDataBitmap(), 0, 2), 0);    // sample 6
  EXPECT_EQ(Grey(grey.GetDataBitmap(), 2, 3), 255);  // sample 11
}

TEST(MatrixImage, OneColumnDataIsStretchedAndPointsMapBothWays) {
  TKvMatrixImage image;
  image.SetTextMeasurer(FixedExtent);
  int gx = -1, gy = -1;
  double x = -1, y = -1;
  image.PointD2G(1, 1, gx, gy);  // no data yet: outputs untouched
  EXPECT_EQ(gx, -1);
  EXPECT_FALSE(image.PointG2D(50, 50, x, y));

  const int column[] = {0, 10, 20, 30, 40};
  image.SetUseBilinearInterpolation(true);
  image.SetNewData(column, 1, 5);
  image.Display();
  const TRect w = image.WorkRect();
  // A single column has no right-hand neighbour to blend with, and still it has to reach the last
  // pixel of the work area.
  EXPECT_EQ(image.Buffer()->Canvas()->Pixel(w.Right - 1, w.Top), clBlack);
  // In data coordinates a sample spans one unit, so (0.5, 2.5) is the centre of the third of five
  // rows and the middle of the work area.
  image.PointD2G(0.5, 2.5, gx, gy);
  EXPECT_EQ(gx, w.Left + w.Width() / 2);
  ASSERT_TRUE(image.PointG2D(gx, gy, x, y));
  // The way back starts from a whole pixel, so the row returns only to within a pixel's share of
  // the five rows.
  EXPECT_NEAR(y, 2.5, 0.05);
  EXPECT_FALSE(image.PointG2D(w.Left - 1, gy, x, y));
}

TEST(PaletteBar, PositionsRunFromTheBottomOrFromTheLeft) {
  for (TKvPaletteBarOrientation orientation : {pboVertical, pboHorizontal}) {
    TKvPaletteBar bar;
    bar.SetTextMeasurer(FixedExtent);
    bar.resize(120, 110);
    std::vector<double> positions;
    bar.OnGetBarColor = [&](TObject*, double t, uint8_t& r, uint8_t& g, uint8_t& b) {
      positions.push_back(t);
      // The colours test for exactly 0 and exactly 1, so the end pixels are red and blue only if
      // both positions are hit without a rounding error.
      r = t == 0 ? 255 : 0;
      g = 0;
      b = t == 1 ? 255 : 0;
    };
    bar.SetOrientation(orientation);
    // Forgets positions asked for while the bar was being set up, so that the count below belongs
    // to one Display.
    positions.clear();
    bar.Display();
    const TRect w = bar.WorkRect();
    const int n = orientation == pboVertical ? w.Height() : w.Width();
    ASSERT_EQ(int(positions.size()), n);
    EXPECT_EQ(positions.front(), 0);
    EXPECT_EQ(positions.back(), 1);
    // The handler is asked once for each pixel along the bar, at i / (n - 1), which puts the first
    // on 0 and the last on 1.
    EXPECT_DOUBLE_EQ(positions[1], 1.0 / (n - 1));
    TCanvas* c = bar.Buffer()->Canvas();
    if (orientation == pboVertical) {
      EXPECT_EQ(c->Pixel(w.Left + 2, w.Bottom - 1), clRed);
      // Bottom - n is the top line of the work area, as n is its height: a vertical bar rises from
      // 0 at the bottom to 1 at the top.
      EXPECT_EQ(c->Pixel(w.Left + 2, w.Bottom - n), clBlue);
    } else {
      EXPECT_EQ(c->Pixel(w.Left, w.Top + 2), clRed);
      EXPECT_EQ(c->Pixel(w.Left + n - 1, w.Top + 2), clBlue);
    }
  }

  TKvPaletteBar tiny;
  tiny.SetTextMeasurer(FixedExtent);
  std::vector<double> positions;
  tiny.OnGetBarColor = [&](TObject*, double t, uint8_t&, uint8_t&, uint8_t&) { positions.push_back(t); };
  tiny.resize(70, 20);  // leaves a work area one pixel high
  tiny.Display();
  ASSERT_EQ(tiny.WorkRect().Height(), 1);
  // With one pixel the divisor n - 1 would be 0; the handler is asked once, for position 0.
  EXPECT_EQ(positions, std::vector<double>{0.0});
  tiny.resize(70, 5);  // nothing left for the bar
  positions.clear();
  tiny.Display();
  EXPECT_TRUE(positions.empty());
}
