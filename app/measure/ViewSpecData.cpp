/*
 * Runs one spectroscopy measurement at a point and shows, marks and saves its curves. The main
 * window's start hook reads and checks the parameters, then makes or restarts a viewer, whose
 * FormCreate builds the record, a window handle and a worker thread. The worker blocks in the
 * library's Measure call while the library fills the record's buffers. A window message then leads
 * to CurvesDone, which converts and draws, and the worker's end leads to ThreadTerminated, which
 * reports the outcome and releases the task. Worker and viewer share the record, so the worker
 * must be over before the record is freed, and Finished holds back closing and saving until then.
 */
#include "app/measure/ViewSpecData.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/Movement.h"
#include "app/main/ChildPlacement.h"
#include "app/main/Main.h"
#include "app/measure/SaveReport.h"
#include "platform/Thread.h"
#include "app/measure/SpecSet.h"
#include "components/KvChart.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"
#include "platform/qt/SaveDialog.h"

namespace {

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB reading:
// 0x008000 gives (0, 128, 0), and 0x0000FF gives pure red, not blue.
QColor ToQColor(KvC::TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

}  // namespace

// On false the caller must drop params: the three counts may already be overwritten while the
// other fields are not. A missing settings window returns false without a box; the other refusals
// here show one.
bool ReadSpecPointParams(TSpecPointParams& params) {
  if (!FSpecSet) return false;
  try {
    params.Points = FSpecSet->NumberPoints();
    params.Measurements = FSpecSet->NumberMeasurement();
    params.StepMove = FSpecSet->StepMove();
    // The curves are drawn and exported on the calibration's scales: a
    // range cell that does not convert would write them as 0.
    if (FCalibrate) {
      // The results are dropped on purpose. The calls are made for the ConvertError they throw, so
      // that a bad range cell stops the run here and not after the measurement.
      FCalibrate->ZPerCode();
      FCalibrate->DeflectionPerCode();
      CheckBoundScales(FMain ? FMain->Mode() : mdStatic);
    }
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return false;
  }
  // Zero points or measurements make no curve, and the library's buffers
  // hold no more than the largest count.
  if (params.Points < tarndata::kSpecMinPoints || params.Points > tarndata::kSpecMaxPoints ||
      params.Measurements <= 0 || params.Measurements > 65535 || params.StepMove < 0 || params.StepMove > 65535) {
    // Execute narrows these counts to uint16_t, where 65536 would turn into 0; hence the limit of
    // 65535. A StepMove of 0 is accepted, a Measurements of 0 is not.
    platform::MessageBox(nullptr, "Invalid parameters", "Error", platform::BoxIcon::Error);
    return false;
  }
  params.Top = FSpecSet->TopCode();
  params.Bottom = FSpecSet->BottomCode();
  params.Type = FSpecSet->TypeSpectroscopy;
  params.Mode = FMain ? FMain->Mode() : mdStatic;
  params.X = static_cast<uint16_t>(FMovement ? FMovement->SelPointX() : 0);
  params.Y = static_cast<uint16_t>(FMovement ? FMovement->SelPointY() : 0);
  return true;
}

// ---------------------------------------------------------------- worker

TSpecPointThread::TSpecPointThread(HWND window, const TSpecPointParams& params, tarndata::TSpecData* data)
    : platform::Thread(true), window_(window), params_(params), data_(data) {
  // Until the library has measured: without a spectroscopy object, or ended
  // before it began, there is no curve.
  SetReturnValue(1);
}

// Execute reads params_ and writes through data_, so the thread must be over before the members
// go. Nothing here asks the library to stop: with a curve still running, WaitFor lasts until
// Measure returns, which is why the viewer calls StopMeasurement first.
TSpecPointThread::~TSpecPointThread() {
  Terminate();
  WaitFor();
}

// The buffers belong to the viewer's record and are only borrowed here. The viewer must keep data_
// alive until this thread has ended.
void TSpecPointThread::Execute() {
  uint16_t* buffers[4] = {};
  for (int i = 0; i < 4; ++i) {
    TLineData* curve = data_->GetCurve(i);
    buffers[i] = curve ? curve->Samples.data() : nullptr;
  }
  if (HwSpectroscopy) {
    // A stopped measurement ends as a complete one, with whatever the
    // buffers hold; a refused or failed one does not.
    const int32_t result = HwSpectroscopy->Measure(
        window_, params_.X, params_.Y, static_cast<uint16_t>(params_.Top), static_cast<uint16_t>(params_.Bottom),
        static_cast<uint16_t>(params_.Points), static_cast<uint16_t>(params_.Measurements),
        static_cast<uint16_t>(params_.StepMove), static_cast<uint16_t>(tarndata::SpecKindCode(params_.Mode, params_.Type)),
        true, true, 0, 0, buffers[0], buffers[1], buffers[2], buffers[3]);
    // Replaces the 1 set in the constructor. Zero is the one value that Failed() takes as success.
    SetReturnValue(result);
  }
  // Set without a spectroscopy object too, so it tells that the body ran through, not that a curve
  // was measured.
  done_ = true;
}

// ---------------------------------------------------------------- viewer

TFViewSpecData::TFViewSpecData(QWidget* parent) : QWidget(parent) {
  setObjectName("FViewSpecData");
  setWindowTitle("View spectroscopy data");
  // An accepted close deletes the viewer, so closeEvent has to refuse while the worker still uses
  // the record.
  setAttribute(Qt::WA_DeleteOnClose);

  IMSpec = new KvC::TKvChart(this);
  IMSpec->setObjectName("IMSpec");
  IMSpec->setMinimumSize(360, 260);
  IMSpec->SetBackDrawMode(KvC::bdmTiled);
  IMSpec->SetBackgroundColor(KvC::clBtnFace);
  IMSpec->SetEraseBackground(false);
  struct AxisSetUp {
    KvC::TKvChartAxis* axis;
    const char* title;
    int angle;
    int pixels;
  } axes[3] = {{IMSpec->LeftAxis(), "Deflection", 90, 30},
               {IMSpec->BottomAxis(), "Z, nm", 0, 50},
               {IMSpec->RightAxis(), "Phase, \xC2\xB0", 270, 30}};
  // The left and bottom titles are only a start: FormCreate sets them again for the mode and type
  // of each run, and hides the right axis when there is no phase.
  for (const AxisSetUp& a : axes) {
    a.axis->SetVisible(true);
    a.axis->Title()->SetText(a.title);
    a.axis->Title()->SetAngle(a.angle);
    a.axis->Title()->SetVisible(true);
    a.axis->SetAutoScale(true);
    a.axis->SetCountPixelsBetweenLabels(a.pixels);
    a.axis->Labels()->Font()->SetName("Tahoma");
    a.axis->GridPen()->SetColor(KvC::clGray);
    a.axis->GridPen()->SetStyle(KvC::psDot);
    // The right axis has a scale of its own; its grid lines would fall between those of the left
    // axis and make both hard to read.
    a.axis->SetGridVisible(a.axis != IMSpec->RightAxis());
  }
  const KvC::TColor colors[4] = {KvC::clRed, KvC::clMaroon, KvC::clLime, KvC::clGreen};
  // The index has a fixed meaning that the legend, the marks and the drawing rely on: 0 and 1 are
  // approach and moving off of the main signal, 2 and 3 the same for phase, on the right axis.
  for (int i = 0; i < 4; ++i) {
    series_[i] = IMSpec->LineSeries()->Add();
    series_[i]->SetName("LineSeries" + std::to_string(i + 1));
    series_[i]->Pen()->SetColor(colors[i]);
    series_[i]->ShapePen()->SetColor(colors[i]);
    series_[i]->SetAutoUpdate(false);
    series_[i]->SetSplineStep(0.1);
    series_[i]->SetTypeDependence(KvC::tdPoints);
    series_[i]->SetUseRightAxis(i >= 2);
  }
  series_[0]->SetSplineOrder(2);
  IMSpec->OnDrawBuffer = [this](KvC::TObject*, KvC::TCanvas* canvas) {
    // A line marks a code where the curve is drawn through it, so it is
    // placed by the chart's own mapping from the curve's own scale: a
    // Distance curve's top bound is its smaller code and stands on the left.
    // Without a drawn curve there is nothing to mark.
    if (!CBShowRange->isChecked() || !data_ || !positionScale_) return;
    const KvC::TRect work = IMSpec->WorkRect();
    // Also guards the clamp below: with an empty work area its upper bound, Right - 1, would be
    // less than Left, which std::clamp does not allow.
    if (work.Right <= work.Left) return;
    canvas->Pen()->SetColor(KvC::clBlue);
    canvas->Pen()->SetWidth(1);
    canvas->Pen()->SetStyle(KvC::psSolid);
    for (int32_t marker : {BottomMarker, TopMarker}) {
      KvC::TPoint at;
      IMSpec->ValueToGraphPoint(KvC::TDPoint(marker * *positionScale_, 0), at, true);
      // A marker outside the visible range is held at the edge and not lost: with Left 40 and
      // Right 340, an x of 352 is drawn at 339.
      const int x = std::clamp(at.x, work.Left, work.Right - 1);
      canvas->MoveTo(x, work.Top);
      canvas->LineTo(x, work.Bottom);
    }
  };

  CBAutoSize = new QCheckBox("&AutoSize", this);
  CBAutoSize->setObjectName("CBAutoSize");
  CBAutoSize->setEnabled(false);
  CBShowRange = new QCheckBox("Show selected range", this);
  CBShowRange->setObjectName("CBShowRange");
  CBLegend = new QCheckBox("Legend", this);
  CBLegend->setObjectName("CBLegend");
  CBMarks = new QCheckBox("Marks", this);
  CBMarks->setObjectName("CBMarks");
  // The user's clicks only: the handlers are also run from code below.
  connect(CBAutoSize, &QCheckBox::clicked, this, &TFViewSpecData::CBAutoSizeClick);
  connect(CBShowRange, &QCheckBox::clicked, this, &TFViewSpecData::CBShowRangeClick);
  connect(CBLegend, &QCheckBox::clicked, this, &TFViewSpecData::CBLegendClick);
  connect(CBMarks, &QCheckBox::clicked, this, &TFViewSpecData::CBMarksClick);

  // A child of the chart, not of the viewer, so that PlaceLegend can use the chart's own
  // coordinates from WorkRect.
  PanelLegend = new QFrame(IMSpec);
  PanelLegend->setObjectName("PanelLegend");
  PanelLegend->setFrameShape(QFrame::Box);
  PanelLegend->setAutoFillBackground(true);
  auto* legend = new QVBoxLayout(PanelLegend);
  legend->setContentsMargins(4, 4, 4, 4);
  legend->setSpacing(2);
  const char* const texts[4] = {"Amplitude (approaching)", "Amplitude (moving off)", "Phase (approaching)",
                                "Phase (moving off)"};
  for (int i = 0; i < 4; ++i) {
    auto* row = new QHBoxLayout();
    legendSquares_[i] = new QLabel(PanelLegend);
    legendSquares_[i]->setFixedSize(10, 10);
    legendSquares_[i]->setStyleSheet(QString("background: %1").arg(ToQColor(colors[i]).name()));
    LBLegend[i] = new QLabel(texts[i], PanelLegend);
    LBLegend[i]->setObjectName(QString("LBLegend%1").arg(i + 1));
    row->addWidget(legendSquares_[i]);
    row->addWidget(LBLegend[i], 1);
    legend->addLayout(row);
  }
  PanelLegend->hide();

  auto* checks = new QHBoxLayout();
  for (QCheckBox* box : {CBAutoSize, CBShowRange, CBLegend, CBMarks}) checks->addWidget(box);
  checks->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addLayout(checks);
  layout->addWidget(IMSpec, 1);

  IMSpec->Loaded();
  IMSpec->SetAutoRefresh(true);
  resize(560, 420);
}

// Passes true so that the main window also drops its pointer to this viewer.
TFViewSpecData::~TFViewSpecData() { FormDestroy(true); }

// Throws ConvertError for a range cell that does not convert, so callers need a try. Without a
// calibration the default scales are returned. The millivolt scale is the inverse of the amplitude
// ratio: a ratio of 4 gives 0.25 per code, and a ratio of 0 gives 0 in place of a division by
// zero.
tarndata::TSpecScales TFViewSpecData::Scales() const {
  tarndata::TSpecScales scales;
  if (!FCalibrate) return scales;
  scales.ZPerCode = FCalibrate->ZPerCode();
  scales.DeflectionPerCode = FCalibrate->DeflectionPerCode();
  const double ratio = FCalibrate->OutAmplitudeRatio();
  scales.MVPerCode = ratio != 0 ? 1.0 / ratio : 0.0;
  scales.PhasePerCode = FCalibrate->PhasePerCode();
  return scales;
}

// Needs the earlier run to be over, as Restart ensures through FormDestroy: replacing data_ under
// a live worker would free the buffers it writes to. The worker is started last, when the record,
// the handle and the stop hook are in place.
void TFViewSpecData::FormCreate(const TSpecPointParams& params) {
  IMSpec->SetEraseBackground(false);
  Mode = params.Mode;
  Type = params.Type;
  const bool distance = Type == tarndata::kSpecDistance;
  // Phase curves exist only for a distance curve outside static mode. Otherwise there are two
  // curves, and the phase rows and the right axis are hidden.
  if (Mode == mdStatic || !distance) {
    const std::string name = distance ? "Deflection" : "Distance";
    LBLegend[0]->setText(QString::fromStdString(name + " (approaching)"));
    LBLegend[1]->setText(QString::fromStdString(name + " (moving off)"));
    for (int i = 2; i < 4; ++i) {
      LBLegend[i]->hide();
      legendSquares_[i]->hide();
    }
    IMSpec->RightAxis()->SetVisible(false);
  } else {
    LBLegend[0]->setText("Amplitude (approaching)");
    LBLegend[1]->setText("Amplitude (moving off)");
    for (int i = 2; i < 4; ++i) {
      LBLegend[i]->show();
      legendSquares_[i]->show();
    }
    IMSpec->RightAxis()->SetVisible(true);
  }
  PanelLegend->adjustSize();
  PlaceLegend();
  const char* const signal = Mode == mdStatic ? "Deflection" : "Amplitude";
  // A distance curve has the signal on the left and distance along the bottom; the other type
  // swaps the two axes.
  IMSpec->LeftAxis()->Title()->SetText(distance ? signal : "Distance, nm");
  IMSpec->BottomAxis()->Title()->SetText(distance ? "Distance, nm" : signal);
  // The fixed ranges depend on the Mode and Type set above, so they are applied again for each
  // run. With the box checked the axes scale themselves and need nothing.
  if (!CBAutoSize->isChecked()) CBAutoSizeClick();
  CBShowRange->setChecked(false);

  data_ = std::make_unique<tarndata::TSpecData>(params.Points, true, Mode, Type);
  data_->ZTop = params.Top;
  data_->ZBottom = params.Bottom;
  TopMarker = params.Top;
  BottomMarker = params.Bottom;
  for (KvC::TKvLineSeries* series : series_) series->Clear();
  // Without a scale the draw handler paints no range lines, so none appear on the empty chart
  // while the new curve is measured.
  positionScale_.reset();
  CBAutoSize->setEnabled(false);
  curvesArrived_ = false;
  Finished = false;

  handle_ = std::make_unique<platform::qt::WindowHandle>(this);
  thread_ = std::make_unique<TSpecPointThread>(handle_->Handle(), params, data_.get());
  thread_->SetOnTerminate([this](platform::Thread*) { ThreadTerminated(); });
  if (FMain) FMain->AddViewerStop(this, [this] { StopAndWait(); });
  // Read before the start, so that a link lost during the run shows as a difference: 2 here and 3
  // at the end means that this run was cut.
  linkLossesAtStart_ = FMain ? FMain->LinkLosses() : 0;
  thread_->Start();
}

// Ends the run for good and blocks until the worker is gone, unlike StopMeasurement, which only
// asks. After a normal end thread_ is still held, and this is where it is freed. With no thread
// left, a repeated call does no harm.
void TFViewSpecData::StopAndWait() {
  if (thread_) {
    if (!Finished) StopMeasurement();
    // Never let the end handler run on a viewer that goes.
    thread_->SetOnTerminate(nullptr);
    stopRepeat_.WaitFor(*thread_);
    stopRepeat_.Disarm();
    thread_.reset();
  }
  Finished = true;
  if (FMain) FMain->RemoveViewerStop(this);
}

// The order matters: first the worker, then the handle it was given, then the record it writes to.
// Restart passes false because the same widget stays the main window's viewer.
void TFViewSpecData::FormDestroy(bool destroying) {
  StopAndWait();
  handle_.reset();
  data_.reset();
  if (destroying && FMain) FMain->ViewerDestroyed(this);
}

// The widget and its AutoSize, Legend and Marks choices survive; the range box is cleared by
// FormCreate.
void TFViewSpecData::Restart(const TSpecPointParams& params) {
  FormDestroy(false);
  FormCreate(params);
}

// Messages for handle_ arrive here as Qt events. They are all consumed, but only the one that
// announces the curves has an effect.
bool TFViewSpecData::event(QEvent* event) {
  if (event->type() == platform::qt::WindowMessageEvent::EventType()) {
    auto* message = static_cast<platform::qt::WindowMessageEvent*>(event);
    if (message->message == WM_SPECTROSCOPY_DONE) CurvesDone();
    return true;
  }
  return QWidget::event(event);
}

void TFViewSpecData::CurvesDone() {
  // One arrival per run: a repeated message would subtract the zero twice.
  if (!data_ || curvesArrived_) return;
  curvesArrived_ = true;
  data_->ArriveCurves(FCalibrate ? FCalibrate->MinADCOutAmplitude : 0);
  // Read again after ArriveCurves, so that the markers start from the bounds the record holds now.
  BottomMarker = data_->ZBottom;
  TopMarker = data_->ZTop;
  CBAutoSize->setEnabled(true);
  DrawCurves();
  IMSpec->Display();
}

void TFViewSpecData::DrawCurves() {
  if (!data_) return;
  tarndata::TSpecScales scales;
  try {
    scales = Scales();
  } catch (const platform::ConvertError&) {
    // Checked when the curve started, and the calibration is locked while
    // it runs: no curve is drawn on a scale of 0.
    return;
  }
  // The points and the marker scale come from the same scales, so a range line meets the curve at
  // its own code even if the calibration is changed later.
  const tarndata::TSpecSeriesPoints points = tarndata::SpecDrawPoints(*data_, scales);
  positionScale_ = tarndata::SpecPositionScale(*data_, scales);
  IMSpec->BeginUpdate();
  for (int i = 0; i < 4; ++i) {
    series_[i]->Clear();
    for (const auto& [x, y] : points.Series[static_cast<std::size_t>(i)]) series_[i]->AddXY(x, y);
  }
  IMSpec->EndUpdate();
}

// A set-point curve has distance on the left and takes the Z range; otherwise the left axis takes
// the deflection range in static mode and the largest shown amplitude in the others. The bottom
// axis is not touched and keeps scaling itself.
void TFViewSpecData::SetFixedRanges() {
  int32_t leftMax = 0;
  if (FCalibrate) {
    try {
      if (Type == tarndata::kSpecSetPoint)
        leftMax = FCalibrate->ZRange();
      else
        leftMax = Mode == mdStatic ? FCalibrate->DeflectionRange() : FCalibrate->MaxShowOutAmplitude;
    } catch (const platform::ConvertError&) {
    }
  }
  IMSpec->LeftAxis()->SetMin(0);
  IMSpec->LeftAxis()->SetMax(leftMax);
  IMSpec->RightAxis()->SetMin(0);
  IMSpec->RightAxis()->SetMax(FCalibrate ? FCalibrate->MaxShowPhase : 360);
}

void TFViewSpecData::CBAutoSizeClick() {
  const bool autoSize = CBAutoSize->isChecked();
  IMSpec->LeftAxis()->SetAutoScale(autoSize);
  IMSpec->RightAxis()->SetAutoScale(autoSize);
  if (!autoSize) SetFixedRanges();
  IMSpec->Display();
}

// Nothing is stored: the draw handler reads the box itself, so a repaint is enough.
void TFViewSpecData::CBShowRangeClick() { IMSpec->Display(); }

void TFViewSpecData::CBLegendClick() {
  PanelLegend->setVisible(CBLegend->isChecked());
  PlaceLegend();
}

// Circles mark the approaching curves, 0 and 2, and squares the moving-off ones, 1 and 3.
void TFViewSpecData::CBMarksClick() {
  const bool marks = CBMarks->isChecked();
  series_[0]->SetTypePoints(marks ? KvC::tpCircle : KvC::tpNone);
  series_[2]->SetTypePoints(marks ? KvC::tpCircle : KvC::tpNone);
  series_[1]->SetTypePoints(marks ? KvC::tpSquare : KvC::tpNone);
  series_[3]->SetTypePoints(marks ? KvC::tpSquare : KvC::tpNone);
  IMSpec->Display();
}

// True also promises that data_ exists, which both marker setters rely on. A set-point curve taken
// in mdDynamic still follows the settings in mdKelvin, as both are amplitude modes, but not in
// mdStatic. A distance curve ignores the mode.
bool TFViewSpecData::MarksTheSettingsBounds() const {
  if (!data_ || !FSpecSet || Type != FSpecSet->TypeSpectroscopy) return false;
  // Set-point bounds of the other mode group are set points of another
  // signal, an amplitude against a deflection curve or back.
  const auto amplitude = [](TModeAFM mode) { return mode == mdDynamic || mode == mdKelvin; };
  return Type != tarndata::kSpecSetPoint || !FMain || amplitude(FMain->Mode()) == amplitude(Mode);
}

void TFViewSpecData::SetTopMarker(int32_t code) {
  if (!MarksTheSettingsBounds()) return;
  // The settings may go beyond what was measured, so the code is held within the curve's own
  // bounds. It is kept even while the lines are hidden, ready for when they are shown.
  TopMarker = tarndata::SpecClampMarker(code, data_->ZTop, data_->ZBottom);
  if (CBShowRange->isChecked()) IMSpec->Display();
}

void TFViewSpecData::SetBottomMarker(int32_t code) {
  if (!MarksTheSettingsBounds()) return;
  BottomMarker = tarndata::SpecClampMarker(code, data_->ZTop, data_->ZBottom);
  if (CBShowRange->isChecked()) IMSpec->Display();
}

// Returns without waiting; ThreadTerminated does the rest. Terminate comes before the library's
// Stop so that the worker, however quickly it returns, is already known as stopped and Failed()
// does not count it as an error.
void TFViewSpecData::StopMeasurement() {
  if (thread_) thread_->Terminate();
  if (!HwSpectroscopy) return;
  HwSpectroscopy->Stop();
  // The library clears its stop as the curve begins: a stop that came just
  // before is given again until the worker has ended.
  if (thread_ && !thread_->Finished()) stopRepeat_.Arm([] {
      // Tested again at each repeat, as the object may be gone by then.
      if (HwSpectroscopy) HwSpectroscopy->Stop();
    });
}

void TFViewSpecData::ThreadTerminated() {
  stopRepeat_.Disarm();
  // A stopped measurement ends as a complete one once its curves came;
  // stopped before them, nothing was measured. A refused or failed one
  // leaves the library's report alone. So does a curve that the lost link
  // cut: the Stop that the lost link ran is not the operator's.
  const bool raised = platform::ReportRaised(thread_.get());
  const bool linkCut = FMain && FMain->LinkLosses() != linkLossesAtStart_;
  // Failed() is false once a stop was asked for, so a stop caused by the lost link needs its own
  // test. The return value keeps a curve that had completed before the link went from counting as
  // failed.
  const bool failed = raised || (thread_ && (thread_->Failed() || (linkCut && thread_->ReturnValue() != 0)));
  const bool stoppedEmpty = thread_ && thread_->Terminated() && !curvesArrived_;
  if (!failed && !stoppedEmpty)
    platform::MessageBox(nullptr, "Complete!", "Spectroscopy at point", platform::BoxIcon::Information);
  // Set only after the box, so that a close request handled while the box is open is still
  // refused.
  Finished = true;
  if (FMain) {
    FMain->RemoveViewerStop(this);
    // In place of the Stop action: the task and its controls end here.
    FMain->TaskEnded(this);
  }
}

void TFViewSpecData::closeEvent(QCloseEvent* event) {
  if (!Finished) {
    platform::MessageBox(nullptr, "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    event->ignore();
    return;
  }
  event->accept();
}

void TFViewSpecData::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceLegend();
}

void TFViewSpecData::PlaceLegend() {
  PanelLegend->adjustSize();
  const KvC::TRect work = IMSpec->WorkRect();
  // Before the chart has a work area the legend falls back to a place near the right edge of the
  // widget.
  const int right = work.Right > work.Left ? work.Right : IMSpec->width() - 40;
  const int top = work.Bottom > work.Top ? work.Top : 10;
  // With a work area ending at 500 and starting at 20, a legend 150 wide goes to x 346, y 24. On a
  // chart narrower than the legend x stays at 0, so its left side remains visible.
  PanelLegend->move(std::max(0, right - PanelLegend->width() - 4), top + 4);
}

void TFViewSpecData::Save() {
  // The library writes the curve buffers until it has read them back.
  if (!Finished) {
    platform::MessageBox(nullptr, "Process not stopped!", "Warning", platform::BoxIcon::Warning);
    return;
  }
  platform::qt::SaveFileDialog dialog(
      this, {{"Text file (*.txt)", "*.txt", "txt"}, {"Bitmap file (*.bmp)", "*.bmp", "bmp"}}, "Save As");
  std::string fileName;
  // Counts from 1 in the order of the filters above, and SaveToFile tells the formats apart by it.
  int filterIndex = 1;
  if (dialog.Execute(fileName, filterIndex)) SaveToFile(fileName, filterIndex);
}

// The bitmap needs no record and shows the chart as it stands; the text table needs both the
// record and valid scales. A missing record returns false without a box.
bool TFViewSpecData::SaveToFile(const std::string& fileName, int filterIndex) {
  if (filterIndex == 2) {
    // The chart composes its picture in its buffer; its background holds
    // nothing of the curves.
    try {
      IMSpec->Display();
      IMSpec->SaveToBitmapFile(fileName);
      return true;
    } catch (const std::exception& error) {
      platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
      return false;
    }
  }
  if (!data_) return false;
  tarndata::TSpecScales scales;
  try {
    scales = Scales();
  } catch (const platform::ConvertError& error) {
    // No table of zeros in place of the curves.
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return false;
  }
  if (data_->SaveToText(fileName, scales)) return true;
  ReportFailedSaves({fileName});
  return false;
}

void TFViewSpecData::InstallTaskViewer(TFMain* main) {
  if (!main) return;
  main->SpecViewer.Start = [](QWidget* reuse) -> QWidget* {
    // The device and the parameters are checked before a viewer is touched, so a refused start
    // leaves the curves of a reused viewer as they were.
    if (!DeviceObjectPresent(HwSpectroscopy, "Spectroscopy")) return nullptr;
    TSpecPointParams params;
    if (!ReadSpecPointParams(params)) return nullptr;
    // The cast gives null both for no viewer and for one of another class, and a new one is made
    // in either case.
    if (auto* viewer = qobject_cast<TFViewSpecData*>(reuse)) {
      viewer->Restart(params);
      return viewer;
    }
    auto* viewer = new TFViewSpecData();
    if (FMain && FMain->MdiArea()) {
      // Taken before the viewer is put into a frame, which may resize it.
      const QSize designed = viewer->size();
      QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(viewer);
      frame->setAttribute(Qt::WA_DeleteOnClose);
      FitFrameToClient(frame, designed);
      frame->show();
    }
    viewer->FormCreate(params);
    viewer->show();
    return viewer;
  };
  main->SpecViewer.Stop = [](QWidget* viewer) {
    if (auto* spectroscopy = qobject_cast<TFViewSpecData*>(viewer)) spectroscopy->StopMeasurement();
  };
}
