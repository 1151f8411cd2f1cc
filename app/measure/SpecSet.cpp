#include "app/measure/SpecSet.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/ScanProperties.h"
#include "app/control/ToolWindow.h"
#include "app/data/SpecData.h"
#include "app/main/Main.h"
#include "app/measure/SaveReport.h"
#include "platform/Thread.h"
#include "app/measure/ViewSpecData.h"
#include "components/KvBufferedImage.h"
#include "components/KvEdit.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/MessageBox.h"

TFSpecSet* FSpecSet = nullptr;

namespace {

const char* const kSection = "SpecSet";
constexpr int kGaugeWidth = 20;
constexpr int kGaugeHeight = 170;
constexpr int kCurveWidth = 215;
constexpr int kCurveHeight = 105;

// The grid's editor takes the same key rules as the grid: it hands every
// key to the form before the line edit sees it.
class TSpecGridDelegate : public QStyledItemDelegate {
 public:
  TSpecGridDelegate(QObject* filter, QObject* parent) : QStyledItemDelegate(parent), filter_(filter) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor) {
      editor->setObjectName("SGSpecSetEditor");
      editor->installEventFilter(filter_);
    }
    return editor;
  }

 private:
  QObject* filter_;
};

bool AmplitudeMode(TModeAFM mode) { return mode == mdDynamic || mode == mdKelvin; }

}  // namespace

// ---------------------------------------------------------------- worker

TGetCurveThread::TGetCurveThread(int32_t top, int32_t bottom, int32_t points, int32_t measurements,
                                 uint16_t stepMove, TModeAFM mode, std::function<void(uint16_t)> sendSample)
    : platform::Thread(true),
      top_(top),
      bottom_(bottom),
      points_(points),
      measurements_(measurements),
      stepMove_(stepMove),
      mode_(mode),
      sendSample_(std::move(sendSample)) {}

TGetCurveThread::~TGetCurveThread() {
  // Execute reads this object's members: stop it before they go.
  Terminate();
  WaitFor();
}

void TGetCurveThread::MoveZ(uint16_t from, uint16_t to) {
  tarndata::SpecMoveZ(
      from, to, stepMove_, [this] { return Terminated(); },
      [](uint16_t z) {
        if (HwDrives) HwDrives->SetZProbe(z);
      });
}

void TGetCurveThread::Execute() {
  if (!HwDrives || !HwFeedBack) return;
  const double step = double(bottom_ - top_) / points_;
  z_ = HwDrives->GetZProbe();
  // The probe must not stay without feedback, however the walk ends, an
  // error in it included.
  struct FeedbackBack {
    ~FeedbackBack() {
      if (HwFeedBack) HwFeedBack->FeedbackOn();
    }
  } feedbackBack;
  HwFeedBack->FeedbackOff();
  MoveZ(z_, static_cast<uint16_t>(top_));
  z_ = HwDrives->GetZProbe();
  for (int32_t i = 0; i < points_ && !Terminated(); ++i) {
    const uint16_t target = static_cast<uint16_t>(tarndata::SpecCurveTarget(i, step, top_));
    MoveZ(z_, target);
    z_ = target;
    if (Terminated()) break;
    if (AmplitudeMode(mode_))
      sample_ = HwGenerator ? HwGenerator->GetAmplitude() : 0;
    else
      sample_ = HwScanning ? HwScanning->GetXBeam(measurements_) : 0;
    const uint16_t sample = sample_;
    Synchronize([this, sample] { sendSample_(sample); });
  }
}

// ---------------------------------------------------------------- form

TFSpecSet::TFSpecSet(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FSpecSet");
  setWindowTitle("FvsD");

  LBTitile = new QLabel("Z distance", this);
  LBTitile->setObjectName("LBTitile");

  TBZProbeTop = new KvC::TKvTrackBar(Qt::Vertical, this);
  TBZProbeTop->setObjectName("TBZProbeTop");
  TBZProbeTop->setRange(0, 65535);
  TBZProbeTop->setTickPosition(QSlider::TicksRight);
  TBZProbeTop->setTickInterval(5000);
  TBZProbeTop->setFixedHeight(kGaugeHeight);
  TBZProbeBottom = new KvC::TKvTrackBar(Qt::Vertical, this);
  TBZProbeBottom->setObjectName("TBZProbeBottom");
  TBZProbeBottom->setRange(0, 65535);
  TBZProbeBottom->setTickPosition(QSlider::TicksLeft);
  TBZProbeBottom->setTickInterval(5000);
  TBZProbeBottom->setValue(65535);
  TBZProbeBottom->setFixedHeight(kGaugeHeight);
  // Moves from code fire the handler too, as the bound rules rely on.
  TBZProbeTop->OnChange = [this](KvC::TObject*) { TBZProbeTopChange(); };
  TBZProbeBottom->OnChange = [this](KvC::TObject*) { TBZProbeBottomChange(); };

  IMZProbe = new KvC::TKvBufferedImage(this);
  IMZProbe->setObjectName("IMZProbe");
  IMZProbe->setFixedSize(kGaugeWidth, kGaugeHeight);
  IMZProbe->Loaded();

  RGTypeSpec = new QGroupBox(" Controlled parameter ", this);
  RGTypeSpec->setObjectName("RGTypeSpec");
  auto* typeLayout = new QVBoxLayout(RGTypeSpec);
  const char* const items[2] = {"Distance", "Set-point"};
  for (int i = 0; i < 2; ++i) {
    typeButtons_[i] = new QRadioButton(items[i], RGTypeSpec);
    typeButtons_[i]->setObjectName(i == 0 ? "RGTypeSpecDistance" : "RGTypeSpecSetPoint");
    typeLayout->addWidget(typeButtons_[i]);
    // Only the user's click changes the type; setting the index from code
    // fires nothing, as the original's radio group.
    connect(typeButtons_[i], &QRadioButton::clicked, this, [this] { RGTypeSpecClick(); });
  }
  typeButtons_[0]->setChecked(true);

  SGSpecSet = new QTableWidget(5, 2, this);
  SGSpecSet->setObjectName("SGSpecSet");
  SGSpecSet->horizontalHeader()->hide();
  SGSpecSet->verticalHeader()->hide();
  SGSpecSet->setColumnWidth(0, 92);
  SGSpecSet->setColumnWidth(1, 60);
  for (int row = 0; row < 5; ++row) {
    SGSpecSet->setRowHeight(row, 20);
    auto* caption = new QTableWidgetItem();
    caption->setFlags(Qt::ItemIsEnabled);
    SGSpecSet->setItem(row, 0, caption);
    SGSpecSet->setItem(row, 1, new QTableWidgetItem());
  }
  SGSpecSet->setFixedSize(154, 5 * 20 + 4);
  SGSpecSet->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGSpecSet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGSpecSet->setItemDelegate(new TSpecGridDelegate(this, SGSpecSet));
  SGSpecSet->installEventFilter(this);

  SBGetCurve = new QPushButton("Get curve", this);
  SBGetCurve->setObjectName("SBGetCurve");
  SBStop = new QPushButton("Stop", this);
  SBStop->setObjectName("SBStop");
  connect(SBGetCurve, &QPushButton::clicked, this, &TFSpecSet::SBGetCurveClick);
  connect(SBStop, &QPushButton::clicked, this, &TFSpecSet::SBStopClick);

  PBGetCurve = new QProgressBar(this);
  PBGetCurve->setObjectName("PBGetCurve");
  PBGetCurve->setTextVisible(false);
  PBGetCurve->setFixedHeight(12);
  PBGetCurve->hide();

  IMCurve = new KvC::TKvImage(this);
  IMCurve->setObjectName("IMCurve");
  IMCurve->setFixedSize(kCurveWidth, kCurveHeight);
  IMCurve->Loaded();
  IMCurve->SetAutoRefresh(true);
  LBNone = new QLabel("None", IMCurve);
  LBNone->setObjectName("LBNone");
  QFont bold = LBNone->font();
  bold.setBold(true);
  LBNone->setFont(bold);
  LBNone->adjustSize();
  LBNone->move((kCurveWidth - LBNone->width()) / 2, (kCurveHeight - LBNone->height()) / 2);

  auto* bars = new QHBoxLayout();
  bars->setSpacing(2);
  bars->addWidget(TBZProbeTop);
  bars->addWidget(IMZProbe);
  bars->addWidget(TBZProbeBottom);
  auto* left = new QVBoxLayout();
  left->addWidget(LBTitile, 0, Qt::AlignHCenter);
  left->addLayout(bars);
  left->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(SBGetCurve);
  buttons->addWidget(SBStop);
  auto* right = new QVBoxLayout();
  right->addWidget(RGTypeSpec);
  right->addWidget(SGSpecSet);
  right->addLayout(buttons);
  right->addWidget(PBGetCurve);
  right->addWidget(IMCurve);
  right->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right);
}

TFSpecSet::~TFSpecSet() { StopCurveAndWait(); }

void TFSpecSet::FormCreate() {
  if (FMain) {
    FMain->AddLockControl(SBGetCurve);
    FMain->AddLockControl(SBStop);
  }
  // Sizes are laid out in device-independent pixels already: Qt scales.
  IMZProbe->Background()->SetSize(kGaugeWidth, kGaugeHeight);
  shownGauge_.clear();
  IMCurve->Background()->SetSize(kCurveWidth, kCurveHeight);
  ClearCurve();
  const char* const captions[5] = {"Top, nm", "Bottom, nm", "Points", "Measurement", "Delay"};
  for (int row = 0; row < 5; ++row) SGSpecSet->item(row, 0)->setText(captions[row]);
  Samples.clear();
  CurveThread.reset();
  ZPosition = -1;
  LoadSettings();
  UpdateZRange();
  // The quick curve is a task: the program's end stops and joins it first.
  if (FMain) FMain->AddViewerStop(this, [this] { StopCurveAndWait(); });
}

void TFSpecSet::FormDestroy() {
  StopCurveAndWait();
  if (FMain) FMain->RemoveViewerStop(this);
  SaveSettings();
}

void TFSpecSet::StopCurveAndWait() {
  if (!CurveThread) return;
  CurveThread->SetOnTerminate(nullptr);
  CurveThread->Terminate();
  CurveThread->WaitFor();
  CurveThread.reset();
  EndCurveTask();
}

void TFSpecSet::EndCurveTask() {
  if (!FMain || FMain->Task != taskGetCurve) return;
  FMain->Task = taskNone;
  FMain->EnableTaskControls(true);
}

void TFSpecSet::LoadSettings() {
  const QRect desktop =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  auto readInt = [](const char* key, int32_t def) {
    return SettingsFile ? SettingsFile->ReadInteger(kSection, key, def) : def;
  };
  auto readText = [](const char* key, const char* def) {
    return SettingsFile ? SettingsFile->ReadString(kSection, key, def) : std::string(def);
  };
  docked_ = SettingsFile ? SettingsFile->ReadBool(kSection, "Docked", true) : true;
  const bool show = SettingsFile ? SettingsFile->ReadBool(kSection, "Show", true) : true;
  const int left = readInt("Left", -1000);
  const int top = readInt("Top", -1000);
  if (left > 10 - width() && left < desktop.width() - 10) move(left, y());
  if (top >= 0 && top < desktop.height() - 10) move(x(), top);
  setVisible(show);
  if (FMain && FMain->ASpecSet) FMain->ASpecSet->setChecked(show);
  if (docked_ && FScanProperties) {
    FScanProperties->HostPage(this, windowTitle());
    FScanProperties->SetPageVisible(this, show);
  }
  // The stored codes belong to the bars' range of the stored type in the
  // current mode: restored on any other range, the range update that
  // follows would move them to the same relative place of this one, and
  // every start would shift them again.
  const int32_t type = tarndata::SpecType(readInt("TypeSpectroscopy", 0));
  SetZRange(type);
  PlaceBounds(tarndata::SpecOrderBounds({readInt("ZProbeTop", 49151), readInt("ZProbeBottom", 16383)},
                                        TBZProbeTop->minimum(), TBZProbeTop->maximum()),
              false);
  SetTypeSpectroscopy(type);
  SGSpecSet->item(2, 1)->setText(QString::fromStdString(readText("NumberPoints", "256")));
  SGSpecSet->item(3, 1)->setText(QString::fromStdString(readText("NumberMeasurement", "1")));
  SGSpecSet->item(4, 1)->setText(QString::fromStdString(readText("StepMove", "10")));
}

void TFSpecSet::SaveSettings() {
  if (!SettingsFile) return;
  SettingsFile->WriteBool(kSection, "Docked", FScanProperties ? FScanProperties->HostsPage(this) : docked_);
  SettingsFile->WriteBool(kSection, "Show", FMain && FMain->ASpecSet ? FMain->ASpecSet->isChecked() : isVisible());
  if (PlacedOnScreen(this)) {
    SettingsFile->WriteInteger(kSection, "Left", pos().x());
    SettingsFile->WriteInteger(kSection, "Top", pos().y());
  }
  SettingsFile->WriteInteger(kSection, "ZProbeTop", ZProbeTop);
  SettingsFile->WriteInteger(kSection, "ZProbeBottom", ZProbeBottom);
  SettingsFile->WriteInteger(kSection, "TypeSpectroscopy", TypeSpectroscopy);
  SettingsFile->WriteString(kSection, "NumberPoints", Cell(2).toStdString());
  SettingsFile->WriteString(kSection, "NumberMeasurement", Cell(3).toStdString());
  SettingsFile->WriteString(kSection, "StepMove", Cell(4).toStdString());
}

void TFSpecSet::closeEvent(QCloseEvent* event) {
  // Closing only hides the window.
  if (FMain && FMain->ASpecSet) FMain->ASpecSet->setChecked(false);
  QWidget::closeEvent(event);
}

QString TFSpecSet::Cell(int row) const {
  const QTableWidgetItem* item = SGSpecSet->item(row, 1);
  return item ? item->text() : QString();
}

void TFSpecSet::SetBarCode(KvC::TKvTrackBar* bar, int32_t code, void (TFSpecSet::*handler)()) {
  const int position = tarndata::SpecBarCode(bar->minimum(), bar->maximum(), code);
  const int before = bar->value();
  bar->setValue(position);
  // The bar fires nothing when it stays where it is; the bound rules still
  // have to see the code (a range change may have moved the bar already).
  if (bar->value() == before) (this->*handler)();
}

void TFSpecSet::PlaceBounds(tarndata::TSpecBounds bounds, bool keepPlaces) {
  // Both codes first: each bar's order rule then meets its partner's new
  // code, not the one it had in the range before.
  ZProbeTop = bounds.Top;
  ZProbeBottom = bounds.Bottom;
  keepPlaces_ = keepPlaces;
  SetZProbeTop(bounds.Top);
  SetZProbeBottom(bounds.Bottom);
  keepPlaces_ = false;
}

void TFSpecSet::SetZProbeTop(int32_t code) { SetBarCode(TBZProbeTop, code, &TFSpecSet::TBZProbeTopChange); }

void TFSpecSet::SetZProbeBottom(int32_t code) {
  SetBarCode(TBZProbeBottom, code, &TFSpecSet::TBZProbeBottomChange);
}

void TFSpecSet::ShowGridValue(int row, int32_t value) {
  SGSpecSet->item(row, 1)->setText(QString::number(value));
}

void TFSpecSet::TBZProbeTopChange() {
  const int min = TBZProbeTop->minimum(), max = TBZProbeTop->maximum();
  const int32_t code = tarndata::SpecBarCode(min, max, TBZProbeTop->value());
  if (ZProbeBottom >= code) {
    const int target = tarndata::SpecBarCode(min, max, ZProbeBottom + 1);
    // Where the bar cannot go further the clamp would call itself forever.
    if (std::clamp(target, min, max) != TBZProbeTop->value()) {
      TBZProbeTop->setValue(target);
      return;
    }
  }
  ZProbeTop = code;
  if (!keepPlaces_) topPlace_ = tarndata::SpecBoundPlace(code, min, max);
  double zPerCode = 0;
  try {
    if (FCalibrate) zPerCode = FCalibrate->ZPerCode();
  } catch (const platform::ConvertError&) {
  }
  ShowGridValue(0, tarndata::SpecGridValue(TypeSpectroscopy, code, min, max, zPerCode));
  DrawZGauge();
  if (auto* viewer = FMain ? qobject_cast<TFViewSpecData*>(FMain->ViewSpecData) : nullptr) viewer->SetTopMarker(tarndata::SpecMeasureCode(TypeSpectroscopy, code));
}

void TFSpecSet::TBZProbeBottomChange() {
  const int min = TBZProbeBottom->minimum(), max = TBZProbeBottom->maximum();
  const int32_t code = tarndata::SpecBarCode(min, max, TBZProbeBottom->value());
  if (code >= ZProbeTop) {
    const int target = tarndata::SpecBarCode(min, max, ZProbeTop - 1);
    if (std::clamp(target, min, max) != TBZProbeBottom->value()) {
      TBZProbeBottom->setValue(target);
      return;
    }
  }
  ZProbeBottom = code;
  if (!keepPlaces_) bottomPlace_ = tarndata::SpecBoundPlace(code, min, max);
  double zPerCode = 0;
  try {
    if (FCalibrate) zPerCode = FCalibrate->ZPerCode();
  } catch (const platform::ConvertError&) {
  }
  ShowGridValue(1, tarndata::SpecGridValue(TypeSpectroscopy, code, min, max, zPerCode));
  DrawZGauge();
  if (auto* viewer = FMain ? qobject_cast<TFViewSpecData*>(FMain->ViewSpecData) : nullptr) viewer->SetBottomMarker(tarndata::SpecMeasureCode(TypeSpectroscopy, code));
}

void TFSpecSet::SetTypeSpectroscopy(int32_t type) {
  type = tarndata::SpecType(type);
  TypeSpectroscopy = type;
  if (!typeButtons_[type]->isChecked()) typeButtons_[type]->setChecked(true);
  SBGetCurve->setEnabled(type == tarndata::kSpecDistance && !CurveRunning());
  DrawZGauge();
}

void TFSpecSet::RGTypeSpecClick() {
  SetTypeSpectroscopy(typeButtons_[1]->isChecked() ? 1 : 0);
  UpdateZRange();
}

void TFSpecSet::SetZRange(int32_t type) {
  int newMin = 0, newMax = 65535;
  const TModeAFM mode = FMain ? FMain->Mode() : mdStatic;
  if (type == tarndata::kSpecSetPoint) {
    // The ramp moves the feedback's set point: it keeps within the range the
    // feedback panel gives the mode's set point, so that no bound goes out
    // that the panel itself could not set.
    if (FFeedBack) {
      newMin = AmplitudeMode(mode) ? FFeedBack->MinDSP : FFeedBack->MinSSP;
      newMax = AmplitudeMode(mode) ? FFeedBack->MaxDSP : FFeedBack->MaxSSP;
    } else if (AmplitudeMode(mode) && FCalibrate) {
      newMin = FCalibrate->MinADCOutAmplitude;
      newMax = FCalibrate->MaxADCOutAmplitude;
    }
  }
  // The clamps of the new range are taken up by the callers' moves.
  const QSignalBlocker top(TBZProbeTop), bottom(TBZProbeBottom);
  TBZProbeBottom->setRange(newMin, newMax);
  TBZProbeTop->setRange(newMin, newMax);
}

void TFSpecSet::UpdateZRange() {
  SetZRange(TypeSpectroscopy);
  // Both bounds at their places in the new range, together and in order;
  // the places stay as the operator left them, so that the range of a mode
  // left and come back to brings back the very codes.
  PlaceBounds(tarndata::SpecBoundsAt(topPlace_, bottomPlace_, TBZProbeTop->minimum(), TBZProbeTop->maximum()),
              true);
  DrawZGauge();
  const bool distance = TypeSpectroscopy == tarndata::kSpecDistance;
  LBTitile->setText(distance ? "Z distance" : "Set-point");
  const QString unit = distance ? "nm" : "%";
  SGSpecSet->item(0, 0)->setText("Top, " + unit);
  SGSpecSet->item(1, 0)->setText("Bottom, " + unit);
}

void TFSpecSet::SetZPosition(int32_t code) {
  ZPosition = code;
  DrawZGauge();
}

void TFSpecSet::SetLoad(int32_t code) {
  Load = code;
  DrawZGauge();
}

int32_t TFSpecSet::TopCode() const { return tarndata::SpecMeasureCode(TypeSpectroscopy, ZProbeTop); }
int32_t TFSpecSet::BottomCode() const { return tarndata::SpecMeasureCode(TypeSpectroscopy, ZProbeBottom); }
int32_t TFSpecSet::NumberPoints() const { return platform::StrToInt(Cell(2).toStdString()); }
int32_t TFSpecSet::NumberMeasurement() const { return platform::StrToInt(Cell(3).toStdString()); }
int32_t TFSpecSet::StepMove() const { return platform::StrToInt(Cell(4).toStdString()); }

void TFSpecSet::DrawZGauge() {
  KvC::TBitmap* bitmap = IMZProbe->Background();
  if (!bitmap || bitmap->Empty()) return;
  const int w = bitmap->Width(), h = bitmap->Height();
  const tarndata::TSpecGauge g = tarndata::SpecGaugeHeights(h, TBZProbeBottom->minimum(), TBZProbeBottom->maximum(),
                                                            ZProbeTop, ZProbeBottom, ZPosition, Load);
  const int p = (TypeSpectroscopy == tarndata::kSpecSetPoint ? g.L : g.Z) + 2;
  std::vector<int32_t> shown{w, h, g.A, g.B, p};
  if (shown == shownGauge_) return;
  shownGauge_ = std::move(shown);
  KvC::TCanvas* canvas = bitmap->Canvas();
  canvas->Pen()->SetWidth(2);
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->Brush()->SetColor(KvC::clAqua);
  canvas->Rectangle(1, 1, w, h);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetColor(KvC::clAqua);
  canvas->Brush()->SetColor(KvC::clGreen);
  canvas->Rectangle(2, h - 2 - g.A - 1, w - 2, h - 2 - g.B);
  canvas->Brush()->SetColor(KvC::clRed);
  canvas->Rectangle(2, h - 2 - g.B - 1, w - 2, h - 2);
  canvas->Brush()->SetColor(KvC::clBlue);
  canvas->Rectangle(2, 2, w - 2, h - g.A - 2);
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->MoveTo(w / 2, h - p - 2);
  canvas->LineTo(w / 2 - 5, h - p - 7);
  canvas->LineTo(w / 2 + 5, h - p - 7);
  canvas->LineTo(w / 2, h - p - 2);
  IMZProbe->Display();
}

void TFSpecSet::ClearCurve() {
  KvC::TCanvas* canvas = IMCurve->Background()->Canvas();
  canvas->Pen()->SetWidth(2);
  canvas->Pen()->SetColor(KvC::clBlack);
  canvas->Brush()->SetColor(KvC::clBtnFace);
  canvas->Rectangle(1, 1, IMCurve->Background()->Width(), IMCurve->Background()->Height());
  IMCurve->Display();
}

const QImage& TFSpecSet::CurvePicture() const { return IMCurve->Background()->Image(); }

int32_t TFSpecSet::CurveZero() const {
  return AmplitudeMode(curveMode_) && FCalibrate ? FCalibrate->MinADCOutAmplitude : 0;
}

bool TFSpecSet::SGSpecSetKeyPress(int key) {
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!digit && !enter && key != Qt::Key_Backspace && key != Qt::Key_Escape) return false;
  if ((enter || key == Qt::Key_Backspace) && SGSpecSet->currentColumn() == 1) {
    const int row = SGSpecSet->currentRow();
    int32_t value = 0;
    if ((row == 0 || row == 1) && platform::TryStrToInt(Cell(row).toStdString(), value)) {
      double zPerCode = 0;
      try {
        if (FCalibrate) zPerCode = FCalibrate->ZPerCode();
      } catch (const platform::ConvertError&) {
        return true;
      }
      const int min = TBZProbeTop->minimum(), max = TBZProbeTop->maximum();
      // A cell that shows the bound's own figure leaves the bound alone: a
      // bound the bar put between two figures stays where the bar put it.
      const int32_t bound = row == 0 ? ZProbeTop : ZProbeBottom;
      if (value == tarndata::SpecGridValue(TypeSpectroscopy, bound, min, max, zPerCode)) return true;
      const int32_t code = tarndata::SpecGridCode(TypeSpectroscopy, value, min, max, zPerCode);
      if (row == 0)
        SetZProbeTop(code);
      else
        SetZProbeBottom(code);
    }
  }
  return true;
}

bool TFSpecSet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Keys typed into the open editor count once the cell holds them.
    auto* editor = qobject_cast<QLineEdit*>(watched);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (editor && enter) {
      if (SGSpecSet->currentItem()) SGSpecSet->currentItem()->setText(editor->text());
      // The line edit leaves Enter to its parent, the grid, whose own pass
      // would take the cell a second time. The delegate has already asked
      // for the editor to close.
      SGSpecSetKeyPress(key->key());
      return true;
    }
    const bool navigation = watched == SGSpecSet &&
                            (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left ||
                             key->key() == Qt::Key_Right || key->key() == Qt::Key_Tab);
    const bool shortcut = editor && KvC::IsEditShortcut(key);
    if (!navigation && !shortcut && !SGSpecSetKeyPress(key->key())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFSpecSet::SBGetCurveClick() {
  if (CurveThread) return;
  if (FMain && FMain->Measuring()) return;
  // The end of a task enables the button with the other locked controls,
  // whatever the type; the walk is a Z distance curve only.
  if (TypeSpectroscopy != tarndata::kSpecDistance) return;
  // The walk needs the drives and the feedback, and the sample comes from the
  // generator or the scanning object by mode: without them it would walk the
  // probe to hand over a curve of zeros.
  const TModeAFM mode = FMain ? FMain->Mode() : mdStatic;
  if (!DeviceObjectPresent(HwDrives, "Drives") || !DeviceObjectPresent(HwFeedBack, "FeedBack") ||
      !(AmplitudeMode(mode) ? DeviceObjectPresent(HwGenerator, "Generator")
                            : DeviceObjectPresent(HwScanning, "Scanning")))
    return;
  int32_t points = 0, measurements = 0, stepMove = 0;
  try {
    measurements = NumberMeasurement();
    points = NumberPoints();
    stepMove = StepMove();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return;
  }
  // Zero points divide the step by zero and zero measurements average
  // nothing; a count beyond the library's buffers cannot be measured.
  if (points < tarndata::kSpecMinPoints || points > tarndata::kSpecMaxPoints || measurements <= 0 ||
      stepMove < 0 || stepMove > 65535) {
    platform::MessageBox(nullptr, "Invalid parameters", "Error", platform::BoxIcon::Error);
    return;
  }
  const int32_t top = TopCode(), bottom = BottomCode();
  CurvePoints = points;
  SampleCount = 0;
  Samples.assign(static_cast<std::size_t>(points), 0);
  PBGetCurve->setMaximum(points);
  PBGetCurve->setValue(0);
  PBGetCurve->show();
  ClearCurve();
  curveMode_ = mode;
  const int width = IMCurve->Background()->Width(), height = IMCurve->Background()->Height();
  CurveXScale = double(width - 6) / points;
  double full = 65535;
  if (AmplitudeMode(curveMode_) && FCalibrate) full = FCalibrate->ADCOutAmplitudeRange();
  CurveYScale = full != 0 ? (height - 6) / full : 0.0;
  LBNone->hide();
  SBGetCurve->setEnabled(false);
  handedCurve_ = nullptr;
  // The walk moves the probe: no other task starts meanwhile, and the
  // controls say so. Its own Stop stays at hand.
  if (FMain) {
    FMain->PrepareInstrument();
    FMain->EnableTaskControls(false);
    FMain->Task = taskGetCurve;
  }
  SBStop->setEnabled(true);
  linkOpenAtStart_ = FMain && FMain->LinkOpen();
  CurveThread = std::make_unique<TGetCurveThread>(top, bottom, points, measurements, static_cast<uint16_t>(stepMove),
                                                  curveMode_, [this](uint16_t sample) { AddCurveSample(sample); });
  CurveThread->SetOnTerminate([this](platform::Thread*) { GetCurveDone(); });
  CurveThread->Start();
}

void TFSpecSet::SBStopClick() {
  if (CurveThread) CurveThread->Terminate();
}

void TFSpecSet::AddCurveSample(uint16_t sample) {
  // The library closes a lost link before its message arrives, and a sample
  // read on a closed link is no reading: the walk ends as a stopped one.
  if (linkOpenAtStart_ && FMain && !FMain->LinkOpen()) {
    if (CurveThread) CurveThread->Terminate();
    return;
  }
  // Only this run's own count places a sample.
  if (SampleCount >= CurvePoints) return;
  const int32_t pos = CurvePoints - 1 - SampleCount;
  Samples[static_cast<std::size_t>(pos)] = sample;
  const tarndata::TSpecCurvePoint point = tarndata::SpecCurvePoint(pos, CurveXScale, IMCurve->Background()->Height(),
                                                                   sample, CurveZero(), CurveYScale);
  KvC::TCanvas* canvas = IMCurve->Background()->Canvas();
  canvas->Pen()->SetWidth(2);
  canvas->Pen()->SetColor(KvC::clRed);
  if (SampleCount == 0)
    canvas->MoveTo(point.X, point.Y);
  else
    canvas->LineTo(point.X, point.Y);
  IMCurve->Display();
  PBGetCurve->setValue(pos);
  ++SampleCount;
}

void TFSpecSet::GetCurveDone() {
  PBGetCurve->hide();
  // A walk ended by an error hands the feedback panel no curve.
  const bool failed = platform::ReportRaised(CurveThread.get());
  // The thread may go now: its end handler is this call.
  CurveThread.reset();
  EndCurveTask();
  SBGetCurve->setEnabled(TypeSpectroscopy == tarndata::kSpecDistance);
  // Compared against this run's own count, not the grid's text, which the
  // user may have changed meanwhile.
  handedCurve_ = failed || SampleCount < CurvePoints ? nullptr : &CurvePicture();
  if (FFeedBack) FFeedBack->SetRefLevelCurve(handedCurve_, Samples, SampleCount, CurveXScale, CurveYScale, CurvePoints);
  CurvePoints = SampleCount;
}
