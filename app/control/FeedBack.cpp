#include "app/control/FeedBack.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/DriveMotion.h"
#include "app/control/Indicator.h"
#include "app/control/PanelCodes.h"
#include "app/control/SliderColumns.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "components/KvEdit.h"
#include "components/KvImage.h"
#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

TFFeedBack* FFeedBack = nullptr;

namespace {

const char* const kSection = "Feedback";
using SliderColumns::kSliderHeight;
using SliderColumns::kSliderTop;
constexpr int kEditTop = kSliderTop + kSliderHeight + 4;

// The mode the controller works in: the control panel's, or the static one
// while the laser panel's "Temp. static" is down. The set point sent and
// shown, its range and its reference are that mode's group's.
TModeAFM CurrentMode() { return CalibrationMirror().Mode(); }

KvC::TKvTrackBar* MakeSlider(QWidget* parent, const char* name, int min, int max, int position, int tick) {
  auto* bar = SliderColumns::NewSlider(parent, name, 0);
  bar->setRange(min, max);
  bar->setValue(position);
  bar->setTickInterval(tick);
  return bar;
}

KvC::TKvEdit* MakeEdit(QWidget* parent, const char* name, KvC::TTypeValue kind, const QString& text) {
  auto* edit = new KvC::TKvEdit(parent);
  edit->setObjectName(name);
  edit->SetTypeValue(kind);
  edit->setText(text);
  edit->DefaultValue = text;
  return edit;
}

QLabel* MakeLetter(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->resize(10, 14);
  return label;
}

// Conversions fail only on text the edit's filter let through (an empty or
// lone sign); the operator hears why, and nothing is sent. Either way the
// edit then shows the figure in force: a figure beyond the slider's range
// leaves the slider at its end, often where it stood, and no change handler
// rewrites the edit then.
template <class F, class G>
void Entered(F&& take, G&& show) {
  try {
    take();
  } catch (const platform::ConvertError& error) {
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
  }
  show();
}

QString RspText(double percent) {
  return QString::fromStdString(platform::FloatToStrF(percent, platform::FloatFormat::Fixed, 4, 1));
}

QString TipVoltageText(uint16_t code) {
  const TCalibrationBounds& calibration = CalibrationBounds();
  const double ratio = calibration.TipVoltageRatio();
  const double volts = ratio == 0 ? calibration.MinShowTipVoltage
                                  : (code - calibration.MinADCTipVoltage) / ratio + calibration.MinShowTipVoltage;
  return QString::fromStdString(platform::FloatToStrF(volts, platform::FloatFormat::Fixed, 5, 2));
}

}  // namespace

TFFeedBack::TFFeedBack(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName("FFeedBack");
  setWindowTitle("Feedback");
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  resize(238, 329);

  GBPropertiyFB = new QGroupBox(" Propertiies ", this);
  GBPropertiyFB->setObjectName("GBPropertiyFB");
  GBPropertiyFB->setGeometry(1, 1, 236, 196);

  TBSpeed = MakeSlider(GBPropertiyFB, "TBSpeed", 1, 1024, 255, 50);
  TBGainCoeff = MakeSlider(GBPropertiyFB, "TBGainCoeff", 0, 63, 63, 5);
  TBReferenceLevel = MakeSlider(GBPropertiyFB, "TBReferenceLevel", 0, 65535, 0, 4000);
  TBReferenceLevel->setPageStep(1000);
  TBTipVoltage = MakeSlider(GBPropertiyFB, "TBTipVoltage", 0, 65535, 0, 4000);
  TBTipVoltage->setPageStep(1000);
  TBP = MakeSlider(GBPropertiyFB, "TBP", 0, 255, 255, 20);
  TBI = MakeSlider(GBPropertiyFB, "TBI", 0, 255, 255, 20);
  TBD = MakeSlider(GBPropertiyFB, "TBD", 0, 255, 255, 20);

  EDSpeed = MakeEdit(GBPropertiyFB, "EDSpeed", KvC::tvDecimal, "1");
  EDGainCoeff = MakeEdit(GBPropertiyFB, "EDGainCoeff", KvC::tvDecimal, "00");
  EDReferenceLevel = MakeEdit(GBPropertiyFB, "EDReferenceLevel", KvC::tvFloat, "100");
  EDTipVoltage = MakeEdit(GBPropertiyFB, "EDTipVoltage", KvC::tvFloat, "0");
  EDP = MakeEdit(GBPropertiyFB, "EDP", KvC::tvDecimal, "0");
  EDI = MakeEdit(GBPropertiyFB, "EDI", KvC::tvDecimal, "0");
  EDD = MakeEdit(GBPropertiyFB, "EDD", KvC::tvDecimal, "0");

  // Four captioned sliders on the left, P, I and D on the right. A column
  // is 32 pixels wide, or as wide as its edit must be for the widest figure
  // it shows, with its caption and slider in its middle and its edit
  // underneath; the panel grows with its columns.
  const TCalibrationBounds& calibration = CalibrationBounds();
  const QString coefficient = QString::number(TBP->maximum());
  const struct {
    QWidget* caption;
    KvC::TKvTrackBar* slider;
    int sliderLeft;
    KvC::TKvEdit* edit;
    QStringList figures;
  } columns[] = {
      {SliderColumns::NewCaption(GBPropertiyFB, "KvRotateLabel1", "Delay", 0, 4), TBSpeed, 12, EDSpeed,
       {QString::number(PanelCodes::SpeedOfPosition(TBSpeed->minimum()))}},
      {SliderColumns::NewCaption(GBPropertiyFB, "KvRotateLabel2", "Proportional Gain ", 0, 4), TBGainCoeff, 12,
       EDGainCoeff, {QString::number(TBGainCoeff->maximum())}},
      // Rsp against the smallest reference load over the widest range.
      {SliderColumns::NewCaption(GBPropertiyFB, "KvRotateLabel3", "Set-point, %", 0, 4), TBReferenceLevel, 12,
       EDReferenceLevel, {RspText(100), RspText(-1000), RspText(PanelCodes::RspPercent(65535, 1))}},
      {SliderColumns::NewCaption(GBPropertiyFB, "KvRotateLabel4", "Tip voltage, V", 0, 4), TBTipVoltage, 12,
       EDTipVoltage,
       {TipVoltageText(static_cast<uint16_t>(calibration.MinADCTipVoltage)),
        TipVoltageText(static_cast<uint16_t>(calibration.MaxADCTipVoltage))}},
      {MakeLetter(GBPropertiyFB, "Label2", "P"), TBP, 10, EDP, {coefficient}},
      {MakeLetter(GBPropertiyFB, "Label3", "I"), TBI, 10, EDI, {coefficient}},
      {MakeLetter(GBPropertiyFB, "Label4", "D"), TBD, 10, EDD, {coefficient}},
  };
  int x = 4;
  for (int i = 0; i < 7; ++i) {
    const auto& column = columns[i];
    if (column.sliderLeft == 10 && columns[i - 1].sliderLeft == 12) x += 4;
    const int editWidth = std::max(31, KvC::EditWidth(column.edit, column.figures));
    const int middle = (editWidth + 1 - 32) / 2;
    column.caption->move(x + middle, column.caption->y() + (column.sliderLeft == 10 ? kSliderTop + 2 : 0));
    column.slider->move(x + middle + column.sliderLeft, kSliderTop);
    column.edit->setGeometry(x, kEditTop, editWidth, 20);
    x += editWidth + 1;
  }
  const int inner = x + 4;
  GBPropertiyFB->setGeometry(1, 1, inner, 196);
  resize(std::max(238, inner + 2), 329);
  // Docked, the control panel grows to show the whole page.
  setMinimumWidth(width());

  TBSelectRefLevel = new KvC::TKvTrackBar(Qt::Horizontal, this);
  TBSelectRefLevel->setObjectName("TBSelectRefLevel");
  TBSelectRefLevel->setRange(0, 256);
  TBSelectRefLevel->setGeometry(1, 199, inner, 22);
  TBSelectRefLevel->hide();

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(1, 222, inner, 107);
  IMCurve = new KvC::TKvImage(Panel1);
  IMCurve->setObjectName("IMCurve");
  IMCurve->setGeometry(0, 0, inner, 107);
  LBNone = new QLabel("None", Panel1);
  LBNone->setObjectName("LBNone");
  QFont bold = LBNone->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  LBNone->setFont(bold);
  LBNone->setAlignment(Qt::AlignCenter);
  LBNone->setGeometry(0, 0, inner, 107);

  // Every position change runs the change handler, from the operator or from
  // code, as the panels' setters rely on.
  TBSpeed->OnChange = [this](KvC::TObject*) { TBSpeedChange(); };
  TBGainCoeff->OnChange = [this](KvC::TObject*) { TBGainCoeffChange(); };
  TBReferenceLevel->OnChange = [this](KvC::TObject*) { TBReferenceLevelChange(); };
  TBTipVoltage->OnChange = [this](KvC::TObject*) { TBTipVoltageChange(); };
  TBSelectRefLevel->OnChange = [this](KvC::TObject*) { TBSelectRefLevelChange(); };
  // P, I and D go to the controller only when a drag or key press is over.
  TBP->OnChange = [this](KvC::TObject*) { TBPChange(); };
  TBP->OnChanged = [this](KvC::TObject*) { TBPChanged(); };
  TBI->OnChange = [this](KvC::TObject*) { TBIChange(); };
  TBI->OnChanged = [this](KvC::TObject*) { TBIChanged(); };
  TBD->OnChange = [this](KvC::TObject*) { TBDChange(); };
  TBD->OnChanged = [this](KvC::TObject*) { TBDChanged(); };
  EDSpeed->OnEnterValue = [this](KvC::TObject*) { EDSpeedEnterValue(); };
  EDGainCoeff->OnEnterValue = [this](KvC::TObject*) { EDGainCoeffEnterValue(); };
  EDReferenceLevel->OnEnterValue = [this](KvC::TObject*) { EDReferenceLevelEnterValue(); };
  EDTipVoltage->OnEnterValue = [this](KvC::TObject*) { EDTipVoltageEnterValue(); };
  EDP->OnEnterValue = [this](KvC::TObject*) { EDPEnterValue(); };
  EDI->OnEnterValue = [this](KvC::TObject*) { EDIEnterValue(); };
  EDD->OnEnterValue = [this](KvC::TObject*) { EDDEnterValue(); };
}

TFFeedBack::~TFFeedBack() = default;

void TFFeedBack::FormCreate() {
  if (!HwFeedBack) {
    // Without the loop's object there is nothing to set.
    close();
    return;
  }
  LoadSettings();
  CurveBitmap = QImage(IMCurve->width(), IMCurve->height(), QImage::Format_RGB32);
  CurveBitmap.fill(palette().color(QPalette::Button));
  {
    QPainter painter(&CurveBitmap);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRect(QRect(1, 1, CurveBitmap.width() - 1, CurveBitmap.height() - 1));
  }
  IMCurve->Background()->AssignImage(CurveBitmap);
  IMCurve->Loaded();
  IMCurve->Display();
}

void TFFeedBack::FormDestroy() {
  SaveSettings();
  CurveBitmap = QImage();
}

void TFFeedBack::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->AFeedBack) FMain->AFeedBack->setChecked(false);
  QWidget::closeEvent(event);
}

void TFFeedBack::LoadSettings() {
  const TToolPlacement placement = LoadToolPlacement(this, kSection);
  Docked = placement.Docked;
  ShowToolWindow(this, windowTitle(), Docked, placement.Show, FMain ? FMain->AFeedBack : nullptr);
  if (!SettingsFile) return;
  const platform::IniFile& file = *SettingsFile;
  // Each set point of a range goes out in 16 bits, and the indicator, the
  // spectroscopy settings and the load control read the same range.
  const TSetPointRange statics = PanelCodes::StoredSetPointRange(
      file.ReadInteger(kSection, "MinSSP", 0), file.ReadInteger(kSection, "MaxSSP", 65535), {0, 65535});
  const TSetPointRange dynamics = PanelCodes::StoredSetPointRange(
      file.ReadInteger(kSection, "MinDSP", 32767), file.ReadInteger(kSection, "MaxDSP", 65535), {32767, 65535});
  MinSSP = statics.Min;
  MaxSSP = statics.Max;
  MinDSP = dynamics.Min;
  MaxDSP = dynamics.Max;
  // A stored value where its slider stands already moves nothing: the
  // change handler runs all the same, or the panel would keep, show and
  // store again the value it was created with.
  const auto speed = static_cast<uint8_t>(file.ReadInteger(kSection, "Speed", 255));
  if (!SliderColumns::Moved(TBSpeed, [&] { SetSpeedPosition(speed); })) TBSpeedChange();
  const auto gain = static_cast<uint8_t>(file.ReadInteger(kSection, "GainCoeff", TBGainCoeff->maximum()));
  if (!SliderColumns::Moved(TBGainCoeff, [&] { SetGainCoeffPosition(gain); })) TBGainCoeffChange();
  // Codes beyond 16 bits take their defaults rather than their low 16 bits.
  auto code = [&file](const char* key, int32_t fallback) {
    return static_cast<uint16_t>(StoredWordOr(file.ReadInteger(kSection, key, fallback), fallback));
  };
  // Stored only: the mode's set point goes out when the main window is
  // first shown, once the mode is known.
  StaticReferenceLevel = code("StaticReferenceLevel", (MinSSP + MaxSSP) / 2);
  DynamicReferenceLevel = code("DynamicReferenceLevel", (MinDSP + MaxDSP) / 2);
  const uint16_t tipVoltage = code("TipVoltage", 32767);
  if (!SliderColumns::Moved(TBTipVoltage, [&] { SetTipVoltagePosition(tipVoltage); })) TBTipVoltageChange();
  TBP->setValue(TBP->maximum() - file.ReadInteger(kSection, "P", 0));
  TBI->setValue(TBI->maximum() - file.ReadInteger(kSection, "I", 0));
  TBD->setValue(TBD->maximum() - file.ReadInteger(kSection, "D", 0));
  TBPChanged();
  TBIChanged();
  TBDChanged();
  settingsLoaded_ = true;
}

void TFFeedBack::SaveSettings() {
  // Without the loop's object nothing was loaded: the members hold no
  // settings, and writing them would zero the stored ones for the next start.
  if (!SettingsFile || !settingsLoaded_) return;
  SaveToolPlacement(this, kSection, ToolWindowDocked(this, Docked), FMain ? FMain->AFeedBack : nullptr);
  platform::IniFile& file = *SettingsFile;
  file.WriteInteger(kSection, "Speed", Speed);
  file.WriteInteger(kSection, "GainCoeff", GainCoeff);
  file.WriteInteger(kSection, "StaticReferenceLevel", StaticReferenceLevel);
  file.WriteInteger(kSection, "DynamicReferenceLevel", DynamicReferenceLevel);
  file.WriteInteger(kSection, "TipVoltage", TipVoltage);
  file.WriteInteger(kSection, "P", TBP->maximum() - TBP->value());
  file.WriteInteger(kSection, "I", TBI->maximum() - TBI->value());
  file.WriteInteger(kSection, "D", TBD->maximum() - TBD->value());
}

// ---- speed and proportional gain ---------------------------------------------

void TFFeedBack::TBSpeedChange() {
  Speed = PanelCodes::SpeedOfPosition(TBSpeed->value());
  if (HwFeedBack) HwFeedBack->SetSpeed(Speed);
  ShowSpeed();
}

void TFFeedBack::ShowSpeed() { EDSpeed->setText(QString::number(PanelCodes::SpeedOfPosition(TBSpeed->value()))); }

void TFFeedBack::SetSpeedPosition(uint8_t speed) { TBSpeed->setValue(PanelCodes::PositionOfSpeed(speed)); }

void TFFeedBack::EDSpeedEnterValue() {
  Entered([this] { SetSpeedPosition(static_cast<uint8_t>(EDSpeed->GetValueInt())); }, [this] { ShowSpeed(); });
}

void TFFeedBack::TBGainCoeffChange() {
  GainCoeff = static_cast<uint8_t>(TBGainCoeff->maximum() - TBGainCoeff->value());
  if (HwFeedBack) HwFeedBack->SetPropCoeff(GainCoeff);
  ShowCoeff(EDGainCoeff, TBGainCoeff);
}

void TFFeedBack::SetGainCoeffPosition(uint8_t value) { TBGainCoeff->setValue(TBGainCoeff->maximum() - value); }

void TFFeedBack::EDGainCoeffEnterValue() {
  Entered([this] { TBGainCoeff->setValue(TBGainCoeff->maximum() - EDGainCoeff->GetValueInt()); },
          [this] { ShowCoeff(EDGainCoeff, TBGainCoeff); });
}

// ---- set point ----------------------------------------------------------------

void TFFeedBack::TBReferenceLevelChange() {
  const int offset = TBReferenceLevel->maximum() - TBReferenceLevel->value();
  const TModeAFM mode = CurrentMode();
  const int rangeMin = mode == mdStatic ? MinSSP : MinDSP;
  ReferenceLevel = PanelCodes::SetPointCode(rangeMin, offset);
  if (mode == mdStatic)
    StaticReferenceLevel = ReferenceLevel;
  else
    DynamicReferenceLevel = ReferenceLevel;
  if (HwFeedBack) HwFeedBack->SetReferenceLevel(ReferenceLevel);
  // Against the reference load of this mode's group: the other group's is
  // an amplitude where this one is a deflection, or the other way round.
  const uint16_t refValue = FIndicator ? FIndicator->RefValue(mode) : 0;
  if (refValue != 0) EDReferenceLevel->setText(RspText(PanelCodes::RspPercent(offset, refValue)));
}

void TFFeedBack::SetReferenceLevelPosition(uint16_t code) {
  TBReferenceLevel->setValue(TBReferenceLevel->maximum() + TBReferenceLevel->minimum() - code);
}

// While the edit shows Rsp against the reference load, a typed value is an
// Rsp too; read as a share of the range it would set another point than the
// one the edit then shows. Without a reference load the edit keeps what was
// typed, and that is a share of the range.
void TFFeedBack::EDReferenceLevelEnterValue() {
  Entered(
      [this] {
        const double typed = EDReferenceLevel->GetValueFloat();
        const int refValue = FIndicator ? FIndicator->RefValue(CurrentMode()) : 0;
        TBReferenceLevel->setValue(
            refValue != 0
                ? PanelCodes::PositionOfRsp(typed, refValue, TBReferenceLevel->maximum())
                : PanelCodes::PositionOfPercent(typed, TBReferenceLevel->minimum(), TBReferenceLevel->maximum()));
      },
      [this] { ShowSetPoint(); });
}

// Rsp against the reference load of this mode's group, or without one the
// share of the range that a typed figure is then read as.
void TFFeedBack::ShowSetPoint() {
  const int offset = TBReferenceLevel->maximum() - TBReferenceLevel->value();
  const int refValue = FIndicator ? FIndicator->RefValue(CurrentMode()) : 0;
  const int range = TBReferenceLevel->maximum() - TBReferenceLevel->minimum();
  EDReferenceLevel->setText(RspText(refValue != 0 ? PanelCodes::RspPercent(offset, refValue)
                                    : range != 0   ? 100.0 * offset / range
                                                   : 0.0));
}

// ---- tip voltage ----------------------------------------------------------------

void TFFeedBack::TBTipVoltageChange() {
  const uint16_t code = static_cast<uint16_t>(TBTipVoltage->maximum() - TBTipVoltage->value());
  TipVoltage = code;
  if (HwFeedBack) HwFeedBack->SetTipVoltage(code);
  ShowTipVoltage();
}

void TFFeedBack::ShowTipVoltage() {
  EDTipVoltage->setText(TipVoltageText(static_cast<uint16_t>(TBTipVoltage->maximum() - TBTipVoltage->value())));
}

void TFFeedBack::SetTipVoltagePosition(uint16_t code) { TBTipVoltage->setValue(TBTipVoltage->maximum() - code); }

void TFFeedBack::EDTipVoltageEnterValue() {
  Entered(
      [this] {
        const TCalibrationBounds& calibration = CalibrationBounds();
        const double volts = EDTipVoltage->GetValueFloat();
        TBTipVoltage->setValue(
            TBTipVoltage->maximum() -
            platform::RoundToInt((volts - calibration.MinShowTipVoltage) * calibration.TipVoltageRatio() +
                                 calibration.MinADCTipVoltage));
      },
      [this] { ShowTipVoltage(); });
}

// ---- P, I, D --------------------------------------------------------------------

void TFFeedBack::SendCoeff(KvC::TKvTrackBar* bar, bool (IFeedBack::*send)(uint8_t)) {
  if (HwFeedBack) (HwFeedBack->*send)(static_cast<uint8_t>(bar->maximum() - bar->value()));
}

void TFFeedBack::EnterCoeff(KvC::TKvEdit* edit, KvC::TKvTrackBar* bar, void (TFFeedBack::*changed)()) {
  Entered(
      [&] {
        bar->setValue(bar->maximum() - edit->GetValueInt());
        (this->*changed)();
      },
      [&] { ShowCoeff(edit, bar); });
}

void TFFeedBack::ShowCoeff(KvC::TKvEdit* edit, const KvC::TKvTrackBar* bar) {
  edit->setText(QString::number(bar->maximum() - bar->value()));
}

void TFFeedBack::TBPChange() { ShowCoeff(EDP, TBP); }
void TFFeedBack::TBIChange() { ShowCoeff(EDI, TBI); }
void TFFeedBack::TBDChange() { ShowCoeff(EDD, TBD); }
void TFFeedBack::TBPChanged() { SendCoeff(TBP, &IFeedBack::SetPCoeff); }
void TFFeedBack::TBIChanged() { SendCoeff(TBI, &IFeedBack::SetICoeff); }
void TFFeedBack::TBDChanged() { SendCoeff(TBD, &IFeedBack::SetDCoeff); }
void TFFeedBack::EDPEnterValue() { EnterCoeff(EDP, TBP, &TFFeedBack::TBPChanged); }
void TFFeedBack::EDIEnterValue() { EnterCoeff(EDI, TBI, &TFFeedBack::TBIChanged); }
void TFFeedBack::EDDEnterValue() { EnterCoeff(EDD, TBD, &TFFeedBack::TBDChanged); }

// ---- operations of the other forms ------------------------------------------------

void TFFeedBack::ApplyMode() {
  const TModeAFM mode = CurrentMode();
  // Taken first: moving the slider below stores into the same member.
  const uint16_t stored = StoredReferenceLevel(mode);
  const bool isStatic = mode == mdStatic;
  TBReferenceLevel->setRange(isStatic ? MinSSP : MinDSP, isStatic ? MaxSSP : MaxDSP);
  SetReferenceLevelPosition(stored);
  // The mode's own set point is the last one sent, moved or not.
  TBReferenceLevelChange();
  // Without a reference load of its own the new mode shows its set point as
  // the share of the range that a typed figure is then read as, not the Rsp
  // the other mode's reference gave.
  if (FIndicator && FIndicator->RefValue(mode) == 0) ShowSetPoint();
  const TCalibrationBounds& calibration = CalibrationBounds();
  TBTipVoltage->setRange(calibration.MinADCTipVoltage, calibration.MaxADCTipVoltage);
}

void TFFeedBack::SendAll() {
  if (!HwFeedBack) return;
  HwFeedBack->SetSpeed(Speed);
  HwFeedBack->SetPropCoeff(GainCoeff);
  HwFeedBack->SetReferenceLevel(ReferenceLevel);
  HwFeedBack->FeedbackOn();
}

// ---- set point from a curve ---------------------------------------------------------

void TFFeedBack::SetRefLevelCurve(const QImage* picture, const std::vector<uint16_t>& samples, int points,
                                  double xScale, double yScale, int positions) {
  if (picture) {
    CurveBitmap = picture->convertToFormat(QImage::Format_RGB32);
    IMCurve->Background()->AssignImage(CurveBitmap);
    IMCurve->Display();
    CurveSamples = samples;
    CurvePoints = std::max(0, std::min<int>(points, static_cast<int>(CurveSamples.size())));
    CurveXScale = xScale;
    CurveYScale = yScale;
    LBNone->hide();
    TBSelectRefLevel->setMaximum(positions - 1);
    CurveMode = CurrentMode();
    SelectNearestSample();
  }
  TBSelectRefLevel->setVisible(picture != nullptr);
}

void TFFeedBack::SelectNearestSample() {
  const int index = PanelCodes::NearestSample(CurveSamples, CurvePoints, ReferenceLevel);
  if (TBSelectRefLevel->value() == index)
    TBSelectRefLevelChange();
  else
    TBSelectRefLevel->setValue(index);
}

void TFFeedBack::TBSelectRefLevelChange() {
  if (CurvePoints <= 0) return;
  const int i = TBSelectRefLevel->value();
  if (i >= CurvePoints) {
    // The move runs this handler again with a sample that exists.
    TBSelectRefLevel->setValue(CurvePoints - 1);
    return;
  }
  const uint16_t sample = CurveSamples[i];
  SetReferenceLevelPosition(sample);
  const uint16_t base = CurveMode == mdStatic ? 0 : static_cast<uint16_t>(CalibrationBounds().MinADCOutAmplitude);
  // The mark goes into the curve's own picture, placed as the settings
  // window placed the sample: from that picture's height, not this image's.
  const int height = CurveBitmap.height();
  const PanelCodes::TCurveMark mark = PanelCodes::CurveMark(i, sample, base, CurveXScale, CurveYScale, height);
  QImage marked = CurveBitmap;
  {
    QPainter painter(&marked);
    painter.setPen(QPen(Qt::gray, 1));
    painter.drawLine(mark.X, height - 3, mark.X, mark.Y);
    painter.setPen(QColor(0, 255, 255));
    painter.setBrush(QColor(0, 255, 255));
    painter.drawEllipse(QRect(QPoint(mark.X - 2, mark.Y - 2), QPoint(mark.X + 2, mark.Y + 2)));
  }
  IMCurve->Background()->AssignImage(marked);
  IMCurve->Display();
}
