/*
 * Checks a label that draws its caption turned by an angle and with a relief. Angle range and text
 * box are compared as plain numbers, and the automatic size with the metrics of the label's font.
 * The drawing is judged from a grabbed image: a helper renders a fixed caption in known colours
 * and reports which of them appear and where, so the tests depend on no exact glyph shapes.
 */
#include "components/KvRotateLabel.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include "components/KvCanvas.h"

namespace {

using KvC::TKvRotateLabel;

TEST(KvRotateLabel, AngleIsBroughtIntoRange) {
  // The stored angle lies between 0 and 360 with both ends possible: 720 ends at 360, not 0, while
  // -360 ends at 0. Likewise 450 becomes 90 and -90 becomes 270.
  const std::pair<int, int> cases[] = {{-90, 270}, {720, 360}, {360, 360}, {450, 90}, {-360, 0}, {45, 45}};
  for (const auto& [given, stored] : cases) {
    TKvRotateLabel label;
    label.SetEscapement(given);
    EXPECT_EQ(label.Angle(), stored) << given;
  }
}

TEST(KvRotateLabel, TurnedTextBox) {
  struct Case {
    int angle;
    KvC::TRotatedText box;
  };
  // The placement is the original's to the pixel, with the one pixel that a
  // rounding residue of cos at 270 degrees adds.
  const Case cases[] = {
      {0, {0, 0, 40, 10}},
      {90, {0, 40, 10, 40}},
      {180, {40, 10, 40, 10}},
      {270, {10, 0, 11, 41}},
  };
  for (const Case& c : cases) {
    const KvC::TRotatedText box = KvC::RotatedTextBox(c.angle, 40, 10);
    EXPECT_EQ(box.dx, c.box.dx) << c.angle;
    EXPECT_EQ(box.dy, c.box.dy) << c.angle;
    EXPECT_EQ(box.width, c.box.width) << c.angle;
    EXPECT_EQ(box.height, c.box.height) << c.angle;
  }
}

TEST(KvRotateLabel, AutoSizeFollowsCaptionAndAngle) {
  TKvRotateLabel label;
  EXPECT_EQ(label.font().family(), "Arial");
  label.setText("Set-point, %");
  const QFontMetrics metrics(label.font());
  const QSize extent(metrics.horizontalAdvance("Set-point, %"), metrics.height());
  EXPECT_EQ(label.size(), extent);
  label.SetEscapement(90);
  EXPECT_EQ(label.size(), extent.transposed());
  label.setText("Gain deflection");
  EXPECT_EQ(label.size(), QSize(metrics.height(), metrics.horizontalAdvance("Gain deflection")));

  // Once automatic sizing is off, a new caption must leave the size set by hand alone.
  label.SetAutoSize(false);
  label.resize(50, 200);
  label.setText("x");
  EXPECT_EQ(label.size(), QSize(50, 200));
}

// Renders a caption on a green ground and reports which of the relief and
// text colours appear, and the rows of the topmost and bottommost marks.
struct Rendered {
  bool light = false;
  bool dark = false;
  bool text = false;
  QColor topColor;
  QColor bottomColor;
  QRect marks;
};

// Style, angle and enabled state must be set before the call, since the image is taken here. Green
// is the ground and blue the text, to keep both apart from the relief greys.
Rendered Render(TKvRotateLabel& label) {
  QPalette colors = label.palette();
  colors.setColor(QPalette::Window, Qt::green);
  colors.setColor(QPalette::WindowText, Qt::blue);
  label.setPalette(colors);
  QFont font = label.font();
  font.setPixelSize(30);
  font.setBold(true);
  // Smoothed edges would blend the colours, and the exact comparisons below would miss them.
  font.setStyleStrategy(QFont::NoAntialias);
  label.setFont(font);
  label.setText("IIII");
  const QImage image = label.grab().toImage();
  const QColor light = KvC::ToQColor(KvC::clBtnHighlight);
  const QColor dark = KvC::ToQColor(KvC::clBtnShadow);
  Rendered r;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c == QColor(Qt::green)) continue;
      r.light |= c == light;
      r.dark |= c == dark;
      r.text |= c == QColor(Qt::blue);
      // Rows run from top to bottom, so the first mark found fixes topColor, while bottomColor is
      // overwritten until the last mark of the lowest row. Both tests must come before the mark
      // joins the rectangle: afterwards it is no longer null and topColor would stay unset.
      if (r.marks.isNull() || y < r.marks.top()) r.topColor = c;
      if (r.marks.isNull() || y >= r.marks.bottom()) r.bottomColor = c;
      r.marks |= QRect(x, y, 1, 1);
    }
  return r;
}

TEST(KvRotateLabel, ReliefAndDisabledColours) {
  const QColor light = KvC::ToQColor(KvC::clBtnHighlight);
  const QColor dark = KvC::ToQColor(KvC::clBtnShadow);
  {
    TKvRotateLabel label;
    label.SetTextStyle(KvC::tsNone);
    const Rendered r = Render(label);
    EXPECT_TRUE(r.text);
    EXPECT_FALSE(r.light);
    EXPECT_FALSE(r.dark);
  }
  {
    // No style is set here, so this also fixes the default relief: light edge above, dark edge
    // below.
    TKvRotateLabel label;
    const Rendered r = Render(label);
    EXPECT_TRUE(r.text && r.light && r.dark);
    EXPECT_EQ(r.topColor, light);
    EXPECT_EQ(r.bottomColor, dark);
  }
  {
    TKvRotateLabel label;
    label.SetTextStyle(KvC::tsRecessed);
    const Rendered r = Render(label);
    EXPECT_EQ(r.topColor, dark);
    EXPECT_EQ(r.bottomColor, light);
  }
  {
    TKvRotateLabel label;
    label.SetTextStyle(KvC::tsNone);
    label.setEnabled(false);
    const Rendered r = Render(label);
    EXPECT_FALSE(r.text);
    EXPECT_TRUE(r.dark);  // clGrayText is the shadow's grey in the fixed scheme
    EXPECT_EQ(KvC::ToQColor(KvC::clGrayText), dark);
  }
}

TEST(KvRotateLabel, TurnedCaptionStandsInsideTheLabel) {
  for (int angle : {90, 270}) {
    TKvRotateLabel label;
    label.SetTextStyle(KvC::tsNone);
    label.SetEscapement(angle);
    const Rendered r = Render(label);
    ASSERT_TRUE(r.text) << angle;
    // The unturned caption is wider than high, so marks higher than wide show that it was really
    // turned.
    EXPECT_GT(r.marks.height(), r.marks.width()) << angle;
    EXPECT_TRUE(label.rect().contains(r.marks)) << angle;
  }
}

}  // namespace
