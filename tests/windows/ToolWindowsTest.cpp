// How the program's windows behave on a desktop: what the tool windows
// record at a normal exit, how they stack and how wide they open.
#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/control/ScanProperties.h"
#include "app/main/Main.h"
#include "platform/IniFile.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ToolWindows : public testkit::ProgramFixture {};

// The operator closes the main window while the loop runs, as on a desktop:
// the teardown must not record what it did to the windows itself.
TEST_F(ToolWindows, ANormalExitRecordsEachWindowAsItWasWhenTheProgramBeganToClose) {
  SetIni("Drives", "Docked", "0");
  SetIni("Gain", "Show", "0");
  SetIni("Laser", "Show", "0");
  Start();
  ASSERT_NE(FMain, nullptr);
  QTimer::singleShot(0, FMain, [] { FMain->close(); });
  QApplication::exec();
  Stop();

  struct Expected {
    const char* section;
    bool show;
    bool docked;
  };
  const Expected table[] = {
      {"Main", true, false},     {"Indicator", true, false}, {"Drives", true, false},
      {"Feedback", true, true},  {"Gain", false, true},      {"Laser", false, true},
      {"Movement", true, true},  {"SpecSet", true, true},
  };
  platform::IniFile ini(Folder() + "Tarnwell.ini");
  for (const Expected& e : table) {
    EXPECT_EQ(ini.ReadBool(e.section, "Show", !e.show), e.show) << e.section;
    if (std::string(e.section) == "Main") continue;
    EXPECT_EQ(ini.ReadBool(e.section, "Docked", !e.docked), e.docked) << e.section;
  }
}

}  // namespace
