// Binding the device library on the recording device library: the start-up
// failures, the order of the device objects and of the end, the about box
// and the diagnostic box.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/main/About.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/Program.h"
#include "app/main/ProgramOptions.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "tests/support/ProgramFixture.h"

namespace {

using testkit::ProgramFixture;

// Reads the globals anew at each call, so the list shows the state at that moment: all null after
// a failed start, all set after a good one. HwConnect and HwStatus are not in it and are checked
// beside it.
std::vector<const void*> DeviceObjects() {
  return {HwDrives, HwLaser, HwScanning, HwSpectroscopy, HwGenerator, HwAFDAnalysis, HwFeedBack};
}

// The lines of `calls` that hold one of `parts`.
std::vector<std::string> Only(const std::vector<std::string>& calls, std::initializer_list<std::string> parts) {
  // Matches a part anywhere in the call and keeps the recorded order. A short part can therefore
  // take in more than one call: "load" keeps "unload" too, and ".Release" keeps the release of
  // whichever interface was recorded.
  std::vector<std::string> kept;
  for (const std::string& call : calls)
    for (const std::string& part : parts)
      if (call.find(part) != std::string::npos) {
        kept.push_back(call);
        // Ends the search through the parts, so that a call holding two of them is still kept once
        // and an exact comparison of the lists stays possible.
        break;
      }
  return kept;
}

// One way for the binding to fail before there is a connection. The first two fields after the
// name set up the failure, the last is the whole text of the box it must lead to.
struct FatalCase {
  const char* name;
  const char* library;     // HardwareLibrary
  // Makes the test set the recorder's "Connection" to 0. It is for a library that loads and
  // exports its factory, so that the failure comes from the factory's answer.
  bool factoryReturnsNull;
  const char* text;
};

class FatalStart : public ProgramFixture, public ::testing::WithParamInterface<FatalCase> {};

// Both settings must be in place before Start(), which does the binding. Stop() is called in the
// body rather than left to the fixture, so that the end of the program is judged as well.
TEST_P(FatalStart, OneBoxNoDeviceCallsAndTheProgramEnds) {
  const FatalCase& c = GetParam();
  SetIni("Hardware", "HardwareLibrary", c.library);
  if (c.factoryReturnsNull) SetRecorder("Recorder", "Connection", "0");
  Start();

  ASSERT_EQ(Boxes().size(), 1u) << BoxTexts().back();
  EXPECT_EQ(Boxes()[0].text, c.text);
  EXPECT_EQ(Boxes()[0].caption, "Error");
  EXPECT_EQ(Boxes()[0].icon, platform::BoxIcon::Error);
  EXPECT_TRUE(TerminateRequested());
  // Every form is still created, none reaches the device, and the main
  // window is never shown.
  EXPECT_NE(FMain, nullptr);
  EXPECT_NE(FCalibrate, nullptr);
  EXPECT_NE(FIndicator, nullptr);
  EXPECT_FALSE(FMain->isVisible());
  EXPECT_EQ(HwConnect, nullptr);
  EXPECT_EQ(HwStatus, nullptr);
  for (const void* object : DeviceObjects()) EXPECT_EQ(object, nullptr);
  // The calls and boxes are read after this: an end that called into the device, or showed a
  // second box, would fail the checks below.
  Stop();
  // Where the recording library was never loaded the list may be empty, and the loop then passes.
  // The factory call is compared by its beginning because it is recorded with its argument, as in
  // "_CreateConnectAFM window".
  for (const std::string& call : DeviceCalls())
    EXPECT_TRUE(call == "load" || call == "unload" || call.rfind("_CreateConnectAFM", 0) == 0) << call;
  EXPECT_EQ(Boxes().size(), 1u);
}

// The cases fail one step later each time: no name, no file, no factory in the file, no connection
// from the factory. The second and third share one text; the last has a second line after it.
INSTANTIATE_TEST_SUITE_P(
    Binding, FatalStart,
    ::testing::Values(FatalCase{"NoLibraryName", "", false, "Unknown library"},
                      FatalCase{"LibraryMissing", "libtarnwell_no_such_library.so", false,
                                "Couldn't load library libtarnwell_no_such_library.so"},
                      FatalCase{"NoFactoryExport", "libkelvo_recording_noexport.so", false,
                                "Couldn't load library libkelvo_recording_noexport.so"},
                      FatalCase{"NoConnection", "libkelvo_recording.so", true,
                                "Couldn't load library libkelvo_recording.so.\r\nor couldn't connect to AFM"}),
    [](const auto& info) { return std::string(info.param.name); });

// Chooses the library in the constructor, ahead of any test body. A test can still change the
// settings file or the recorder, as long as it does so before Start().
class RecordedProgram : public ProgramFixture {
 protected:
  RecordedProgram() { UseRecordingLibrary(); }
};

// The calls are compared after Stop(), so one list covers both the start and the end. The globals
// have to be checked before it, while the objects still exist.
TEST_F(RecordedProgram, ObjectsAreMadeInOrderAndReleasedWithTheConnectionLast) {
  Start();
  EXPECT_TRUE(BoxTexts().empty());
  for (const void* object : DeviceObjects()) EXPECT_NE(object, nullptr);
  EXPECT_NE(HwStatus, nullptr);
  Stop();
  // The order of release is not the reverse of creation: the generator goes first and AFDAnalysis
  // last of the seven. The connection is released twice because QueryInterface for the link state
  // took a reference of its own, and "unload" must follow both. The comparison is exact, so an
  // additional call of a listed kind fails too.
  const std::vector<std::string> expected = {
      "load",
      "_CreateConnectAFM window",
      "IConnectAFM.GetVersion",
      "IConnectAFM.CreateDrives",
      "IConnectAFM.CreateLaser",
      "IConnectAFM.CreateScanning",
      "IConnectAFM.CreateSpectroscopy",
      "IConnectAFM.CreateGenerator",
      "IConnectAFM.CreateAFDAnalysis",
      "IConnectAFM.CreateFeedBack",
      "IFeedBack.FeedbackOn",
      "IConnectAFM.Init",
      "IConnectAFM.GetStatus",
      "IConnectAFM.QueryInterface ILinkState",
      "IScanning.SetCorrectionCallback ptr ptr",
      "IGenerator.Release",
      "ISpectroscopy.Release",
      "IScanning.Release",
      "IFeedBack.Release",
      "ILaser.Release",
      "IDrives.Release",
      "IAFDAnalysis.Release",
      "IConnectAFM.Release",  // the link state's reference
      "IConnectAFM.Release",
      "unload"};
  // What the other forms ask of the device in between is theirs.
  EXPECT_EQ(Only(DeviceCalls(), {"load", "_Create", "IConnectAFM.GetVersion", "IConnectAFM.Create",
                                 "IConnectAFM.Init", "IConnectAFM.GetStatus", "IConnectAFM.QueryInterface",
                                 "IFeedBack.FeedbackOn",
                                 "IScanning.SetCorrectionCallback", ".Release"}),
            expected);
}

// One viewer registers a stop and the other does not: the main window must delete both while the
// device and the forms are still there. The three moments are not compared with each other, so
// their order among themselves is left open.
TEST_F(RecordedProgram, ViewersStopAndGoBeforeAnyFormOrTheLibrary) {
  Start();
  auto* viewer = new QWidget();
  viewer->setObjectName("Viewer");
  FMain->MdiArea()->addSubWindow(viewer)->show();
  auto* unregistered = new QWidget();
  FMain->MdiArea()->addSubWindow(unregistered)->show();
  struct Seen {
    // Starts as false and is set by the callback itself. This tells a callback that never came
    // from one that came too late.
    bool ran = false;
    bool connection = false;
    bool forms = false;
    bool loaded = false;
  };
  // Takes down the globals at the moment of the callback, since after Stop() they no longer show
  // what a viewer could still reach. The library counts as loaded as long as no "unload" has been
  // recorded.
  auto look = [this](Seen& seen) {
    seen.ran = true;
    seen.connection = HwConnect != nullptr && HwStatus != nullptr;
    seen.forms = FCalibrate != nullptr && FIndicator != nullptr && SettingsFile != nullptr;
    const auto calls = DeviceCalls();
    seen.loaded = std::find(calls.begin(), calls.end(), "unload") == calls.end();
  };
  // Declared outside the callbacks, which hold them by reference: Stop() runs the callbacks, and
  // the results are read after it.
  Seen atStop, atViewerDeleted, atOtherDeleted;
  FMain->AddViewerStop(viewer, [&] { look(atStop); });
  QObject::connect(viewer, &QObject::destroyed, [&] { look(atViewerDeleted); });
  QObject::connect(unregistered, &QObject::destroyed, [&] { look(atOtherDeleted); });
  Stop();
  for (const Seen* seen : {&atStop, &atViewerDeleted, &atOtherDeleted}) {
    EXPECT_TRUE(seen->ran);
    EXPECT_TRUE(seen->connection);
    EXPECT_TRUE(seen->forms);
    EXPECT_TRUE(seen->loaded);
  }
}

TEST_F(RecordedProgram, CorrectionCallbackIsTheCalibrationsOwn) {
  Start();
  // Both start as null, so a call that filled in neither would fail the comparisons below.
  CorrectionCallback callback = nullptr;
  void* data = nullptr;
  HwScanning->GetCorrectionCallback(&callback, &data);
  EXPECT_EQ(callback, &TFCalibrate::CorrectCoordinates);
  // The pointer is converted from TFCalibrate* itself. A widget has more than one base class, and
  // the address of another base may differ from that of the whole object.
  EXPECT_EQ(data, static_cast<void*>(FCalibrate));
}

// The file is read afresh before and after Stop(). "Hardware" is there from the test's own set-up
// and must stay first; the rest is added at the end.
TEST_F(RecordedProgram, SettingsSectionsAreWrittenInTheProgramsOrderWithOptionsLast) {
  Start();
  EXPECT_EQ(platform::IniFile(Folder() + "Tarnwell.ini").ReadSections(), std::vector<std::string>{"Hardware"})
      << "nothing is written before the end";
  Stop();
  const std::vector<std::string> sections = platform::IniFile(Folder() + "Tarnwell.ini").ReadSections();
  // At least "Hardware", "Main" and "Options" are expected. Stopping here on a shorter list also
  // keeps back() and front() away from an empty one.
  ASSERT_GE(sections.size(), 3u);
  EXPECT_EQ(sections.back(), "Options");
  // The control panel keeps its keys in section "Main" too and is destroyed
  // before the main window: the section is there once, and the main
  // window's own keys are in it.
  EXPECT_EQ(std::count(sections.begin(), sections.end(), "Main"), 1);
  EXPECT_TRUE(platform::IniFile(Folder() + "Tarnwell.ini").ValueExists("Main", "Container"));
  EXPECT_EQ(sections.front(), "Hardware");
}

// A settings file that can no longer be written (a read-only share, a full
// disk) is said once at the end, by name, however many writes failed.
TEST_F(RecordedProgram, SettingsThatCannotBeWrittenAreReportedOnceByName) {
  Start();
  ClearBoxes();
  const std::string ini = Folder() + "Tarnwell.ini";
  // The file has to go first, as a folder cannot be made over it. With a folder under the file's
  // name a write fails whatever rights the test runs with, which a read-only file would not ensure
  // for root.
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini);
  Stop();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Couldn't save " + ini});
}

// The version is changed from the recorder's usual 4, which the diagnostic box test shows, to 3.
// The boxes come in the order of the start: the version first, then the missing objects as they
// are created, Laser before AFDAnalysis.
TEST_F(RecordedProgram, ACorrectedWarningOrAMissingObjectLetsTheProgramRun) {
  SetRecorder("Recorder", "Version", "3");
  SetRecorder("Recorder", "Missing", "Laser,AFDAnalysis");
  Start();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].text, "Library version incorrect!\nYou should update software.");
  EXPECT_EQ(Boxes()[0].icon, platform::BoxIcon::Warning);
  EXPECT_EQ(Boxes()[1].text, "Could not create Laser object");
  EXPECT_EQ(Boxes()[2].text, "Could not create AFDAnalysis object");
  for (int i : {1, 2}) {
    EXPECT_EQ(Boxes()[i].caption, "Tarnwell");
    EXPECT_EQ(Boxes()[i].icon, platform::BoxIcon::Error);
  }
  EXPECT_FALSE(TerminateRequested());
  EXPECT_TRUE(FMain->isVisible());
  EXPECT_EQ(HwLaser, nullptr);
  EXPECT_EQ(HwAFDAnalysis, nullptr);
  EXPECT_NE(HwDrives, nullptr);
  EXPECT_NE(HwFeedBack, nullptr);
  Stop();
  // Nothing calls into the objects that are not there.
  const auto released = Only(DeviceCalls(), {"ILaser.", "IAFDAnalysis."});
  // The message is evaluated only when the check fails, and then the list has a first element.
  EXPECT_TRUE(released.empty()) << released.front();
}

TEST_F(RecordedProgram, CaptionCarriesTheBuildNumberAndVideoActionFollowsTheOption) {
  SetIni("Options", "EnableVideo", "0");
  Start();
  // The control panel appends the mode.
  EXPECT_EQ(FMain->windowTitle().toStdString(), "Tarnwell build " + FMain->BuildNumber + "     <STATIC>");
  EXPECT_EQ(FMain->BaseCaption, "Tarnwell build " + FMain->BuildNumber);
  EXPECT_NE(FMain->BuildNumber, "");
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_FALSE(FMain->AVideoCam->isVisible());
  Stop();
  // The empty default tells a key that was not written from one written as "0".
  EXPECT_EQ(platform::IniFile(Folder() + "Tarnwell.ini").ReadString("Options", "EnableVideo", ""), "0");
}

// Takes what follows the last dot. Without a dot the whole text counts, so "57" stays "57"; a
// version ending in a dot gives an empty build, while an empty version gives "?".
TEST(BuildNumber, IsTheLastPartOfTheFileVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0.0.57", "57"}, {"1.0.0.1234", "1234"}, {"57", "57"}, {"", "?"}, {"1.0.", ""}};
  for (const auto& [version, build] : cases) EXPECT_EQ(BuildNumberOf(version), build) << version;
}

TEST_F(RecordedProgram, AboutBoxShowsWhatTheControllerSays) {
  SetRecorder("Recorder", "DeviceInfo", "Probe head 7");
  SetRecorder("Recorder", "ManufacturerInfo", "Workshop");
  SetRecorder("Recorder", "DeviceVersion", "3.2");
  Start();
  // Drops the calls of the start, so that the list compared below holds just what the box asked
  // for.
  ClearDeviceCalls();
  std::string device, manufacturer, version;
  bool okShown = false;
  // Must be set before the action is triggered, because trigger() does not return until the dialog
  // is closed. The texts are copied out here since the dialog is gone afterwards.
  testkit::OnNextModal([&](QDialog* dialog) {
    auto* about = qobject_cast<TFAbout*>(dialog);
    ASSERT_NE(about, nullptr);
    device = about->LBDeviceInfo->text().toStdString();
    manufacturer = about->LBManufacturerInfo->text().toStdString();
    version = about->LBDeviceVersion->text().toStdString();
    okShown = about->ButtonOK->isVisible();
    testkit::SaveScreenshot(about, "about");
    // Ends the modal run; without it trigger() below would go on waiting.
    about->ButtonOK->click();
  });
  FMain->AAbout->trigger();
  EXPECT_EQ(device, "Device: Probe head 7");
  EXPECT_EQ(manufacturer, "Manufacturer: Workshop");
  EXPECT_EQ(version, "Version: 3.2");
  EXPECT_TRUE(okShown);
  EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{
                               "IConnectAFM.GetBasicCommand", "IBasicCommand.GetDeviceInfo 50",
                               "IConnectAFM.GetBasicCommand", "IBasicCommand.GetManufacturerInfo 50",
                               "IConnectAFM.GetBasicCommand", "IBasicCommand.GetDeviceVersion 50"}));
  EXPECT_EQ(FMain->findChild<TFAbout*>(), nullptr) << "deleted after the modal run";
}

// Uses no program fixture, because the main window must not exist: the same form shows its OK
// button once it does, as the about box test checks. FormCreate() is therefore called by hand.
TEST(Splash, HasNoOKButtonBeforeTheMainWindowExists) {
  ASSERT_EQ(FMain, nullptr);
  TFAbout splash;
  splash.FormCreate();
  splash.show();
  EXPECT_FALSE(splash.ButtonOK->isVisible());
  EXPECT_EQ(splash.windowTitle(), "About Tarnwell");
  EXPECT_EQ(splash.Label4->text(),
            "Tarnwell is a 32-bit Windows-based program for control scanning probe microscope via USB. ");
  testkit::SaveScreenshot(&splash, "splash");
}

TEST_F(RecordedProgram, DiagnosticBoxOnlyForADoubleClickWithShiftAltAndCtrl) {
  Start();
  // A QMdiArea is a scroll area, and mouse events over its surface go to the viewport, so the
  // clicks are sent there.
  QWidget* area = FMain->MdiArea()->viewport();
  const struct {
    Qt::KeyboardModifiers modifiers;
    bool shown;
  } cases[] = {
      {Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, true},
      {Qt::ShiftModifier | Qt::AltModifier, false},
      {Qt::AltModifier | Qt::ControlModifier, false},
      {Qt::ShiftModifier | Qt::ControlModifier, false},
      {Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    ClearBoxes();
    // The loop uses the right button and the check after it the left one: the modifiers decide,
    // not the button.
    QTest::mouseDClick(area, Qt::RightButton, c.modifiers, QPoint(20, 20));
    EXPECT_EQ(BoxTexts().size(), c.shown ? 1u : 0u) << c.modifiers;
  }
  ClearBoxes();
  QTest::mouseDClick(area, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, QPoint(5, 5));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Library: libkelvo_recording.so\nVersion: 4\nInfo: Recording device library");
  // A plain press shows nothing.
  ClearBoxes();
  QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
  EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(RecordedProgram, TemporaryFolderIsThisProcessesAndGoesAtTheEnd) {
  Start();
  const std::string temp = FMain->TempDir;
  ASSERT_FALSE(temp.empty());
  // rfind with position 0 looks at the beginning alone, so this checks the prefix; what follows it
  // is unique to the instance.
  EXPECT_EQ(temp.rfind(Folder() + "Temp/Tarnwell-", 0), 0u) << temp;
  EXPECT_TRUE(platform::DirectoryExists(temp));
  // Another instance's folder beside it is left alone.
  const std::string other = platform::CreateUniqueDir(Folder() + "Temp/Tarnwell-");
  ASSERT_FALSE(other.empty());
  EXPECT_NE(other, temp);
  std::ofstream(other + "scan.$$$") << "another instance's scan";
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before Stop(). It gives the folder something that has to be deleted with it.
  std::ofstream(temp + "mine.$$$") << "this instance's scan";
  Stop();
  EXPECT_FALSE(platform::DirectoryExists(temp));
  EXPECT_TRUE(platform::FileExists(other + "scan.$$$"));
  EXPECT_TRUE(BoxTexts().empty());
}

// All three folders are made before Start(), where the clean-up takes place. What decides is the
// state of the lock file: free, held or absent.
TEST_F(RecordedProgram, FoldersOfEndedInstancesGoAtStartAndThoseOfRunningOnesStay) {
  const std::string parent = Folder() + "Temp/";
  ASSERT_TRUE(platform::CreateDir(parent));
  // A run that was killed: its lock file is left, and free.
  const std::string ended = platform::CreateUniqueDir(parent + "Tarnwell-");
  std::ofstream(ended + "instance.lock");
  std::ofstream(ended + "TW0.$$$") << "an ended run's scan";
  // A run in another process: its lock is held.
  const std::string running = platform::CreateUniqueDir(parent + "Tarnwell-");
  // Held by this very process in place of another one. That works because a second FileLock object
  // is refused even within the same process, which the check of the program's own folder relies on
  // too.
  platform::FileLock held(running + "instance.lock");
  ASSERT_TRUE(held.Create());
  std::ofstream(running + "TW0.$$$") << "a running instance's scan";
  // A folder without a lock (being made this moment).
  const std::string unlocked = platform::CreateUniqueDir(parent + "Tarnwell-");
  std::ofstream(unlocked + "TW0.$$$") << "kept";

  Start();
  EXPECT_FALSE(platform::DirectoryExists(ended));
  EXPECT_TRUE(platform::FileExists(running + "TW0.$$$"));
  EXPECT_TRUE(platform::FileExists(unlocked + "TW0.$$$"));
  // This instance's own folder is locked while it runs.
  const std::string mine = FMain->TempDir;
  ASSERT_FALSE(mine.empty());
  EXPECT_FALSE(platform::FileLock(mine + "instance.lock").TryAcquireExisting());
  Stop();
  EXPECT_FALSE(platform::DirectoryExists(mine));
  EXPECT_TRUE(BoxTexts().empty());
}

// A process id that no process has any more.
pid_t EndedProcess() {
  const pid_t child = fork();
  // _exit leaves at once, without running the exit handlers or flushing the buffers the child has
  // copied from the test program.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child still occupies its process id and would look alive to a
  // check by id.
  waitpid(child, &status, 0);
  return child;
}

// The number in the name of a lock's temporary file is its maker's process id: an ended one lets
// the folder go, a running one keeps it. A name without a number counts as left behind.
TEST_F(RecordedProgram, EndedInstancesFoldersKeepTheirLockUntilTheyCanGo) {
  const std::string parent = Folder() + "Temp/";
  ASSERT_TRUE(platform::CreateDir(parent));
  // An ended run's folder with a file of the operator's in it: it cannot go
  // now, but a later start must still know it for an ended one.
  const std::string blocked = platform::CreateUniqueDir(parent + "Tarnwell-");
  std::ofstream(blocked + "instance.lock");
  std::ofstream(blocked + "TW0.$$$") << "an ended run's scan";
  std::ofstream(blocked + "notes.txt") << "the operator's";
  // Runs killed before their lock was in place, by this build and by an
  // earlier one: only the lock's temporary file is there, and nobody holds it.
  const std::string killed = platform::CreateUniqueDir(parent + "Tarnwell-");
  std::ofstream(killed + "instance.lock." + std::to_string(EndedProcess()) + "-AbC123");
  std::ofstream(killed + "TW0.$$$") << "a killed run's scan";
  const std::string killedEarlier = platform::CreateUniqueDir(parent + "Tarnwell-");
  std::ofstream(killedEarlier + "instance.lock.AbC123");
  // A run making its lock this moment: its maker runs.
  const std::string making = platform::CreateUniqueDir(parent + "Tarnwell-");
  // The maker is this test process, which is certain to be running during both clean-ups.
  std::ofstream(making + "instance.lock." + std::to_string(getpid()) + "-AbC123");

  Start();
  EXPECT_TRUE(platform::FileExists(blocked + "notes.txt"));
  EXPECT_FALSE(platform::FileExists(blocked + "TW0.$$$"));
  EXPECT_TRUE(platform::FileExists(blocked + "instance.lock"));
  EXPECT_FALSE(platform::DirectoryExists(killed));
  EXPECT_FALSE(platform::DirectoryExists(killedEarlier));
  EXPECT_TRUE(platform::FileExists(making + "instance.lock." + std::to_string(getpid()) + "-AbC123"));
  Stop();

  // The next start's clean-up.
  std::filesystem::remove(blocked + "notes.txt");
  // Called directly instead of through a second start. With the notes gone, the lock that was kept
  // lets the folder be recognised and removed, while the one being made must survive this pass as
  // well.
  RemoveAbandonedTempFolders(parent);
  EXPECT_FALSE(platform::DirectoryExists(blocked));
  EXPECT_TRUE(platform::DirectoryExists(making));
}

TEST_F(RecordedProgram, TemporaryFolderFailuresAreReported) {
  // "Temp" is a file: no folder can be made in it.
  std::ofstream(Folder() + "Temp") << "in the way";
  Start();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Could not create the temporary folder in " + Folder() + "Temp/");
  EXPECT_EQ(FMain->TempDir, "");
  EXPECT_TRUE(FMain->isVisible()) << "the program runs on without the container's files";
  Stop();
  // Still the one box from the start: with an empty TempDir the end has no folder to remove and
  // reports no failure.
  EXPECT_EQ(BoxTexts().size(), 1u);
}

TEST_F(RecordedProgram, AFolderThatCannotBeEmptiedIsReported) {
  Start();
  const std::string temp = FMain->TempDir;
  // A file the program did not make is left in place, and a folder that is not empty cannot be
  // removed.
  std::ofstream(temp + "notes.txt") << "not the container's";
  Stop();
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "Could not remove the temporary folder " + temp);
  EXPECT_TRUE(platform::FileExists(temp + "notes.txt"));
  // Its lock stays, so that a later start knows the folder for an ended one.
  EXPECT_TRUE(platform::FileExists(temp + "instance.lock"));
}

TEST_F(RecordedProgram, NoContainerNoTemporaryFolder) {
  SetIni("Main", "UseContainer", "0");
  Start();
  EXPECT_FALSE(FMain->UseContainer);
  EXPECT_EQ(FMain->TempDir, "");
  // Not even the common parent folder is made when the container is off.
  EXPECT_FALSE(platform::DirectoryExists(Folder() + "Temp"));
}

}  // namespace
