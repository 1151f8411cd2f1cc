#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/control/ScanProperties.h"
#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/data/SpmFiles.h"
#include "app/main/Container.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "components/KvChart.h"
#include "components/KvEdit.h"
#include "components/KvRotateLabel.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SpecSet.h"
#include "app/measure/ViewAFD.h"
#include "platform/Convert.h"
#include "platform/Module.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ViewAFD : public testkit::ProgramFixture {
 protected:
  // Starts a piezotube run from 100 to 20 nm over the simulated resonance,
  // with an oscillating cantilever under a lit laser so that the maps show it.
  static TFViewAFD* StartResonanceRun(int startHz, int stopHz, int rows) {
    FScanProperties->SetMode(mdDynamic);
    HwLaser->LaserOn();
    HwGenerator->SetAmplitude(50);
    FFrequencySweep->SetStart(startHz);
    FFrequencySweep->SetStop(stopHz);
    FFrequencySweep->SetNumPoints(64);
    testkit::OnNextModal([rows](QDialog* d) {
      auto* dialog = static_cast<TFAFDParam*>(d);
      dialog->EDDistance1->setText("100");
      dialog->EDDistance2->setText("20");
      dialog->EDNumPoints1->setText(QString::number(rows));
      dialog->EDDistance1EnterValue();
      dialog->BBOK1->click();
    });
    FMain->AAFD->trigger();
    return qobject_cast<TFViewAFD*>(FMain->ViewAFD);
  }

  // Saves as if the operator chose `file` of the `filter` kind in the dialog.
  static void SaveAs(TFViewAFD* viewer, const std::string& file, int filter) {
    viewer->ExecuteSaveDialog = [file, filter](std::string& name, int& kind) {
      name = file;
      kind = filter;
      return true;
    };
    viewer->Save();
  }
};

// Where a direction button's arrow points: the white arrow's head is its
// wider end, so the middle of its white pixels lies towards the head.
// 1 down, -1 up, 0 for a picture without a white arrow.
int ArrowDirection(const QToolButton* button) {
  if (button->icon().isNull()) return 0;
  const QImage picture = button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
  int top = picture.height(), bottom = -1, count = 0;
  double sumY = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = picture.pixel(x, y);
      if (qAlpha(c) < 128 || qGray(c) < 220) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      sumY += y;
      ++count;
    }
  if (count < 8 || bottom - top < 6) return 0;
  const double middle = (top + bottom) / 2.0, mean = sumY / count;
  return mean > middle + 0.5 ? 1 : mean < middle - 0.5 ? -1 : 0;
}

// The direction shows as a picture, never as the name of one: towards the
// sample (down) to approach, away from it (up) to withdraw, as the control
// panel's approach buttons point. The drive page's pair shows the same.
TEST(AFDParam, DirectionButtonsShowTheirArrows) {
  TFAFDParam dialog;
  EXPECT_FALSE(dialog.SBPiezotubeDir->text().contains("RC_"));
  EXPECT_EQ(ArrowDirection(dialog.SBPiezotubeDir), 1);
  dialog.SBPiezotubeDirClick(false);
  EXPECT_FALSE(dialog.SBPiezotubeDir->text().contains("RC_"));
  EXPECT_EQ(ArrowDirection(dialog.SBPiezotubeDir), -1);
  dialog.SBPiezotubeDirClick(false);
  EXPECT_EQ(ArrowDirection(dialog.SBPiezotubeDir), 1);
  EXPECT_EQ(ArrowDirection(dialog.SBApproachTo), 1);
  EXPECT_EQ(ArrowDirection(dialog.SBApproachFrom), -1);
}

TEST(AFDParam, DirectionFollowsTheDistancesAndMotorRowsSpanTheirSteps) {
  TFAFDParam dialog;
  EXPECT_TRUE(dialog.Approach);
  // Distance 1 above distance 2: withdraw, without swapping the texts.
  dialog.EDDistance1->setText("500");
  dialog.EDDistance2->setText("100");
  dialog.EDDistance1EnterValue();
  EXPECT_FALSE(dialog.Approach);
  EXPECT_EQ(ArrowDirection(dialog.SBPiezotubeDir), -1);
  EXPECT_EQ(dialog.STFullLength1->text(), "400");
  EXPECT_EQ(dialog.EDDistance1->text(), "500");
  // The button itself swaps them.
  dialog.SBPiezotubeDir->click();
  EXPECT_TRUE(dialog.Approach);
  EXPECT_EQ(ArrowDirection(dialog.SBPiezotubeDir), 1);
  EXPECT_EQ(dialog.EDDistance1->text(), "100");
  EXPECT_EQ(dialog.EDDistance2->text(), "500");

  dialog.EDNumPoints2->setText("20");
  dialog.EDDriveStep->setText("10");
  dialog.EDDriveStepEnterValue();
  dialog.BBOK2->click();
  EXPECT_EQ(dialog.Result.Rows, 20);
  EXPECT_EQ(dialog.Result.DistanceStart, 0);
  EXPECT_EQ(dialog.Result.DistanceEnd, 200);
}

TEST_F(ViewAFD, TheDialogStartsFromTheSpectroscopySettings) {
  Start();
  ASSERT_NE(FSpecSet, nullptr);
  TFAFDParam dialog;
  EXPECT_EQ(dialog.EDNumPoints1->text().toInt(), FSpecSet->NumberPoints());
  EXPECT_EQ(dialog.EDNumPoints2->text().toInt(), FSpecSet->NumberPoints());
  // The figures of the settings' codes, 16384 and 49152 (625.0095 and
  // 1875.0286 nm): OK sends those codes, not the ones of the whole nm next
  // to them.
  ASSERT_EQ(FSpecSet->TopCode(), 16384);
  ASSERT_EQ(FSpecSet->BottomCode(), 49152);
  const QString separator(QChar(platform::DecimalSeparator()));
  EXPECT_EQ(dialog.EDDistance1->text(), "625" + separator + "01");
  EXPECT_EQ(dialog.EDDistance2->text(), "1875" + separator + "03");
  EXPECT_EQ(dialog.STFullLength1->text(), "1250" + separator + "02");
  EXPECT_TRUE(dialog.Approach);
  dialog.BBOK1->click();
  EXPECT_EQ(dialog.Result.DistanceStart, 16384);
  EXPECT_EQ(dialog.Result.DistanceEnd, 49152);
  TFAFDParam typed;
  typed.EDDistance1->setText("1000");  // 26214.0 Z codes
  typed.EDDistance2->setText("1234");  // 32348.08
  typed.BBOK1->click();
  EXPECT_EQ(typed.Result.DistanceStart, 26214);
  EXPECT_EQ(typed.Result.DistanceEnd, 32348);
}

// The values the simulated controller's register `port` was given by the
// packets it took since `from`, oldest first.
std::vector<uint16_t> RegisterWrites(uint8_t port, uint32_t from) {
  using CountProc = uint32_t (*)();
  using EntryProc = int32_t (*)(uint32_t, void*, uint32_t, uint32_t*, uint32_t*);
  platform::ModuleHandle bulk = platform::LoadLibrary("bulk.dll");
  auto count = reinterpret_cast<CountProc>(platform::GetProcAddress(bulk, "SimPacketLogCount"));
  auto entry = reinterpret_cast<EntryProc>(platform::GetProcAddress(bulk, "SimPacketLogEntry"));
  EXPECT_TRUE(count && entry);
  std::vector<uint16_t> values;
  if (!count || !entry) return values;
  uint8_t bytes[16];
  for (uint32_t i = from; i < count(); ++i) {
    uint32_t size = 0, response = 0;
    // A port write: code 1, the port at 7 and its value, little-endian, at 8.
    if (entry(i, bytes, sizeof bytes, &size, &response) && size >= 10 && bytes[0] == 1 && bytes[7] == port)
      values.push_back(static_cast<uint16_t>(bytes[8] | (bytes[9] << 8)));
  }
  return values;
}

uint32_t PacketsSoFar() {
  platform::ModuleHandle bulk = platform::LoadLibrary("bulk.dll");
  auto count = reinterpret_cast<uint32_t (*)()>(platform::GetProcAddress(bulk, "SimPacketLogCount"));
  return count ? count() : 0;
}

// The shipped kelvo.ini's registers of the Z piezo and the feedback mode.
constexpr uint8_t kZProbePort = 12, kFeedbackModePort = 24;

void TypeInto(QLineEdit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

// A distance is typed as the operator types it, decimals and all, and Enter
// presses OK: it goes out as the Z code nearest to it, and the viewer's
// distance scale and the saved file follow the codes the run went over.
TEST_F(ViewAFD, ATypedDecimalDistanceGoesOutAsItsNearestCode) {
  Start();
  FFrequencySweep->SetNumPoints(16);
  testkit::OnNextModal([](QDialog* d) {
    auto* dialog = static_cast<TFAFDParam*>(d);
    TypeInto(dialog->EDNumPoints1, "4");
    TypeInto(dialog->EDDistance1, "1000.37");  // 26223.70 Z codes
    TypeInto(dialog->EDDistance2, "1100.37");  // 28845.10
    QTest::keyClick(dialog->EDDistance2, Qt::Key_Return);
  });
  const uint32_t from = PacketsSoFar();
  FMain->AAFD->trigger();
  auto* viewer = qobject_cast<TFViewAFD*>(FMain->ViewAFD);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  ASSERT_EQ(viewer->StatusPanels[2]->text(), "Ok!");
  EXPECT_EQ(HwAFDAnalysis->GetDistance1(), 26224);
  EXPECT_EQ(HwAFDAnalysis->GetDistance2(), 28845);
  // Rows at 26224, 26879.25, 27534.5 and 28189.75: the piezo stops at each
  // row's code on its way and stays at the last.
  const std::vector<uint16_t> z = RegisterWrites(kZProbePort, from);
  for (uint16_t row : {26224, 26879, 27534, 28189})
    EXPECT_NE(std::find(z.begin(), z.end(), row), z.end()) << row;
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z.back(), 28189);

  // 2621 codes over 4 rows.
  const double yStep = FCalibrate->ZPerCode() * 2621 / 4;
  EXPECT_NEAR(viewer->YStep, yStep, 1e-9);
  EXPECT_EQ(viewer->LBMax->text(), "100 nm");
  EXPECT_EQ(viewer->STProgress->text(), "75 nm");  // the last row, 3
  const std::string file = Folder() + "typed.spm";
  SaveAs(viewer, file, 1);
  const std::string bytes = testkit::ReadAll(file);
  const size_t yStepAt = tarndata::kSpm2001GeneralSize + 44;
  ASSERT_GE(bytes.size(), yStepAt + 4);
  float saved = 0;
  std::memcpy(&saved, bytes.data() + yStepAt, 4);
  EXPECT_FLOAT_EQ(saved, static_cast<float>(yStep));
}

// A distance beyond Z's end is refused with the range, the dialog stays,
// and nothing moves: no run, no Z written, the feedback left working.
TEST_F(ViewAFD, ADistanceBeyondZsRangeIsRefusedAndNothingRuns) {
  Start();
  const uint16_t zBefore = HwDrives->GetZProbe();
  bool stayed = false;
  std::vector<std::string> boxes;
  QString shown[2];
  testkit::OnNextModal([&](QDialog* d) {
    auto* dialog = static_cast<TFAFDParam*>(d);
    TypeInto(dialog->EDDistance1, "1000.37");
    TypeInto(dialog->EDDistance2, "3000");
    QTest::keyClick(dialog->EDDistance2, Qt::Key_Return);
    stayed = dialog->isVisible();
    boxes = BoxTexts();
    // The figure within the range shows its code's, the one beyond it stays
    // as typed for the operator to mend.
    shown[0] = dialog->EDDistance1->text();
    shown[1] = dialog->EDDistance2->text();
    testkit::SaveScreenshot(dialog, "afd-parameters-refused");
    d->reject();
  });
  ClearBoxes();
  const uint32_t from = PacketsSoFar();
  FMain->AAFD->trigger();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(boxes, std::vector<std::string>{"Out of range!\nValue limit 0 - 2500"});
  EXPECT_EQ(shown[0], "1000" + QString(QChar(platform::DecimalSeparator())) + "38");
  EXPECT_EQ(shown[1], "3000");
  EXPECT_EQ(FMain->Task, taskNone);
  auto* viewer = qobject_cast<TFViewAFD*>(FMain->ViewAFD);
  if (viewer) {
    ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  }
  EXPECT_EQ(viewer, nullptr);
  EXPECT_TRUE(RegisterWrites(kZProbePort, from).empty());
  EXPECT_TRUE(RegisterWrites(kFeedbackModePort, from).empty());
  EXPECT_EQ(HwDrives->GetZProbe(), zBefore);
}

// An entered distance shows the figure of the code it goes out as, and so
// does the full length; every figure the dialog takes goes out as typed or
// is refused with a box that names its range, the dialog kept.
TEST_F(ViewAFD, TypedFiguresGoOutAsTheirCodesOrAreRefusedWithTheirRange) {
  Start();
  auto figure = [](const char* text) {
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', platform::DecimalSeparator());
    return QString::fromStdString(s);
  };
  {
    TFAFDParam dialog;
    TypeInto(dialog.EDDistance1, "1000.37");
    QTest::keyClick(dialog.EDDistance1, Qt::Key_Return);
    EXPECT_EQ(dialog.EDDistance1->text(), figure("1000.38"));  // 26224 codes
    TypeInto(dialog.EDDistance2, "2500");
    QTest::keyClick(dialog.EDDistance2, Qt::Key_Return);
    EXPECT_EQ(dialog.EDDistance2->text(), "2500");
    EXPECT_EQ(dialog.STFullLength1->text(), figure("1499.62"));  // 39311 codes
  }

  {
    // Every figure the edits can hold reads whole.
    TFAFDParam dialog;
    dialog.show();
    const std::pair<QLineEdit*, const char*> widest[] = {
        {dialog.EDDistance1, "99999.99"}, {dialog.EDDistance2, "99999.99"}, {dialog.EDNumPoints1, "65535"},
        {dialog.EDNumPoints2, "65535"},   {dialog.EDDriveStep, "65535"}};
    for (const auto& [edit, text] : widest) {
      edit->setText(figure(text));
      EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), edit->contentsRect().width() - 4)
          << edit->objectName().toStdString();
    }
    dialog.EDDistance1->setText(figure("1874.99"));
    dialog.EDDistance2->setText(figure("625.01"));
    dialog.EDDistance1EnterValue();
    testkit::SaveScreenshot(&dialog, "afd-parameters");
    dialog.reject();
  }

  const std::string outOfZ = "Out of range!\nValue limit 0 - 2500";
  const std::string outOfRows = "Out of range!\nValue limit 1 - 65535";
  const struct {
    const char *distance1, *distance2, *rows, *box;
    int code1 = 0, code2 = 0;
  } tube[] = {
      {"0", "2500", "4", "", 0, 65535},
      {"1e3", "1234", "65535", "", 26214, 32348},
      {"100", "2500.01", "4", outOfZ.c_str()},
      {"-1", "100", "4", outOfZ.c_str()},  // pasted: no key types a sign
      {"", "100", "4", "'' is not a valid floating point value"},
      {"100", "200", "0", outOfRows.c_str()},
      {"100", "200", "65536", outOfRows.c_str()},
  };
  // Refused with its box and the dialog left open, or taken without a box.
  const auto Accepted = [this](const TFAFDParam& dialog, const char* box) {
    EXPECT_EQ(BoxTexts(), *box ? std::vector<std::string>{box} : std::vector<std::string>{});
    EXPECT_EQ(dialog.result() == QDialog::Accepted, !*box);
    return !*box;
  };
  for (const auto& c : tube) {
    SCOPED_TRACE(std::string(c.distance1) + " " + c.distance2 + " " + c.rows);
    TFAFDParam dialog;
    dialog.EDDistance1->setText(figure(c.distance1));
    dialog.EDDistance2->setText(figure(c.distance2));
    dialog.EDNumPoints1->setText(c.rows);
    ClearBoxes();
    dialog.BBOK1->click();
    if (!Accepted(dialog, c.box)) continue;
    EXPECT_EQ(dialog.Result.DistanceStart, c.code1);
    EXPECT_EQ(dialog.Result.DistanceEnd, c.code2);
    EXPECT_EQ(HwAFDAnalysis->GetDistance1(), c.code1);
    EXPECT_EQ(HwAFDAnalysis->GetDistance2(), c.code2);
  }

  const struct {
    const char *rows, *step, *box;
    int64_t distance = 0;
  } drive[] = {
      {"20", "10", "", 200},
      {"65535", "65535", "", int64_t{65535} * 65535},
      {"20", "65536", "Out of range!\nValue limit 0 - 65535"},
      {"0", "10", outOfRows.c_str()},
  };
  for (const auto& c : drive) {
    SCOPED_TRACE(std::string(c.rows) + " x " + c.step);
    TFAFDParam dialog;
    dialog.PageControl->setCurrentIndex(1);
    dialog.EDNumPoints2->setText(c.rows);
    dialog.EDDriveStep->setText(c.step);
    ClearBoxes();
    dialog.BBOK2->click();
    if (!Accepted(dialog, c.box)) continue;
    EXPECT_EQ(dialog.Result.DistanceEnd, c.distance);
    EXPECT_EQ(HwAFDAnalysis->GetDriveStep(), std::stoi(c.step));
  }
}

TEST_F(ViewAFD, CancelLeavesNoViewer) {
  Start();
  testkit::OnNextModal([](QDialog* d) { d->reject(); });
  FMain->AAFD->trigger();
  EXPECT_EQ(FMain->ViewAFD, nullptr);
  EXPECT_TRUE(FMain->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ViewAFD, AFinishedRunShowsOkTheBoxAndAContainerItem) {
  Start();
  auto* viewer = StartResonanceRun(149000, 151000, 40);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(FMain->Task, taskAFD);
  // The sweep window may change its count now: the run keeps its own.
  FFrequencySweep->SetNumPoints(4000);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_EQ(viewer->FreqPoints, 64);
  EXPECT_EQ(viewer->Rows, 40);
  EXPECT_EQ(viewer->StatusPanels[2]->text(), "Ok!");
  EXPECT_EQ(BoxTexts().back(), "Process stopped!");
  ASSERT_GE(FMain->Container->LVCont->count(), 1);
  EXPECT_EQ(FMain->Container->LVCont->item(FMain->Container->LVCont->count() - 1)->text(), "AFD");
  EXPECT_TRUE(viewer->StatusPanels[0]->text().startsWith("FR="));
  EXPECT_TRUE(viewer->StatusPanels[1]->text().startsWith("AR="));
  testkit::SaveScreenshot(viewer, "afd-viewer");

  // The operator reads the sweep off the chart: both axes are drawn with a
  // few labels each, not one, and not so many that they run together.
  KvC::TKvChart* chart = viewer->CHProfile;
  const KvC::TRect frame = chart->FrameRect();
  const std::pair<KvC::TKvChartAxis*, int> axes[] = {{chart->BottomAxis(), frame.Width()},
                                                     {chart->LeftAxis(), frame.Height()}};
  for (const auto& [axis, length] : axes) {
    ASSERT_GT(length, 0);
    EXPECT_TRUE(axis->Visible());
    const KvC::TKvLabelList labels = KvC::BuildAxisLabels(*axis, length, nullptr);
    EXPECT_GE(labels.size(), 2u) << axis->Title()->Text();
    EXPECT_LE(labels.size(), size_t(length / 20)) << axis->Title()->Text();
  }

  // One file with slots 0 and 2.
  const std::string file = Folder() + "afd.spm";
  SaveAs(viewer, file, 1);
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good());
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  tarndata::TSpm2001Header header;
  header.Width = 64;
  header.Height = 40;
  header.SlotMask = 0x05;
  const auto expected = header.Encode();
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(bytes.data())));

  // A save that cannot write says so, with the names of the files.
  ClearBoxes();
  const std::string missing = Folder() + "no such folder/afd.spm";
  for (int kind : {1, 2}) SaveAs(viewer, missing, kind);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Couldn't save " + missing,
                            "Couldn't save " + missing + "_Amplitude Frequency Distance.spm\nCouldn't save " + missing +
                                "_Phase Frequency Distance.spm"}));
}

// The viewer takes its size from its parameters, after it was first shown:
// at that size it stands clear of the sweep window and the indicator.
TEST_F(ViewAFD, OpensClearOfTheSweepWindowAndTheIndicator) {
  Start();
  QWidget* viewport = FMain->MdiArea()->viewport();
  const QPoint origin = viewport->mapToGlobal(QPoint(0, 0));
  // Over the top left corner of the area, leaving room for the viewer on a
  // small screen.
  const QPoint sweepAt = origin - QPoint(FFrequencySweep->width() / 2, FFrequencySweep->height() / 2);
  FFrequencySweep->show();
  FFrequencySweep->move(sweepAt);
  FIndicator->show();
  FIndicator->move(origin + QPoint(viewport->width() - FIndicator->frameGeometry().width() - 10,
                                   viewport->height() - FIndicator->frameGeometry().height() - 10));
  FScanProperties->hide();
  // The window system takes the moves in its own time.
  ASSERT_TRUE(testkit::WaitUntil([&] {
    return FFrequencySweep->isVisible() && FIndicator->isVisible() && FFrequencySweep->pos() == sweepAt;
  }));
  auto* viewer = StartResonanceRun(149000, 151000, 10);
  ASSERT_NE(viewer, nullptr);
  QWidget* frame = viewer->parentWidget();
  ASSERT_NE(frame, nullptr);
  const QRect placed(frame->mapToGlobal(QPoint(0, 0)), frame->size());
  EXPECT_FALSE(placed.intersects(FFrequencySweep->frameGeometry()));
  EXPECT_FALSE(placed.intersects(FIndicator->frameGeometry()));
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
}

// Without a temporary folder the run's result stays out of the container:
// that is said, and the next run opens a window of its own.
TEST_F(ViewAFD, ARunTheContainerCannotTakeIsSaidAndKeepsItsWindow) {
  std::ofstream(Folder() + "Temp") << "in the way";
  Start();
  ASSERT_TRUE(ProgramOptions->SingleObjectData);
  ClearBoxes();
  auto* first = StartResonanceRun(149000, 151000, 4);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !first->Running; }, 30000));
  const std::vector<std::string> notKept = {"Process stopped!",
                                            "Couldn't put the result into the container: it has no temporary folder."};
  EXPECT_EQ(BoxTexts(), notKept);
  ClearBoxes();
  auto* second = StartResonanceRun(149000, 151000, 4);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !second->Running; }, 30000));
  EXPECT_EQ(BoxTexts(), notKept);
  EXPECT_NE(first->Data, nullptr);
}

TEST_F(ViewAFD, AStoredZRangeThatDoesNotConvertRefusesTheTaskWithTheBox) {
  SetIni("Calibrate", "Z range, nm", "");
  Start();
  bool shown = false;
  testkit::OnNextModal([&shown](QDialog* d) {
    shown = true;
    d->reject();
  });
  FMain->AAFD->trigger();
  EXPECT_FALSE(shown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'' is not a valid integer value"});
  EXPECT_EQ(FMain->ViewAFD, nullptr);
  EXPECT_TRUE(FMain->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(FMain->AAFD->isEnabled());
}

// The library takes a row's frequency points in 16 bits: a sweep window
// with more would leave the matrices' rows longer than those the library
// fills. The task is refused before the dialog asks anything.
TEST_F(ViewAFD, MoreFrequencyPointsThanARowTakesRefuseTheTask) {
  Start();
  FFrequencySweep->SetNumPoints(70000);
  bool shown = false;
  testkit::OnNextModal([&shown](QDialog* d) {
    shown = true;
    d->reject();
  });
  ClearBoxes();
  FMain->AAFD->trigger();
  EXPECT_FALSE(shown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                            "An AFD row takes at most 65535 frequency points; the frequency sweep has 70000."});
  EXPECT_EQ(FMain->ViewAFD, nullptr);
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ViewAFD, DriveRowsAreMeasuredAndLabelledInNanometres) {
  Start();
  ASSERT_NE(FScanProperties, nullptr);
  FFrequencySweep->SetNumPoints(16);
  testkit::OnNextModal([](QDialog* d) {
    auto* dialog = static_cast<TFAFDParam*>(d);
    dialog->PageControl->setCurrentIndex(1);
    dialog->EDNumPoints2->setText("20");
    dialog->EDDriveStep->setText("10");
    dialog->BBOK2->click();
  });
  FMain->AAFD->trigger();
  auto* viewer = qobject_cast<TFViewAFD*>(FMain->ViewAFD);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  ASSERT_EQ(viewer->StatusPanels[2]->text(), "Ok!");
  // 20 rows of 10 motor steps of 0.175 µm: 35 µm of travel, 1750 nm a row.
  ASSERT_DOUBLE_EQ(FScanProperties->MotorStepZ, 0.175);
  EXPECT_NEAR(viewer->YStep, 1750.0, 1e-6);
  EXPECT_EQ(viewer->LBMax->text(), "35000 nm");
  EXPECT_EQ(viewer->STProgress->text(), "33250 nm");  // the last row, 19
  // The distance reads whole in the narrow right panel.
  QLabel* progress = viewer->STProgress;
  ASSERT_TRUE(testkit::WaitUntil([&] {
    return progress->width() >= progress->minimumSizeHint().width() &&
           (!progress->hasHeightForWidth() || progress->height() >= progress->heightForWidth(progress->width()));
  }, 2000)) << progress->width() << " x " << progress->height() << " for " << progress->minimumSizeHint().width();
  testkit::SaveScreenshot(viewer, "afd-viewer-drive");

  const std::string file = Folder() + "drive.spm";
  SaveAs(viewer, file, 1);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t yStepAt = tarndata::kSpm2001GeneralSize + 44;
  ASSERT_GE(bytes.size(), yStepAt + 4);
  float yStep = 0;
  std::memcpy(&yStep, bytes.data() + yStepAt, 4);
  EXPECT_FLOAT_EQ(yStep, 1750.0f);
}

TEST_F(ViewAFD, AStartAboveTheStopIsShownAsTheLibrarySweepsIt) {
  Start();
  // The library sweeps 149500 Hz upwards to 152000 Hz in 64 points.
  auto* viewer = StartResonanceRun(152000, 149500, 4);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  ASSERT_EQ(viewer->StatusPanels[2]->text(), "Ok!");

  EXPECT_NEAR(viewer->CHProfile->BottomAxis()->Min(), 149.5, 1e-3);
  EXPECT_NEAR(viewer->CHProfile->BottomAxis()->Max(), 152.0, 1e-3);
  EXPECT_NEAR(viewer->XStep, 2500.0 / 64, 1e-9);
  EXPECT_GT(viewer->Amplitude->XStep, 0.0f);
  // The read-out names the frequency at which the row's peak was measured.
  int best = 0;
  {
    TChannelLock lock(*viewer->Amplitude);
    const int32_t* row = viewer->Amplitude->Values() + size_t(viewer->Row) * viewer->FreqPoints;
    for (int q = 0; q < viewer->FreqPoints; ++q)
      if (row[q] > row[best]) best = q;
  }
  const int hz = platform::TruncToInt(149500 + best * 2500.0 / 64);
  EXPECT_EQ(viewer->StatusPanels[0]->text().toStdString(), "FR=" + std::to_string(hz) + " Hz") << best;
}

// Codes count from the calibrated minimum frequency: the chart and the
// read-out add it back, so they show the frequencies the sweep window gave.
TEST_F(ViewAFD, TheFrequencyAxisReadsAboveTheCalibratedMinimum) {
  SetIni("Calibrate", "MinShowFrequency", "50000");
  Start();
  ASSERT_DOUBLE_EQ(FCalibrate->MinShowFrequency, 50000.0);
  auto* viewer = StartResonanceRun(149000, 151000, 4);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  EXPECT_NEAR(viewer->CHProfile->BottomAxis()->Min(), 149.0, 1e-3);
  EXPECT_NEAR(viewer->CHProfile->BottomAxis()->Max(), 151.0, 1e-3);
  const std::string fr = viewer->StatusPanels[0]->text().toStdString();
  ASSERT_EQ(fr.rfind("FR=", 0), 0u) << fr;
  const int hz = std::stoi(fr.substr(3));
  EXPECT_GE(hz, 149000) << fr;
  EXPECT_LT(hz, 151000) << fr;
}

// Starts a run of 60 piezotube rows whose worker waits at its start.
TFViewAFD* StartHeldRun(testkit::HeldWorkers<TAFDThread>& hold) {
  FFrequencySweep->SetNumPoints(64);
  testkit::OnNextModal([](QDialog* d) {
    auto* dialog = static_cast<TFAFDParam*>(d);
    dialog->EDNumPoints1->setText("60");
    dialog->EDDistance2->setText("200");
    dialog->BBOK1->click();
  });
  FMain->AAFD->trigger();
  auto* viewer = qobject_cast<TFViewAFD*>(FMain->ViewAFD);
  EXPECT_TRUE(testkit::WaitUntil([&] { return hold.Held(); }));
  return viewer;
}

TEST_F(ViewAFD, ClosingWhileRunningIsRefused) {
  Start();
  testkit::HeldWorkers<TAFDThread> hold;
  TFViewAFD* viewer = StartHeldRun(hold);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->Running);
  ClearBoxes();
  viewer->parentWidget()->close();
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_EQ(FMain->ViewAFD, viewer);
  hold.Release();
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ViewAFD, SavingWaitsForTheEndOfTheRun) {
  Start();
  testkit::HeldWorkers<TAFDThread> hold;
  TFViewAFD* viewer = StartHeldRun(hold);
  ASSERT_NE(viewer, nullptr);
  bool asked = false;
  viewer->ExecuteSaveDialog = [&](std::string& fileName, int& filter) {
    asked = true;
    fileName = Folder() + "afd.spm";
    filter = 1;
    return true;
  };
  ClearBoxes();
  viewer->Save();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Process not stopped!"});
  EXPECT_FALSE(asked);
  hold.Release();
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  viewer->Save();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(std::ifstream(Folder() + "afd.spm").good());
}

// Per channel, the real dialog asks about the channel files named from the
// typed name and its ".spm", which the save writes; No keeps them as they
// were.
TEST_F(ViewAFD, ThePerChannelSaveAsksAboutTheChannelFiles) {
  Start();
  testkit::HeldWorkers<TAFDThread> hold;
  TFViewAFD* viewer = StartHeldRun(hold);
  ASSERT_NE(viewer, nullptr);
  hold.Release();
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  ASSERT_TRUE(viewer->Amplitude && viewer->Phase);
  std::vector<std::string> names;
  for (TSPMData* channel : {viewer->Amplitude, viewer->Phase}) {
    names.push_back("afd.spm_" + channel->Name + ".spm");
    std::ofstream(Folder() + names.back()) << "earlier";
  }
  ClearBoxes();
  QueueAnswer(platform::IDNO);
  testkit::AnswerSaveDialog(Folder() + "afd", 2);
  viewer->Save();
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"These files already exist:\n" + names[0] + "\n" + names[1] +
                                                 "\nDo you want to replace them?"});
  for (const std::string& name : names) EXPECT_TRUE(testkit::ReadAll(Folder() + name) == "earlier") << name;
}

TEST_F(ViewAFD, AStopBeforeTheSweepBeganEndsWithoutAResult) {
  Start();
  testkit::HeldWorkers<TAFDThread> hold;
  TFViewAFD* viewer = StartHeldRun(hold);
  ASSERT_NE(viewer, nullptr);
  const int items = FMain->Container->LVCont->count();
  ClearBoxes();
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 30000));
  EXPECT_EQ(FMain->Task, taskNone);
  EXPECT_TRUE(FMain->AAFD->isEnabled());
  EXPECT_EQ(viewer->StatusPanels[2]->text(), "Process canceled");
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(FMain->Container->LVCont->count(), items);
}

// A run on the recording library that lasts until the library's stop, as
// a real one does. `rows` by 64 frequency points.
TFViewAFD* StartLastingRun(int rows) {
  FFrequencySweep->SetNumPoints(64);
  testkit::OnNextModal([rows](QDialog* d) {
    auto* dialog = static_cast<TFAFDParam*>(d);
    dialog->EDNumPoints1->setText(QString::number(rows));
    dialog->EDDistance2->setText("200");
    dialog->BBOK1->click();
  });
  FMain->AAFD->trigger();
  return qobject_cast<TFViewAFD*>(FMain->ViewAFD);
}

// Every point of a row added to a chart that repaints itself would compose
// the whole chart once per point, and the program would be too busy to
// hear Stop. A row is one paint.
TEST_F(ViewAFD, ARowRepaintsTheChartOnceAndTheMapsCarryTheirUnits) {
  UseRecordingLibrary();
  SetRecorder("Runs", "IAFDAnalysis.Start", "1");
  Start();
  TFViewAFD* viewer = StartLastingRun(8);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IAFDAnalysis.Start") == 1; }));
  int paints = 0;
  viewer->CHProfile->OnPaint = [&paints](KvC::TObject*) { ++paints; };
  viewer->LineDone(0);
  EXPECT_EQ(viewer->Series1->GetCount(), 64);
  EXPECT_EQ(paints, 1);
  viewer->CHProfile->OnPaint = nullptr;
  // The amplitude map is in mV and the phase in degrees, whatever unit the
  // scan's channels of the same index carry.
  EXPECT_EQ(viewer->Amplitude->ZUnit, "mV");
  EXPECT_EQ(viewer->Phase->ZUnit, "\u00B0");
  FMain->AStop->trigger();
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }));
  const std::string file = Folder() + "units.spm";
  SaveAs(viewer, file, 2);
  TSPMData amplitude(file + "_Amplitude Frequency Distance.spm", 0, "Amplitude");
  EXPECT_EQ(amplitude.ZUnit, "mV");
}

// A stopped run is kept, but only when a row came: before the first, the
// maps hold nothing measured, and the run ends as one stopped before the
// sweep began.
TEST_F(ViewAFD, AStoppedRunIsKeptOnlyWhenARowCame) {
  UseRecordingLibrary();
  SetRecorder("Runs", "IAFDAnalysis.Start", "1");
  Start();
  const struct {
    int rows;
    const char* status;
    std::vector<std::string> boxes;
    int kept;
  } cases[] = {{0, "Process canceled", {}, 0}, {1, "Ok!", {"Process stopped!"}, 1}, {3, "Ok!", {"Process stopped!"}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    const int items = FMain->Container->LVCont->count();
    ClearDeviceCalls();
    TFViewAFD* viewer = StartLastingRun(8);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IAFDAnalysis.Start") == 1; }));
    for (int row = 0; row < c.rows; ++row) viewer->LineDone(row);
    ClearBoxes();
    FMain->AStop->trigger();
    ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }));
    EXPECT_EQ(FMain->Task, taskNone);
    EXPECT_EQ(viewer->StatusPanels[2]->text().toStdString(), c.status);
    EXPECT_EQ(BoxTexts(), c.boxes);
    EXPECT_EQ(FMain->Container->LVCont->count(), items + c.kept);
  }
}

TEST_F(ViewAFD, AStopThatLandsBeforeTheLibraryBeganIsNotLost) {
  UseRecordingLibrary();
  SetRecorder("Hold", "IAFDAnalysis.Start", "1");
  SetRecorder("Runs", "IAFDAnalysis.Start", "1");
  Start();
  TFViewAFD* viewer = StartLastingRun(8);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return CountCalls("IAFDAnalysis.Start") == 1; }));
  FMain->AStop->trigger();
  SetRecorder("Hold", "IAFDAnalysis.Start", "0");
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }, 10000));
  EXPECT_GE(CountCalls("IAFDAnalysis.Stop"), 2);
  EXPECT_EQ(FMain->Task, taskNone);
}

TEST_F(ViewAFD, ARunEndedByAnErrorSaysSoAndKeepsNothing) {
  UseRecordingLibrary();
  SetRecorder("Throws", "IAFDAnalysis.Start", "Generator not answering");
  Start();
  const int items = FMain->Container->LVCont->count();
  TFViewAFD* viewer = StartLastingRun(8);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(testkit::WaitUntil([&] { return !viewer->Running; }));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Generator not answering"});
  EXPECT_EQ(viewer->StatusPanels[2]->text(), "Process failed");
  EXPECT_EQ(FMain->Container->LVCont->count(), items);
  EXPECT_FALSE(viewer->Amplitude->Locked());
  // Tube rows run with the feedback off: it is switched on again.
  EXPECT_EQ(DeviceCalls("IFeedBack.Feedback").back(), "IFeedBack.FeedbackOn");
  EXPECT_EQ(FMain->Task, taskNone);
}

}  // namespace
