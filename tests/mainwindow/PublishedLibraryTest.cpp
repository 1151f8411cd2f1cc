// The program on a device library built to the published interfaces alone
// (connection version 4, no operation after their slots): every place that
// asks whether the link is open goes by the program's own link flag, the
// result of Init cleared by the lost-link message, and none reaches past the
// library's slots. And kelvo, which tells the link's state itself.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/control/Commands.h"
#include "app/control/Laser.h"
#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "platform/Messages.h"
#include "tests/support/ProgramFixture.h"

namespace {

using Lines = std::vector<std::string>;

// The console opened as the operator opens it, and its first command.
void GetInfoFromTheConsole() {
  QTest::keyClick(FMain, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_NE(FCommands, nullptr);
  ASSERT_TRUE(FCommands->isVisible());
  testkit::Find<QPushButton>("BBGetInfo")->click();
}

void LoseLink() {
  const uint64_t losses = FMain->LinkLosses();
  platform::PostMessage(FMain->Handle(), platform::WM_CONNECTION_INTERRUPT, 0, 0);
  ASSERT_TRUE(testkit::WaitUntil([losses] { return FMain->LinkLosses() != losses; }));
}

class PublishedLibrary : public testkit::ProgramFixture {
 protected:
  void StartPublished() {
    UsePublishedLibrary();
    Start();
    ASSERT_NE(FMain, nullptr);
    ASSERT_NE(HwConnect, nullptr);
    // Asked by name, which such a library answers with null.
    EXPECT_EQ(CountCalls("IConnectAFM.QueryInterface ILinkState"), 1);
    ClearBoxes();
    ClearDeviceCalls();
  }

  // An automatic approach whose controller goes idle without a find; the
  // boxes it brings.
  Lines ApproachToTheEndOfTravel() {
    FLaser->SBLaser->click();
    FMain->AAutoApproach->trigger();
    EXPECT_TRUE(FScanProperties->AutoApproachRunning);
    ClearBoxes();
    HwStatus->ApproachStat = 0;
    FMain->StatusChanged();
    FMain->StatusChanged();
    return BoxTexts();
  }
};

TEST_F(PublishedLibrary, TheConsoleGoesByTheProgramsOwnLinkFlag) {
  SetRecorder("Recorder", "DeviceInfo", "Published device");
  StartPublished();
  EXPECT_TRUE(FMain->LinkOpen());
  ASSERT_NO_FATAL_FAILURE(GetInfoFromTheConsole());
  EXPECT_EQ(testkit::Find<QLabel>("STDeviceInfo")->text(), "Published device");
  EXPECT_EQ(CountCalls("IBasicCommand.GetDeviceVersion"), 1);
  EXPECT_TRUE(BoxTexts().empty());

  // The lost-link message closes the flag: the console sends nothing.
  ASSERT_NO_FATAL_FAILURE(LoseLink());
  EXPECT_FALSE(FMain->LinkOpen());
  ClearBoxes();
  ClearDeviceCalls();
  testkit::Find<QPushButton>("BBGetInfo")->click();
  EXPECT_EQ(BoxTexts(), (Lines{"No link", "No link", "No link"}));
  EXPECT_TRUE(DeviceCalls("IBasicCommand.").empty());

  // Reset hardware opens it again, or leaves it closed when Init fails.
  FMain->AInit->trigger();
  EXPECT_TRUE(FMain->LinkOpen());
  SetRecorder("Returns", "IConnectAFM.Init", "0");
  FMain->AInit->trigger();
  EXPECT_FALSE(FMain->LinkOpen());
}

// An approach that ends without a find is only reported when the link is
// open: the register read on a closed one says nothing.
TEST_F(PublishedLibrary, TheApproachsEndIsReportedOnAnOpenLink) {
  StartPublished();
  EXPECT_EQ(ApproachToTheEndOfTravel(), Lines{"Surface is not found!\r\nAuto-approach movement is completed!"});
  EXPECT_FALSE(FScanProperties->AutoApproachRunning);
}

TEST_F(PublishedLibrary, TheApproachsEndIsNotReportedOnALinkInitDidNotOpen) {
  SetRecorder("Returns", "IConnectAFM.Init", "0");
  StartPublished();
  EXPECT_FALSE(FMain->LinkOpen());
  EXPECT_EQ(ApproachToTheEndOfTravel(), Lines{});
  EXPECT_TRUE(FScanProperties->AutoApproachRunning);
}

TEST_F(PublishedLibrary, ASweepRunsToItsLastPointAndALostLinkEndsTheNext) {
  StartPublished();
  FScanProperties->SetMode(mdDynamic);
  auto* sweep = FFrequencySweep;
  ASSERT_NE(sweep, nullptr);
  sweep->show();
  sweep->SetDelay(0);
  sweep->SetStart(100000);
  sweep->SetStop(101000);
  sweep->SetNumPoints(11);
  sweep->BBStart->click();
  ASSERT_TRUE(testkit::WaitUntil([sweep] { return sweep->BBStart->isEnabled(); }, 30000));
  EXPECT_EQ(sweep->LastPoint, 10);
  EXPECT_TRUE(BoxTexts().empty());

  // The lost-link message comes while the first point is read: the point
  // is not taken.
  SetRecorder("Hold", "IGenerator.GetAmplitude", "1");
  ClearDeviceCalls();
  sweep->BBStart->click();
  const bool held = testkit::WaitUntil([this] { return CountCalls("IGenerator.GetAmplitude") == 1; });
  if (held) LoseLink();
  SetRecorder("Hold", "IGenerator.GetAmplitude", "0");
  ASSERT_TRUE(held);
  ASSERT_TRUE(testkit::WaitUntil([sweep] { return sweep->BBStart->isEnabled(); }, 30000));
  EXPECT_EQ(sweep->LastPoint, -1);
  EXPECT_EQ(CountCalls("IGenerator.GetAmplitude"), 1);
}

TEST_F(PublishedLibrary, AQuickCurveTakesEverySample) {
  SetIni("SpecSet", "NumberPoints", "4");
  SetRecorder("Returns", "IScanning.GetXBeam", "30000");
  StartPublished();
  testkit::Find<QPushButton>("SBGetCurve")->click();
  ASSERT_TRUE(testkit::WaitUntil([] { return !FSpecSet->CurveRunning(); }));
  EXPECT_EQ(FSpecSet->SampleCount, 4);
  EXPECT_EQ(FSpecSet->Samples, (std::vector<uint16_t>(4, 30000)));
  EXPECT_NE(FSpecSet->HandedCurve(), nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
}

// kelvo closes the link before its lost-link message comes; the program
// asks it, and the console sends nothing in that gap.
using OwnLibrary = testkit::ProgramFixture;

TEST_F(OwnLibrary, TellsTheProgramTheLinkIsClosedBeforeItsMessageComes) {
  Start();
  ASSERT_NE(HwConnect, nullptr);
  ASSERT_TRUE(FMain->LinkOpen());
  const uint64_t losses = FMain->LinkLosses();
  HwConnect->GetBasicCommand()->Close();
  EXPECT_FALSE(FMain->LinkOpen());
  EXPECT_EQ(FMain->LinkLosses(), losses);
  ClearBoxes();
  ASSERT_NO_FATAL_FAILURE(GetInfoFromTheConsole());
  EXPECT_EQ(BoxTexts(), (Lines{"No link", "No link", "No link"}));
  FMain->AInit->trigger();
  EXPECT_TRUE(FMain->LinkOpen());
}

}  // namespace
