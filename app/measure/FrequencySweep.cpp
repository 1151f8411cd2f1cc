#include "app/measure/FrequencySweep.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/Generator.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweepThread.h"
#include "app/measure/SaveReport.h"
#include "platform/Thread.h"
#include "app/measure/SweepMath.h"
#include "components/KvEdit.h"
#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/qt/SaveDialog.h"

TFFrequencySweep* FFrequencySweep = nullptr;

namespace {

constexpr int kMargin = 2;
const char* kSection = "FrequencySweep";

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Drawn onto the saved bitmap as shown, with the button-face background.
  label->setAutoFillBackground(true);
  return label;
}

}  // namespace

// ---- TSweepEdit --------------------------------------------------------------

TSweepEdit::TSweepEdit(QWidget* parent, const char* name, int tag, bool fractions)
    : QLineEdit(parent), Tag(tag), fractions_(fractions) {
  setObjectName(name);
  setFrame(false);
}

void TSweepEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Exit();
    selectAll();
    return;
  }
  const QString text = event->text();
  const bool digit = text.size() == 1 && text[0].isDigit();
  const bool separator = fractions_ && (text == "." || text == ",");
  const bool editing = key == Qt::Key_Backspace || key == Qt::Key_Escape || key == Qt::Key_Left ||
                       key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End ||
                       key == Qt::Key_Delete || key == Qt::Key_Tab || key == Qt::Key_Backtab;
  if (!digit && !separator && !editing && !text.isEmpty() && !KvC::IsEditShortcut(event)) return;
  QLineEdit::keyPressEvent(event);
}

void TSweepEdit::focusOutEvent(QFocusEvent* event) {
  Exit();
  QLineEdit::focusOutEvent(event);
}

void TSweepEdit::Exit() {
  if (!isModified()) return;
  setModified(false);
  if (OnExit) OnExit(this);
}

// ---- TFFrequencySweep ----------------------------------------------------------

TFFrequencySweep::TFFrequencySweep(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FFrequencySweep");
  setWindowTitle("Frequency Sweep");
  setFont(QFont("Tahoma", 8));
  setMinimumSize(410, 300);
  resize(451, 300);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(3);

  IMAvsF = new KvC::TKvImage(this);
  IMAvsF->setObjectName("IMAvsF");
  IMAvsF->setMinimumSize(120, 120);
  IMAvsF->Loaded();
  grid->addWidget(IMAvsF, 0, 0, 3, 1);

  // Read-outs over the plot, in two columns of caption and value.
  auto* readouts = new QWidget(IMAvsF);
  readouts->setObjectName("PanelReadouts");
  auto* rl = new QGridLayout(readouts);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setHorizontalSpacing(4);
  rl->setVerticalSpacing(0);
  // Always as large as its texts: the panel floats over the plot, no layout sizes it.
  rl->setSizeConstraint(QLayout::SetFixedSize);
  Label3 = MakeLabel(readouts, "Label3", "Cursor position at:");
  LBFreqPos = MakeLabel(readouts, "LBFreqPos", "0 Hz");
  Label2 = MakeLabel(readouts, "Label2", "Generator frequency:");
  LBFreqGen = MakeLabel(readouts, "LBFreqGen", "");
  Label6 = MakeLabel(readouts, "Label6", "Amplitude:");
  LBAmplitude = MakeLabel(readouts, "LBAmplitude", "0 mV");
  Label4 = MakeLabel(readouts, "Label4", "Generator amplitude:");
  LBAmplGen = MakeLabel(readouts, "LBAmplGen", "0%");
  Label5 = MakeLabel(readouts, "Label5", "Q-factor:");
  LBDobrot = MakeLabel(readouts, "LBDobrot", "0.00");
  QLabel* pairs[][2] = {{Label3, LBFreqPos}, {Label2, LBFreqGen}, {Label6, LBAmplitude}, {Label4, LBAmplGen},
                        {Label5, LBDobrot}};
  for (int i = 0; i < 5; ++i) {
    rl->addWidget(pairs[i][0], i, 0);
    rl->addWidget(pairs[i][1], i, 1);
  }
  readouts->move(kMargin + 4, kMargin + 4);
  readouts->adjustSize();

  PanelLegend = new QWidget(IMAvsF);
  PanelLegend->setObjectName("PanelLegend");
  PanelLegend->setAutoFillBackground(true);
  {
    QPalette pal = PanelLegend->palette();
    pal.setColor(QPalette::Window, Qt::white);
    PanelLegend->setPalette(pal);
    auto* ll = new QGridLayout(PanelLegend);
    ll->setContentsMargins(4, 2, 4, 2);
    auto swatch = [&](int row, QColor color, const char* text) {
      auto* box = new QLabel(PanelLegend);
      box->setFixedSize(16, 4);
      box->setStyleSheet(QString("background:%1").arg(color.name()));
      ll->addWidget(box, row, 0);
      ll->addWidget(new QLabel(text, PanelLegend), row, 1);
    };
    swatch(0, Qt::red, "Frequency");
    swatch(1, QColor(0, 128, 0), "Phase");
  }
  PanelLegend->adjustSize();
  PanelLegend->hide();

  // The sliders and the zoom-out tune the oscillator: a task greys their
  // panels with the other task controls, and each keeps its own state for
  // when the task ends.
  PanelCursor = new QWidget(this);
  PanelCursor->setObjectName("PanelCursor");
  auto* cursorLayout = new QVBoxLayout(PanelCursor);
  cursorLayout->setContentsMargins(0, 0, 0, 0);
  cursorLayout->setSpacing(grid->spacing());
  TBFrequency = new KvC::TKvTrackBar(PanelCursor);
  TBFrequency->setObjectName("TBFrequency");
  TBFrequency->setMinimum(1);
  TBFrequency->setMaximum(10);
  TBFrequency->setEnabled(false);
  TBFrequency->setTickPosition(QSlider::TicksBelow);
  cursorLayout->addWidget(TBFrequency);
  TBSelectRange = new KvC::TKvTrackBar(PanelCursor);
  TBSelectRange->setObjectName("TBSelectRange");
  TBSelectRange->setMinimum(0);
  TBSelectRange->setMaximum(0);
  TBSelectRange->setEnabled(false);
  cursorLayout->addWidget(TBSelectRange);
  grid->addWidget(PanelCursor, 3, 0, 2, 1);

  auto* side = new QVBoxLayout;
  side->setSpacing(3);
  SGFreqProp = new QTableWidget(5, 2, this);
  SGFreqProp->setObjectName("SGFreqProp");
  SGFreqProp->horizontalHeader()->hide();
  SGFreqProp->verticalHeader()->hide();
  SGFreqProp->verticalHeader()->setDefaultSectionSize(18);
  SGFreqProp->setColumnWidth(0, 70);
  SGFreqProp->setColumnWidth(1, 100);
  SGFreqProp->setFixedWidth(174);
  SGFreqProp->setFixedHeight(5 * 18 + 4);
  SGFreqProp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGFreqProp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const char* captions[] = {"Start (Hz)", "Stop (Hz)", "# of points", "Step (Hz)", "Kf"};
  for (int r = 0; r < 5; ++r) {
    auto* item = new QTableWidgetItem(captions[r]);
    item->setFlags(Qt::ItemIsEnabled);
    SGFreqProp->setItem(r, 0, item);
  }
  EDStartFreq = new TSweepEdit(SGFreqProp, "EDStartFreq", 0, true);
  EDStopFreq = new TSweepEdit(SGFreqProp, "EDStopFreq", 1, true);
  EDNumPoints = new TSweepEdit(SGFreqProp, "EDNumPoints", 2, false);
  EDStep = new TSweepEdit(SGFreqProp, "EDStep", 3, true);
  EDKf = new TSweepEdit(SGFreqProp, "EDKf", 5, true);
  TSweepEdit* edits[] = {EDStartFreq, EDStopFreq, EDNumPoints, EDStep, EDKf};
  for (int r = 0; r < 5; ++r) SGFreqProp->setCellWidget(r, 1, edits[r]);
  for (TSweepEdit* e : {EDStartFreq, EDStopFreq, EDKf}) e->OnExit = [this](TSweepEdit* ed) { EDKfExit(ed); };
  for (TSweepEdit* e : {EDNumPoints, EDStep}) e->OnExit = [this](TSweepEdit* ed) { EDStartFreqExit(ed); };
  side->addWidget(SGFreqProp);

  auto button = [&](QPushButton*& slot, const char* name, const char* text) {
    slot = new QPushButton(text, this);
    slot->setObjectName(name);
    side->addWidget(slot);
  };
  // A task holds Start through its panel; an oscillator that does not
  // oscillate holds it through its own flag, and each keeps its state.
  PanelStart = new QWidget(this);
  PanelStart->setObjectName("PanelStart");
  auto* startLayout = new QVBoxLayout(PanelStart);
  startLayout->setContentsMargins(0, 0, 0, 0);
  BBStart = new QPushButton("&Start", PanelStart);
  BBStart->setObjectName("BBStart");
  BBStart->setEnabled(false);
  startLayout->addWidget(BBStart);
  side->addWidget(PanelStart);
  button(BBStop, "BBStop", "S&top");
  BBStop->setEnabled(false);
  button(BBMaxRange, "BBMaxRange", "&Max Range");
  auto* tools = new QHBoxLayout;
  PanelUndo = new QWidget(this);
  PanelUndo->setObjectName("PanelUndo");
  auto* undoLayout = new QHBoxLayout(PanelUndo);
  undoLayout->setContentsMargins(0, 0, 0, 0);
  SBUndo = new QToolButton(PanelUndo);
  SBUndo->setObjectName("SBUndo");
  SBUndo->setText("Zoom out");
  SBUndo->setEnabled(false);
  undoLayout->addWidget(SBUndo);
  SBSave = new QToolButton(this);
  SBSave->setObjectName("SBSave");
  SBSave->setText("Save");
  tools->addWidget(PanelUndo);
  tools->addWidget(SBSave);
  side->addLayout(tools);
  CBLegend = new QCheckBox("&Legend", this);
  CBLegend->setObjectName("CBLegend");
  side->addWidget(CBLegend);
  side->addStretch(1);
  grid->addLayout(side, 0, 1, 5, 1);
  grid->setColumnStretch(0, 1);
  grid->setRowStretch(0, 1);

  connect(BBStart, &QPushButton::clicked, this, [this] { BBStartClick(); });
  connect(BBStop, &QPushButton::clicked, this, [this] { BBStopClick(); });
  connect(BBMaxRange, &QPushButton::clicked, this, [this] { BBMaxRangeClick(); });
  connect(SBUndo, &QToolButton::clicked, this, [this] { SBUndoClick(); });
  connect(SBSave, &QToolButton::clicked, this, [this] { SBSaveClick(); });
  // clicked, not toggled: the box follows the operator's click.
  connect(CBLegend, &QCheckBox::clicked, this, [this] { CBLegendClick(); });
  TBFrequency->OnChange = [this](KvC::TObject*) { TBFrequencyChange(); };
  TBFrequency->OnChanged = [this](KvC::TObject*) { TBFrequencyChanged(); };
  TBSelectRange->OnChange = [this](KvC::TObject*) { TBSelectRangeChange(); };

  ExecuteSaveDialog = [this](std::string& fileName, int& filter) {
    // The bitmap's caption names "*.bpm"; the files it lists and writes are
    // bitmaps all the same.
    platform::qt::SaveFileDialog dialog(
        this, {{"Text file(*.txt)", "*.txt", "txt"}, {"Bitmap file (*.bpm)", "*.bmp", "bmp"}}, "Save As");
    return dialog.Execute(fileName, filter);
  };
}

TFFrequencySweep::~TFFrequencySweep() {
  StopWorker();
  if (FMain) FMain->RemoveViewerStop(this);
  if (FFrequencySweep == this) FFrequencySweep = nullptr;
}

void TFFrequencySweep::FormCreate() {
  if (FMain) {
    // Start is held while a task runs; the sweep never runs beside one.
    FMain->AddLockControl(PanelStart);
    FMain->AddLockControl(PanelCursor);
    FMain->AddLockControl(PanelUndo);
  }
  LoadSettings();
  EDKf->setVisible(editKf_);
  if (!editKf_) {
    SGFreqProp->setRowHidden(4, true);
    SGFreqProp->setFixedHeight(4 * 18 + 4);
  } else {
    // Kf shows as a general figure of up to fifteen digits, which the value
    // column must show whole: a cut Kf reads as another one.
    const int width = std::max(SGFreqProp->columnWidth(1),
                               KvC::EditWidth(EDKf, {"0.0000123456789012345", "1.23456789012345E-100"}) + 1);
    SGFreqProp->setFixedWidth(SGFreqProp->width() + width - SGFreqProp->columnWidth(1));
    SGFreqProp->setColumnWidth(1, width);
  }
  if (FCalibrate) EDKf->setText(QString::fromStdString(platform::FloatToStr(FCalibrate->Kf)));
  FormResize();
}

void TFFrequencySweep::FormDestroy() {
  StopWorker();
  SaveSettings();
  ZoomOutStack.clear();
}

void TFFrequencySweep::LoadSettings() {
  if (FCalibrate) {
    minPhase_ = FCalibrate->MinADCPhase;
    maxPhase_ = FCalibrate->MaxADCPhase;
    minAmplitude_ = FCalibrate->MinADCOutAmplitude;
    maxAmplitude_ = FCalibrate->MaxADCOutAmplitude;
  }
  const double minShow = FCalibrate ? FCalibrate->MinShowFrequency : 0;
  const double maxShow = FCalibrate ? FCalibrate->MaxShowFrequency : 300032;
  if (!SettingsFile) {
    SetStart(minShow);
    SetStop(maxShow);
    SetNumPoints(256);
    return;
  }
  SetStart(SettingsFile->ReadFloat(kSection, "StartFrequency", minShow));
  SetStop(SettingsFile->ReadFloat(kSection, "StopFrequency", maxShow));
  SweepPoints = SettingsFile->ReadInteger(kSection, "NumPoints", 256);
  SetNumPoints(SweepPoints);
  SetDelay(SettingsFile->ReadInteger(kSection, "Delay", 1));
  resize(std::max(410, SettingsFile->ReadInteger(kSection, "Width", 238)),
         std::max(300, SettingsFile->ReadInteger(kSection, "Height", 329)));
  editKf_ = SettingsFile->ReadBool(kSection, "EditKf", false);
}

void TFFrequencySweep::SaveSettings() {
  if (!SettingsFile) return;
  SettingsFile->WriteInteger(kSection, "Width", width());
  SettingsFile->WriteInteger(kSection, "Height", height());
  SettingsFile->WriteFloat(kSection, "StartFrequency", StartFrequency);
  SettingsFile->WriteFloat(kSection, "StopFrequency", StopFrequency);
  SettingsFile->WriteInteger(kSection, "NumPoints", NumPoints);
  SettingsFile->WriteInteger(kSection, "Delay", Delay);
}

// ---- range and points ----------------------------------------------------------

void TFFrequencySweep::UpdateStepBox() {
  // Seven significant digits, as much as a step entered in whole hertz
  // needs: fifteen ran past the narrow cell and showed only their tail.
  EDStep->setText(QString::fromStdString(platform::FloatToStrF(
      sweep::ShownStep(StartFrequency, StopFrequency, NumPoints), platform::FloatFormat::General, 7, 0)));
  EDStep->setCursorPosition(0);
}

void TFFrequencySweep::SetStart(double v) {
  const double minShow = FCalibrate ? FCalibrate->MinShowFrequency : 0;
  const double maxShow = FCalibrate ? FCalibrate->MaxShowFrequency : 300032;
  StartFrequency = static_cast<float>(sweep::ClampStart(v, minShow, maxShow));
  EDStartFreq->setText(
      QString::fromStdString(platform::FloatToStrF(StartFrequency, platform::FloatFormat::Fixed, 12, 1)));
  UpdateStepBox();
  SetSpan(-1);
}

void TFFrequencySweep::SetStop(double v) {
  const double minShow = FCalibrate ? FCalibrate->MinShowFrequency : 0;
  const double maxShow = FCalibrate ? FCalibrate->MaxShowFrequency : 300032;
  StopFrequency = static_cast<float>(sweep::ClampStop(v, minShow, maxShow));
  EDStopFreq->setText(
      QString::fromStdString(platform::FloatToStrF(StopFrequency, platform::FloatFormat::Fixed, 12, 1)));
  UpdateStepBox();
  SetSpan(-1);
}

void TFFrequencySweep::SetNumPoints(int n) {
  NumPoints = sweep::ClampPoints(n, sweep::MostPoints(FCalibrate ? FCalibrate->ShowFrequencyRange() : 300032));
  EDNumPoints->setText(QString::number(NumPoints));
  UpdateStepBox();
}

void TFFrequencySweep::SetDelay(int d) { Delay = sweep::ClampDelay(d); }

void TFFrequencySweep::SetSpan(int s) {
  Span = s <= 0 ? platform::TruncToInt(StopFrequency - StartFrequency) : s;
}

void TFFrequencySweep::EDKfExit(TSweepEdit* edit) {
  double value = -1.0;
  const bool valid = platform::TryStrToFloat(edit->text().toStdString(), value);
  if (!valid) value = -1.0;
  switch (edit->Tag) {
    case 0:
      SetStart(value);
      break;
    case 1:
      SetStop(value);
      break;
    case 5:
      // Frequency codes are computed with Kf everywhere: a typo must not
      // turn it into -1, so only a positive number is taken over.
      if (FCalibrate) {
        if (valid && value > 0) {
          FCalibrate->Kf = value;
          FCalibrate->PublishCalibration();
        }
        EDKf->setText(QString::fromStdString(platform::FloatToStr(FCalibrate->Kf)));
      }
      break;
    default:
      break;
  }
}

void TFFrequencySweep::EDStartFreqExit(TSweepEdit* edit) {
  int32_t value = -1;
  if (!platform::TryStrToInt(edit->text().toStdString(), value)) value = -1;
  if (edit->Tag == 2)
    SetNumPoints(value);
  else if (edit->Tag == 3)
    SetNumPoints(sweep::PointsFromStep(Span, value));
}

void TFFrequencySweep::BBMaxRangeClick() {
  TBSelectRange->setValue(0);
  SetStart(FCalibrate ? FCalibrate->MinShowFrequency : 0);
  SetStop(FCalibrate ? FCalibrate->MaxShowFrequency : 300032);
}

// ---- plot --------------------------------------------------------------------

int TFFrequencySweep::PointX(int i) const {
  const int w = IMAvsF->Background()->Width();
  return platform::TruncToInt(kMargin + double(i) * (w - 2 * kMargin) / std::max(SweepPoints, 1));
}

int TFFrequencySweep::CurveY(int value, int min, int max) const {
  const int h = IMAvsF->Background()->Height();
  const int bottom = h - kMargin;
  if (max == min) return bottom;
  return bottom - platform::TruncToInt(double(value - min) * (h - 2 * kMargin) / (max - min));
}

void TFFrequencySweep::DrawGrid() {
  KvC::TBitmap* bmp = IMAvsF->Background();
  KvC::TCanvas* c = bmp->Canvas();
  const int w = bmp->Width(), h = bmp->Height();
  c->Pen()->SetMode(KvC::pmCopy);
  c->Pen()->SetColor(KvC::clBlack);
  c->Pen()->SetWidth(2);
  c->Pen()->SetStyle(KvC::psSolid);
  c->Brush()->SetColor(KvC::clBtnFace);
  c->Brush()->SetStyle(KvC::bsSolid);
  c->Rectangle(1, 1, w, h);
  c->Pen()->SetColor(KvC::clGray);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(KvC::psDot);
  const int rows = h / 25, columns = w / 50;
  for (int i = 1; i < rows; ++i) {
    const int y = platform::TruncToInt(double(h) / rows * i);
    c->MoveTo(2, y);
    c->LineTo(w - 2, y);
  }
  for (int i = 1; i < columns; ++i) {
    const int x = platform::TruncToInt(double(w) / columns * i);
    c->MoveTo(x, 2);
    c->LineTo(x, h - 2);
  }
  c->Pen()->SetColor(KvC::clRed);
  c->Pen()->SetWidth(2);
  c->Pen()->SetStyle(KvC::psSolid);
}

void TFFrequencySweep::DrawCursor(int index) {
  KvC::TBitmap* bmp = IMAvsF->Background();
  KvC::TCanvas* c = bmp->Canvas();
  const KvC::TColor color = c->Pen()->Color();
  const int width = c->Pen()->Width();
  c->Pen()->SetMode(KvC::pmXor);
  c->Pen()->SetColor(KvC::clBtnFace);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(KvC::psSolid);
  const int x = PointX(index);
  c->MoveTo(x, kMargin);
  c->LineTo(x, bmp->Height() - kMargin - 1);
  c->Pen()->SetMode(KvC::pmCopy);
  c->Pen()->SetColor(color);
  c->Pen()->SetWidth(width);
}

void TFFrequencySweep::DrawRange(int p) {
  if (p <= 0) return;
  KvC::TBitmap* bmp = IMAvsF->Background();
  KvC::TCanvas* c = bmp->Canvas();
  c->Pen()->SetMode(KvC::pmXor);
  c->Pen()->SetColor(KvC::clFuchsia);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(KvC::psSolid);
  for (int x : {PointX(Cursor - p), PointX(Cursor + p)}) {
    c->MoveTo(x, kMargin + 5);
    c->LineTo(x, bmp->Height() - kMargin - 1);
  }
  c->Pen()->SetMode(KvC::pmCopy);
}

void TFFrequencySweep::DrawSegment(int i) {
  const TZoomOutInfo* info = OnShow();
  if (!info || i <= 0 || i >= static_cast<int>(info->amplitude.size())) return;
  KvC::TCanvas* c = IMAvsF->Background()->Canvas();
  c->Pen()->SetMode(KvC::pmCopy);
  c->Pen()->SetStyle(KvC::psSolid);
  c->Pen()->SetColor(KvC::clGreen);
  c->Pen()->SetWidth(1);
  c->MoveTo(PointX(i - 1), CurveY(info->phase[i - 1], minPhase_, maxPhase_));
  c->LineTo(PointX(i), CurveY(info->phase[i], minPhase_, maxPhase_));
  c->Pen()->SetColor(KvC::clRed);
  c->Pen()->SetWidth(2);
  c->MoveTo(PointX(i - 1), CurveY(info->amplitude[i - 1], minAmplitude_, maxAmplitude_));
  c->LineTo(PointX(i), CurveY(info->amplitude[i], minAmplitude_, maxAmplitude_));
}

void TFFrequencySweep::DrawCurves(int last) {
  for (int i = 1; i <= last; ++i) DrawSegment(i);
}

void TFFrequencySweep::FormResize() {
  KvC::TBitmap* bmp = IMAvsF->Background();
  bmp->SetSize(std::max(IMAvsF->width(), 10), std::max(IMAvsF->height(), 10));
  DrawGrid();
  DrawCurves(LastPoint);
  DrawCursor(Cursor);
  DrawRange(rangePosition_);
  IMAvsF->Display();
  if (PanelLegend) PanelLegend->move(kMargin + 4, IMAvsF->height() - PanelLegend->height() - kMargin - 4);
}

void TFFrequencySweep::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

// ---- sweep -------------------------------------------------------------------

void TFFrequencySweep::Tune(double hz) {
  // With the output at zero there is no resonance to tune to.
  if (holdTune_ || !OscillatorDriven()) return;
  // The oscillator panel moves its slider, runs its ramp and writes its
  // frequency into LBFreqGen.
  if (FGenerator) FGenerator->SetFrequency(static_cast<float>(hz));
}

void TFFrequencySweep::BBStartClick() {
  // Retuning the oscillator under a running measurement would spoil it.
  if (thread_ || (FMain && FMain->Task != taskNone)) return;
  // With the oscillator's output at zero (the static or Kelvin mode, or no
  // amplitude) the sweep would read the flat amplitude of no oscillation
  // and retune the panel to a maximum of its noise.
  if (!OscillatorDriven()) return;
  // The amplitude and phase are the generator's: without it the sweep would
  // read zeros.
  if (!DeviceObjectPresent(HwGenerator, "Generator")) return;
  SweepStart = StartFrequency;
  SweepStop = StopFrequency;
  SweepPoints = NumPoints;
  if (TBSelectRange->value() > 0) {
    TBSelectRange->setValue(0);
    SetStart(SweepStart);
    SetStop(SweepStop);
  }
  // The marks of the old range go with the grid.
  rangePosition_ = 0;
  LastPoint = -1;
  DrawGrid();
  Cursor = 0;
  DrawCursor(0);
  SweepStep = sweep::SweepStep(StartFrequency, StopFrequency, SweepPoints);

  TZoomOutInfo info;
  info.phase.assign(NumPoints, 0);
  info.amplitude.assign(NumPoints, 0);
  info.count = NumPoints;
  info.start = platform::TruncToInt(StartFrequency);
  info.stop = platform::TruncToInt(StopFrequency);
  ZoomOutStack.push_back(std::move(info));

  {
    QSignalBlocker block(TBFrequency);
    TBFrequency->setMaximum(NumPoints);
    TBFrequency->setTickInterval(std::max(1, (NumPoints - 1) / 20));
    TBFrequency->setPageStep(std::max(1, (NumPoints - 1) / 20));
  }
  TBFrequency->setEnabled(false);
  TBSelectRange->setEnabled(false);
  BBStart->setEnabled(false);
  BBStop->setEnabled(true);
  // The worker fills the top record's arrays; bringing back an earlier
  // sweep now would free them under it.
  SBUndo->setEnabled(false);
  if (FMain) {
    FMain->PrepareInstrument();
    FMain->EnableTaskControls(false);
  }
  IMAvsF->Display();

  auto* thread = new TFrequencySweepThread(static_cast<float>(SweepStart), static_cast<float>(SweepStop), Delay,
                                           NumPoints, HwGenerator);
  frequencyBefore_ = FGenerator ? FGenerator->Frequency : 0.0f;
  tunedAway_ = false;
  thread->Tune = [this](double hz) {
    if (EndIfLinkCut()) return;
    tunedAway_ = true;
    Tune(hz);
  };
  thread->AddPoint = [this](int amplitude, int phase) {
    if (!EndIfLinkCut()) AddPoint(amplitude, phase);
  };
  thread->SetOnTerminate([this](platform::Thread*) { SweepDone(); });
  thread_ = thread;
  linkLossesAtStart_ = FMain ? FMain->LinkLosses() : 0;
  linkOpenAtStart_ = FMain && FMain->LinkOpen();
  if (FMain) FMain->AddViewerStop(this, [this] { EndSweep(); });
  thread->Resume();
}

void TFFrequencySweep::AddPoint(int amplitude, int phase) {
  TZoomOutInfo* info = OnShow();
  if (!info || Cursor >= static_cast<int>(info->amplitude.size())) return;
  DrawCursor(Cursor);
  info->amplitude[Cursor] = static_cast<uint16_t>(amplitude);
  info->phase[Cursor] = static_cast<uint16_t>(phase);
  if (Cursor > 0) DrawSegment(Cursor);
  LastPoint = Cursor;
  info->received = Cursor + 1;
  ++Cursor;
  DrawCursor(Cursor);
  IMAvsF->Display();
}

bool TFFrequencySweep::LinkCut() const {
  return FMain && (FMain->LinkLosses() != linkLossesAtStart_ || (linkOpenAtStart_ && !FMain->LinkOpen()));
}

bool TFFrequencySweep::EndIfLinkCut() {
  // The sweep is no task, so the main window's Stop on the lost link does
  // not reach it: the worker learns of it here, at its next hand-over.
  if (!LinkCut()) return false;
  if (thread_) thread_->Terminate();
  return true;
}

void TFFrequencySweep::SweepDone() {
  if (FMain) FMain->RemoveViewerStop(this);
  // Cut by a lost link: failed, and the library has said so; whatever the
  // worker then raised followed from the cut. Otherwise an error is said;
  // the points it brought stay as a stopped sweep's do.
  const bool linkCut = LinkCut();
  if (!linkCut) platform::ReportRaised(thread_);
  if (thread_) {
    // Deleted by the next start or by the window: its end is running now.
    finished_.reset(thread_);
    thread_ = nullptr;
  }
  TBFrequency->setEnabled(true);
  TBSelectRange->setEnabled(true);
  BBStart->setEnabled(OscillatorDriven());
  BBStop->setEnabled(false);
  SBUndo->setEnabled(ZoomOutStack.size() > 1);
  UnlockTaskControls();
  const int n = Cursor;
  LastPoint = n - 1;
  const TZoomOutInfo* info = OnShow();
  const int peak = info ? sweep::FirstMaxIndex(info->amplitude, n) : -1;
  // With no point received there is no best point to tune to: the
  // oscillator goes back where the operator had it when the sweep's first
  // tune had moved it, unless the link is gone.
  holdTune_ = linkCut || n == 0;
  TBFrequency->setValue(std::max(peak, 0) + 1);
  TBFrequencyChange();
  UpdateCursor();
  holdTune_ = false;
  if (n == 0 && tunedAway_ && !linkCut) Tune(frequencyBefore_);
  tunedAway_ = false;
}

void TFFrequencySweep::UnlockTaskControls() {
  // Only the sweep's own lock: a task's controls stay locked until it ends.
  if (FMain && FMain->Task == taskNone) FMain->EnableTaskControls(true);
}

void TFFrequencySweep::OscillatorChanged() {
  if (!thread_) {
    BBStart->setEnabled(OscillatorDriven());
  } else if (!OscillatorDriven()) {
    // What the worker reads from now on is no oscillation.
    thread_->Terminate();
  }
}

void TFFrequencySweep::BBStopClick() {
  if (thread_) thread_->Terminate();
}

bool TFFrequencySweep::StopWorker() {
  if (!thread_) return false;
  TFrequencySweepThread* thread = thread_;
  thread->SetOnTerminate(nullptr);
  thread->Terminate();
  thread->WaitFor();
  thread_ = nullptr;
  delete thread;
  if (FMain) FMain->RemoveViewerStop(this);
  UnlockTaskControls();
  return true;
}

void TFFrequencySweep::EndSweep() {
  // As Stop ends it: the cursor goes to the best point received and the
  // oscillator with it, not left on the last frequency swept.
  if (StopWorker()) SweepDone();
}

void TFFrequencySweep::closeEvent(QCloseEvent* event) {
  // A hidden window must not keep sweeping behind the operator's back.
  EndSweep();
  QWidget::closeEvent(event);
}

// ---- cursor and range ------------------------------------------------------------

void TFFrequencySweep::TBFrequencyChange() {
  DrawCursor(Cursor);
  Cursor = TBFrequency->value() - 1;
  DrawCursor(Cursor);
  IMAvsF->Display();
  UpdateCursor();
}

void TFFrequencySweep::TBFrequencyChanged() { UpdateCursor(); }

void TFFrequencySweep::UpdateCursor() {
  const TZoomOutInfo* info = OnShow();
  if (!info || thread_) return;
  if (TBFrequency->value() - 1 <= LastPoint && TBSelectRange->value() > 0) TBSelectRange->setValue(0);
  // Not blocked: a maximum below the selected range pulls the slider down,
  // and its handler must narrow (or give back) the range in force with it.
  const int max = std::max(0, std::min(Cursor, LastPoint - Cursor));
  TBSelectRange->setMaximum(max);
  TBSelectRange->setTickInterval(std::max(1, max / 20));
  Tune(Cursor * SweepStep + SweepStart);
  CursorIndex = TBFrequency->value() - 1;
  const int amplitude = Cursor >= 0 && Cursor < static_cast<int>(info->amplitude.size()) ? info->amplitude[Cursor] : 0;
  CursorAmplitude = amplitude - minAmplitude_;
  UpdateQFactor();
  LBFreqPos->setText(QString::number(platform::TruncToInt(Cursor * SweepStep + SweepStart)) + " Hz");
  const double a = std::max(CursorAmplitude, 0);
  const int range = FCalibrate ? FCalibrate->ADCOutAmplitudeRange() : 0;
  LBAmplGen->setText(QString::number(range ? platform::TruncToInt(a / range * 100) : 0) + "%");
  const double ratio = FCalibrate ? FCalibrate->OutAmplitudeRatio() : 0;
  const int minShow = FCalibrate ? FCalibrate->MinShowOutAmplitude : 0;
  LBAmplitude->setText(
      QString::number(ratio ? platform::TruncToInt(a / ratio + minShow + 0.5) : minShow) + " mV");
}

void TFFrequencySweep::UpdateQFactor() {
  const TZoomOutInfo* info = OnShow();
  QFactor = info ? sweep::QFactor(info->amplitude, minAmplitude_, Cursor, SweepPoints, SweepStep, SweepStart) : 0;
  LBDobrot->setText(QString::fromStdString(platform::FloatToStrF(QFactor, platform::FloatFormat::Fixed, 5, 2)));
}

void TFFrequencySweep::TBSelectRangeChange() {
  const int p = TBSelectRange->value();
  if (rangePosition_ == 0) {
    savedStart_ = StartFrequency;
    savedStop_ = StopFrequency;
  }
  DrawRange(rangePosition_);
  DrawRange(p);
  rangePosition_ = p;
  IMAvsF->Display();
  if (p <= 0) {
    SetStart(savedStart_);
    SetStop(savedStop_);
  } else {
    SetStart((Cursor - p) * SweepStep + SweepStart);
    SetStop((Cursor + p) * SweepStep + SweepStart);
  }
}

// ---- zoom out ----------------------------------------------------------------

void TFFrequencySweep::SBUndoClick() {
  if (thread_ || ZoomOutStack.size() < 2) return;
  ZoomOutStack.pop_back();
  TBSelectRange->setValue(0);
  rangePosition_ = 0;
  ShowSweep(ZoomOutStack.back());
  SBUndo->setEnabled(ZoomOutStack.size() > 1);
}

void TFFrequencySweep::ShowSweep(const TZoomOutInfo& info) {
  SetNumPoints(info.count);
  SetStart(info.start);
  SetStop(info.stop);
  SweepStart = info.start;
  SweepStop = info.stop;
  SweepPoints = info.count;
  SweepStep = sweep::SweepStep(SweepStart, SweepStop, SweepPoints);
  DrawGrid();
  Cursor = 0;
  // The earlier sweep's own received points, not those of the one dropped.
  LastPoint = info.received - 1;
  DrawCurves(LastPoint);
  {
    QSignalBlocker block(TBFrequency);
    TBFrequency->setMaximum(info.count);
    TBFrequency->setTickInterval(std::max(1, (info.count - 1) / 20));
    TBFrequency->setPageStep(std::max(1, (info.count - 1) / 20));
    TBFrequency->setValue(1);
  }
  DrawCursor(0);
  IMAvsF->Display();
  UpdateCursor();
}

// ---- saving ------------------------------------------------------------------

std::string TFFrequencySweep::ExportText() const {
  static const TCalibrationBounds defaults;
  const TCalibrationBounds& calibration = FCalibrate ? *FCalibrate : defaults;
  const TZoomOutInfo* info = OnShow();
  static const std::vector<uint16_t> none;
  // The points of the sweep on show that were measured: a stopped sweep
  // leaves the rest unmeasured, and the count typed for the next sweep has
  // nothing to do with this one.
  return sweep::ExportText(info ? info->amplitude : none, info ? info->phase : none,
                           info ? std::min(info->received, info->count) : 0, SweepStep, SweepStart, calibration);
}

bool TFFrequencySweep::SaveText(const std::string& fileName) const {
  const std::string text = ExportText();
  platform::AtomicFile file;
  if (!file.Open(fileName)) return false;
  file.Write(text.data(), text.size());
  return file.Commit();
}

bool TFFrequencySweep::SaveBitmap(const std::string& fileName) {
  QImage picture = IMAvsF->Background()->Image().convertToFormat(QImage::Format_RGB32);
  {
    QPainter painter(&picture);
    for (QLabel* label :
         {LBFreqPos, Label3, Label2, LBFreqGen, Label6, LBAmplitude, Label4, LBAmplGen, Label5, LBDobrot}) {
      const QPoint at = label->mapTo(IMAvsF, QPoint(0, 0));
      label->render(&painter, at);
    }
  }
  KvC::TBitmap bitmap;
  bitmap.AssignImage(picture);
  try {
    bitmap.SaveToFile(fileName);
  } catch (...) {
    return false;
  }
  return true;
}

void TFFrequencySweep::SBSaveClick() {
  std::string fileName;
  int filter = 1;
  if (!ExecuteSaveDialog || !ExecuteSaveDialog(fileName, filter)) return;
  // By the dialog's own rule, which has given its name the extension
  // already: the file written is the one its question named.
  fileName = platform::qt::WithDefaultSuffix(fileName, filter == 1 ? "txt" : "bmp");
  const bool saved = filter == 1 ? SaveText(fileName) : SaveBitmap(fileName);
  if (!saved) ReportFailedSaves({fileName});
}

void TFFrequencySweep::CBLegendClick() { PanelLegend->setVisible(CBLegend->isChecked()); }
