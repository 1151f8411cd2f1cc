#include "app/measure/ViewAFD.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "app/control/Calibrate.h"
#include "app/control/Movement.h"
#include "app/control/ScanProperties.h"
#include "app/main/ChildPlacement.h"
#include "app/main/Container.h"
#include "app/data/SpmFiles.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "app/measure/SaveReport.h"
#include "app/measure/SpmSaveDialog.h"
#include "platform/Thread.h"
#include "app/measure/SpecSet.h"
#include "app/measure/SweepMath.h"
#include "components/KvChart.h"
#include "components/KvEdit.h"
#include "components/KvImage.h"
#include "components/KvRotateLabel.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"
#include "platform/qt/QtBinding.h"

namespace {

constexpr int kChartHeight = 150;
constexpr int kPanelWidth = 62;
// Rows when there are no spectroscopy settings.
constexpr int kDefaultRows = 20;

std::string Format(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  std::string text(buffer);
  // Texts of the program carry the process separator.
  std::replace(text.begin(), text.end(), '.', platform::DecimalSeparator());
  return text;
}

QLabel* StaticText(QWidget* parent, const char* name, const QString& text = {}) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  return label;
}

// The box of a figure the dialog cannot send.
std::string OutOfRange(int32_t least, int32_t most) {
  return "Out of range!\nValue limit " + std::to_string(least) + " - " + std::to_string(most);
}

// The arrows of the drives panel: down towards the sample to approach, up
// away from it to withdraw.
QIcon DirectionArrow(const QWidget* button, bool approach) {
  return button->style()->standardIcon(approach ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp);
}

}  // namespace

// ---- TFAFDParam ----------------------------------------------------------------

TFAFDParam::TFAFDParam(QWidget* parent) : QDialog(parent) {
  setObjectName("FAFDParam");
  setWindowTitle("AFD Parameters");
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->setDocumentMode(true);
  layout->addWidget(PageControl);

  // Counts are whole numbers; a distance is taken with its decimals, as the
  // nearest Z code, rather than losing its separator as it is typed.
  auto edit = [](QWidget* page, const char* name, KvC::TTypeValue kind, const QString& text) {
    auto* e = new KvC::TKvEdit(page);
    e->setObjectName(name);
    e->SetTypeValue(kind);
    e->setText(text);
    return e;
  };

  auto* tube = new QWidget(PageControl);
  tube->setObjectName("TSPiezotube");
  auto* tl = new QGridLayout(tube);
  EDDistance1 = edit(tube, "EDDistance1", KvC::tvFloat, "0");
  EDDistance2 = edit(tube, "EDDistance2", KvC::tvFloat, "0");
  EDNumPoints1 = edit(tube, "EDNumPoints1", KvC::tvDecimal, "0");
  STFullLength1 = StaticText(tube, "STFullLength1");
  SBPiezotubeDir = new QToolButton(tube);
  SBPiezotubeDir->setObjectName("SBPiezotubeDir");
  SBPiezotubeDir->setIconSize(QSize(24, 24));
  BBOK1 = new QPushButton("OK", tube);
  BBOK1->setObjectName("BBOK1");
  tl->addWidget(new QLabel("Distance 1, nm:", tube), 0, 0);
  tl->addWidget(EDDistance1, 0, 1);
  tl->addWidget(SBPiezotubeDir, 0, 2, 2, 1);
  tl->addWidget(new QLabel("Distance 2, nm:", tube), 1, 0);
  tl->addWidget(EDDistance2, 1, 1);
  tl->addWidget(new QLabel("Number points:", tube), 2, 0);
  tl->addWidget(EDNumPoints1, 2, 1);
  tl->addWidget(new QLabel("Full length, nm:", tube), 3, 0);
  tl->addWidget(STFullLength1, 3, 1);
  tl->addWidget(BBOK1, 4, 1);
  PageControl->addTab(tube, "Piezotube controlling");

  auto* drive = new QWidget(PageControl);
  drive->setObjectName("TSDrive");
  auto* dl = new QGridLayout(drive);
  EDNumPoints2 = edit(drive, "EDNumPoints2", KvC::tvDecimal, "0");
  EDDriveStep = edit(drive, "EDDriveStep", KvC::tvDecimal, "10");
  STDriveStepNm = StaticText(drive, "STDriveStepNm");
  STFullLength2 = StaticText(drive, "STFullLength2");
  auto* box = new QGroupBox(" Direction ", drive);
  auto* bl = new QHBoxLayout(box);
  SBApproachTo = new QToolButton(box);
  SBApproachTo->setObjectName("SBApproachTo");
  SBApproachTo->setText("Approach");
  SBApproachTo->setToolTip("Approach");
  SBApproachTo->setIcon(DirectionArrow(SBApproachTo, true));
  SBApproachFrom = new QToolButton(box);
  SBApproachFrom->setObjectName("SBApproachFrom");
  SBApproachFrom->setText("Withdraw");
  SBApproachFrom->setToolTip("Withdraw");
  SBApproachFrom->setIcon(DirectionArrow(SBApproachFrom, false));
  for (QToolButton* b : {SBApproachTo, SBApproachFrom}) {
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setIconSize(QSize(24, 24));
    b->setCheckable(true);
    b->setAutoExclusive(true);
    bl->addWidget(b);
  }
  SBApproachTo->setChecked(true);
  BBOK2 = new QPushButton("OK", drive);
  BBOK2->setObjectName("BBOK2");
  dl->addWidget(new QLabel("Number points:", drive), 0, 0);
  dl->addWidget(EDNumPoints2, 0, 1);
  dl->addWidget(new QLabel("Drive step:", drive), 1, 0);
  dl->addWidget(EDDriveStep, 1, 1);
  dl->addWidget(new QLabel("=", drive), 1, 2);
  dl->addWidget(STDriveStepNm, 1, 3);
  dl->addWidget(new QLabel("Full length, µm:", drive), 2, 0);
  dl->addWidget(STFullLength2, 2, 1);
  dl->addWidget(box, 3, 0, 1, 4);
  dl->addWidget(BBOK2, 4, 1);
  PageControl->addTab(drive, "Drive controlling");

  // Creation: the direction, then the spectroscopy settings' rows.
  Approach = true;
  ShowDirection();
  int rows = kDefaultRows;
  if (FSpecSet) {
    try {
      rows = FSpecSet->NumberPoints();
    } catch (const platform::ConvertError&) {
      // A malformed cell there leaves the default here.
    }
    // The figures of the spectroscopy settings' own codes, which OK then
    // sends as they are.
    const int32_t range = ZRange();
    EDDistance1->setText(QString::fromStdString(afd::DistanceText(FSpecSet->TopCode(), range)));
    EDDistance2->setText(QString::fromStdString(afd::DistanceText(FSpecSet->BottomCode(), range)));
  }
  EDNumPoints1->setText(QString::number(rows));
  EDNumPoints2->setText(QString::number(rows));
  STFullLength1->setText("0");
  EDDistance1EnterValue();
  EDDriveStepEnterValue();

  for (KvC::TKvEdit* distance : {EDDistance1, EDDistance2})
    distance->OnEnterValue = [this](KvC::TObject*) { EDDistance1EnterValue(); };
  for (KvC::TKvEdit* count : {EDDriveStep, EDNumPoints2})
    count->OnEnterValue = [this](KvC::TObject*) { EDDriveStepEnterValue(); };
  // The dialog opens ready for the first figure, not on its page tabs.
  EDDistance1->setFocus();
  connect(SBPiezotubeDir, &QToolButton::clicked, this, [this] { SBPiezotubeDirClick(true); });
  connect(BBOK1, &QPushButton::clicked, this, [this] { BBOK1Click(); });
  connect(BBOK2, &QPushButton::clicked, this, [this] { BBOK2Click(); });
}

void TFAFDParam::ShowDirection() {
  SBPiezotubeDir->setIcon(DirectionArrow(SBPiezotubeDir, Approach));
  SBPiezotubeDir->setToolTip(Approach ? "Approach" : "Withdraw");
}

int TFAFDParam::Value(QLineEdit* edit) const { return platform::StrToIntDef(edit->text().toStdString(), 0); }

int32_t TFAFDParam::ZRange() const {
  // Without a calibration a Z code is a nanometre.
  return FCalibrate ? FCalibrate->ZRange() : 65535;
}

std::optional<uint16_t> TFAFDParam::ShowDistance(KvC::TKvEdit* edit, int32_t range) {
  double nm = 0;
  if (!platform::TryStrToFloat(edit->text().toStdString(), nm)) return std::nullopt;
  const std::optional<uint16_t> code = afd::DistanceCode(nm, range);
  if (code) {
    const QString figure = QString::fromStdString(afd::DistanceText(*code, range));
    if (edit->text() != figure) edit->setText(figure);
  }
  return code;
}

void TFAFDParam::EDDistance1EnterValue() {
  int32_t range = 0;
  try {
    range = ZRange();
  } catch (const platform::ConvertError&) {
    return;  // OK says why
  }
  // Both edits: the other one's figure may have come from the settings or
  // a swap, and shows its code's figure too.
  const std::optional<uint16_t> z1 = ShowDistance(EDDistance1, range);
  const std::optional<uint16_t> z2 = ShowDistance(EDDistance2, range);
  // A figure that is no distance is left as typed, for OK to refuse.
  if (!z1 || !z2) return;
  STFullLength1->setText(QString::fromStdString(afd::DistanceText(std::abs(int(*z2) - int(*z1)), range)));
  if ((*z1 < *z2 && !Approach) || (*z2 < *z1 && Approach)) SBPiezotubeDirClick(false);
}

void TFAFDParam::SBPiezotubeDirClick(bool fromButton) {
  Approach = !Approach;
  ShowDirection();
  if (fromButton) {
    const QString d1 = EDDistance1->text();
    EDDistance1->setText(EDDistance2->text());
    EDDistance2->setText(d1);
  }
}

void TFAFDParam::EDDriveStepEnterValue() {
  const double motorStep = FScanProperties ? FScanProperties->MotorStepZ : 0.175;
  const int step = Value(EDDriveStep), points = Value(EDNumPoints2);
  STDriveStepNm->setText(QString::fromStdString(Format("%.3f µm", step * motorStep)));
  STFullLength2->setText(QString::fromStdString(Format("%.3f", double(points) * step * motorStep)));
}

void TFAFDParam::Refuse(KvC::TKvEdit* edit, const std::string& why) {
  // Inside the dialog's own loop: said here, and the dialog stays with the
  // figure to mend at hand.
  platform::MessageBox(nullptr, why, "Error", platform::BoxIcon::Error);
  edit->setFocus();
  edit->selectAll();
}

std::optional<uint16_t> TFAFDParam::TakeDistance(KvC::TKvEdit* edit, int32_t range) {
  double nm = 0;
  try {
    nm = platform::StrToFloat(edit->text().toStdString());
  } catch (const platform::ConvertError& error) {
    Refuse(edit, error.what());
    return std::nullopt;
  }
  // Held at Z's end, a figure beyond it would send the piezo to full
  // extension with the feedback off.
  const std::optional<uint16_t> code = afd::DistanceCode(nm, range);
  if (!code) Refuse(edit, OutOfRange(0, range));
  return code;
}

std::optional<int> TFAFDParam::TakeCount(KvC::TKvEdit* edit, int least) {
  int value = 0;
  try {
    value = edit->GetValueInt();
  } catch (const platform::ConvertError& error) {
    Refuse(edit, error.what());
    return std::nullopt;
  }
  // The library takes rows and steps in 16 bits.
  if (value < least || value > 65535) {
    Refuse(edit, OutOfRange(least, 65535));
    return std::nullopt;
  }
  return value;
}

void TFAFDParam::BBOK1Click() {
  int32_t range = 0;
  try {
    range = ZRange();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return;
  }
  // Nothing goes out until every figure is taken: the nearest codes, and
  // the codes the viewer then scales its rows by.
  const std::optional<uint16_t> z1 = TakeDistance(EDDistance1, range);
  if (!z1) return;
  const std::optional<uint16_t> z2 = TakeDistance(EDDistance2, range);
  if (!z2) return;
  const std::optional<int> rows = TakeCount(EDNumPoints1, 1);
  if (!rows) return;
  if (HwAFDAnalysis) {
    HwAFDAnalysis->SetDistance1(*z1);
    HwAFDAnalysis->SetDistance2(*z2);
    HwAFDAnalysis->SetPoints(static_cast<uint16_t>(*rows));
    HwAFDAnalysis->SetMode(0);
  }
  Result = {*rows, *z1, *z2};
  accept();
}

void TFAFDParam::BBOK2Click() {
  const std::optional<int> rows = TakeCount(EDNumPoints2, 1);
  if (!rows) return;
  const std::optional<int> step = TakeCount(EDDriveStep, 0);
  if (!step) return;
  if (HwAFDAnalysis) {
    HwAFDAnalysis->SetDriveStep(static_cast<uint16_t>(*step));
    HwAFDAnalysis->SetDriveDir(SBApproachTo->isChecked() ? 3 : 2);
    HwAFDAnalysis->SetPoints(static_cast<uint16_t>(*rows));
    HwAFDAnalysis->SetMode(1);
  }
  Result = {*rows, 0, int64_t{*rows} * *step};
  accept();
}

// ---- TAFDThread ----------------------------------------------------------------

TAFDThread::TAFDThread(IAFDAnalysis* afd, HWND window, uint32_t startCode, uint32_t endCode, int freqPoints,
                       TSPMData* amplitude, TSPMData* phase, uint16_t x, uint16_t y)
    : platform::Thread(true),
      afd_(afd),
      window_(window),
      startCode_(startCode),
      endCode_(endCode),
      freqPoints_(freqPoints),
      amplitude_(amplitude),
      phase_(phase),
      x_(x),
      y_(y) {}

TAFDThread::~TAFDThread() {
  Terminate();
  WaitFor();
}

void TAFDThread::Execute() {
  began_ = true;
  if (!afd_) {
    SetReturnValue(1);
    return;
  }
  afd_->SetStartFreq(static_cast<int32_t>(startCode_));
  afd_->SetEndFreq(static_cast<int32_t>(endCode_));
  afd_->SetFreqPoints(afd::BoundPoints(freqPoints_));
  TChannelLock amplitude(*amplitude_);
  TChannelLock phase(*phase_);
  afd_->SetAmplitudeBuffer(amplitude_->Values());
  afd_->SetPhaseBuffer(phase_->Values());
  // Tube mode walks the Z piezo with the feedback off and switches it on
  // again at its end: a run ended by an error must not leave it off.
  struct Feedback {
    bool tube;
    ~Feedback() {
      if (tube && std::uncaught_exceptions() > 0 && HwFeedBack) HwFeedBack->FeedbackOn();
    }
  } feedback{afd_->GetMode() == 0};
  SetReturnValue(afd_->Start(window_, x_, y_));
}

// ---- TFViewAFD -----------------------------------------------------------------

TFViewAFD::TFViewAFD(QWidget* parent) : QWidget(parent) {
  setObjectName("FViewAFD");
  setWindowTitle("Amplitude Frequency Distance analysis (Dynamic Force spectroscopy)");
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
  setMinimumSize(390, 330);
  handle_ = std::make_unique<platform::qt::WindowHandle>(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  IMAFD = new KvC::TKvImage(this);
  IMAFD->setObjectName("IMAFD");
  IMAFD->Loaded();
  top->addWidget(IMAFD, 1);
  LBAFD = new QLabel("AFD", IMAFD);
  LBAFD->setObjectName("LBAFD");
  LBAFD->setAlignment(Qt::AlignCenter);
  LBPhFD = new QLabel("PhFD", IMAFD);
  LBPhFD->setObjectName("LBPhFD");
  LBPhFD->setAlignment(Qt::AlignCenter);
  LBDistance = new KvC::TKvRotateLabel(IMAFD);
  LBDistance->setObjectName("LBDistance");
  LBDistance->SetEscapement(90);
  LBDistance->setText("Distance");

  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedWidth(kPanelWidth);
  auto* pl = new QVBoxLayout(Panel1);
  pl->setContentsMargins(2, 2, 2, 2);
  ProgressAni = new QLabel(Panel1);
  ProgressAni->setObjectName("ProgressAni");
  ProgressAni->setAlignment(Qt::AlignCenter);
  ProgressAni->setText("◐");
  pl->addWidget(ProgressAni);
  auto* zero = new KvC::TKvRotateLabel(Panel1);
  zero->setObjectName("KvRotateLabel1");
  zero->setText("0");
  pl->addWidget(zero);
  auto* middle = new QHBoxLayout;
  IMPos = new KvC::TKvImage(Panel1);
  IMPos->setObjectName("IMPos");
  IMPos->setFixedWidth(20);
  IMPos->Loaded();
  LBMax = new KvC::TKvRotateLabel(Panel1);
  LBMax->setObjectName("LBMax");
  LBMax->SetEscapement(90);
  LBMax->setText("100");
  middle->addWidget(IMPos);
  middle->addWidget(LBMax, 0, Qt::AlignBottom);
  pl->addLayout(middle, 1);
  STProgress = new QLabel("0 nm", Panel1);
  STProgress->setObjectName("STProgress");
  // Motor rows reach five-digit distances, wider than the panel: the unit
  // goes to a line of its own rather than being cut off.
  STProgress->setWordWrap(true);
  pl->addWidget(STProgress);
  top->addWidget(Panel1);
  layout->addLayout(top, 1);

  CHProfile = new KvC::TKvChart(this);
  CHProfile->setObjectName("CHProfile");
  CHProfile->setFixedHeight(kChartHeight);
  CHProfile->Title()->SetText("Last frequency sweep");
  CHProfile->BottomAxis()->Title()->SetText("Frequency, kHz");
  CHProfile->LeftAxis()->Title()->SetText("Amplitude, mV");
  // The chart's axes start hidden, and an axis left to its default 10-unit
  // step puts one label on a sweep of a few kHz and thousands on the
  // amplitude range: space the labels by pixels instead.
  for (KvC::TKvChartAxis* axis : {CHProfile->BottomAxis(), CHProfile->LeftAxis()}) {
    axis->SetVisible(true);
    axis->SetAutoScale(false);
    axis->SetCountPixelsBetweenLabels(axis == CHProfile->BottomAxis() ? 50 : 30);
  }
  Series1 = CHProfile->LineSeries()->Add();
  Series1->SetName("Amplitude");
  Series1->Pen()->SetColor(KvC::clRed);
  Series2 = CHProfile->LineSeries()->Add();
  Series2->SetName("Phase,°");
  Series2->Pen()->SetColor(KvC::clGreen);
  // Filled point by point for every row: each point would repaint the whole
  // chart. The row repaints it once when it is done.
  for (KvC::TKvLineSeries* series : {Series1, Series2}) series->SetAutoUpdate(false);
  CHProfile->Loaded();
  layout->addWidget(CHProfile);

  auto* status = new QWidget(this);
  status->setObjectName("StatusBar");
  auto* sl = new QHBoxLayout(status);
  sl->setContentsMargins(2, 1, 2, 1);
  const char* texts[] = {"FR=000000 Hz", "AR=0000 mV", "0% done"};
  for (int i = 0; i < 3; ++i) {
    StatusPanels[i] = StaticText(status, ("StatusPanel" + std::to_string(i)).c_str(), texts[i]);
    StatusPanels[i]->setFixedWidth(100);
    sl->addWidget(StatusPanels[i]);
  }
  sl->addStretch(1);
  layout->addWidget(status);

  animation_ = new QTimer(this);
  animation_->setInterval(500);
  connect(animation_, &QTimer::timeout, this, [this] {
    frame_ = 1 - frame_;
    ProgressAni->setText(frame_ ? "◑" : "◐");
  });

  ExecuteParams = [](TFAFDParam& dialog) { return dialog.exec(); };
  ExecuteSaveDialog = [this](std::string& fileName, int& filter) {
    platform::qt::SaveFileDialog dialog(this, SpmSaveFilters(), "Save As");
    dialog.Targets = [this](const std::string& name, int kind) {
      std::vector<std::string> channels;
      for (TSPMData* channel : {Amplitude, Phase})
        if (channel) channels.push_back(channel->Name);
      return SpmSaveTargets(name, kind, channels);
    };
    return dialog.Execute(fileName, filter);
  };
}

TFViewAFD::~TFViewAFD() {
  StopAndWait();
  if (FMain) {
    FMain->RemoveViewerStop(this);
    FMain->ViewerDestroyed(this);
  }
}

void TFViewAFD::StopAndWait() {
  if (!thread_) return;
  thread_->SetOnTerminate(nullptr);
  if (!thread_->Finished()) StopRun();
  stopRepeat_.WaitFor(*thread_);
  stopRepeat_.Disarm();
  thread_.reset();
  Running = false;
}

bool TFViewAFD::FormCreate() {
  bool ok = false;
  try {
    // The dialog and the start convert the calibration's Z range; a stored
    // range that is no number refuses the task before anything runs, and so
    // does a bound pair that would leave amplitude or phase without a scale.
    CheckBoundScales(mdDynamic);
    // The library takes a row's points in 16 bits: with more, it would fill
    // the matrices' rows short.
    const int points = FFrequencySweep ? FFrequencySweep->NumPoints : 256;
    if (points > 65535) {
      platform::MessageBox(nullptr,
                           "An AFD row takes at most 65535 frequency points; the frequency sweep has " +
                               std::to_string(points) + ".",
                           "Error", platform::BoxIcon::Error);
    } else {
      auto dialog = std::make_unique<TFAFDParam>(this);
      ok = ExecuteParams(*dialog) == QDialog::Accepted;
      if (ok) {
        Rows = dialog->Result.Rows;
        DistanceStart = dialog->Result.DistanceStart;
        DistanceEnd = dialog->Result.DistanceEnd;
        FreqPoints = points;
        Layout();
        StartAnalysis();
      }
    }
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    ok = false;
  }
  if (!ok) {
    if (FMain) FMain->AStopExecute();
    StatusPanels[2]->setText("Process canceled");
  }
  return ok;
}

void TFViewAFD::Layout() {
  const afd::Layout l = afd::MakeLayout(FreqPoints, Rows, kPanelWidth, kChartHeight, StatusPanels[0]->sizeHint().height() + 2);
  LBAFD->setGeometry(l.AmplitudeLeft, 2, l.MapWidth, 16);
  LBPhFD->setGeometry(l.PhaseLeft, 2, l.MapWidth, 16);
  LBDistance->move(l.DistanceLeft, l.Top);
  LBDistance->resize(LBDistance->width(), std::max(l.MapHeight, LBDistance->height()));
  AmplitudeMap.SetSize(l.MapWidth, l.MapHeight);
  PhaseMap.SetSize(l.MapWidth, l.MapHeight);
  QWidget* frame = parentWidget() && qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
  const QSize extra = frame->size() - size();
  frame->resize(QSize(l.WindowWidth, l.WindowHeight).expandedTo(minimumSize()) + extra);
  // Shown before its parameters gave it its size: placed anew for that size.
  PlaceClearOfPanels(qobject_cast<QMdiSubWindow*>(frame));
}

void TFViewAFD::StartAnalysis() {
  // Converted before anything changes: a failure leaves the viewer as it was.
  const double zPerCode = FCalibrate ? FCalibrate->ZPerCode() : 1.0;
  thread_.reset();
  Running = true;
  Row = 0;
  RowsReceived = 0;
  Result = 0;
  DrawPosition(0, 100);
  const int w = FreqPoints, h = std::max(Rows, 1);
  Data = std::make_unique<TAFMData>();
  Amplitude = Data->NewChannel(w, h, "Amplitude Frequency Distance", 0);
  Phase = Data->NewChannel(w, h, "Phase Frequency Distance", 2);
  for (TSPMData* channel : {Amplitude, Phase}) {
    // Rows the run does not reach stay zero.
    TChannelLock lock(*channel);
    std::fill(channel->Values(), channel->Values() + size_t(w) * h, 0);
    channel->Min = 65535;
    channel->Max = 0;
  }
  for (KvC::TBitmap* map : {&AmplitudeMap, &PhaseMap}) {
    map->Canvas()->Brush()->SetColor(KvC::clWhite);
    map->Canvas()->FillRect(KvC::TRect(0, 0, map->Width(), map->Height()));
  }

  const double minShow = FCalibrate ? FCalibrate->MinShowFrequency : 0;
  const double kf = FCalibrate && FCalibrate->Kf > 0 ? FCalibrate->Kf : 1.0;
  const double startHz = FFrequencySweep ? FFrequencySweep->StartFrequency : minShow;
  const double stopHz = FFrequencySweep ? FFrequencySweep->StopFrequency : minShow;
  StartCode = afd::FrequencyCode(startHz, minShow, kf);
  EndCode = afd::FrequencyCode(stopHz, minShow, kf);

  CHProfile->LeftAxis()->SetMin(FCalibrate ? FCalibrate->MinShowOutAmplitude : 0);
  CHProfile->LeftAxis()->SetMax(FCalibrate ? FCalibrate->MaxShowOutAmplitude : 65535);
  // The library sweeps from the lower code upwards whichever way round the
  // range is given; the axis and the read-outs follow what it sweeps. Codes
  // count from the calibrated minimum, which the axis adds back.
  CHProfile->BottomAxis()->SetMin(afd::CodeFrequency(std::min(StartCode, EndCode), minShow, kf) * 0.001);
  CHProfile->BottomAxis()->SetMax(afd::CodeFrequency(std::max(StartCode, EndCode), minShow, kf) * 0.001);

  XStep = std::abs(stopHz - startHz) / w;
  const bool drive = HwAFDAnalysis && HwAFDAnalysis->GetMode() == 1;
  const double motorStep = FScanProperties ? FScanProperties->MotorStepZ : 0.175;
  // The motor step is in µm; the rows are measured and labelled in nm.
  YStep = drive ? double(DistanceEnd) * motorStep * 1000.0 / h
                : zPerCode * double(std::abs(DistanceEnd - DistanceStart)) / h;
  for (TSPMData* channel : {Amplitude, Phase}) {
    channel->XStep = static_cast<float>(XStep);
    channel->YStep = static_cast<float>(YStep);
  }
  const double ratio = FCalibrate ? FCalibrate->OutAmplitudeRatio() : 0;
  Amplitude->ZScale = static_cast<float>(ratio ? 1.0 / ratio : 0.0);
  Phase->ZScale = static_cast<float>(FCalibrate ? FCalibrate->PhasePerCode() : 0.0);
  // The channel indexes would give them the units of the scan's topography
  // and of whatever the mode measures on channel 2; the scales above are mV
  // and degrees per code.
  Amplitude->ZUnit = "mV";
  Phase->ZUnit = "\u00B0";
  LBMax->setText(QString::number(platform::TruncToInt(h * YStep + 0.5)) + " nm");
  DrawMaps();

  const uint16_t x = FMovement ? static_cast<uint16_t>(std::clamp(FMovement->SelPointX(), 0, 65535)) : 0;
  const uint16_t y = FMovement ? static_cast<uint16_t>(std::clamp(FMovement->SelPointY(), 0, 65535)) : 0;
  thread_ = std::make_unique<TAFDThread>(HwAFDAnalysis, handle_->Handle(), StartCode, EndCode, w, Amplitude, Phase,
                                         x, y);
  thread_->SetOnTerminate([this](platform::Thread*) { ThreadTerminated(); });
  if (FMain) FMain->AddViewerStop(this, [this] { StopAndWait(); });
  animation_->start();
  thread_->Resume();
}

bool TFViewAFD::event(QEvent* e) {
  if (e->type() == platform::qt::WindowMessageEvent::EventType()) {
    auto* message = static_cast<platform::qt::WindowMessageEvent*>(e);
    if (message->message == WM_SCAN_LINE) LineDone(static_cast<int>(message->wParam));
    return true;
  }
  return QWidget::event(e);
}

void TFViewAFD::DrawRow(KvC::TBitmap& bitmap, TSPMData& channel, int row) {
  const int32_t* values = channel.Values() + size_t(row) * FreqPoints;
  const auto [lo, hi] = std::minmax_element(values, values + FreqPoints);
  channel.Min = std::min(channel.Min, *lo);
  channel.Max = std::max(channel.Max, *hi);
  for (int i = 0; i < FreqPoints; ++i) {
    const int l = afd::GreyLevel(values[i], channel.Min, channel.Max);
    bitmap.Canvas()->SetPixel(i, row, KvC::TColor(l | (l << 8) | (l << 16)));
  }
}

void TFViewAFD::CopyMaps() {
  const afd::Layout l = afd::MakeLayout(FreqPoints, Rows, kPanelWidth, kChartHeight, 0);
  KvC::TCanvas* c = IMAFD->Background()->Canvas();
  c->Draw(l.AmplitudeLeft, l.Top, &AmplitudeMap);
  c->Draw(l.PhaseLeft, l.Top, &PhaseMap);
  IMAFD->Display();
}

void TFViewAFD::LineDone(int r) {
  // Rows of an earlier run, or beyond this one's matrix, are ignored.
  if (!Running || !Data || r < 0 || r >= Rows) return;
  Row = r;
  ++RowsReceived;
  {
    TChannelLock amplitude(*Amplitude);
    TChannelLock phase(*Phase);
    DrawRow(AmplitudeMap, *Amplitude, r);
    DrawRow(PhaseMap, *Phase, r);
    CopyMaps();
    LBAFD->update();
    LBPhFD->update();
    LBDistance->update();

    Series1->Clear();
    const double kf = FCalibrate && FCalibrate->Kf > 0 ? FCalibrate->Kf : 1.0;
    const double firstHz =
        afd::CodeFrequency(std::min(StartCode, EndCode), FCalibrate ? FCalibrate->MinShowFrequency : 0, kf);
    const int32_t* values = Amplitude->Values() + size_t(r) * FreqPoints;
    int best = 0;
    for (int q = 0; q < FreqPoints; ++q) {
      Series1->AddXY((firstHz + q * XStep) * 0.001, FCalibrate ? FCalibrate->CodeToAmplitude(values[q]) : values[q]);
      if (values[q] > values[best]) best = q;
    }
    StatusPanels[0]->setText(QString::fromStdString(afd::FrequencyText(platform::TruncToInt(firstHz + best * XStep))));
    StatusPanels[1]->setText(QString::fromStdString(
        afd::AmplitudeText(FCalibrate ? FCalibrate->CodeToAmplitude(values[best]) : values[best])));
    StatusPanels[2]->setText(QString::fromStdString(afd::DoneText(afd::DonePercent(r, Rows))));
  }
  CHProfile->Display();
  STProgress->setText(QString::number(platform::TruncToInt(r * YStep + 0.5)) + " nm");
  DrawPosition(r, Rows);
}

void TFViewAFD::DrawPosition(int b, int n) {
  if (n == 0) return;
  KvC::TBitmap* bmp = IMPos->Background();
  bmp->SetSize(std::max(IMPos->width(), 4), std::max(IMPos->height(), 4));
  const int w = bmp->Width(), h = bmp->Height();
  b = afd::IndicatorPosition(b, n, DistanceStart, DistanceEnd);
  const int y = afd::IndicatorY(b, n, h);
  KvC::TCanvas* c = bmp->Canvas();
  c->Pen()->SetColor(KvC::clBlack);
  c->Pen()->SetWidth(1);
  c->Brush()->SetColor(KvC::clSilver);
  c->Rectangle(0, 0, w, h);
  const int top = y - w / 2;
  if (top >= 3) {
    c->Brush()->SetColor(KvC::clGray);
    c->FillRect(KvC::TRect(1, 1, w - 1, top));
  }
  c->Brush()->SetColor(KvC::clYellow);
  c->Polygon({KvC::TPoint(1, top), KvC::TPoint(w - 2, top), KvC::TPoint(w / 2, y)});
  IMPos->Display();
}

void TFViewAFD::DrawMaps() {
  KvC::TBitmap* bmp = IMAFD->Background();
  bmp->SetSize(std::max(IMAFD->width(), 10), std::max(IMAFD->height(), 10));
  KvC::TCanvas* c = bmp->Canvas();
  c->Brush()->SetColor(KvC::clWhite);
  c->FillRect(KvC::TRect(0, 0, bmp->Width(), bmp->Height()));
  const afd::Layout l = afd::MakeLayout(FreqPoints, Rows, kPanelWidth, kChartHeight, 0);
  c->Pen()->SetColor(KvC::clBlack);
  c->Pen()->SetWidth(1);
  c->Brush()->SetStyle(KvC::bsClear);
  for (int left : {l.AmplitudeLeft, l.PhaseLeft})
    c->Rectangle(left - 1, l.Top - 1, left + l.MapWidth + 1, l.Top + l.MapHeight + 1);
  c->Brush()->SetStyle(KvC::bsSolid);
  if (Running || Data) CopyMaps();
  IMAFD->Display();
  DrawPosition(Row, Rows);
}

void TFViewAFD::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  DrawMaps();
}

void TFViewAFD::StopRun() {
  if (thread_) thread_->Terminate();
  if (!HwAFDAnalysis) return;
  HwAFDAnalysis->Stop();
  // The library clears its stop as the sweep begins: a stop that came just
  // before is given again until the worker has ended. In drive mode the run
  // moves the Z motor.
  if (thread_ && !thread_->Finished()) stopRepeat_.Arm([] {
      if (HwAFDAnalysis) HwAFDAnalysis->Stop();
    });
}

void TFViewAFD::ThreadTerminated() {
  stopRepeat_.Disarm();
  Running = false;
  // Ended by an error: a failed run, as one the library reports.
  Result = !thread_ || platform::ReportRaised(thread_.get()) ? 1 : thread_->ReturnValue();
  const bool began = thread_ && thread_->Began();
  animation_->stop();
  frame_ = 0;
  ProgressAni->setText("◐");
  if (FMain) {
    FMain->RemoveViewerStop(this);
    FMain->TaskEnded(this);
  }
  if (!began || (Result != 1 && RowsReceived == 0)) {
    // Stopped before the sweep began, or before its first row: nothing was
    // measured, and there is nothing to keep.
    Result = 1;
    StatusPanels[2]->setText("Process canceled");
    return;
  }
  if (Result == 1) {
    // Refused, failed or the link was lost: the library has said so; no
    // success is reported and nothing goes to the container.
    StatusPanels[2]->setText("Process failed");
    return;
  }
  StatusPanels[2]->setText("Ok!");
  platform::MessageBox(FMain ? FMain->Handle() : nullptr, "Process stopped!", "Information",
                       platform::BoxIcon::Information);
  // What the container could not take, this window alone still holds.
  if (FMain && FMain->UseContainer && FMain->Container && Data && !FMain->Container->AddAFDItem(*Data, &AmplitudeMap))
    FMain->KeepViewer(this);
}

void TFViewAFD::closeEvent(QCloseEvent* event) {
  if (Running) {
    platform::MessageBox(FMain ? FMain->Handle() : nullptr, "Process not stopped!", "Warning",
                         platform::BoxIcon::Warning);
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TFViewAFD::Save() {
  if (!Data) return;
  // The library writes the matrices until the sweep has ended.
  if (Running) {
    platform::MessageBox(FMain ? FMain->Handle() : nullptr, "Process not stopped!", "Warning",
                         platform::BoxIcon::Warning);
    return;
  }
  std::string fileName;
  int filter = 1;
  if (!ExecuteSaveDialog || !ExecuteSaveDialog(fileName, filter)) return;
  std::vector<std::string> failed;
  if (filter == 1) {
    if (!Data->SaveToFile(fileName)) failed.push_back(fileName);
  } else {
    for (TSPMData* channel : {Amplitude, Phase})
      if (channel && !channel->SaveToFile(fileName))
        failed.push_back(tarndata::PerChannelFileName(fileName, channel->Name));
  }
  ReportFailedSaves(failed);
}

void TFViewAFD::InstallTaskViewer(TFMain* main) {
  if (!main) return;
  main->AFDViewer.Start = [](QWidget* reuse) -> QWidget* {
    if (!DeviceObjectPresent(HwAFDAnalysis, "AFDAnalysis")) return nullptr;
    if (auto* viewer = qobject_cast<TFViewAFD*>(reuse); viewer && !viewer->Running) {
      viewer->Restart();
      return viewer;
    }
    auto* viewer = new TFViewAFD();
    if (FMain && FMain->MdiArea()) {
      QMdiSubWindow* frame = FMain->MdiArea()->addSubWindow(viewer);
      frame->setAttribute(Qt::WA_DeleteOnClose);
      frame->show();
    }
    viewer->show();
    viewer->FormCreate();
    return viewer;
  };
  main->AFDViewer.Stop = [](QWidget* viewer) {
    if (auto* afd = qobject_cast<TFViewAFD*>(viewer)) afd->StopRun();
  };
  main->AFDViewer.Running = [](QWidget* viewer) {
    auto* afd = qobject_cast<TFViewAFD*>(viewer);
    return afd && afd->Running;
  };
}
