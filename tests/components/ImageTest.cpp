/*
 * Checks when TKvImage and TKvBufferedImage compose their picture and which pixels come out.
 * Handlers on OnPaint and OnDrawBuffer count the repaints, while the pixels are read at two
 * stages: in the Buffer, where the background is tiled, centred or stretched, and on the Surface,
 * which the window shows. Except in the last test, the buffered images are composed by an explicit
 * Display, so size, background and mode are set before it and pixels are read after it.
 */
#include "components/KvBufferedImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace KvC;

namespace {

void Fill(TBitmap& b, int w, int h, TColor color) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(color);
  b.Canvas()->FillRect(Rect(0, 0, w, h));
}

// Reads the composed buffer rather than the surface, so a test has to call Display first.
TColor BufferPixel(TKvBufferedImage& image, int x, int y) { return image.Buffer()->Canvas()->Pixel(x, y); }

}  // namespace

TEST(Image, RepaintsAtEveryDrawingOnlyWhenLoadedWithAutoRefresh) {
  TKvImage image;
  int paints = 0;
  image.OnPaint = [&](TObject*) { ++paints; };
  Fill(*image.Background(), 10, 10, clWhite);
  TCanvas* c = image.Background()->Canvas();
  c->SetPixel(1, 1, clRed);
  EXPECT_EQ(paints, 0);

  // Being loaded is not enough for a drawing to repaint: the count stays 0 until Display is called
  // or AutoRefresh is on.
  image.Loaded();
  c->SetPixel(1, 1, clRed);
  EXPECT_EQ(paints, 0);  // AutoRefresh is off: nothing until Display
  image.Display();
  EXPECT_EQ(paints, 1);

  image.SetAutoRefresh(true);  // turning it on paints at once
  EXPECT_EQ(paints, 2);
  c->SetPixel(2, 2, clRed);
  c->MoveTo(0, 0);
  c->LineTo(5, 0);
  // Three canvas calls but two repaints, 2 + 2 = 4: MoveTo only moves the pen and draws nothing.
  EXPECT_EQ(paints, 4);
  EXPECT_EQ(FromQColor(image.Surface().pixelColor(2, 2)), clRed);
  image.SetVersion("2.0");
  EXPECT_EQ(image.Version(), "1.0");
}

TEST(Image, UpdateBracketCollapsesRepaintsAndMayGoBelowZero) {
  TKvImage image;
  int paints = 0;
  image.OnPaint = [&](TObject*) { ++paints; };
  image.Loaded();
  image.SetAutoRefresh(true);
  // Turning AutoRefresh on has already painted once, so the count starts afresh here.
  paints = 0;
  image.BeginUpdate();
  image.BeginUpdate();
  image.Change(nullptr);
  image.EndUpdate();
  EXPECT_EQ(paints, 0);
  image.EndUpdate();
  EXPECT_EQ(paints, 1);

  image.EndUpdate();  // without a BeginUpdate
  EXPECT_EQ(image.UpdateCount(), -1);
  EXPECT_EQ(paints, 2);
  image.BeginUpdate();
  // The count is back at 0, the value at which changes normally repaint, yet the Change below is
  // held until EndUpdate. An open bracket therefore holds repaints even when its count is not
  // above zero.
  EXPECT_EQ(image.UpdateCount(), 0);
  image.Change(nullptr);
  EXPECT_EQ(paints, 2);
  image.EndUpdate();
  EXPECT_EQ(paints, 3);
}

TEST(BufferedImage, EmptyBackgroundInSimpleModeStillRaisesTheEvents) {
  TKvBufferedImage image;
  int draws = 0, paints = 0;
  image.OnDrawBuffer = [&](TObject*, TCanvas*) { ++draws; };
  image.OnPaint = [&](TObject*) { ++paints; };
  image.Display();
  EXPECT_TRUE(image.Buffer()->Empty());
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(paints, 1);
}

TEST(BufferedImage, TilesFromTheTopLeftRowByRow) {
  TKvBufferedImage image;
  image.resize(25, 15);
  image.SetColor(clBlue);
  TBitmap tile;
  Fill(tile, 10, 10, clWhite);
  tile.Canvas()->SetPixel(0, 0, clRed);
  image.SetBackground(&tile);
  image.SetBackDrawMode(bdmTiled);
  image.Display();
  ASSERT_EQ(image.Buffer()->Width(), 25);
  int reds = 0;
  // Tiles start at x = 0, 10, 20 and y = 0, 10, which gives 3 * 2 = 6 red corners. The last column
  // and row are cut off at 25 and 15, and no blue may show, as the tiles have to cover the
  // control's own colour completely.
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 25; ++x) {
      const TColor c = BufferPixel(image, x, y);
      EXPECT_NE(c, clBlue);
      if (c == clRed) {
        ++reds;
        EXPECT_EQ(x % 10, 0);
        EXPECT_EQ(y % 10, 0);
      }
    }
  EXPECT_EQ(reds, 6);
  EXPECT_EQ(FromQColor(image.Surface().pixelColor(20, 10)), clRed);
}

TEST(BufferedImage, CentresALargerBackgroundAtNegativeCoordinates) {
  TKvBufferedImage image;
  image.resize(10, 10);
  TBitmap big;
  Fill(big, 30, 30, clWhite);
  big.Canvas()->SetPixel(10, 10, clLime);
  // This red neighbour would land on (0, 0) if the offset were -9, so an error of one pixel cannot
  // pass unnoticed.
  big.Canvas()->SetPixel(9, 9, clRed);
  image.SetBackground(&big);
  image.SetBackDrawMode(bdmCentered);
  image.Display();
  EXPECT_EQ(BufferPixel(image, 0, 0), clLime);  // 10/2 - 30/2 = -10
}

TEST(BufferedImage, StretchCacheIsReusedUntilBufferingIsToggled) {
  TKvBufferedImage image;
  image.resize(8, 8);
  TBitmap bg;
  Fill(bg, 2, 2, clWhite);
  image.SetBackground(&bg);
  image.SetBackDrawMode(bdmStretched);
  image.SetBackgroundBuffering(true);
  image.Display();
  EXPECT_EQ(BufferPixel(image, 0, 7), clWhite);

  // Written past the canvas, so no change is reported: only a new scaling
  // can show it.
  uint8_t* bottom = image.Background()->MemoryRow(0);
  // Three bytes are one 24-bit pixel. Memory row 0 is the bottom line of the picture, so this
  // blackens the bottom left pixel, which covers (0, 7) once 2 x 2 is stretched to 8 x 8.
  bottom[0] = bottom[1] = bottom[2] = 0;
  image.Display();
  EXPECT_EQ(BufferPixel(image, 0, 7), clWhite);

  // Switching buffering off drops the kept stretch, so the next Display has to scale the altered
  // background again.
  image.SetBackgroundBuffering(false);
  image.SetBackgroundBuffering(true);
  image.Display();
  EXPECT_EQ(BufferPixel(image, 0, 7), clBlack);
}

TEST(BufferedImage, OnePixelBackgroundIsStretched) {
  TKvBufferedImage image;
  image.resize(6, 4);
  TBitmap dot;
  Fill(dot, 1, 1, clRed);
  image.SetBackground(&dot);
  image.SetBackDrawMode(bdmStretched);
  image.Display();
  EXPECT_EQ(BufferPixel(image, 0, 0), clRed);
  EXPECT_EQ(BufferPixel(image, 5, 3), clRed);
}

TEST(BufferedImage, SavesTheBufferAtTwentyFourBits) {
  QTemporaryDir dir;
  TKvBufferedImage image;
  image.resize(5, 3);
  TBitmap bg;
  bg.SetPixelFormat(pf32bit);
  bg.SetSize(2, 2);
  image.SetBackground(&bg);
  image.SetBackDrawMode(bdmStretched);  // scaling takes the background's format
  image.Display();
  const std::string name = (dir.path() + "/view.bmp").toStdString();
  image.SaveToBitmapFile(name);
  QFile f(QString::fromStdString(name));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // Byte 28 of a BMP file is the low byte of its bits per pixel: 14 bytes of file header, then
  // offset 14 in the info header.
  EXPECT_EQ(uint8_t(bytes[28]), 24);
  // A row of 5 pixels takes 15 bytes, padded to 16, and 3 rows follow the 54 header bytes: 102 in
  // all. At 32 bits it would be 54 + 3 * 20 = 114.
  EXPECT_EQ(bytes.size(), 54 + 3 * 16);
  TBitmap copy;
  image.SaveToBitmap(&copy);
  EXPECT_EQ(copy.Width(), 5);
}

TEST(Image, TheWindowShowsTheComposedSurface) {
  TKvBufferedImage image;
  image.resize(30, 20);
  image.SetColor(clRed);
  image.SetBackDrawMode(bdmTiled);
  TBitmap bg;
  Fill(bg, 1, 1, clRed);
  image.SetBackground(&bg);
  int paints = 0;
  image.OnPaint = [&](TObject*) { ++paints; };
  // The first window paint composes the picture, as nothing has yet; later
  // ones only copy the surface out.
  const QImage shown = image.grab().toImage();
  const int composed = paints;
  EXPECT_GE(composed, 1);
  EXPECT_EQ(FromQColor(shown.pixelColor(29, 19)), clRed);
  image.grab();
  EXPECT_EQ(paints, composed);
}
