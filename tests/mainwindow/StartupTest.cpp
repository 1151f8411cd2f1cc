// The program built on the simulated controller and on the recording device
// library: binding, device objects, start-up failures and the order of the end.
#include <QMdiArea>
#include <fstream>
#include <string>

#include "app/main/Main.h"
#include "app/main/Program.h"
#include "device/KelvoInterfaces.h"
#include "tests/support/ProgramFixture.h"

namespace {

using testkit::ProgramFixture;

bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

class SimulatedProgram : public ProgramFixture {};

TEST_F(SimulatedProgram, StartsWithEveryDeviceObjectAndAFreshStatusRecordAndEndsCleanly) {
  Start();
  ASSERT_NE(FMain, nullptr);
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  EXPECT_NE(HwConnect, nullptr);
  for (const void* object : {static_cast<const void*>(HwDrives), static_cast<const void*>(HwLaser),
                             static_cast<const void*>(HwScanning), static_cast<const void*>(HwSpectroscopy),
                             static_cast<const void*>(HwGenerator), static_cast<const void*>(HwAFDAnalysis),
                             static_cast<const void*>(HwFeedBack)})
    EXPECT_NE(object, nullptr);
  ASSERT_NE(HwStatus, nullptr);
  // The status thread fills the record from the controller: with the
  // feedback on and the sample out of reach, the scanner stretches out.
  EXPECT_TRUE(testkit::WaitUntil([] { return kelvo::LoadField(HwStatus->Z) > 30000; }));
  EXPECT_TRUE(FMain->windowTitle().startsWith("Tarnwell build ")) << FMain->windowTitle().toStdString();
  testkit::SaveScreenshot(FMain, "main-window");

  Stop();
  // Gone from memory, not only released: nothing of the library outlives
  // the main window.
  EXPECT_FALSE(Mapped("libkelvo.so"));
  EXPECT_FALSE(Mapped("libbulk.so"));
  EXPECT_EQ(FMain, nullptr);
  EXPECT_EQ(HwConnect, nullptr);
  EXPECT_EQ(HwStatus, nullptr);
  EXPECT_EQ(SettingsFile, nullptr);
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
