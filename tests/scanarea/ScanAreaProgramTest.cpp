// The scan area panel and the correction dialogs inside the whole program
// on the simulated controller.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "app/control/Calibrate.h"
#include "app/control/Movement.h"
#include "app/control/NonlinearityDialogs.h"
#include "app/control/ScanSnapshot.h"
#include "app/main/FormTable.h"
#include "app/main/Main.h"
#include "components/KvChart.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/Module.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ScanArea : public testkit::ProgramFixture {};

template <class T>
T* In(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Types `text` into `edit` as the operator does and enters it.
void Enter(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// A mouse move with no button held, straight to `widget`: QTest moves the
// system cursor for that, which an offscreen window may never see.
void Hover(QWidget* widget, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

struct TPointCall {
  uint16_t x, y;
  bool xIncreases, yIncreases;
};
std::vector<TPointCall> recorded;
void RecordPoint(void*, uint16_t* x, uint16_t* y, bool xIncreases, bool yIncreases) {
  recorded.push_back({x ? *x : uint16_t(0), y ? *y : uint16_t(0), xIncreases, yIncreases});
}

TEST_F(ScanArea, SimpleCorrectionBendsTheTrajectoryInControllerMemory) {
  SetIni("Calibrate", "NonlinearityCorrection", "1");
  SetIni("Movement", "SelMatrixLeft", "1000");
  SetIni("Movement", "SelMatrixTop", "2000");
  SetIni("Movement", "SelMatrixRight", "61000");
  SetIni("Movement", "SelMatrixBottom", "62000");
  SetIni("Movement", "NumPointX", "4");
  SetIni("Movement", "MatrixDelayPerPoint", "12");
  Start();
  ASSERT_NE(FMovement, nullptr);
  ASSERT_NE(HwScanning, nullptr);
  // The simple correction's smaller range is the scan range, for the
  // workers' copy too.
  EXPECT_EQ(FCalibrate->XRange(), 13000);
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.X, 13000);
  EXPECT_EQ(CalibrationMirror().Calibration().Ranges.Y, 13000);

  const TScanSnapshot snapshot = TakeScanSnapshot();
  EXPECT_EQ(snapshot.Area, (TDacRect{1000, 2000, 61000, 62000}));
  EXPECT_EQ(snapshot.NumPointX, 4);
  EXPECT_EQ(snapshot.NumPointY, 4);
  EXPECT_EQ(snapshot.PointDelay, 12);
  EXPECT_EQ(snapshot.RunInCount, 4);
  EXPECT_EQ(snapshot.Correction.Choice, 1);

  auto scan = [&snapshot] {
    std::vector<std::array<int32_t, 16>> channels(10);
    int32_t* c[10];
    for (int i = 0; i < 10; ++i) c[i] = channels[i].data();
    const TDacRect& a = snapshot.Area;
    HwScanning->SetPointDelay(snapshot.PointDelay);
    return HwScanning->ScanMatrix(FMain->Handle(), a.Left, a.Top, a.Right, a.Bottom, snapshot.NumPointX,
                                  snapshot.NumPointY, TScanDirection(snapshot.Pattern), mdStatic, false, c[0], c[1],
                                  c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], HwStatus);
  };
  platform::ModuleHandle bulk = platform::LoadLibrary(Folder() + "libbulk.so");
  ASSERT_NE(bulk, nullptr);
  auto peek = reinterpret_cast<int32_t (*)(uint32_t, void*, uint32_t)>(platform::GetProcAddress(bulk, "SimPeekMemory"));
  ASSERT_NE(peek, nullptr);
  // A line's trajectory starts at address 0, 6 bytes a point, big-endian.
  auto trajectory = [peek](size_t count) {
    std::vector<uint8_t> bytes(count * 6);
    peek(0, bytes.data(), uint32_t(bytes.size()));
    std::vector<std::pair<uint16_t, uint16_t>> points;
    for (size_t i = 0; i < count; ++i)
      points.emplace_back(uint16_t(bytes[i * 6] << 8 | bytes[i * 6 + 1]), uint16_t(bytes[i * 6 + 2] << 8 | bytes[i * 6 + 3]));
    return points;
  };

  // The straight trajectory first, with the points and flags the library
  // hands the callback.
  CorrectionCallback installed = nullptr;
  void* data = nullptr;
  HwScanning->GetCorrectionCallback(&installed, &data);
  ASSERT_EQ(installed, &TFCalibrate::CorrectCoordinates);
  recorded.clear();
  HwScanning->SetCorrectionCallback(&RecordPoint, nullptr);
  const int32_t straightResult = scan();
  // Each of the 4 lines is one trajectory; the last one stays in memory.
  ASSERT_EQ(recorded.size() % 4, 0u);
  const size_t perLine = recorded.size() / 4;
  ASSERT_GE(perLine, 4u);
  const std::vector<TPointCall> last(recorded.end() - perLine, recorded.end());
  HwScanning->SetCorrectionCallback(installed, data);

  // The worker's scope: the dialogs may change meanwhile.
  {
    TScanCorrectionScope scope(snapshot.Correction);
    FncSimpleCubic->Values.C01 = 5;
    EXPECT_EQ(scan(), straightResult);
    FncSimpleCubic->Values.C01 = snapshot.Correction.Simple.C01;
  }
  const auto bent = trajectory(perLine);
  for (size_t i = 0; i < perLine; ++i) {
    SCOPED_TRACE(i);
    uint16_t x = last[i].x, y = last[i].y;
    snapshot.Correction.Simple.Correct(0, &x, &y, last[i].xIncreases, last[i].yIncreases);
    EXPECT_EQ(bent[i].first, x);
    EXPECT_EQ(bent[i].second, y);
  }
  EXPECT_NE(bent[0].second, last[0].y) << "Y is scaled and bent";
  platform::FreeLibrary(bulk);

  // The scanned field laid under the rectangle, as the live viewer does.
  QImage field(64, 64, QImage::Format_RGB32);
  for (int row = 0; row < 64; ++row)
    for (int column = 0; column < 64; ++column) field.setPixel(column, row, qRgb(row * 4, 90 + column, 200 - row * 2));
  FMovement->SetBackground(&field, snapshot.Area);
  auto* pages = testkit::Find<QTabWidget>("PCScanningSet");
  pages->setCurrentIndex(2);
  FMovement->show();
  ASSERT_TRUE(testkit::WaitUntil([] { return FMovement->isVisible(); }));
  testkit::SaveScreenshot(FMovement, "scan-area-matrix");
  pages->setCurrentIndex(0);
  testkit::SaveScreenshot(FMovement, "scan-area-point");
}

TEST_F(ScanArea, SettingsLoadInOrderAndAreWrittenBack) {
  SetIni("Movement", "SelMatrixRight", "1000");
  SetIni("Movement", "NumPointX", "64");
  SetIni("Movement", "MatrixDelayPerPoint", "7");
  SetIni("Movement", "Pattern", "3");
  SetIni("Movement", "SelPointX", "100");
  Start();
  // The width's delay (61) is replaced by the stored one.
  EXPECT_EQ(testkit::Find<QLineEdit>("EDrDelay")->text(), "7");
  EXPECT_EQ(FMovement->PointDelay(), 7);
  EXPECT_EQ(FMovement->Pattern, 3);
  EXPECT_EQ(testkit::Find<QComboBox>("CBMatrixPattern")->currentIndex(), 3);
  EXPECT_EQ(FMovement->NumPointY(), 4194);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDPosX")->text(), "100");
  // 20000 nm over 65535 codes: 1000 codes are 305 nm.
  EXPECT_EQ(testkit::Find<QLineEdit>("EDWidth")->text(), "305");

  // Points per line 0 has no step.
  auto* points = testkit::Find<QLineEdit>("EDNumPointX");
  Enter(points, "0");
  EXPECT_EQ(BoxTexts().back(), "Invalid parameters");
  EXPECT_EQ(Boxes().back().caption, "Movement settings");
  Enter(points, "32");
  EXPECT_EQ(FMovement->NumPointY(), 2097);

  // The operator types a narrower rectangle: the delay follows the width.
  Enter(testkit::Find<QLineEdit>("EDRightCorner"), "500");
  EXPECT_EQ(FMovement->GetSelection().Right, 500);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDrDelay")->text(), "128");

  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadInteger("Movement", "SelMatrixRight", 0), 500);
  EXPECT_EQ(file.ReadString("Movement", "NumPointX", ""), "32");
  EXPECT_EQ(file.ReadString("Movement", "MatrixDelayPerPoint", ""), "128");
  EXPECT_EQ(file.ReadInteger("Movement", "Pattern", 0), 3);
  EXPECT_EQ(file.ReadString("Movement", "Run-in region", ""), "4");
  EXPECT_EQ(file.ReadInteger("Movement", "SelPointX", 0), 100);
  EXPECT_TRUE(file.ValueExists("Nonlinearity correction", "smpl_cubc01"));
  EXPECT_TRUE(file.ValueExists("Nonlinearity correction", "adv_cubfdycy10"));
}

// A typed size, line count or step becomes the rectangle nearest to it and
// shows as that rectangle's figure, also where a DAC unit is coarser than
// the nanometre the operator types in.
TEST_F(ScanArea, TypedSizesLinesAndStepTakeTheNearestRectangle) {
  SetIni("Calibrate", "X range, nm", "100000");
  SetIni("Calibrate", "Y range, nm", "100000");  // 1.526 nm per DAC unit
  Start();
  auto* width = testkit::Find<QLineEdit>("EDWidth");
  auto* height = testkit::Find<QLineEdit>("EDHeight");
  auto size = [] {
    const auto area = FMovement->GetSelection();
    return std::pair<int, int>(area.Right - area.Left, area.Bottom - area.Top);
  };
  Enter(width, "1004");  // 657.97 units
  EXPECT_EQ(size().first, 658);
  EXPECT_EQ(width->text(), "1004");
  Enter(height, "2000");  // 1310.7 units
  EXPECT_EQ(size().second, 1311);
  EXPECT_EQ(height->text(), "2000");

  // 200 units over 128 points: a line every 1.5625 units.
  Enter(testkit::Find<QLineEdit>("EDRightCorner"), "200");
  auto* lines = testkit::Find<QLineEdit>("EDNumPointY");
  Enter(lines, "101");  // 157.81 units
  EXPECT_EQ(size().second, 158);
  EXPECT_EQ(lines->text(), "101");

  // Two points: a step of 12 nm is 7.86 units, 15.73 for the line.
  Enter(testkit::Find<QLineEdit>("EDNumPointX"), "2");
  auto* step = testkit::Find<QLineEdit>("EDrStep");
  Enter(step, "12");
  EXPECT_EQ(size().first, 16);
  EXPECT_EQ(step->text().toStdString(), "12" + std::string(1, platform::DecimalSeparator()) + "2");
}

TEST_F(ScanArea, ZoomHistoryOnThePanel) {
  Start();
  auto* zoom = testkit::Find<QAbstractButton>("SBZoom");
  auto* undo = testkit::Find<QAbstractButton>("SBZoomUndo");
  auto* redo = testkit::Find<QAbstractButton>("SBZoomRedo");
  FMovement->SetSelLeft(16384);
  FMovement->SetSelRight(49151);
  const QImage before = FMovement->MatrixPicture();
  zoom->click();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_EQ(FMovement->Geometry().View().Left, 16384);
  EXPECT_EQ(FMovement->Geometry().SelPixels.Left, 0);
  FMovement->SetSelRight(30000);
  undo->click();
  EXPECT_EQ(FMovement->MatrixPicture(), before);
  EXPECT_EQ(FMovement->GetSelection().Right, 49151);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDRightCorner")->text(), "49151");
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  redo->click();
  EXPECT_EQ(FMovement->GetSelection().Right, 30000);
  testkit::Find<QAbstractButton>("SBReset")->click();
  EXPECT_EQ(FMovement->GetSelection(), (TDacRect{0, 0, 65535, 65535}));
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());

  // The point's marker inverts what lies under it.
  FMovement->SetSelPointX(30000);
  FMovement->SetSelPointY(30000);
  const QColor face = FMovement->palette().button().color();
  const QRgb marked = FMovement->PointPicture().pixel(FMovement->Geometry().SelPointPixelX - 2,
                                                      FMovement->Geometry().SelPointPixelY - 2);
  EXPECT_EQ(qRed(marked), 255 - face.red());
  EXPECT_EQ(qBlue(marked), 255 - face.blue());
  // Set position hands the point to the scanning object.
  testkit::Find<QPushButton>("BBSetPosition")->click();
  EXPECT_TRUE(BoxTexts().empty());
}

// Undo and Redo bring back everything the panel shows and a scan reads: the
// point picture in the restored view, and lines and delay of the restored
// rectangle.
TEST_F(ScanArea, UndoAndRedoRestoreThePointPageAndTheScanParameters) {
  Start();
  // A scanned picture, red on the left half of the field and blue on the right.
  QImage scan(64, 64, QImage::Format_RGB32);
  scan.fill(Qt::blue);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 32; ++x) scan.setPixel(x, y, qRgb(255, 0, 0));
  FMovement->SetBackground(&scan, TDacRect{0, 0, 65535, 65535});
  auto* lines = testkit::Find<QLineEdit>("EDNumPointY");
  auto* delay = testkit::Find<QLineEdit>("EDrDelay");
  auto colourAt = [](int x, int y) { return QColor(FMovement->PointPicture().pixel(x, y)); };
  // Away from the marker, which sits at the field's centre.
  const int px = 150, py = 40;
  ASSERT_EQ(colourAt(px, py), QColor(Qt::blue));

  FMovement->SetSelRight(32767);
  const QString wideLines = lines->text(), wideDelay = delay->text();
  testkit::Find<QAbstractButton>("SBZoom")->click();
  EXPECT_EQ(colourAt(px, py), QColor(Qt::red)) << "zoomed into the red half";
  FMovement->SetSelRight(500);
  const QString narrowLines = lines->text(), narrowDelay = delay->text();
  ASSERT_NE(narrowLines, wideLines);
  ASSERT_NE(narrowDelay, wideDelay);

  testkit::Find<QAbstractButton>("SBZoomUndo")->click();
  EXPECT_EQ(FMovement->GetSelection().Right, 32767);
  EXPECT_EQ(lines->text(), wideLines);
  EXPECT_EQ(delay->text(), wideDelay);
  EXPECT_EQ(FMovement->NumPointY(), wideLines.toInt());
  EXPECT_EQ(FMovement->PointDelay(), wideDelay.toInt());
  // The whole field again: a point picked where the picture is blue lies in
  // the blue half.
  EXPECT_EQ(colourAt(px, py), QColor(Qt::blue));
  QTest::mouseClick(testkit::Find<QWidget>("IMSelectPoint"), Qt::LeftButton, {}, QPoint(px, py));
  EXPECT_GT(FMovement->SelPointX(), 32767);
  testkit::Find<QTabWidget>("PCScanningSet")->setCurrentIndex(0);
  testkit::SaveScreenshot(FMovement, "scan-area-point-after-undo");

  testkit::Find<QAbstractButton>("SBZoomRedo")->click();
  EXPECT_EQ(FMovement->GetSelection().Right, 500);
  EXPECT_EQ(lines->text(), narrowLines);
  EXPECT_EQ(delay->text(), narrowDelay);
  EXPECT_EQ(colourAt(px, py), QColor(Qt::red));
  EXPECT_TRUE(BoxTexts().empty());
}

// A points edit that gives no step: one box for a whole drag, not one for
// every edge set while the mouse moves.
TEST_F(ScanArea, DraggingAnEdgeWithoutPointsWarnsOncePerGesture) {
  Start();
  testkit::Find<QTabWidget>("PCScanningSet")->setCurrentIndex(2);
  auto* picture = testkit::Find<QWidget>("IMSelectMatrix");
  auto* points = testkit::Find<QLineEdit>("EDNumPointX");
  for (const char* text : {"", "0"}) {
    points->setText(text);
    ClearBoxes();
    for (int gesture = 1; gesture <= 2; ++gesture) {
      const int right = FMovement->Geometry().SelPixels.Right;
      const int y = (FMovement->Geometry().SelPixels.Top + FMovement->Geometry().SelPixels.Bottom) / 2;
      Hover(picture, QPoint(right - 1, y));
      ASSERT_EQ(FMovement->Geometry().Edges, 1 << seRight);
      QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(right - 1, y));
      QTest::mouseMove(picture, QPoint(right - 20, y));
      QTest::mouseMove(picture, QPoint(right - 40, y));
      QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(right - 40, y));
      EXPECT_EQ(BoxTexts(), std::vector<std::string>(gesture, "Invalid parameters")) << "points \"" << text << "\"";
      EXPECT_EQ(FMovement->Geometry().SelPixels.Right, right - 40) << "the drag still moves the edge";
    }
  }
}

TEST_F(ScanArea, TheMouseDrawsASquareRectangleOnTheField) {
  Start();
  testkit::Find<QTabWidget>("PCScanningSet")->setCurrentIndex(2);
  auto* picture = testkit::Find<QWidget>("IMSelectMatrix");
  ASSERT_TRUE(testkit::Find<QCheckBox>("CBSquare")->isChecked());
  // Away from every edge of the full-field rectangle: a new one starts.
  QTest::mouseMove(picture, QPoint(40, 50));
  QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(40, 50));
  QTest::mouseMove(picture, QPoint(120, 80));
  QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(120, 80));
  const TDacRect area = FMovement->GetSelection();
  EXPECT_EQ(area.Left, FMovement->Geometry().PixelToUnitsX(38));
  EXPECT_EQ(area.Width(), area.Height()) << "the square box is ticked";
  EXPECT_EQ(area.Right, FMovement->Geometry().PixelToUnitsX(120));
  EXPECT_EQ(testkit::Find<QLineEdit>("EDRightCorner")->text(), QString::number(area.Right));
  EXPECT_EQ(testkit::Find<QLineEdit>("EDNumPointY")->text(), "128");
  EXPECT_FALSE(FMovement->Geometry().Sizing);
  // The rectangle is drawn in red on the picture.
  const TPixRect& pixels = FMovement->Geometry().SelPixels;
  EXPECT_EQ(QColor(FMovement->MatrixPicture().pixel(pixels.Left, (pixels.Top + pixels.Bottom) / 2)), QColor(Qt::red));
}

// A point or an edge typed beyond the field is held at its edge and shows
// there: every measurement in the point (Set position, the spectroscopy
// and AFD runs) and the scan go where the panel shows, not to the far
// side the 16-bit code of the figure would give.
TEST_F(ScanArea, TypedPointsAndEdgesAreHeldInsideTheField) {
  UseRecordingLibrary();
  SetIni("Movement", "SelMatrixLeft", "70000");
  SetIni("Movement", "SelMatrixBottom", "-2");
  SetIni("Movement", "SelPointY", "100000");
  Start();
  EXPECT_EQ(FMovement->GetSelection().Left, 65535);
  EXPECT_EQ(FMovement->GetSelection().Bottom, 0);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDLeftCorner")->text(), "65535");
  EXPECT_EQ(FMovement->SelPointY(), 65535);
  Enter(testkit::Find<QLineEdit>("EDTopCorner"), "70000");
  EXPECT_EQ(FMovement->GetSelection().Top, 65535);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDTopCorner")->text(), "65535");
  Enter(testkit::Find<QLineEdit>("EDPosX"), "70000");
  Enter(testkit::Find<QLineEdit>("EDPosY"), "1234");
  EXPECT_EQ(FMovement->SelPointX(), 65535);
  EXPECT_EQ(testkit::Find<QLineEdit>("EDPosX")->text(), "65535");
  ClearDeviceCalls();
  testkit::Find<QPushButton>("BBSetPosition")->click();
  // 70000 as a 16-bit code would be 4464, the far side of the field.
  EXPECT_EQ(DeviceCalls(), (std::vector<std::string>{"IScanning.SetXPos 65535", "IScanning.SetYPos 1234"}));
}

// A scan holds its delay per point at 245: the delay edit shows the delay a
// scan gets, whether computed from a narrow rectangle, stored or typed.
TEST_F(ScanArea, TheDelayEditShowsTheDelayAScanGets) {
  SetIni("Movement", "MatrixDelayPerPoint", "1600");
  Start();
  auto* delay = testkit::Find<QLineEdit>("EDrDelay");
  EXPECT_EQ(delay->text().toStdString(), "245");
  Enter(testkit::Find<QLineEdit>("EDRightCorner"), "1000");
  EXPECT_EQ(delay->text().toStdString(), "61");
  Enter(testkit::Find<QLineEdit>("EDRightCorner"), "100");  // 1600 by the width
  EXPECT_EQ(delay->text().toStdString(), "245");
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"1000", "245"}, {"61", "61"}, {"99999999", "245"}, {"", "0"}};
  for (const auto& c : cases) {
    Enter(delay, c.typed);
    EXPECT_EQ(delay->text().toStdString(), c.shown) << c.typed;
    EXPECT_EQ(FMovement->PointDelay(), delay->text().toInt()) << c.typed;
    EXPECT_TRUE(testkit::ShowsWhole(delay, delay->text())) << c.typed;
  }
  Stop();
  platform::IniFile file(Folder() + "Tarnwell.ini");
  EXPECT_EQ(file.ReadString("Movement", "MatrixDelayPerPoint", ""), "0");
}

// Every figure the area's edits show shows whole in the panel's font: edges
// and the point at the ends of the field, sizes and steps of the widest
// calibrated field.
TEST_F(ScanArea, EveryFigureOfTheAreaShowsWhole) {
  SetIni("Calibrate", "X range, nm", "100000");
  SetIni("Calibrate", "Y range, nm", "100000");
  Start();
  Enter(testkit::Find<QLineEdit>("EDNumPointX"), "1");
  for (const char* edge : {"EDLeftCorner", "EDTopCorner"}) Enter(testkit::Find<QLineEdit>(edge), "0");
  for (const char* edge : {"EDRightCorner", "EDBottomCorner"}) Enter(testkit::Find<QLineEdit>(edge), "65535");
  Enter(testkit::Find<QLineEdit>("EDPosX"), "65535");
  for (const char* name : {"EDLeftCorner", "EDTopCorner", "EDRightCorner", "EDBottomCorner", "EDWidth", "EDHeight",
                           "EDrStep", "EDNumPointY", "EDrDelay", "EDPosX"}) {
    auto* edit = testkit::Find<QLineEdit>(name);
    EXPECT_TRUE(testkit::ShowsWhole(edit, edit->text())) << name << " \"" << edit->text().toStdString() << "\"";
  }
  EXPECT_EQ(testkit::Find<QLineEdit>("EDWidth")->text(), "100000");
}

TEST_F(ScanArea, SimpleDialogRetriesAFailingSetAndCancelRestores) {
  SetIni("Calibrate", "NonlinearityCorrection", "1");
  Start();
  bool curveShown = false, secondShown = false;
  testkit::OnNextModal([&](QDialog* dialog) {
    ASSERT_EQ(dialog, FncSimpleCubic);
    testkit::SaveScreenshot(dialog, "nonlinearity-simple");
    Enter(In<QLineEdit>(dialog, "EDC01"), "2");
    EXPECT_FLOAT_EQ(FncSimpleCubic->Values.C01, 2.0f) << "taken at once";
    EXPECT_FLOAT_EQ(CorrectionMirror().Snapshot().Simple.C01, 2.0f);
    testkit::OnNextModal([&](QDialog* curve) {
      curveShown = true;
      auto* chart = curve->findChild<KvC::TKvChart*>("KvChart");
      ASSERT_NE(chart, nullptr);
      EXPECT_EQ(chart->LineSeries()->GetItem(0)->GetCount(), 656);
      EXPECT_DOUBLE_EQ(chart->LineSeries()->GetItem(1)->GetData(655).y, NestedCubic(65500, FncSimpleCubic->Values.Set01()));
      testkit::SaveScreenshot(curve, "nonlinearity-curve");
      curve->reject();
    });
    In<QPushButton>(dialog, "BBTest")->click();
    testkit::OnNextModal([&](QDialog* again) {
      secondShown = true;
      Enter(In<QLineEdit>(again, "EDC01"), "3");
      In<QPushButton>(again, "BBCancel")->click();
    });
    In<QPushButton>(dialog, "BBOk")->click();
  });
  testkit::Find<QPushButton>("SBncMore")->click();
  EXPECT_TRUE(curveShown);
  EXPECT_TRUE(secondShown);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Check parameters for direction 0-1"});
  // Cancel went back to the values of the second showing.
  EXPECT_FLOAT_EQ(FncSimpleCubic->Values.C01, 2.0f);
}

// A refused coefficient or range leaves the one in force, and its edit
// shows that one again: text that is no number, a coefficient beyond single
// precision (an infinity for the correction), a range that is not above 0.
TEST_F(ScanArea, ARefusedFigureOfTheSimpleDialogShowsTheOneInForce) {
  SetIni("Calibrate", "NonlinearityCorrection", "1");
  Start();
  bool shown = false;
  testkit::OnNextModal([&](QDialog* dialog) {
    shown = true;
    auto* c01 = In<QLineEdit>(dialog, "EDC01");
    Enter(c01, "2");
    ASSERT_FLOAT_EQ(FncSimpleCubic->Values.C01, 2.0f);
    auto* range = In<QLineEdit>(dialog, "EDFastDirRange");
    const int32_t rangeBefore = FncSimpleCubic->Values.FastDirRange;
    const struct {
      QLineEdit* edit;
      const char* typed;
      std::string shown;
    } cases[] = {{c01, "1e", "2"},
                 {c01, "1e40", "2"},
                 {c01, "-", "2"},
                 {range, "0", std::to_string(rangeBefore)},
                 {range, "99999999999", std::to_string(rangeBefore)}};
    for (const auto& c : cases) {
      ClearBoxes();
      Enter(c.edit, c.typed);
      EXPECT_EQ(BoxTexts().size(), 1u) << c.typed;
      EXPECT_EQ(c.edit->text().toStdString(), c.shown) << c.typed;
    }
    EXPECT_FLOAT_EQ(FncSimpleCubic->Values.C01, 2.0f);
    EXPECT_EQ(FncSimpleCubic->Values.FastDirRange, rangeBefore);
    In<QPushButton>(dialog, "BBCancel")->click();
  });
  testkit::Find<QPushButton>("SBncMore")->click();
  EXPECT_TRUE(shown);
}

TEST_F(ScanArea, AdvancedDialogTakesTheGridOnOkOnly) {
  SetIni("Calibrate", "NonlinearityCorrection", "2");
  SetIni("Movement", "Pattern", "1");
  Start();
  EXPECT_EQ(FCalibrate->XRange(), 13000);
  bool retried = false;
  testkit::OnNextModal([&](QDialog* dialog) {
    auto* grid = In<QTableWidget>(dialog, "SGData");
    auto* test = In<QPushButton>(dialog, "BBTest");
    EXPECT_FALSE(test->isEnabled());
    grid->setCurrentCell(4, 2);
    EXPECT_TRUE(test->isEnabled());
    testkit::OnNextModal([](QDialog* curve) {
      EXPECT_EQ(In<QLineEdit>(curve, "EDB01")->text(), "6.49E-7");
      testkit::SaveScreenshot(curve, "nonlinearity-curve-advanced");
      curve->accept();
    });
    test->click();
    testkit::SaveScreenshot(dialog, "nonlinearity-advanced");
    // Fast direction y, x range, and a cell that is not a number.
    grid->item(1, 2)->setText("20000");
    grid->item(2, 2)->setText("16000");
    grid->item(14, 2)->setText("1x");
    In<QPushButton>(dialog, "BBOk")->click();
    EXPECT_TRUE(dialog->isVisible()) << "stays open for the fix";
    EXPECT_EQ(FncAdvancedCubic->Values.FastY.RangeX, 18000) << "nothing taken";
    grid->item(14, 2)->setText("2");
    testkit::OnNextModal([&](QDialog* again) {
      retried = true;
      again->reject();
    });
    In<QPushButton>(dialog, "BBOk")->click();
  });
  testkit::Find<QPushButton>("SBncMore")->click();
  EXPECT_TRUE(retried);
  EXPECT_EQ(FncAdvancedCubic->Values.FastY.RangeX, 20000);
  EXPECT_FLOAT_EQ(FncAdvancedCubic->Values.FastY.cy10, 2.0f);
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], "Check ay10, by10 and cy10 parameters for fast scan direction y");
  // Pattern 1 scans along Y: that column's smaller range.
  EXPECT_EQ(FCalibrate->XRange(), 16000);
  FMovement->CBMatrixPatternChange(0);
  EXPECT_EQ(FCalibrate->XRange(), 13000);
}

}  // namespace

// The smaller of a correction's two ranges is the scan's range: 0 would make
// a step of 0, and is refused in either dialog.
TEST_F(ScanArea, CorrectionRangesOfZeroAreRefused) {
  SetIni("Calibrate", "NonlinearityCorrection", "1");
  Start();
  testkit::OnNextModal([&](QDialog* dialog) {
    Enter(In<QLineEdit>(dialog, "EDFastDirRange"), "0");
    EXPECT_EQ(FncSimpleCubic->Values.FastDirRange, 13000);
    EXPECT_EQ(In<QLineEdit>(dialog, "EDFastDirRange")->text(), "13000");
    In<QPushButton>(dialog, "BBCancel")->click();
  });
  testkit::Find<QPushButton>("SBncMore")->click();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"A range must be above 0"});
  EXPECT_EQ(FCalibrate->XRange(), 13000);

  ClearBoxes();
  FCalibrate->NonlinearityCorrection = 2;
  testkit::OnNextModal([&](QDialog* dialog) {
    In<QTableWidget>(dialog, "SGData")->item(2, 1)->setText("0");
    In<QPushButton>(dialog, "BBOk")->click();
    EXPECT_TRUE(dialog->isVisible()) << "stays open for the fix";
    EXPECT_EQ(FncAdvancedCubic->Values.FastX.RangeY, 18000) << "nothing taken";
    dialog->reject();
  });
  FncAdvancedCubic->exec();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"A range must be above 0"});
}
