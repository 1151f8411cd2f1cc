/*
 * Checks a chart's axes from their settings to the painted pixels. Titles and axes hold the
 * settings and report changes through OnChange; BuildAxisLabels turns an axis' range and spacing
 * rules into label texts. TKvAxisImage lays out frame and work area in Display() and paints into
 * its buffer, so the tests call Display() before they read rectangles or pixels. Most image tests
 * install FixedExtent first, which makes the expected coordinates independent of the fonts
 * present.
 */
#include "components/KvAxisImage.h"

#include <gtest/gtest.h>

#include "FixedMeasurer.h"

#include "platform/Convert.h"

using namespace KvC;

namespace {

// The hook captures the counter's address, so the counter has to stay in place for as long as the
// observed object may report.
struct ChangeCounter {
  int count = 0;
  TObject* sender = nullptr;
  TNotifyEvent Hook() {
    return [this](TObject* s) {
      ++count;
      sender = s;
    };
  }
};

}  // namespace

TEST(AxisRecords, AnglesAutoScaleAndUnchangedValues) {
  TKvChartTitle title;
  ChangeCounter changes;
  title.OnChange = changes.Hook();
  // Angles are folded into 0 to 360 with both ends kept apart: -90 becomes 270 and 720 becomes
  // 360, but -720 becomes 0.
  struct Case {
    int angle, stored;
  } cases[] = {{-90, 270}, {720, 360}, {360, 360}, {0, 0}, {-720, 0}, {45, 45}};
  for (const Case& c : cases) {
    title.SetAngle(c.angle);
    EXPECT_EQ(title.Angle(), c.stored) << c.angle;
  }
  // The angle is still 45 from the last case. This step may report a change of its own, so the
  // count is read after it.
  title.SetAngle(360);
  const int before = changes.count;
  title.SetAngle(0);  // 360 and 0 differ: a change
  EXPECT_EQ(changes.count, before + 1);

  TKvChartAxis axis;
  ChangeCounter axisChanges;
  axis.OnChange = axisChanges.Hook();
  axis.SetMin(5);
  // Storing the value already held must not report again; the count stays at 1.
  axis.SetMin(5);
  EXPECT_EQ(axisChanges.count, 1);
  axis.SetAutoScale(true);
  EXPECT_EQ(axisChanges.count, 2);
  axis.SetAutoScale(false);  // stored without a report
  EXPECT_FALSE(axis.AutoScale());
  EXPECT_EQ(axisChanges.count, 2);

  // A nested font change reaches the axis' owner with the axis as sender.
  axis.Labels()->Font()->SetSize(12);
  EXPECT_EQ(axisChanges.count, 3);
  EXPECT_EQ(axisChanges.sender, &axis);
}

TEST(AxisRecords, AssignCopiesPartlyAndRefusesOtherClasses) {
  TKvChartTitle from, to;
  from.SetIndent(8);
  from.SetLayout(tlBottom);
  from.SetText("Height, nm");
  from.Font()->SetColor(clRed);
  to.Assign(&from);
  // The target keeps its own indent and layout, while text and font are taken over.
  EXPECT_EQ(to.Indent(), 3);
  EXPECT_EQ(to.Layout(), tlCenter);
  EXPECT_EQ(to.Text(), "Height, nm");
  EXPECT_EQ(to.Font()->Color(), clRed);

  TKvChartAxis a, b;
  a.SetCountPixelsBetweenLabels(40);
  a.SetCountPixelsCanBeMore(true);
  a.SetMax(7);
  a.Ticks()->SetLength(9);
  a.Labels()->SetPrecision(2);
  b.Assign(&a);
  // The pixel spacing and its flag likewise stay with the target. The range and the nested ticks
  // and labels are copied.
  EXPECT_EQ(b.CountPixelsBetweenLabels(), 0);
  EXPECT_FALSE(b.CountPixelsCanBeMore());
  EXPECT_EQ(b.Max(), 7);
  EXPECT_EQ(b.Ticks()->Length(), 9);
  EXPECT_EQ(b.Labels()->Precision(), 2);

  TKvChartLabels labels;
  TKvChartTicks ticks;
  TKvChartTitle title;
  // This case catches by hand because the message text matters too; FAIL() leaves the test if
  // nothing is thrown.
  try {
    a.Assign(&labels);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can'not assign to TKvChartAxis");
  }
  EXPECT_THROW(ticks.Assign(&labels), Exception);
  EXPECT_THROW(labels.Assign(&ticks), Exception);
  EXPECT_THROW(title.Assign(&ticks), Exception);
}

TEST(AxisLabels, StepSearchExamples) {
  // The expected texts contain a decimal point, so the separator is fixed before any label is
  // built.
  platform::SetDecimalSeparator('.');
  // A label count overrides the frequency: 5 labels over 0 to 100 leave 4 gaps of 25. So does a
  // pixel distance: 300 / 75 again gives 4 gaps. The step is then rounded to the precision, which
  // turns 25 into 20 at precision -1. A step of 0.25 at precision 0 would vanish, so the precision
  // rises to 1 and the step becomes 0.2. Without a usable rule, range or frame length the list is
  // empty.
  struct Case {
    const char* name;
    double min, max, frequency;
    int precision, countLabels, pixels, frameLength;
    bool round;
    std::vector<std::string> texts;
  } cases[] = {
      {"frequency", 0, 100, 10, 0, 0, 0, 300, true, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}},
      {"rounded first", 5, 100, 10, 0, 0, 0, 300, true, {"5", "15", "25", "35", "45", "55", "65", "75", "85", "95"}},
      {"precision raised", 0, 1, 0.25, 0, 0, 0, 300, true, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}},
      {"count", 0, 100, 10, 0, 5, 0, 300, true, {"0", "25", "50", "75", "100"}},
      {"reversed", 100, 0, 10, 0, 0, 0, 300, true, {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"}},
      {"negative precision", 0, 100, 25, -1, 0, 0, 300, true, {"0", "20", "40", "60", "80", "100"}},
      {"pixels", 0, 100, 10, 0, 0, 75, 300, true, {"0", "25", "50", "75", "100"}},
      {"pixels reversed", 100, 0, 10, 0, 0, 75, 300, true, {"100", "75", "50", "25", "0"}},
      {"one label", 0, 100, 10, 0, 1, 0, 300, true, {"0", "100"}},
      {"no rule", 0, 100, 0, 0, 0, 0, 300, true, {}},
      {"empty range", 5, 5, 10, 0, 0, 0, 300, true, {}},
      {"zero frame", 0, 100, 10, 0, 0, 40, 0, true, {}},
      {"not a number", std::nan(""), 100, 10, 0, 0, 0, 300, true, {}},
      {"infinite", 0, HUGE_VAL, 10, 0, 0, 0, 300, true, {}},
  };
  for (const Case& c : cases) {
    TKvChartAxis axis;
    axis.SetMin(c.min);
    axis.SetMax(c.max);
    axis.SetFrequency(c.frequency);
    // A 0 here or in the pixel distance below switches that rule off and lets the frequency
    // decide.
    axis.SetCountLabels(c.countLabels);
    axis.SetCountPixelsBetweenLabels(c.pixels);
    axis.Labels()->SetPrecision(c.precision);
    axis.Labels()->SetRoundFirstLabel(c.round);
    std::vector<std::string> texts;
    for (const TKvChartLabelsInfo& label : BuildAxisLabels(axis, c.frameLength, nullptr)) texts.push_back(label.Text);
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(AxisLabels, TinyRangesEndAtTheLargestPrecision) {
  TKvChartAxis axis;
  axis.SetMin(0);
  axis.SetMax(1e-30);
  axis.SetFrequency(1e-31);
  // Steps of 1e-31 need more decimals than labels can have, so the search has to stop with at most
  // one label instead of running on.
  const TKvLabelList labels = BuildAxisLabels(axis, 100, nullptr);
  EXPECT_LE(labels.size(), 1u);
  // The result is the number of decimals the value needs, capped by the second argument: 0.125
  // needs 3, and a third never ends and stops at 4.
  EXPECT_EQ(CalcPrecision(2.5, 5), 1);
  EXPECT_EQ(CalcPrecision(3, 5), 0);
  EXPECT_EQ(CalcPrecision(0.125, 5), 3);
  EXPECT_EQ(CalcPrecision(1.0 / 3, 4), 4);
}

TEST(AxisImage, FrameLayoutOfANewImage) {
  // The last four arguments are the left, top, right and bottom margins. Two bevels of width 1
  // take 3 more pixels from each side: 3 + 3 = 6, 7 + 3 = 10, 400 - 2 - 3 = 395 and 250 - 3 - 3 =
  // 244.
  EXPECT_EQ(BevelFrame(TRect(0, 0, 400, 250), bvLowered, bvRaised, 1, 3, 7, 2, 3), TRect(6, 10, 395, 244));
  EXPECT_EQ(BevelFrame(TRect(0, 0, 400, 250), bvNone, bvNone, 1, 3, 7, 2, 3), TRect(3, 7, 398, 247));
  EXPECT_EQ(BevelFrame(TRect(0, 0, 400, 250), bvNone, bvRaised, 2, 0, 0, 0, 0), TRect(4, 4, 396, 246));

  TKvAxisImage image;
  image.SetTextMeasurer(FixedExtent);
  image.Display();
  EXPECT_EQ(image.width(), 400);
  EXPECT_EQ(image.height(), 250);
  EXPECT_EQ(image.FrameRect(), TRect(6, 10, 395, 244));
  // No axis visible: the work area is the frame inside its one-pixel border.
  EXPECT_EQ(image.WorkRect(), TRect(6, 11, 393, 242));
  EXPECT_EQ(image.Buffer()->Canvas()->Pixel(0, 0), ColorToRGB(clBtnShadow));
}

TEST(AxisImage, TitlesAndLabelsTakeTheirMeasuredSpace) {
  TKvAxisImage image;
  // The fixed measurer counts 6 pixels per character and 10 per line, the basis of the sums below.
  image.SetTextMeasurer(FixedExtent);
  image.Title()->SetText("Plot");  // 24 x 10
  image.LeftAxis()->SetVisible(true);
  image.LeftAxis()->Title()->SetText("Z");  // at 90 degrees: 10 x 6
  image.Display();
  // Image title 10 high plus indent 3; left title 10 wide plus indent 3.
  EXPECT_EQ(image.FrameRect(), TRect(6 + 13, 10 + 13, 395, 244));
  // Widest label "100" 18 pixels, indent 2, outer ticks 5.
  EXPECT_EQ(image.WorkRect().Left, 19 + 18 + 2 + 5);
}

namespace {

// The data covers the whole work area in blue, so a grid line drawn earlier disappears beneath it.
class Painted : public TKvAxisImage {
 public:
  void DrawGraphic(TBitmap* bitmap) override {
    bitmap->Canvas()->Brush()->SetColor(clBlue);
    bitmap->Canvas()->FillRect(WorkRect());
  }
};

}  // namespace

TEST(AxisImage, GridIsDrawnBeforeOrAfterTheData) {
  for (bool after : {false, true}) {
    Painted image;
    image.SetTextMeasurer(FixedExtent);
    TKvChartAxis* bottom = image.BottomAxis();
    bottom->SetVisible(true);
    // Labels and ticks are hidden so that the grid is the one thing that can leave red pixels.
    bottom->Labels()->SetVisible(false);
    bottom->Ticks()->SetVisible(false);
    bottom->SetGridVisible(true);
    bottom->GridPen()->SetStyle(psSolid);
    bottom->GridPen()->SetColor(clRed);
    image.SetDrawGridAfterData(after);
    image.Display();
    const TRect w = image.WorkRect();
    // The grid line of the label 50 lies in the middle of the work area.
    int reds = 0;
    // The scan runs along the middle row, which the bottom axis' vertical grid lines cross, and
    // keeps 2 pixels away from both sides to miss the lines at the ends of the range.
    for (int x = w.Left + 2; x < w.Right - 2; ++x)
      if (image.Buffer()->Canvas()->Pixel(x, (w.Top + w.Bottom) / 2) == clRed) ++reds;
    EXPECT_EQ(reds > 0, after) << after;
  }
}

// The ends of the axes map to the work area's first and last pixels, inside
// it, as the curves of a chart are drawn; a point on the row below is out.
TEST(AxisImage, ValueMappingUsesTheWorkArea) {
  TKvAxisImage image;
  image.SetTextMeasurer(FixedExtent);
  image.Display();
  const TRect w = image.WorkRect();
  TPoint p;
  EXPECT_TRUE(image.ValueToGraphPoint(TDPoint(0, 0), p, true));
  EXPECT_EQ(p, TPoint(w.Left, w.Bottom - 1));
  EXPECT_TRUE(image.ValueToGraphPoint(TDPoint(100, 100), p, true));
  EXPECT_EQ(p, TPoint(w.Right - 1, w.Top));
  EXPECT_FALSE(image.ValueToGraphPoint(TDPoint(150, 50), p, true));  // still filled
  // The divisor is the range, the factor the width less one, because 100 maps to the last pixel
  // and not to the edge behind it. A work area from 6 to 393 gives 6 + 150 * 386 / 100 = 585.
  EXPECT_EQ(p.x, platform::TruncToInt(w.Left + 150 * (w.Width() - 1) / 100.0));
  TDPoint v;
  EXPECT_TRUE(image.GraphPointToValue(TPoint(w.Left, w.Bottom - 1), v, false));
  EXPECT_EQ(v, TDPoint(0, 0));
  // Rectangles exclude their bottom row, so a point there has no value although it is one pixel
  // from the axis' end.
  EXPECT_FALSE(image.GraphPointToValue(TPoint(w.Left, w.Bottom), v, false));
  EXPECT_FALSE(image.GraphPointToValue(TPoint(w.Left - 5, w.Bottom), v, true));
}

TEST(AxisImage, ALabelFontChangeRepaintsOnce) {
  TKvAxisImage image;
  image.SetTextMeasurer(FixedExtent);
  int paints = 0;
  image.OnPaint = [&](TObject*) { ++paints; };
  image.Loaded();
  image.SetAutoRefresh(true);
  // Loading and switching on the refresh may paint by themselves; the count restarts so that the
  // font change alone is measured.
  paints = 0;
  image.LeftAxis()->Labels()->Font()->SetSize(9);
  EXPECT_EQ(paints, 1);
  // A graphic bitmap's base drawing closes an update bracket inside the
  // paint: it must not start another one.
  TBitmap graphic;
  graphic.SetSize(4, 4);
  paints = 0;
  image.SetGraphicBitmap(&graphic);
  EXPECT_EQ(paints, 1);
}

// A label is drawn whole: one at the edge of the frame moves inwards instead
// of running off the picture.
TEST(AxisImage, LabelRectanglesStayInsideTheFrame) {
  // The label is centred first and then shifted into the frame without changing its size. At
  // centre 296 a width of 24 would reach 308, so it moves to 276 to 300; at centre 11 a width of
  // 30 would start at -4 and moves to 10 to 40.
  const TRect frame(10, 20, 300, 200);
  const struct {
    const char* name;
    double centre;
    TSize extent;
    bool horizontal;
    TRect expected;
  } table[] = {
      {"middle of a horizontal axis", 100.5, {24, 10}, true, TRect(88, 180, 112, 200)},
      {"odd width keeps its width", 100, {25, 10}, true, TRect(88, 180, 113, 200)},
      {"last label at the right edge", 296, {24, 10}, true, TRect(276, 180, 300, 200)},
      {"first label at the left edge", 11, {30, 10}, true, TRect(10, 180, 40, 200)},
      {"middle of a vertical axis", 100, {18, 11}, false, TRect(10, 95, 28, 106)},
      {"top label", 21, {18, 12}, false, TRect(10, 20, 28, 32)},
      {"bottom label", 199, {18, 12}, false, TRect(10, 188, 28, 200)},
  };
  for (const auto& c : table) {
    // The band runs across the axis: top and bottom for a horizontal axis, left and right for a
    // vertical one.
    const int from = c.horizontal ? 180 : 10;
    const int to = c.horizontal ? 200 : 28;
    EXPECT_EQ(AxisLabelRect(c.centre, c.extent, from, to, c.horizontal, frame), c.expected) << c.name;
  }
}

TEST(AxisImage, TheLastLabelOfAnAxisIsNotCutAtThePicturesEdge) {
  TKvAxisImage image;
  // No fixed measurer is set here, so the text is measured and drawn with a real font.
  image.resize(300, 150);
  TKvChartAxis* bottom = image.BottomAxis();
  bottom->SetVisible(true);
  bottom->SetMin(0);
  bottom->SetMax(1872);
  // Two labels sit at the two ends of the range, which puts the wide "1872" around the right end
  // of the axis.
  bottom->SetCountLabels(2);
  bottom->Labels()->Font()->SetSize(10);
  image.Display();
  TCanvas* canvas = image.Buffer()->Canvas();
  const TRect frame = image.FrameRect();
  int dark = 0;
  // The search covers the strip right of the frame at label height and leaves out the lowest 3
  // rows. The limit of 100 catches dark text but not the bevel's mid-grey shadow.
  for (int x = frame.Right; x < image.width(); ++x)
    for (int y = image.WorkRect().Bottom + 2; y < image.height() - 3; ++y)
      if (qGray(ToQColor(canvas->Pixel(x, y)).rgb()) < 100) ++dark;
  EXPECT_EQ(dark, 0);
}
