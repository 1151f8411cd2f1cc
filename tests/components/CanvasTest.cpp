/*
 * Draws on small bitmaps through their canvas and reads the result back as pixels, raw rows or
 * file bytes. A bitmap gets its format and size first, then its canvas paints with the current pen
 * and brush, which keep their settings from one call to the next. Right and bottom edges are
 * exclusive throughout. Drawing reports through the canvas' OnChange, and saved files are loaded
 * again to compare them with what was painted.
 */
#include "components/KvCanvas.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace KvC;

namespace {

// Returns the bitmap it was given so that calls can be chained; the caller keeps ownership. The
// brush stays white afterwards, so a test that wants a visible fill has to set a colour first.
TBitmap* White(TBitmap& b, int w, int h, TPixelFormat format = pf24bit) {
  b.SetPixelFormat(format);
  b.SetSize(w, h);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(Rect(0, 0, w, h));
  return &b;
}

}  // namespace

TEST(Canvas, SystemColoursResolveThroughOneTable) {
  // System colours are negative constants and must go through ColorToRGB before they are compared
  // with pixels. Ordinary colours pass through unchanged, with red in the lowest byte.
  EXPECT_LT(clBtnFace, 0);
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ColorToRGB(clWindow), clWhite);
  EXPECT_EQ(ColorToRGB(clBtnShadow), clGray);
  EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
}

TEST(Canvas, TwentyFourBitPixelsAreStoredBlueGreenRedBottomRowFirst) {
  TBitmap b;
  White(b, 3, 2);
  b.Canvas()->SetPixel(0, 1, RGBColor(1, 2, 3));  // bottom line, left
  EXPECT_EQ(b.BitsPerPixel(), 24);
  // Three pixels take 9 bytes, and rows are padded to a multiple of 4, which makes 12. Code that
  // walks the rows must step by this length and not by width * 3.
  EXPECT_EQ(b.BytesPerLine(), 12);
  const uint8_t* row = b.MemoryRow(0);
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(row[1], 2);
  EXPECT_EQ(row[2], 1);
  EXPECT_EQ(b.ScanLine(1), b.MemoryRow(0));
  EXPECT_EQ(b.Canvas()->Pixel(0, 1), RGBColor(1, 2, 3));
}

TEST(Canvas, LineLeavesOutItsEndPoint) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap b;
    TCanvas* c = White(b, 10, 10, format)->Canvas();
    c->Pen()->SetColor(clBlack);
    c->MoveTo(1, 1);
    c->LineTo(5, 1);
    EXPECT_EQ(c->Pixel(1, 1), clBlack);
    EXPECT_EQ(c->Pixel(4, 1), clBlack);
    EXPECT_EQ(c->Pixel(5, 1), clWhite);
    c->MoveTo(2, 2);
    c->LineTo(2, 6);
    EXPECT_EQ(c->Pixel(2, 5), clBlack);
    EXPECT_EQ(c->Pixel(2, 6), clWhite);
    // The pen rests on the end point even though that pixel was not painted. A following LineTo
    // starts there and paints it, so joined segments have neither gaps nor doubled pixels.
    EXPECT_EQ(c->PenPos(), TPoint(2, 6));
  }
}

TEST(Canvas, RectangleOutlineCoversLeftToRightMinusOneAndFillsInside) {
  TBitmap b;
  TCanvas* c = White(b, 10, 10)->Canvas();
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clRed);
  // The outline covers columns 1 to 4 and rows 1 to 3, which leaves columns 2 and 3 of row 2 for
  // the brush.
  c->Rectangle(1, 1, 5, 4);
  EXPECT_EQ(c->Pixel(1, 1), clBlack);
  EXPECT_EQ(c->Pixel(4, 1), clBlack);
  EXPECT_EQ(c->Pixel(5, 1), clWhite);
  EXPECT_EQ(c->Pixel(4, 3), clBlack);
  EXPECT_EQ(c->Pixel(4, 4), clWhite);
  EXPECT_EQ(c->Pixel(2, 2), clRed);
  EXPECT_EQ(c->Pixel(3, 2), clRed);

  c->Pen()->SetStyle(psClear);
  c->Brush()->SetColor(clBlue);
  // Of the columns and rows 6 to 8, just 6 and 7 are filled; pixel (8, 8) stays white.
  c->Rectangle(6, 6, 9, 9);  // a clear pen fills one pixel less
  EXPECT_EQ(c->Pixel(6, 6), clBlue);
  EXPECT_EQ(c->Pixel(7, 7), clBlue);
  EXPECT_EQ(c->Pixel(8, 8), clWhite);

  c->Brush()->SetColor(clGreen);
  // FillRect ignores the pen and fills right up to the exclusive edges: columns 0 to 2 and rows 8
  // to 9.
  c->FillRect(Rect(0, 8, 3, 10));
  EXPECT_EQ(c->Pixel(2, 9), clGreen);
  EXPECT_EQ(c->Pixel(3, 9), clWhite);
}

// Fills of every length, clipped fills and pen modes give the same pixels in
// both formats the pictures use.
TEST(Canvas, FillsOfAnyLengthAndPenModesInBothFormats) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TBitmap b;
    TCanvas* c = White(b, 12, 3, format)->Canvas();
    const TColor colour = RGBColor(10, 20, 30);
    // The fill starts at x = 1, so in 24-bit rows it begins off a 4-byte boundary, and the lengths
    // up to 10 end at varying offsets. The row is whitened first so that a longer earlier fill
    // cannot hide a missing pixel.
    for (int length = 1; length <= 10; ++length) {
      c->Brush()->SetColor(clWhite);
      c->FillRect(Rect(0, 0, 12, 1));
      c->Brush()->SetColor(colour);
      c->FillRect(Rect(1, 0, 1 + length, 1));
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(c->Pixel(x, 0), x >= 1 && x < 1 + length ? colour : clWhite) << "length " << length << " x " << x;
    }
    // The rectangle sticks out on both sides of the 12 pixels. It must be cut to columns 0 to 11
    // without spilling into the next row.
    c->FillRect(Rect(-5, 1, 20, 2));
    EXPECT_EQ(c->Pixel(0, 1), colour);
    EXPECT_EQ(c->Pixel(11, 1), colour);
    EXPECT_EQ(c->Pixel(11, 2), clWhite);

    const TColor pen = RGBColor(0xF0, 0x0F, 0x55);
    c->Pen()->SetColor(pen);
    c->Pen()->SetMode(pmXor);
    // With a clear brush the inside stays untouched, which pixel (5, 1) shows.
    c->Brush()->SetStyle(bsClear);
    c->Rectangle(0, 0, 12, 3);
    // A second exclusive-or would restore the old colour, so the corner also proves that the
    // outline passes over it once. The last fill covered columns 1 to 10, hence white at column 0
    // and the fill colour at column 3.
    EXPECT_EQ(c->Pixel(0, 0), clWhite ^ pen);
    EXPECT_EQ(c->Pixel(3, 0), colour ^ pen);
    EXPECT_EQ(c->Pixel(0, 1), colour ^ pen);
    EXPECT_EQ(c->Pixel(5, 2), clWhite ^ pen);
    EXPECT_EQ(c->Pixel(5, 1), colour);
  }
}

// Unscaled copies land pixel for pixel, between the two formats and within
// one, and leave the rest of the target alone.
TEST(Canvas, CopyRectBetweenFormats) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) source.Canvas()->SetPixel(x, y, RGBColor(uint8_t(x * 60), uint8_t(y * 100), uint8_t(7 + x + y)));
  for (TPixelFormat format : {pf32bit, pf24bit}) {
    SCOPED_TRACE(format);
    TBitmap target;
    TCanvas* c = White(target, 6, 5, format)->Canvas();
    // Source columns 1 to 3 and rows 0 to 1 move one pixel right and down, which is why the
    // expected colour is read at (x - 1, y - 1).
    c->CopyRect(Rect(2, 1, 5, 3), source.Canvas(), Rect(1, 0, 4, 2));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(c->Pixel(x, y), inside ? source.Canvas()->Pixel(x - 1, y - 1) : clWhite) << x << "," << y;
      }
  }
}

TEST(Canvas, Frame3DDrawsNestedFramesAndShrinksTheRectangle) {
  TBitmap b;
  TCanvas* c = White(b, 8, 6)->Canvas();
  TRect r(0, 0, 8, 6);
  // The rectangle is changed in place and loses 2 pixels per side, ready for drawing inside the
  // frame. The top right and bottom left corners take the second colour.
  Frame3D(c, r, clRed, clBlue, 2);
  EXPECT_EQ(r, TRect(2, 2, 6, 4));
  EXPECT_EQ(c->Pixel(0, 0), clRed);
  EXPECT_EQ(c->Pixel(6, 0), clRed);
  EXPECT_EQ(c->Pixel(7, 0), clBlue);
  EXPECT_EQ(c->Pixel(7, 5), clBlue);
  EXPECT_EQ(c->Pixel(0, 5), clBlue);
  EXPECT_EQ(c->Pixel(1, 1), clRed);
  EXPECT_EQ(c->Pixel(6, 4), clBlue);
  EXPECT_EQ(c->Pixel(2, 2), clWhite);
}

TEST(Canvas, DrawingOnAnEmptyBitmapDoesNothing) {
  TBitmap b;
  int changes = 0;
  // An unsized bitmap still hands out a canvas; the calls below must return without painting and
  // without a change report.
  b.Canvas()->OnChange = [&](TObject*) { ++changes; };
  b.Canvas()->LineTo(5, 5);
  b.Canvas()->Rectangle(0, 0, 3, 3);
  b.Canvas()->FillRect(Rect(0, 0, 3, 3));
  b.Canvas()->TextOut(0, 0, "x");
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(changes, 0);
}

TEST(Canvas, EveryDrawingReportsAChange) {
  TBitmap b;
  White(b, 4, 4);
  int changes = 0;
  // The handler is attached after the white fill, so that fill is not counted. MoveTo paints
  // nothing and does not report, which leaves the line and the pixel.
  b.Canvas()->OnChange = [&](TObject*) { ++changes; };
  b.Canvas()->MoveTo(0, 0);
  b.Canvas()->LineTo(3, 3);
  b.Canvas()->SetPixel(1, 1, clRed);
  EXPECT_EQ(changes, 2);
}

TEST(Canvas, TextOutFillsItsCellUnlessTheBrushIsClear) {
  TBitmap b;
  TCanvas* c = White(b, 60, 30)->Canvas();
  c->Brush()->SetColor(clLime);
  // Blanks have no strokes, so the checked pixels do not depend on the font.
  c->TextOut(2, 2, "  ");  // blanks: only the background cell shows
  EXPECT_EQ(c->Pixel(3, 3), clLime);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(30, 2, "  ");
  EXPECT_EQ(c->Pixel(31, 3), clWhite);
}

TEST(Canvas, TransparentDrawAndStretchWithoutSmoothing) {
  TBitmap src;
  TCanvas* s = White(src, 2, 1)->Canvas();
  s->SetPixel(0, 0, clRed);
  TBitmap dst;
  TCanvas* d = White(dst, 4, 2)->Canvas();
  d->Brush()->SetColor(clBlue);
  d->FillRect(Rect(0, 0, 4, 2));
  // Source pixels of the transparent colour are skipped, so the blue background shows at x = 1.
  src.Transparent = true;
  src.TransparentColor = clWhite;
  d->Draw(0, 0, &src);
  EXPECT_EQ(d->Pixel(0, 0), clRed);
  EXPECT_EQ(d->Pixel(1, 0), clBlue);
  // Transparency is switched off again, or the white half of the stretched picture would be left
  // out.
  src.Transparent = false;
  // One source pixel becomes a block of 2 by 2. The border between columns 1 and 2 must stay
  // sharp, without mixed colours.
  d->StretchDraw(Rect(0, 0, 4, 2), &src);
  EXPECT_EQ(d->Pixel(0, 1), clRed);
  EXPECT_EQ(d->Pixel(1, 1), clRed);
  EXPECT_EQ(d->Pixel(2, 0), clWhite);
  EXPECT_EQ(d->Pixel(3, 1), clWhite);
}

TEST(Canvas, BitmapFileIsWrittenAtTwentyFourBits) {
  QTemporaryDir dir;
  TBitmap b;
  TCanvas* c = White(b, 3, 2)->Canvas();
  c->SetPixel(0, 1, RGBColor(10, 20, 30));
  const std::string name = (dir.path() + "/a.bmp").toStdString();
  b.SaveToFile(name);
  QFile f(QString::fromStdString(name));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The size is the 14-byte file header, the 40-byte info header and two padded rows of 12 bytes,
  // 78 in all.
  ASSERT_EQ(bytes.size(), 14 + 40 + 2 * 12);
  EXPECT_EQ(bytes.left(2), QByteArray("BM"));
  // The header fields are little-endian and these values fit in one byte, so comparing the lowest
  // byte is enough. They are the file size, the start of the pixels, width, height and bits per
  // pixel.
  EXPECT_EQ(uint8_t(bytes[2]), 14 + 40 + 24);
  EXPECT_EQ(uint8_t(bytes[10]), 54);
  EXPECT_EQ(uint8_t(bytes[18]), 3);
  EXPECT_EQ(uint8_t(bytes[22]), 2);
  EXPECT_EQ(uint8_t(bytes[28]), 24);
  // First stored row is the bottom line: its first pixel blue, green, red.
  EXPECT_EQ(uint8_t(bytes[54]), 30);
  EXPECT_EQ(uint8_t(bytes[55]), 20);
  EXPECT_EQ(uint8_t(bytes[56]), 10);
  EXPECT_EQ(uint8_t(bytes[54 + 9]), 0);  // row padding

  TBitmap back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.PixelFormat(), pf24bit);
  EXPECT_EQ(back.Canvas()->Pixel(0, 1), RGBColor(10, 20, 30));
  // Saving into a folder that does not exist must raise an exception, not fail silently.
  EXPECT_THROW(b.SaveToFile((dir.path() + "/missing/a.bmp").toStdString()), Exception);
}

// A bitmap replaces an earlier file of its name whatever the name's length
// up to the longest a folder holds: the file written beside it on the way
// has a short name of its own. Nothing else is left in the folder.
TEST(Canvas, ABitmapReplacesAnEarlierFileOfTheLongestNames) {
  for (const int length : {8, 248, 249, 255}) {
    SCOPED_TRACE(length);
    QTemporaryDir dir;
    // The length counts the extension, so 4 characters are taken off the repeated part.
    const std::string file = std::string(size_t(length) - 4, 'b') + ".bmp";
    const std::string name = dir.path().toStdString() + "/" + file;
    // The two bitmaps differ in size as well as colour, so the loaded one shows clearly which save
    // won.
    TBitmap first, second;
    White(first, 2, 2)->Canvas()->SetPixel(1, 1, RGBColor(200, 0, 0));
    White(second, 3, 1)->Canvas()->SetPixel(2, 0, RGBColor(0, 0, 200));
    ASSERT_NO_THROW(first.SaveToFile(name));
    ASSERT_NO_THROW(second.SaveToFile(name));
    TBitmap back;
    back.LoadFromFile(name);
    EXPECT_EQ(back.Width(), 3);
    EXPECT_EQ(back.Height(), 1);
    EXPECT_EQ(back.Canvas()->Pixel(2, 0), RGBColor(0, 0, 200));
    // Hidden entries are listed too, so a leftover helper file with a leading dot would also be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QString::fromStdString(file)});
  }
}
