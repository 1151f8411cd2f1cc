// The program on the simulated controller as an operator meets it: the
// approach ends in the states the control panel acts on when the
// photodetector sees the laser and is refused while the laser is off, and
// the shipped settings make the first approach work once the laser is on.
#include <algorithm>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "app/control/Drives.h"
#include "app/control/FeedBack.h"
#include "app/control/Indicator.h"
#include "app/control/Laser.h"
#include "app/control/PanelCodes.h"
#include "app/control/ScanProperties.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/ViewAFMData.h"
#include "app/measure/ViewProfile.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

const char* const kBeamInCentre = "Laser beam in center!\r\nAuto-approach movement is completed!";
const char* const kSurfaceNear = "Surface is near!\r\nAuto-approach movement is completed!";

struct ApproachCase {
  const char* name;
  TModeAFM mode;
  bool laser;
  const char* box;
};

const char* const kLaserOff = "Laser is off!\r\nSwitch the laser on before the auto-approach.";

void PrintTo(const ApproachCase& c, std::ostream* out) { *out << c.name << (c.laser ? ", laser on" : ", laser off"); }

class SimApproach : public testkit::ProgramFixture, public ::testing::WithParamInterface<ApproachCase> {};

TEST_P(SimApproach, EndsInTheStateThePanelExpectsOnlyWithTheLaserOn) {
  const ApproachCase c = GetParam();
  Start();
  ASSERT_TRUE(FScanProperties && FLaser && FIndicator && HwDrives && HwGenerator && HwFeedBack);
  FScanProperties->SetMode(c.mode);
  if (c.mode == mdDynamic) {
    // A swing well above the panel's set point, at the cantilever's resonance.
    ASSERT_TRUE(HwGenerator->SetFrequency(150000));
    ASSERT_TRUE(HwGenerator->SetAmplitude(51));
  }
  if (c.laser) FLaser->SBLaser->click();
  ASSERT_EQ(FLaser->SBLaser->isChecked(), c.laser);
  FScanProperties->SBAutoApproachTo->click();

  ASSERT_TRUE(testkit::WaitUntil([this] { return !Boxes().empty(); }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
  EXPECT_EQ(Boxes()[0].caption, "Approach");
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
  EXPECT_FALSE(FScanProperties->SBAutoApproachTo->isChecked());
  // A found surface ends the approach for good; in the dark none starts,
  // and the motor stays where it was.
  EXPECT_EQ(FScanProperties->SBAutoApproachTo->isEnabled(), !c.laser);
  if (c.laser) return;
  EXPECT_EQ(HwDrives->GetAutoApproachStatus(), 0);
  testkit::SaveScreenshot(FScanProperties, std::string("approach-refused-laser-off-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimApproach,
    ::testing::Values(ApproachCase{"static", mdStatic, true, kBeamInCentre},
                      ApproachCase{"dynamic", mdDynamic, true, kSurfaceNear},
                      ApproachCase{"static", mdStatic, false, kLaserOff},
                      ApproachCase{"dynamic", mdDynamic, false, kLaserOff}),
    [](const ::testing::TestParamInfo<ApproachCase>& info) {
      return std::string(info.param.name) + (info.param.laser ? "LaserOn" : "LaserOff");
    });

class FirstStart : public testkit::ProgramFixture {};

TEST_F(FirstStart, ShippedSettingsLetTheFirstApproachWorkOnceTheLaserIsOn) {
  std::filesystem::copy_file(SHIPPED_TARNWELL_INI, Folder() + "Tarnwell.ini",
                             std::filesystem::copy_options::overwrite_existing);
  Start();
  ASSERT_TRUE(FScanProperties && FDrives && FLaser && HwDrives);
  // The middle of the simulated controller's velocities, sent at once.
  QComboBox* z = FScanProperties->CBDriveVelocity;
  ASSERT_EQ(z->count(), 26);
  EXPECT_EQ(z->currentIndex(), 13);
  EXPECT_EQ(FScanProperties->VelocityZ(), 13);
  EXPECT_EQ(FDrives->CBDriveVelocity->currentIndex(), 13);
  EXPECT_EQ(FDrives->Velocity, 13);
  EXPECT_EQ(HwDrives->GetDriveDelay(), 13);

  // The laser's state is not kept: it starts off. Switched on, the spot is
  // drawn near the detector's centre.
  ASSERT_FALSE(FLaser->SBLaser->isChecked());
  FLaser->SBLaser->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return FLaser->LastIntensity != 0; }));
  EXPECT_TRUE(PanelCodes::SpotShade(FLaser->LastIntensity, FLaser->BottomIntensity, FLaser->TopIntensity));
  auto percent = [](const char* name) { return FLaser->findChild<QLabel*>(name)->text().mid(2).chopped(1).toInt(); };
  EXPECT_GE(percent("LBX"), 90);
  EXPECT_GE(percent("LBY"), 90);
  testkit::SaveScreenshot(FLaser, "laser-panel-first-start");

  FScanProperties->SBAutoApproachTo->click();
  ASSERT_TRUE(testkit::WaitUntil([this] { return !Boxes().empty(); }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kBeamInCentre});
}

TEST_F(FirstStart, ShippedSettingsLetTheFirstDynamicApproachWorkAfterASweep) {
  std::filesystem::copy_file(SHIPPED_TARNWELL_INI, Folder() + "Tarnwell.ini",
                             std::filesystem::copy_options::overwrite_existing);
  Start();
  ASSERT_TRUE(FScanProperties && FLaser && FFrequencySweep && HwDrives && HwGenerator);
  FLaser->SBLaser->click();
  FScanProperties->SetMode(mdDynamic);
  FFrequencySweep->BBStartClick();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FFrequencySweep->Sweeping(); }, 60000));
  testkit::SaveScreenshot(FFrequencySweep, "sweep-first-start");
  const uint16_t free = HwGenerator->GetAmplitude();

  FScanProperties->SBAutoApproachTo->click();
  ASSERT_TRUE(testkit::WaitUntil([this] { return !Boxes().empty(); }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kSurfaceNear});
  // The set point lies below the free swing, so the loop holds the tip at
  // the surface: Z is drawn back to the approach's criterion, not pulled
  // fully away as when the swing never reaches the set point.
  EXPECT_LT(FFeedBack->ReferenceLevel, free);
  EXPECT_GT(HwDrives->GetZProbe(), 0x8000) << "free swing " << free << ", set point " << FFeedBack->ReferenceLevel;
  EXPECT_LE(HwDrives->GetZProbe(), 0xBFFF);
}

constexpr const char* kNoBackward = "The controller measured no backward pass, so the backward channels were not kept.";

// "Collect backward data" on the simulated controller: a 16 x 16 scan of the
// approached sample.
class BackwardScan : public testkit::ProgramFixture {
 protected:
  // `started` runs on the viewer before the first line message is served.
  TFViewAFMData* ScanWithBackwardData(const std::function<void(TFViewAFMData*)>& started = nullptr) {
    SetIni("Movement", "NumPointX", "16");
    SetIni("Movement", "Run-in region", "0");
    Start();
    EXPECT_TRUE(HwLaser->LaserOn() && HwFeedBack->FeedbackOn() && HwDrives->AutoMove(1, 49151));
    EXPECT_TRUE(testkit::WaitUntil([] {
      const uint16_t state = HwDrives->GetAutoApproachStatus();
      return state == 2 || state == 3;
    }));
    EXPECT_TRUE(HwDrives->AutoMove(0, 65535));
    FScanProperties->CBSaveBackwardData->setChecked(true);
    FMain->AScanMatrix->trigger();
    auto* viewer = qobject_cast<TFViewAFMData*>(FMain->ViewAFMData);
    if (viewer && started) started(viewer);
    if (!viewer || !testkit::WaitUntil([viewer] { return viewer->Finished; })) return nullptr;
    return viewer;
  }
};

TEST_F(BackwardScan, IsMeasuredWhereTheLibraryRunsTheBackwardPass) {
  TFViewAFMData* viewer = ScanWithBackwardData();
  ASSERT_NE(viewer, nullptr);
  const auto texts = BoxTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoBackward), 0);
  TSPMData* forward = viewer->Data->FindByName("Topography");
  TSPMData* backward = viewer->Data->FindByName("Topography(bw)");
  ASSERT_TRUE(forward && backward);
  EXPECT_EQ(backward->Index, 5);
  // The same sample run the other way: the backward picture follows the
  // forward one point by point.
  TChannelLock f(*forward), b(*backward);
  double difference = 0;
  for (std::size_t i = 0; i < forward->PointCount(); ++i) difference += std::abs(forward->Values()[i] - backward->Values()[i]);
  EXPECT_LT(backward->Min, backward->Max);
  EXPECT_LT(difference / static_cast<double>(forward->PointCount()), 0.2 * (forward->Max - forward->Min));
  ASSERT_EQ(viewer->Profiles.size(), 1u);
  EXPECT_EQ(viewer->Profiles[0]->Second, backward);
  EXPECT_EQ(viewer->Profiles[0]->CBPrevLine->text(), "Backward profile");
}

TEST_F(BackwardScan, IsNeitherShownNorKeptWhereTheLibraryLeavesItsBuffersAlone) {
  // A library set not to run the backward pass.
  platform::IniFile(Folder() + "kelvo.ini").WriteString("Scanning", "SimpleMatrixScan", "0");
  // The operator looks at the backward topography, here and in a copy,
  // before the first line is in.
  TFViewAFMData* copy = nullptr;
  TFViewAFMData* viewer = ScanWithBackwardData([&copy](TFViewAFMData* scanning) {
    scanning->ChannelClick("Topography(bw)");
    scanning->MINewWindowClick();
    ASSERT_EQ(scanning->Copies.size(), 1u);
    copy = scanning->Copies[0];
    copy->ChannelClick("Topography(bw)");
    ASSERT_EQ(copy->Shown->Name, "Topography(bw)");
  });
  ASSERT_NE(viewer, nullptr);
  ASSERT_NE(copy, nullptr);
  // Said once, not left for the operator to find missing.
  const auto texts = BoxTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), kNoBackward), 1) << ::testing::PrintToString(texts);
  EXPECT_EQ(viewer->Shown, viewer->Data->Channel(0));
  EXPECT_EQ(viewer->windowTitle(), "Topography");
  EXPECT_EQ(copy->Shown, viewer->Data->Channel(0));
  for (const QAction* item : copy->PMSelect->actions()) EXPECT_FALSE(item->text().contains("(bw)"));
  for (int i = 0; i < viewer->Data->Count(); ++i) EXPECT_LT(viewer->Data->Channel(i)->Index, 5) << viewer->Data->Channel(i)->Name;
  for (const QAction* item : viewer->PMSelect->actions()) EXPECT_FALSE(item->text().contains("(bw)"));
  ASSERT_EQ(viewer->Profiles.size(), 1u);
  EXPECT_EQ(viewer->Profiles[0]->Second, nullptr);
  EXPECT_EQ(viewer->Profiles[0]->CBPrevLine->text(), "Previous profile");
  ASSERT_EQ(FMain->Container->LVCont->count(), 1);
  const TContInfoItem* item = FMain->Container->Item(0)->Info();
  for (int slot = 0; slot < kContSlots; ++slot) EXPECT_EQ(item->channels[slot].find("(bw)"), std::string::npos);
  viewer->ExecuteSaveDialog = [this](TSaveChoice& choice) {
    choice.FileName = Folder() + "scan.spm";
    choice.FilterIndex = 2;
    return true;
  };
  viewer->Save();
  EXPECT_TRUE(std::filesystem::exists(Folder() + "scan.spm_Topography.spm"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "scan.spm_Topography(bw).spm"));
  testkit::SaveScreenshot(viewer->parentWidget(), "scan-viewer-without-backward-pass");
}

}  // namespace
