// The indicator window on a settings file of its own: the bars' pixels and
// labels, the reference load, the mode's captions and the border toggle
// with its saved place.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/control/Calibration.h"
#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "components/KvRotateLabel.h"
#include "platform/IniFile.h"
#include "tests/platform/TempFolder.h"

namespace {

const QColor kBlue(0, 0, 255), kGreen(0, 128, 0), kRed(255, 0, 0), kBlack(0, 0, 0), kSilver(192, 192, 192),
    kTeal(0, 128, 128);

class IndicatorForm : public testing::Test {
 protected:
  void SetUp() override { CalibrationMirror().PublishMode(mdStatic); }

  void TearDown() override {
    Destroy();
    CalibrationMirror().PublishMode(mdStatic);
  }

  void Create(const std::string& ini = "") {
    if (!ini.empty()) WriteWholeFile(path_, ini);
    settings_ = std::make_unique<platform::IniFile>(path_);
    SettingsFile = settings_.get();
    FIndicator = new TFIndicator();
    FIndicator->FormCreate();
  }

  void Destroy() {
    if (FIndicator) {
      FIndicator->FormDestroy();
      delete FIndicator;
      FIndicator = nullptr;
    }
    SettingsFile = nullptr;
    settings_.reset();
  }

  QString Text(const char* name) const { return FIndicator->findChild<QLabel*>(name)->text(); }
  // Colour of bar `bar` at `height` pixels above the bar's bottom edge.
  QColor At(int bar, int height) const {
    const QImage& image = FIndicator->BarBitmap(bar);
    return image.pixelColor(image.width() / 2, image.height() - 3 - height);
  }

  TempFolder folder_;
  std::string path_ = folder_.File("Tarnwell.ini");
  std::unique_ptr<platform::IniFile> settings_;
};

TEST_F(IndicatorForm, ZBarFillsWithTheValue) {
  Create();
  FIndicator->SetValues(0xFFFF, 0x7FFF, 0xBFFF, 0);
  EXPECT_EQ(At(1, 0), kBlue);
  EXPECT_EQ(At(1, 191), kBlue);
  EXPECT_EQ(Text("LBZProbe"), "100%");
  FIndicator->SetValues(0, 0x7FFF, 0xBFFF, 0);
  EXPECT_EQ(At(1, 0), kSilver);
  EXPECT_EQ(Text("LBZProbe"), "0%");
}

TEST_F(IndicatorForm, LoadBarColoursAndSetPointMarker) {
  Create();
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0xBFFF, 0);
  EXPECT_EQ(At(2, 120), kGreen);   // between the set point (94) and the load (142)
  EXPECT_EQ(At(2, 150), kSilver);  // above the load
  EXPECT_EQ(At(2, 50), kSilver);   // below the set point
  // The marker sits at half height of the bitmap.
  const QImage& image = FIndicator->BarBitmap(2);
  int markerRow = -1;
  for (int y = 3; y < image.height() - 3; ++y)
    if (image.pixelColor(image.width() / 2, y) == kBlack) markerRow = y;
  EXPECT_NEAR(markerRow, image.height() / 2, 3);

  FIndicator->SetValues(0x7FFF, 0x7FFF, 0x3FFF, 0);
  EXPECT_EQ(At(2, 70), kRed);
  FIndicator->SetSetPoint(0x3FFF);
  EXPECT_EQ(At(2, 70), kSilver);
  EXPECT_EQ(FIndicator->SetPoint, 0x3FFF);

  // A set point below the dynamic range lies under the bar: the fill stops
  // at the frame.
  CalibrationMirror().PublishMode(mdDynamic);
  FIndicator->SetValues(0x7FFF, 0, 0, 0);
  const QImage& bar = FIndicator->BarBitmap(2);
  EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 1), kBlack);
  EXPECT_EQ(At(2, 0), kSilver);
}

TEST_F(IndicatorForm, RspFollowsTheReferenceLoad) {
  Create();
  EXPECT_EQ(FIndicator->RefValue(), 0xFFFF);
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0, 0);
  EXPECT_EQ(Text("LBRefLevel"), "100%");
  FIndicator->SetValues(0x7FFF, 0x7FFF, 40000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(FIndicator->RefValue(), 40000);
  EXPECT_EQ(Text("LBRefLevel"), "0%");
  FIndicator->SetValues(0x7FFF, 0x7FFF, 10000, 0);
  EXPECT_EQ(Text("LBRefLevel"), "75%");
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0, 0);
  EXPECT_EQ(Text("LBRefLevel"), "100%");

  // Dynamic range starts at 32767: a load below it resets to 0, not 65535-ish.
  CalibrationMirror().PublishMode(mdDynamic);
  FIndicator->SetValues(0x7FFF, 40000, 1000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(FIndicator->RefValue(), 0);
  EXPECT_EQ(Text("LBRefLevel"), "0%");
}

// A deflection counted from MinSSP means nothing as an amplitude counted
// from MinDSP: each group of modes reads its own reference, kept across a
// trip to the other, and the label follows the mode as it changes.
TEST_F(IndicatorForm, EachGroupOfModesKeepsItsOwnReference) {
  Create();
  FIndicator->SetValues(0x7FFF, 0x7FFF, 40000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(Text("LBRefLevel"), "0%");

  // 7233 above MinDSP against the untouched dynamic reference 65535.
  CalibrationMirror().PublishMode(mdDynamic);
  FIndicator->ApplyModeAndColors();
  EXPECT_EQ(FIndicator->RefValue(), 0xFFFF);
  EXPECT_EQ(Text("LBRefLevel"), "89%");
  FIndicator->SetValues(0x7FFF, 40000, 50000, 0);
  FIndicator->ResetRefValue();
  EXPECT_EQ(FIndicator->RefValue(), 17233);
  EXPECT_EQ(Text("LBRefLevel"), "0%");

  const struct {
    TModeAFM mode;
    uint16_t refValue;
    const char* label;  // at a load of 45000
  } table[] = {{mdKelvin, 17233, "29%"}, {mdStatic, 40000, "0%"}, {mdDynamic, 17233, "29%"}};
  FIndicator->SetValues(0x7FFF, 40000, 45000, 0);
  for (const auto& row : table) {
    CalibrationMirror().PublishMode(row.mode);
    FIndicator->ApplyModeAndColors();
    EXPECT_EQ(FIndicator->RefValue(), row.refValue) << row.mode;
    EXPECT_EQ(Text("LBRefLevel"), row.label) << row.mode;
  }
  EXPECT_EQ(FIndicator->RefValue(mdStatic), 40000);
  EXPECT_EQ(FIndicator->RefValue(mdKelvin), 17233);
}

TEST_F(IndicatorForm, ThirdBarByMode) {
  Create();
  EXPECT_EQ(Text("LBN3"), "Tor");
  EXPECT_FALSE(FIndicator->findChild<KvC::TKvRotateLabel*>("RLFreq")->isVisibleTo(FIndicator));
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF);
  EXPECT_EQ(Text("LB3"), "100%");
  EXPECT_EQ(At(3, 190), kTeal);

  CalibrationMirror().PublishMode(mdDynamic);
  FIndicator->ApplyModeAndColors();
  EXPECT_EQ(Text("LBN3"), "Ph");
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0x7FFF, 2000);
  EXPECT_EQ(Text("LB3"), QString::fromUtf8("176\u00B0"));
  EXPECT_EQ(At(3, 90), kTeal);  // 2000 of 4095 codes: 93 pixels
  EXPECT_EQ(At(3, 100), kSilver);

  CalibrationMirror().PublishMode(mdKelvin);
  FIndicator->ApplyModeAndColors();
  EXPECT_EQ(Text("LBN3"), "Ph");
}

TEST_F(IndicatorForm, DoubleClickTogglesTheBorderAndTheRestartRestoresIt) {
  Create("[Indicator]\nLeft=200\nTop=150\n");
  FIndicator->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(FIndicator));
  EXPECT_EQ(FIndicator->pos(), QPoint(200, 150));
  QTest::mouseDClick(FIndicator->findChild<QLabel*>("LBZProbe"), Qt::LeftButton);
  ASSERT_TRUE(FIndicator->Borderless());
  EXPECT_TRUE(FIndicator->isVisible());
  EXPECT_TRUE(FIndicator->windowFlags() & Qt::FramelessWindowHint);
  QTest::mouseDClick(FIndicator, Qt::LeftButton);
  EXPECT_FALSE(FIndicator->Borderless());
  EXPECT_EQ(FIndicator->pos(), QPoint(200, 150));

  // Closed borderless: written as the framed window's place.
  FIndicator->FormDblClick();
  FIndicator->FrameLeft = 4;
  FIndicator->FrameTop = 20;
  FIndicator->move(204, 170);
  Destroy();
  platform::IniFile file(path_);
  EXPECT_TRUE(file.ReadBool("Indicator", "Docked", false));
  EXPECT_EQ(file.ReadInteger("Indicator", "Left", 0), 200);
  EXPECT_EQ(file.ReadInteger("Indicator", "Top", 0), 150);
  EXPECT_TRUE(file.ReadBool("Indicator", "Show", false));

  Create();
  EXPECT_TRUE(FIndicator->Borderless());
  EXPECT_EQ(FIndicator->pos(), QPoint(200 + FIndicator->FrameLeft, 150 + FIndicator->FrameTop));
}

TEST_F(IndicatorForm, PlaceOutsideTheDesktopFallsBackBesideTheMainWindow) {
  Create("[Indicator]\nLeft=-1000\nTop=100000\nShow=0\n");
  EXPECT_FALSE(FIndicator->isVisible());
  const QRect desktop = FIndicator->screen()->geometry();
  EXPECT_EQ(FIndicator->pos().x(), desktop.width() - FIndicator->frameGeometry().width() - 10);
  EXPECT_EQ(FIndicator->pos().y(), desktop.height() - FIndicator->frameGeometry().height() - 30);
}

}  // namespace
