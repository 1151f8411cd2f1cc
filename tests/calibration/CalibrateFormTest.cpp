// The calibration dialog on a settings file of its own: what it reads and
// writes, live edits and their undoing, the key filter, OK with a bad cell,
// the correction choice and what it publishes for workers.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/control/Calibrate.h"
#include "app/main/Main.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "tests/platform/TempFolder.h"

namespace {

// Gives each test its own settings file and a fresh dialog. Create and Destroy stand for a program
// start and exit, so a test can destroy the form and then read from the file what was saved.
class CalibrateForm : public testing::Test {
 protected:
  void SetUp() override {
    // Records message texts and answers OK, so that no box waits for a user and a test can check
    // what was shown.
    previousBoxes_ = platform::SetBoxHandler([this](const platform::BoxRequest& box) {
      boxes_.push_back(box.text);
      return platform::IDOK;
    });
  }

  void TearDown() override {
    // The form goes while the recording handler is still in place; the handler captures this
    // fixture, so the former one must be back before the fixture ends.
    Destroy();
    platform::SetBoxHandler(previousBoxes_);
  }

  void Create(const std::string& ini = "") {
    // Without text no file is written, which is how a test starts with no settings at all.
    if (!ini.empty()) WriteWholeFile(path_, ini);
    settings_ = std::make_unique<platform::IniFile>(path_);
    // The global is set before the form is created, so that FormCreate finds the settings.
    SettingsFile = settings_.get();
    FCalibrate = new TFCalibrate();
    FCalibrate->FormCreate();
  }

  void Destroy() {
    if (FCalibrate) {
      // FormDestroy runs while SettingsFile still points to a live object, as the tests expect the
      // saved values in the file afterwards. The checks and null pointers let TearDown call this
      // again after a test has done so itself.
      FCalibrate->FormDestroy();
      delete FCalibrate;
      FCalibrate = nullptr;
    }
    SettingsFile = nullptr;
    settings_.reset();
  }

  QTableWidget* Grid() const { return FCalibrate->findChild<QTableWidget*>("SGParameters"); }
  // Column 0 holds the captions and column 1 the values.
  QString Cell(int row) const { return Grid()->item(row, 1)->text(); }
  template <class T>
  T* Control(const char* name) const {
    return FCalibrate->findChild<T*>(name);
  }

  // Types into the cell's editor as an operator does, replacing its text.
  void Type(int row, const QString& keys) {
    // Goes through the real cell editor, so the key filter and live updates run; setText on an
    // item bypasses the editor.
    QTableWidget* grid = Grid();
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, 1)));
    // A fatal assertion leaves this helper alone; the calling test goes on.
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // An empty string would send no keys, so Backspace deletes the selected text instead.
    if (keys.isEmpty())
      QTest::keyClick(editor, Qt::Key_Backspace);
    else
      QTest::keyClicks(editor, keys);
  }

  // Must be declared before path_, whose initialiser uses it. It is also destroyed after
  // settings_, so the folder outlives the open settings.
  TempFolder folder_;
  std::string path_ = folder_.File("Tarnwell.ini");
  std::unique_ptr<platform::IniFile> settings_;
  std::vector<std::string> boxes_;
  platform::BoxHandler previousBoxes_;
};

TEST_F(CalibrateForm, WithoutSettingsShowsTheDefaults) {
  Create();
  EXPECT_EQ(FCalibrate->windowTitle(), "Calibrate AFM Data");
  EXPECT_EQ(FCalibrate->Column(), (QStringList{"20000", "20000", "2500", "65535", "65535", "360", "65535",
                                               "32767", "65535"}));
  EXPECT_EQ(Grid()->item(0, 0)->text(), "X range, nm");
  EXPECT_EQ(Grid()->item(8, 0)->text(), "Max amplitude");
  EXPECT_DOUBLE_EQ(FCalibrate->ZPerCode(), 2500 / 65535.0);
  EXPECT_EQ(FCalibrate->CodeToAmplitude(32767), 32767);
  EXPECT_EQ(FCalibrate->XRange(), 20000);
  EXPECT_FALSE(Control<QPushButton>("SBncMore")->isEnabled());
  // New channels of the data model take the calibration.
  EXPECT_DOUBLE_EQ(DataCalibration().ChannelScale(0), 2500 / 65535.0);
  // The data model must stop using the form once it is gone: the scale falls back from 2500 /
  // 65535 to 1.
  Destroy();
  EXPECT_EQ(DataCalibration().ChannelScale(0), 1.0);
}

TEST_F(CalibrateForm, SavesOnlyTheRowsKfChoiceAndShownAmplitudeBounds) {
  Create(
      "[Calibrate]\n"
      "Z range, nm=3000\n"
      "MaxADCPhase=2047\n"
      "VelocityDriveXY0=slow\n"
      "VelocityDriveZ0=1\n"
      "VelocityDriveZ1=\n"
      "VelocityDriveZ2=3\n");
  EXPECT_EQ(FCalibrate->ZRange(), 3000);
  EXPECT_EQ(FCalibrate->MaxADCPhase, 2047);
  EXPECT_EQ(FCalibrate->VelocityDriveXY, (std::vector<std::string>{"slow"}));
  // The empty entry Z1 is left out of the list in memory, while its key must still be in the file
  // after saving.
  EXPECT_EQ(FCalibrate->VelocityDriveZ, (std::vector<std::string>{"1", "3"}));
  // Changed so that the key list below would show an extra entry if saving wrote this member.
  FCalibrate->MaxADCOutAmplitude = 60000;  // a member no save writes
  Destroy();

  platform::IniFile file(path_);
  std::vector<std::string> keys = file.ReadSection("Calibrate");
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected = {"Z range, nm", "MaxADCPhase", "VelocityDriveXY0", "VelocityDriveZ0",
                                       "VelocityDriveZ1", "VelocityDriveZ2", "X range, nm", "Y range, nm",
                                       "Deflection", "Torsion", "Phase", "4th channel", "Kf",
                                       "NonlinearityCorrection", "MinShowOutAmplitude", "MaxShowOutAmplitude"};
  // Both lists are sorted, so the order of keys in the file does not matter.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(file.ReadString("Calibrate", "Z range, nm", ""), "3000");
  EXPECT_EQ(file.ReadString("Calibrate", "4th channel", ""), "65535");
  // The fallback of -5 tells a stored 0 from a missing key; "x" does the same for the empty string
  // below.
  EXPECT_EQ(file.ReadInteger("Calibrate", "NonlinearityCorrection", -5), 0);
  EXPECT_DOUBLE_EQ(file.ReadFloat("Calibrate", "Kf", 0), 1.0);
  EXPECT_EQ(file.ReadString("Calibrate", "VelocityDriveZ1", "x"), "");
}

TEST_F(CalibrateForm, EditsCountAtOnceAndCancelRestoresThem) {
  Create();
  FCalibrate->show();
  Type(2, "5000");
  EXPECT_EQ(FCalibrate->ZRange(), 5000);
  // The mirror is checked along with the form, because a live edit has to reach both at once.
  EXPECT_DOUBLE_EQ(CalibrationMirror().Calibration().ZPerCode(), 5000 / 65535.0);
  Type(0, "-1.5a+9");  // the filter lets only the digits through
  EXPECT_EQ(Cell(0), "159");
  EXPECT_EQ(FCalibrate->XRange(), 159);

  QTest::mouseClick(Control<QPushButton>("BBCancel"), Qt::LeftButton);
  EXPECT_FALSE(FCalibrate->isVisible());
  EXPECT_EQ(Cell(2), "2500");
  EXPECT_EQ(Cell(0), "20000");
  EXPECT_EQ(FCalibrate->ZRange(), 2500);
  // Cancel must publish the restored range too, or workers would go on with 5000.
  EXPECT_DOUBLE_EQ(CalibrationMirror().Calibration().ZPerCode(), 2500 / 65535.0);

  // Closing by the title bar discards the same way; OK keeps the edits.
  FCalibrate->show();
  Type(3, "1000");
  FCalibrate->close();
  EXPECT_EQ(Cell(3), "65535");
  FCalibrate->show();
  Type(3, "1000");
  QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
  EXPECT_EQ(Cell(3), "1000");
  EXPECT_EQ(FCalibrate->DeflectionRange(), 1000);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(CalibrateForm, AnEmptyRangeCellThrowsAndWorkersKeepTheLastValue) {
  Create();
  FCalibrate->show();
  Type(2, "");
  EXPECT_THROW(FCalibrate->ZRange(), platform::ConvertError);
  EXPECT_THROW(FCalibrate->ZPerCode(), platform::ConvertError);
  // Selecting all and pressing Backspace goes from 2500 straight to empty, so 2500 is the last
  // value that converted.
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.Z, 2500);
  // All digits, but beyond a 32-bit integer, so the conversion fails on range instead of on
  // syntax.
  Grid()->item(2, 1)->setText("99999999999");
  EXPECT_THROW(FCalibrate->ZRange(), platform::ConvertError);
  // Channel scales read rows 2 to 4 only.
  Grid()->item(2, 1)->setText("2500");
  Grid()->item(0, 1)->setText("");
  EXPECT_DOUBLE_EQ(FCalibrate->ChannelScale(0), 2500 / 65535.0);
  EXPECT_THROW(FCalibrate->XRange(), platform::ConvertError);
}

TEST_F(CalibrateForm, OkWithABadAmplitudeRowTakesWhatParsedAndStillCloses) {
  Create();
  FCalibrate->show();
  Type(7, "100");
  Type(8, "");
  QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "'' is not a valid integer value");
  EXPECT_FALSE(FCalibrate->isVisible());
  // The lower bound converts before the empty upper one fails, so 100 is taken and the upper bound
  // stays 65535. The grid still reverts, which leaves cell 7 at 32767 while the member holds 100.
  EXPECT_EQ(FCalibrate->MinShowOutAmplitude, 100);
  EXPECT_EQ(FCalibrate->MaxShowOutAmplitude, 65535);
  // The grid goes back to its state when shown.
  EXPECT_EQ(Cell(7), "32767");
  EXPECT_EQ(Cell(8), "65535");
}

TEST_F(CalibrateForm, OkRefusesARangeCellThatDoesNotConvert) {
  Create();
  // Samples the first, a middle and the last of the five range rows.
  for (int row : {0, 2, 4}) {
    boxes_.clear();
    FCalibrate->show();
    // A valid edit that serves as a probe: if OK took the amplitude rows before checking the
    // ranges, the lower bound would become 100.
    Type(7, "100");
    Type(row, "");
    QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
    EXPECT_EQ(boxes_, std::vector<std::string>{"'' is not a valid integer value"}) << row;
    EXPECT_FALSE(FCalibrate->isVisible());
    // Nothing of the refused OK is taken, and the cell is back.
    EXPECT_EQ(FCalibrate->MinShowOutAmplitude, 32767) << row;
    EXPECT_EQ(Cell(7), "32767");
    EXPECT_FALSE(Cell(row).isEmpty()) << row;
  }
  // Destroying the form saves, so the file shows whether a refused value slipped through.
  Destroy();
  platform::IniFile file(path_);
  EXPECT_EQ(file.ReadString("Calibrate", "X range, nm", ""), "20000");
  EXPECT_EQ(file.ReadString("Calibrate", "Z range, nm", ""), "2500");
  EXPECT_EQ(file.ReadString("Calibrate", "Torsion", ""), "65535");
}

// A range of 0 makes a step or a per-code scale of 0: refused at OK as a
// cell that does not convert is, and by every accessor that reads it.
TEST_F(CalibrateForm, OkRefusesARangeOfZero) {
  Create();
  const char* captions[] = {"X range, nm", "Y range, nm", "Z range, nm", "Deflection", "Torsion"};
  for (int row = 0; row < 5; ++row) {
    boxes_.clear();
    FCalibrate->show();
    // The defaults differ from row to row, so the value to come back is noted before typing.
    const QString before = Cell(row);
    Type(7, "100");
    // Three zeros pass the key filter and convert to 0, so it is the value check that refuses them
    // and not the conversion.
    Type(row, "000");
    QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
    EXPECT_EQ(boxes_, std::vector<std::string>{std::string(captions[row]) + " must be above 0"});
    EXPECT_FALSE(FCalibrate->isVisible());
    EXPECT_EQ(FCalibrate->MinShowOutAmplitude, 32767) << row;
    EXPECT_EQ(Cell(row), before);
  }
  // Typed in the open dialog: the accessors refuse it, workers keep the
  // last range that made sense.
  Grid()->item(2, 1)->setText("0");
  EXPECT_THROW(FCalibrate->ZPerCode(), platform::ConvertError);
  EXPECT_THROW(CheckChannelCalibration(), platform::ConvertError);
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.Z, 2500);
  Grid()->item(2, 1)->setText("2500");
  EXPECT_NO_THROW(CheckChannelCalibration());
  Destroy();
  platform::IniFile file(path_);
  EXPECT_EQ(file.ReadString("Calibrate", "X range, nm", ""), "20000");
  EXPECT_EQ(file.ReadString("Calibrate", "Torsion", ""), "65535");
}

TEST_F(CalibrateForm, OkRefusesAnAmplitudePairWithoutWidth) {
  Create();
  // Covers both sides of the limit: an equal pair has no width, and 499 lies below the lower bound
  // of 500.
  for (const char* max : {"500", "499"}) {
    boxes_.clear();
    FCalibrate->show();
    Type(7, "500");
    Type(8, max);
    QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Max amplitude must be above Min amplitude"});
    EXPECT_EQ(FCalibrate->MinShowOutAmplitude, 32767) << max;
    EXPECT_EQ(FCalibrate->MaxShowOutAmplitude, 65535) << max;
    EXPECT_EQ(Cell(8), "65535");
  }
  // A lower bound of 0 is a calibration like any other.
  boxes_.clear();
  // The upper bound still shows 65535 after the refusals, so 0 is tested against a valid partner.
  FCalibrate->show();
  Type(7, "0");
  QTest::mouseClick(Control<QPushButton>("BBOk"), Qt::LeftButton);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(FCalibrate->MinShowOutAmplitude, 0);
}

// The settings file can hold what the grid refuses: a task refuses to make
// channels from it, and workers keep the built-in values.
TEST_F(CalibrateForm, AStoredRangeOfZeroOrABoundPairWithoutWidthRefusesTheChannels) {
  Create("[Calibrate]\nX range, nm=0\nDeflection=-5\nMaxADCPhase=0\n");
  // The mirror never had a good value from this file, so it holds the defaults in place of 0 and
  // -5.
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.X, 20000);
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.Deflection, 65535);
  // Turns the check into its message, with an empty string for acceptance, so each step below
  // compares one text.
  auto refusal = [] {
    try {
      CheckChannelCalibration();
    } catch (const platform::ConvertError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(refusal(), "X range, nm must be above 0");
  // The faults are mended one at a time; the X range is reported first although Deflection is bad
  // as well.
  Grid()->item(0, 1)->setText("20000");
  EXPECT_EQ(refusal(), "Deflection must be above 0");
  Grid()->item(3, 1)->setText("65535");
  EXPECT_EQ(refusal(), "");
  // The stored MaxADCPhase of 0 did not matter in static mode; the same settings are refused once
  // the mode is dynamic.
  CalibrationMirror().PublishMode(mdDynamic);
  EXPECT_EQ(refusal(), "MinADCPhase and MaxADCPhase must differ");
  // Puts the mode back so that the dynamic one does not linger after this test.
  CalibrationMirror().PublishMode(mdStatic);
}

TEST_F(CalibrateForm, CorrectionChoiceActsAtOnceAndSurvivesCancel) {
  Create();
  FCalibrate->show();
  auto* combo = Control<QComboBox>("CBncCorrection");
  combo->setCurrentIndex(1);
  // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it by
  // hand.
  emit combo->activated(1);
  EXPECT_EQ(FCalibrate->NonlinearityCorrection, 1);
  EXPECT_EQ(CalibrationMirror().NonlinearityCorrection(), 1);
  EXPECT_TRUE(Control<QPushButton>("SBncMore")->isEnabled());
  // Row 0 no longer decides the range: without the correction dialog, 0.
  Grid()->item(0, 1)->setText("");
  EXPECT_EQ(FCalibrate->XRange(), 0);
  QTest::mouseClick(Control<QPushButton>("BBCancel"), Qt::LeftButton);
  // Cancel undoes edits in the grid, but the correction choice is kept and is saved when the form
  // is destroyed.
  EXPECT_EQ(FCalibrate->NonlinearityCorrection, 1);
  Destroy();
  EXPECT_EQ(platform::IniFile(path_).ReadInteger("Calibrate", "NonlinearityCorrection", -5), 1);
}

TEST_F(CalibrateForm, AStoredChoiceOutsideTheListSelectsNothing) {
  Create("[Calibrate]\nNonlinearityCorrection=7\n");
  // A stored 7 becomes -1 in the member and in the list. With no correction selected the ranges
  // read 0 even though the grid has its defaults.
  EXPECT_EQ(FCalibrate->NonlinearityCorrection, -1);
  EXPECT_EQ(Control<QComboBox>("CBncCorrection")->currentIndex(), -1);
  EXPECT_EQ(FCalibrate->XRange(), 0);
  EXPECT_EQ(FCalibrate->YRange(), 0);
  uint16_t x = 1000, y = 2000;
  // Coordinates must come through unchanged, since no valid correction is selected.
  TFCalibrate::CorrectCoordinates(FCalibrate, &x, &y, true, true);
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(y, 2000);
}

TEST_F(CalibrateForm, ChannelTablesFollowTheMode) {
  Create();
  CalibrationMirror().PublishMode(mdDynamic);
  // In dynamic mode channel 7 shares the scale of channel 2, and channel 6 the offset of channel
  // 1.
  EXPECT_DOUBLE_EQ(FCalibrate->ChannelScale(7), FCalibrate->ChannelScale(2));
  EXPECT_DOUBLE_EQ(FCalibrate->ChannelScale(2), FCalibrate->PhasePerCode());
  EXPECT_EQ(FCalibrate->ChannelOffset(6), FCalibrate->MinADCOutAmplitude);
  EXPECT_EQ(FCalibrate->ChannelOffset(6), FCalibrate->ChannelOffset(1));
  CalibrationMirror().PublishMode(mdStatic);
  // The same channel 6 has no offset in static mode, so the tables must be looked up by the
  // current mode on each call.
  EXPECT_EQ(FCalibrate->ChannelOffset(6), 0);
  EXPECT_DOUBLE_EQ(FCalibrate->ChannelScale(5), FCalibrate->ZPerCode());
}

}  // namespace
