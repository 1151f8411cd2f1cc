#include "app/measure/TomographyRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Convert.h"

using namespace tomo;

TEST(TomographyRules, LayerRspAndSetPoints) {
  const double expected[] = {0.9, 0.8, 0.7, 0.6, 0.5};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(LayerRsp(i, 5, 0.9, 0.5), expected[i], 1e-12) << i;
  EXPECT_EQ(SetPointCode(40000, 0.9, 0), 36000);
  EXPECT_EQ(SetPointCode(40000, 0.5, 0), 20000);
  struct Case {
    double ref, rsp, offset;
    int32_t code;
  } cases[] = {
      {40000, 0.5, 123.9, 20124},  // the nearest code, offset added
      {40000, 0.9f, 0, 36000},     // as typed: a hair below 0.9
      {65535, 1.0, 32767, 98302},  // beyond 16 bits, for the range check to see
  };
  for (const Case& c : cases) EXPECT_EQ(SetPointCode(c.ref, c.rsp, c.offset), c.code) << c.rsp << " " << c.offset;
}

// The pair goes out only when both set points lie in the mode's range and,
// for Rsp that differ, leave every layer a set point of its own as the
// library steps from the first to the last (truncating).
TEST(TomographyRules, LayerSetPointsKeepToTheRangeAndApart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double ref, offset;
    int32_t min, max;
    double start, end;
    int layers;
    int32_t first, last;
    const char* problem;  // a part of the refusal, or none
  } cases[] = {
      {40000, 0, 0, 65535, 0.9, 0.5, 5, 36000, 20000, nullptr},
      {65535, 32767, 32767, 65535, 1.0, 0.5, 3, 98302, 65535, "outside this mode's set-point range of 32767 to 65535"},
      {65535, 0, 0, 50000, 0.75, 0.5, 3, 49151, 32768, nullptr},
      {65535, 0, 0, 50000, 0.8, 0.5, 3, 52428, 32768, "outside"},
      {40000, 1000, 1000, 65535, 0.5, 0.0, 3, 21000, 1000, nullptr},
      {40000, 1000, 1001, 65535, 0.5, 0.0, 3, 21000, 1000, "outside"},  // the bottom of the range counts too
      {4, 0, 0, 65535, 1.0, 0.5, 3, 4, 2, nullptr},                     // 4, 3, 2
      {4, 0, 0, 65535, 1.0, 0.5, 4, 4, 2, "too close for 4 layers"},   // 4, 3.33, 2.67, 2 truncate to 4, 3, 2, 2
      {0, 0, 0, 65535, 0.9, 0.5, 2, 0, 0, "too close for 2 layers"},
      {40000, 0, 0, 65535, 0.6, 0.6, 3, 24000, 24000, nullptr},  // equal Rsp: one set point, as asked
      {40000, 0, 0, 65535, nan, 0.5, 3, 0, 20000, "outside"},
  };
  for (const auto& c : cases) {
    const TLayerSetPoints points = LayerSetPoints(c.ref, c.offset, c.min, c.max, c.start, c.end, c.layers);
    const std::string name = std::to_string(c.start) + " to " + std::to_string(c.end) + " of " + std::to_string(c.ref);
    EXPECT_EQ(points.Start, c.first) << name;
    EXPECT_EQ(points.End, c.last) << name;
    if (c.problem)
      EXPECT_NE(points.Problem.find(c.problem), std::string::npos) << name << ": " << points.Problem;
    else
      EXPECT_EQ(points.Problem, "") << name;
  }
}

TEST(TomographyRules, ParametersNeedLayersAndAFallingRspWithinOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int layers;
    double start, end;
    bool valid;
  } cases[] = {{3, 0.9, 0.5, true}, {2, 1.0, 0.0, true}, {3, 0.5, 0.5, true},  {1, 0.9, 0.5, false},
               {3, 0.5, 0.9, false}, {3, 1.5, 0.5, false}, {3, 1.0, -0.1, false}, {3, -0.1, -0.2, false},
               {3, nan, 0.5, false}, {3, 0.9, nan, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ParametersValid(c.layers, c.start, c.end), c.valid) << c.layers << " " << c.start << " " << c.end;
}

TEST(TomographyRules, ProposedRspFallsBackToOne) {
  EXPECT_DOUBLE_EQ(ProposedRsp(30000, 0, 40000), 0.75);
  for (double level : {50000.0, -1.0, std::nan("")}) EXPECT_DOUBLE_EQ(ProposedRsp(level, 0, 40000), 1.0) << level;
  EXPECT_DOUBLE_EQ(ProposedRsp(0, 0, 0), 1.0);  // 0/0
  // Below the offset no Rsp reaches the level.
  EXPECT_DOUBLE_EQ(ProposedRsp(30000, 32767, 20000), 1.0);
}

// The proposal is the Rsp of the current set point, counted from the
// offset of the mode's set-point range as every layer's set point is.
TEST(TomographyRules, ProposedRspReproducesTheReferenceLevel) {
  EXPECT_DOUBLE_EQ(ProposedRsp(44767, 32767, 20000), 0.6);
  EXPECT_DOUBLE_EQ(ProposedRsp(12000, 0, 20000), 0.6);
  EXPECT_EQ(SetPointCode(20000, ProposedRsp(44767, 32767, 20000), 32767), 44767);
  EXPECT_EQ(SetPointCode(32768, ProposedRsp(65535, 32767, 32768), 32767), 65535);
}

TEST(TomographyRules, ProgressAndLines) {
  EXPECT_DOUBLE_EQ(ProgressFactor(0, 0, 128, 3), 1.0);
  EXPECT_DOUBLE_EQ(ProgressFactor(0, 1, 128, 3), 384.0);
  EXPECT_DOUBLE_EQ(ProgressFactor(64, 0, 128, 3), 2.0);
  EXPECT_EQ(LinesPerLayer(0, 256, 128), 128);
  EXPECT_EQ(LinesPerLayer(1, 256, 128), 256);
  EXPECT_EQ(MinutesSeconds(0), "00:00");
  EXPECT_EQ(MinutesSeconds(125999), "02:05");
}

TEST(TomographyRules, ScannedPartByPattern) {
  // Rows: y <= 5 for 0 and 2, y >= 5 for 4 and 6; columns likewise with x.
  // The reported line itself is scanned in every direction.
  for (int pattern : {0, 2}) {
    EXPECT_TRUE(InScannedPart(pattern, 5, 9, 4));
    EXPECT_TRUE(InScannedPart(pattern, 5, 0, 5));
    EXPECT_FALSE(InScannedPart(pattern, 5, 0, 6));
  }
  for (int pattern : {4, 6}) {
    EXPECT_FALSE(InScannedPart(pattern, 5, 9, 4));
    EXPECT_TRUE(InScannedPart(pattern, 5, 0, 5));
  }
  for (int pattern : {1, 7}) {
    EXPECT_TRUE(InScannedPart(pattern, 5, 4, 9));
    EXPECT_TRUE(InScannedPart(pattern, 5, 5, 0));
    EXPECT_FALSE(InScannedPart(pattern, 5, 6, 0));
  }
  for (int pattern : {3, 5}) {
    EXPECT_FALSE(InScannedPart(pattern, 5, 4, 9));
    EXPECT_TRUE(InScannedPart(pattern, 5, 5, 0));
  }
  int first = 0, last = 0;
  ScannedLines(0, 5, 16, first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 6);
  ScannedLines(0, 15, 16, first, last);  // the last line: the whole layer
  EXPECT_EQ(last, 16);
  ScannedLines(5, 5, 16, first, last);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(last, 16);
}

// A layer's lines are readable, and shown as scanned, only up to the last
// one reported for that layer, from the side the pattern starts at; after
// a stop the rest stays unscanned.
TEST(TomographyRules, FinishedLinesFollowTheReportsOfEachLayer) {
  TLayerProgress progress;
  int first = -1, last = -1;
  progress.Finished(0, 8, first, last);  // no run yet: everything
  EXPECT_EQ(std::pair(first, last), std::pair(0, 8));
  EXPECT_EQ(progress.LastLayerAt(5, 3), 2);

  struct Case {
    int pattern;
    int line;                    // reported for layer 0 only
    std::pair<int, int> finished;  // then layer 0's finished lines
  } cases[] = {
      {0, 3, {0, 4}}, {7, 0, {0, 1}},  // upward: 0 .. line
      {4, 5, {5, 8}}, {3, 7, {7, 8}},  // downward: line .. end
  };
  for (const Case& c : cases) {
    progress.Begin(c.pattern, 3);
    EXPECT_TRUE(progress.Running());
    progress.Finished(0, 8, first, last);
    EXPECT_GE(first, last) << c.pattern;  // nothing before the first report
    progress.Report(c.line, 0);
    progress.Finished(0, 8, first, last);
    EXPECT_EQ(std::pair(first, last), c.finished) << c.pattern;
    progress.Finished(1, 8, first, last);
    EXPECT_GE(first, last) << c.pattern;  // layer 1 has not got there
    // Line `line` is done in layer 0 only.
    EXPECT_EQ(progress.LastLayerAt(c.line, 3), 0) << c.pattern;
    progress.Report(c.line, 1);
    // Stopped here, layer 2 short of the line: what each layer reported is
    // all it holds.
    progress.End();
    EXPECT_EQ(progress.LastLayerAt(c.line, 3), 1) << c.pattern;
    progress.Report(c.line, 2);
    EXPECT_EQ(progress.LastLayerAt(c.line, 3), 2) << c.pattern;
    progress.Finished(1, 8, first, last);
    EXPECT_EQ(std::pair(first, last), c.finished) << c.pattern;
  }
  progress.Begin(0, 2);
  progress.End();
  progress.Finished(1, 8, first, last);
  EXPECT_GE(first, last);  // stopped before its first line
  EXPECT_EQ(progress.LastLayerAt(0, 2), -1);

  // A report of a layer or line out of range changes nothing.
  progress.Begin(0, 2);
  progress.Report(2, 5);
  progress.Report(-1, 0);
  progress.Finished(0, 8, first, last);
  EXPECT_GE(first, last);
  EXPECT_EQ(progress.LastLayerAt(0, 2), -1);
}

TEST(TomographyRules, ProportionalHeightFollowsTheWidth) {
  struct Case {
    int newWidth, addedWidth, addedHeight, matrixWidth, matrixHeight, height;
  } cases[] = {
      {400, 100, 50, 16, 16, 350},   // square matrix: image as high as wide
      {400, 100, 50, 256, 128, 200},
      {401, 100, 50, 3, 2, 250},     // 200.67 + 50 truncated
      {40000, 0, 0, 2, 60000, 1200000000},  // height x width beyond int
      {400, 100, 50, 0, 16, -1},     // empty matrix: nothing to keep
      {400, 100, 50, 16, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProportionalHeight(c.newWidth, c.addedWidth, c.addedHeight, c.matrixWidth, c.matrixHeight), c.height)
        << c.newWidth << " " << c.matrixWidth << "x" << c.matrixHeight;
}

TEST(TomographyRules, MaxLayersHoldTheirMatricesInHalfOfWhatIsAvailable) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // 3 channels of 128 x 128: 192 KiB of matrices and 64 KiB beside them.
  EXPECT_EQ(MaxLayers(3, 128, 128, 2 * kGiB), 4096);
  EXPECT_EQ(MaxLayers(3, 128, 128, 2 * kGiB - 1), 4095);
  // 99999 such layers would take about 25 GiB: not with 32 GiB available.
  EXPECT_LT(MaxLayers(3, 128, 128, 32 * kGiB), 99999);
  EXPECT_EQ(MaxLayers(3, 128, 128, 0), 0);
  // Layers without points still take their share beside the matrices.
  EXPECT_EQ(MaxLayers(0, 0, 0, kGiB), 8192);
  EXPECT_EQ(MaxLayers(3, 1, 1, UINT64_MAX), std::numeric_limits<int>::max());
}

TEST(TomographyRules, LayerFilesAreNamedByRuns) {
  EXPECT_EQ(LayerFilesText("/d/s", {0, 1, 2, 3}), "/d/s0.spm to /d/s3.spm");
  EXPECT_EQ(LayerFilesText("/d/s", {0, 1, 3}), "/d/s0.spm, /d/s1.spm, /d/s3.spm");
  EXPECT_EQ(LayerFilesText("/d/s", {2}), "/d/s2.spm");
  EXPECT_EQ(LayerFilesText("/d/s", {0, 2, 3, 4, 9}), "/d/s0.spm, /d/s2.spm to /d/s4.spm, /d/s9.spm");
  EXPECT_EQ(LayerFilesText("/d/s", {}), "");
  // Many runs: a few are named and the files of the rest counted.
  EXPECT_EQ(LayerFilesText("/d/s", {0, 2, 4, 6, 8}), "/d/s0.spm, /d/s2.spm, /d/s4.spm, /d/s6.spm, /d/s8.spm");
  std::vector<int> scattered;
  for (int layer = 0; layer < 2000; layer += 2) scattered.push_back(layer);
  EXPECT_EQ(LayerFilesText("/d/s", scattered), "/d/s0.spm, /d/s2.spm, /d/s4.spm, /d/s6.spm and 996 more");
  EXPECT_EQ(LayerFilesText("/d/s", {0, 1, 2, 4, 6, 8, 9, 10, 11}),
            "/d/s0.spm to /d/s2.spm, /d/s4.spm, /d/s6.spm, /d/s8.spm to /d/s11.spm");
}

TEST(TomographyRules, ListNamesAndLines) {
  EXPECT_EQ(ListBase("/data/run.2/scan.lst"), "/data/run.2/scan");
  EXPECT_EQ(ListBase("/data/run.2/scan"), "/data/run.2/scan");  // a folder's "." is no extension
  EXPECT_EQ(ListBase("C:\\a.b\\list"), "C:\\a.b\\list");
  EXPECT_EQ(LayerFileName("/data/scan", 3), "/data/scan3.spm");
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  EXPECT_EQ(ListLine("/d/s0.spm", 0.9), "/d/s0.spm 0,90\r\n");
  EXPECT_EQ(ListLine("/d/s1.spm", 0.666666), "/d/s1.spm 0,67\r\n");
  platform::SetDecimalSeparator('.');
  EXPECT_EQ(RspText(1.0), "1.00");
  platform::SetDecimalSeparator(saved);
}
