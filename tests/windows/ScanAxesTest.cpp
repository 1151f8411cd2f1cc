// The texts around the live scan viewer's picture: no title or caption
// covers a tick label, the picture or another title.
#include <gtest/gtest.h>

#include "app/measure/ScanAxes.h"

namespace {

// Sizes like Arial's at 96 dpi: 7 points 5 pixels a character (6 bold) and
// 12 high, 8 points 6 a character and 13 high.
void ArialLike(const std::string& text, int pointSize, bool bold, int& width, int& height) {
  const int perCharacter = pointSize >= 8 ? 6 : (bold ? 6 : 5);
  width = perCharacter * static_cast<int>(text.size());
  height = pointSize >= 8 ? 13 : 12;
}

std::string Describe(const scanaxes::TText& t) {
  return "\"" + t.text + "\" (" + std::to_string(t.left) + "," + std::to_string(t.top) + ")-(" +
         std::to_string(t.right) + "," + std::to_string(t.bottom) + ")";
}

TEST(ScanAxes, TitlesAndCaptionCoverNoLabelPictureOrEachOther) {
  const struct {
    int width, height;
    double microns;
  } table[] = {{256, 256, 20}, {128, 128, 20}, {32, 32, 20}, {32, 32, 2}, {64, 256, 100}, {512, 512, 5},
               {200, 100, 15}, {40, 40, 0.5}};
  constexpr int x0 = 50, y0 = 20;
  for (const auto& c : table) {
    const scanaxes::TLayout l =
        scanaxes::Layout(c.width, c.height, x0, y0, c.microns, c.microns * c.height / c.width, "Z, nm", ArialLike);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                             std::to_string(c.microns) + " um";
    scanaxes::TText picture;
    picture.left = x0 - 1;
    picture.top = y0 - 1;
    picture.right = x0 + c.width + 31;  // the picture and the colour bar with their frames
    picture.bottom = y0 + c.height + 1;
    const std::vector<const scanaxes::TText*> titles = {&l.caption, &l.xTitle, &l.yTitle, &l.zTitle};
    std::vector<const scanaxes::TText*> figures = {&picture};
    for (const auto& label : l.xLabels) figures.push_back(&label);
    for (const auto& label : l.yLabels) figures.push_back(&label);
    for (size_t i = 0; i < titles.size(); ++i) {
      const scanaxes::TText& title = *titles[i];
      EXPECT_GE(title.left, 0) << name << " " << Describe(title);
      EXPECT_GE(title.top, 0) << name << " " << Describe(title);
      EXPECT_LE(title.bottom, y0 + c.height + 40) << name << " " << Describe(title);
      for (const scanaxes::TText* figure : figures)
        EXPECT_FALSE(scanaxes::Intersect(title, *figure)) << name << " " << Describe(title) << " covers "
                                                          << Describe(*figure);
      for (size_t j = i + 1; j < titles.size(); ++j)
        EXPECT_FALSE(scanaxes::Intersect(title, *titles[j])) << name << " " << Describe(title) << " runs into "
                                                             << Describe(*titles[j]);
    }
  }
}

// Tick labels stand apart from each other and from the end label that
// names the side ("10" and "20.0" of a 32-point scan of 20 um ran together).
TEST(ScanAxes, LabelsOfAnAxisStandApart) {
  const struct {
    int width, height;
    double microns;
  } table[] = {{32, 32, 20}, {32, 32, 2}, {40, 40, 0.5}, {24, 24, 15}, {64, 64, 100}, {256, 256, 20}, {48, 16, 9}};
  for (const auto& c : table) {
    const scanaxes::TLayout l = scanaxes::Layout(c.width, c.height, 50, 20, c.microns, c.microns * c.height / c.width,
                                                 "Z, nm", ArialLike);
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                             std::to_string(c.microns) + " um";
    for (const auto* labels : {&l.xLabels, &l.yLabels}) {
      ASSERT_FALSE(labels->empty()) << name;
      for (size_t i = 0; i < labels->size(); ++i) {
        for (size_t j = i + 1; j < labels->size(); ++j) {
          scanaxes::TText apart = (*labels)[j];
          apart.left -= 2;
          apart.right += 2;
          EXPECT_FALSE(scanaxes::Intersect((*labels)[i], apart))
              << name << " " << Describe((*labels)[i]) << " runs into " << Describe((*labels)[j]);
        }
      }
    }
    // The side's length always shows.
    EXPECT_EQ(l.xLabels.back().text.find('.') != std::string::npos, true) << name;
    EXPECT_EQ(l.xLabels.front().text, "0") << name;
  }
}

TEST(ScanAxes, TheDesignedPlacesStandWhereTheyCoverNothing) {
  // A 256 x 128 scan of 20 um x 10 um: ticks every 2 um across, labels as
  // designed, the Y title beside its axis between the labels 4 and 6.
  const scanaxes::TLayout l = scanaxes::Layout(256, 128, 50, 20, 20, 10, "Z, nm", ArialLike);
  ASSERT_FALSE(l.xLabels.empty());
  EXPECT_EQ(l.xLabels.back().text, "20.0");
  EXPECT_EQ(l.yLabels.back().text, "10.0");
  EXPECT_EQ(l.xTitle.x, 128 / 2 + 50 - 10 + 128 / 2);
  EXPECT_EQ(l.caption.x, 50 + (256 - l.caption.right + l.caption.left) / 2);
  EXPECT_EQ(l.zTitle.x, 50 + 256 + 30);
}

// The Z scale tells its labels apart: a flat scan of a few hundredths of a
// nanometre read fourteen "0".
TEST(ScanAxes, ZLabelsCarryTheDecimalsThatTellThemApart) {
  const struct {
    std::vector<double> values;
    int decimals;
  } table[] = {
      {{0, 20, 40, 60, 64}, 0},
      {{-3.2, 1.4, 6.0}, 0},
      {{0, 0.5, 1.0, 1.5}, 1},
      {{0.0, 0.03, 0.06, 0.09, 0.12, 0.13}, 2},
      {{12.001, 12.004, 12.007}, 3},
      {{5, 5, 5}, 0},
      {{0, 0.0000001, 0.0000002}, 6},
  };
  for (const auto& row : table) EXPECT_EQ(scanaxes::ZLabelDecimals(row.values), row.decimals) << row.values[1];
}

// The Z scale runs upwards from the range's minimum; a restarted scan that
// knows no value yet shows 0 all along instead of a scale upside down.
TEST(ScanAxes, TheZScaleRunsUpwardsAndReadsZeroUntilAValueIsKnown) {
  const struct {
    int32_t min, max;
    double scale;
    std::vector<double> values;
  } table[] = {
      {0, 80, 1.0, {0, 20, 40, 60, 80}},
      {100, 180, 0.5, {50, 60, 70, 80, 90}},
      {-40, 40, 1.0, {-40, -20, 0, 20, 40}},
      {65535, 0, 1.0, {0, 0, 0, 0, 0}},
      {500, 499, 2.0, {0, 0, 0, 0, 0}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.min);
    const std::vector<scanaxes::TZTick> ticks = scanaxes::ZTicks(20, 100, row.min, row.max, row.scale);
    std::vector<int> rows;
    std::vector<double> values;
    for (const scanaxes::TZTick& tick : ticks) {
      rows.push_back(tick.row);
      values.push_back(tick.value);
    }
    EXPECT_EQ(rows, (std::vector<int>{100, 80, 60, 40, 20}));
    EXPECT_EQ(values, row.values);
  }
}

}  // namespace
