#include "app/control/Generator.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>

#include "app/control/Calibrate.h"
#include "app/control/Indicator.h"
#include "app/control/PanelCodes.h"
#include "app/control/SliderColumns.h"
#include "app/control/ScanProperties.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "app/measure/FrequencySweep.h"
#include "components/KvEdit.h"
#include "components/KvRotateLabel.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

TFGenerator* FGenerator = nullptr;

namespace {

// Frequency and amplitude go to the controller in every mode but the static one.
bool SendsOutput() { return CalibrationMirror().Mode() != mdStatic; }

}  // namespace

bool OscillatorDriven() { return SendsOutput() && FGenerator && FGenerator->OutputAmplitude != 0; }

namespace {

const char* const kSection = "Generator";
using SliderColumns::Moved;
using SliderColumns::kSliderHeight;
using SliderColumns::kSliderTop;
constexpr int kEditTop = kSliderTop + kSliderHeight + 6;

int32_t Code(double ratio, double value) { return platform::TruncToInt(ratio * value); }

QString FrequencyText(float hz) {
  return QString::fromStdString(platform::FloatToStrF(hz, platform::FloatFormat::Fixed, 12, 1));
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int width) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setFrame(false);
  edit->setAlignment(Qt::AlignCenter);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor(192, 192, 192));
  edit->setPalette(palette);
  edit->setGeometry(x, kEditTop, width, 18);
  return edit;
}

void Grey(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, Qt::gray);
  palette.setColor(QPalette::Text, Qt::gray);
  widget->setPalette(palette);
}

}  // namespace

TFGenerator::TFGenerator(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setObjectName("FGenerator");
  setWindowTitle("Generator");
  QFont font("MS Sans Serif");
  font.setPixelSize(11);
  setFont(font);
  resize(227, 320);

  GBFeedBackMode = new QGroupBox(" Feedback mode ", this);
  GBFeedBackMode->setObjectName("GBFeedBackMode");
  GBFeedBackMode->setGeometry(4, 2, 219, 42);
  RBAutoPhase = new QRadioButton("Auto &phase", GBFeedBackMode);
  RBAutoPhase->setObjectName("RBAutoPhase");
  RBAutoPhase->setGeometry(8, 18, 100, 18);
  RBAutoPhase->setChecked(true);
  RBAutoFrequency = new QRadioButton("Auto &frequency", GBFeedBackMode);
  RBAutoFrequency->setObjectName("RBAutoFrequency");
  RBAutoFrequency->setGeometry(108, 18, 108, 18);
  // The choice comes from the settings; the operator only sees it.
  GBFeedBackMode->setEnabled(false);
  Grey(GBFeedBackMode);

  GBSettings = new QGroupBox(" Settings ", this);
  GBSettings->setObjectName("GBSettings");
  GBSettings->setGeometry(4, 48, 94, 198);
  KvRotateLabel1 = SliderColumns::NewCaption(GBSettings, "KvRotateLabel1", "Amplitude range, mV", 4, 2);
  TBAmplitude = SliderColumns::NewSlider(GBSettings, "TBAmplitude", 20);
  KvRotateLabel2 = SliderColumns::NewCaption(GBSettings, "KvRotateLabel2", "Frequency, Hz", 48, 2);
  TBFrequency = SliderColumns::NewSlider(GBSettings, "TBFrequency", 64);
  EDAmplitude = MakeEdit(GBSettings, "EDAmplitude", "0000", 3, 30);
  EDFrequency = MakeEdit(GBSettings, "EDFrequency", "000000", 35, 56);

  GBBoundsSettings = new QGroupBox("Autogenerator settings ", this);
  GBBoundsSettings->setObjectName("GBBoundsSettings");
  GBBoundsSettings->setGeometry(100, 48, 124, 198);
  KvRotateLabel3 =
      SliderColumns::NewCaption(GBBoundsSettings, "KvRotateLabel3", QString::fromUtf8("Phase, \u00B0"), 6, 2);
  TBPhase = SliderColumns::NewSlider(GBBoundsSettings, "TBPhase", 18);
  KvRotateLabel4 = SliderColumns::NewCaption(GBBoundsSettings, "KvRotateLabel4", "Left bound, Hz", 44, 2);
  Grey(KvRotateLabel4);
  TBLeftBound = SliderColumns::NewSlider(GBBoundsSettings, "TBLeftBound", 56);
  KvRotateLabel5 = SliderColumns::NewCaption(GBBoundsSettings, "KvRotateLabel5", "Right bound, Hz", 82, 2);
  Grey(KvRotateLabel5);
  TBRightBound = SliderColumns::NewSlider(GBBoundsSettings, "TBRightBound", 94);
  EDPhase = MakeEdit(GBBoundsSettings, "EDPhase", "0", 5, 34);
  EDLeftBound = MakeEdit(GBBoundsSettings, "EDLeftBound", "0", 43, 34);
  EDRightBound = MakeEdit(GBBoundsSettings, "EDRightBound", "0", 81, 34);
  for (QWidget* bound : {static_cast<QWidget*>(TBLeftBound), static_cast<QWidget*>(TBRightBound),
                         static_cast<QWidget*>(EDLeftBound), static_cast<QWidget*>(EDRightBound)}) {
    bound->setEnabled(false);
    Grey(bound);
  }
  TBLeftBound->setStyleSheet("QSlider::handle { background: transparent; border: none; }");
  TBRightBound->setStyleSheet("QSlider::handle { background: transparent; border: none; }");

  auto* reductLabel = new QLabel("Reduct, db:", this);
  reductLabel->setObjectName("Label1");
  reductLabel->setGeometry(6, 252, 60, 20);
  TBReduct = new KvC::TKvTrackBar(Qt::Horizontal, this);
  TBReduct->setObjectName("TBReduct");
  TBReduct->setPageStep(1);
  TBReduct->setTickPosition(QSlider::TicksBelow);
  TBReduct->setGeometry(66, 250, 100, 26);
  STReduct = new QLabel("0", this);
  STReduct->setObjectName("STReduct");
  STReduct->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  STReduct->setAlignment(Qt::AlignCenter);
  STReduct->setGeometry(170, 252, 50, 20);

  SBTuningFork = new QToolButton(this);
  SBTuningFork->setObjectName("SBTuningFork");
  SBTuningFork->setText("Tuning fork");
  SBTuningFork->setCheckable(true);
  SBTuningFork->setGeometry(4, 284, 88, 30);
  BBGetFreqSweep = new QPushButton("Get Frequency Sweep", this);
  BBGetFreqSweep->setObjectName("BBGetFreqSweep");
  BBGetFreqSweep->setGeometry(95, 284, 128, 30);
  // Until an amplitude goes out there is no oscillation to sweep.
  BBGetFreqSweep->setEnabled(false);

  TBFrequency->OnChange = [this](KvC::TObject*) { TBFrequencyChange(); };
  TBAmplitude->OnChange = [this](KvC::TObject*) { TBAmplitudeChange(); };
  TBPhase->OnChange = [this](KvC::TObject*) { TBPhaseChange(); };
  TBLeftBound->OnChange = [this](KvC::TObject*) { TBLeftBoundChange(); };
  TBRightBound->OnChange = [this](KvC::TObject*) { TBRightBoundChange(); };
  TBReduct->OnChange = [this](KvC::TObject*) { TBReductChange(); };
  // A radio button selected from code runs its click handler as well, as the
  // settings' choice must reach the controller.
  connect(RBAutoPhase, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RBAutoPhaseClick();
  });
  connect(RBAutoFrequency, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RBAutoFrequencyClick();
  });
  connect(SBTuningFork, &QToolButton::clicked, this, [this] { SBTuningForkClick(); });
  connect(BBGetFreqSweep, &QPushButton::clicked, this, [this] { BBGetFreqSweepClick(); });
  for (QLineEdit* edit : {EDFrequency, EDAmplitude, EDPhase, EDLeftBound, EDRightBound}) edit->installEventFilter(this);
}

TFGenerator::~TFGenerator() = default;

void TFGenerator::FormCreate() {
  if (FMain) FMain->AddLockControl(this);
  SetRanges();
  LoadSettings();
}

void TFGenerator::FormDestroy() { SaveSettings(); }

void TFGenerator::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->AGenerator) FMain->AGenerator->setChecked(false);
  QWidget::closeEvent(event);
}

void TFGenerator::SetRanges() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  const struct {
    KvC::TKvTrackBar* bar;
    int max;
  } ranges[] = {
      {TBFrequency, platform::TruncToInt(calibration.ShowFrequencyRange() * 10.0)},
      {TBAmplitude, calibration.ShowGeneratorAmplitudeRange()},
      {TBPhase, calibration.ShowPhaseRange()},
      {TBLeftBound, calibration.ShowLeftBoundRange()},
      {TBRightBound, calibration.ShowRightBoundRange()},
  };
  for (const auto& range : ranges) {
    range.bar->setMaximum(range.max);
    const PanelCodes::TSliderScale scale = PanelCodes::SliderScale(range.max);
    range.bar->setTickInterval(scale.Tick);
    range.bar->setPageStep(scale.Page);
  }
  TBReduct->setMaximum(calibration.ADCReductRange());
  LayOutColumns();
}

void TFGenerator::LayOutColumns() {
  // Every edit as wide as the widest figure of its range needs, at least as
  // the panel was drawn; its column's caption and slider over its middle.
  const TCalibrationBounds& calibration = CalibrationBounds();
  auto ends = [](int32_t min, int32_t range) {
    return QStringList{QString::number(min), QString::number(min + range)};
  };
  auto wide = [](QLineEdit* edit, int least, const QStringList& figures) {
    return std::max(least, KvC::EditWidth(edit, figures));
  };
  const int amplitude =
      wide(EDAmplitude, 30, ends(calibration.MinShowGeneratorAmplitude, calibration.ShowGeneratorAmplitudeRange()));
  const int frequency =
      wide(EDFrequency, 56,
           {FrequencyText(PanelCodes::ShownFrequency(calibration.MinShowFrequency, 0)),
            FrequencyText(PanelCodes::ShownFrequency(calibration.MinShowFrequency, TBFrequency->maximum()))});
  const struct {
    QWidget* caption;
    KvC::TKvTrackBar* slider;
    QLineEdit* edit;
    int width;
  } settings[] = {{KvRotateLabel1, TBAmplitude, EDAmplitude, amplitude},
                  {KvRotateLabel2, TBFrequency, EDFrequency, frequency}},
    bounds[] = {{KvRotateLabel3, TBPhase, EDPhase,
                 wide(EDPhase, 34, ends(calibration.MinShowPhase, calibration.ShowPhaseRange()))},
                {KvRotateLabel4, TBLeftBound, EDLeftBound,
                 wide(EDLeftBound, 34, ends(calibration.MinShowLeftBound, calibration.ShowLeftBoundRange()))},
                {KvRotateLabel5, TBRightBound, EDRightBound,
                 wide(EDRightBound, 34, ends(calibration.MinShowRightBound, calibration.ShowRightBoundRange()))}};
  // Caption and slider as they stood over the narrowest edit of the column.
  const int settingsCaption[] = {1, 13}, settingsSlider[] = {17, 29}, settingsLeast[] = {30, 56};
  int x = 3;
  for (int i = 0; i < 2; ++i) {
    const auto& column = settings[i];
    const int middle = (column.width - settingsLeast[i]) / 2;
    column.caption->move(x + settingsCaption[i] + middle, column.caption->y());
    column.slider->move(x + settingsSlider[i] + middle, kSliderTop);
    column.edit->setGeometry(x, kEditTop, column.width, 18);
    x += column.width + 2;
  }
  GBSettings->setGeometry(4, 48, x + 1, 198);
  const int boundsLeft = GBSettings->geometry().right() + 3;
  x = 5;
  for (const auto& column : bounds) {
    const int middle = (column.width - 34) / 2;
    column.caption->move(x + 1 + middle, column.caption->y());
    column.slider->move(x + 13 + middle, kSliderTop);
    column.edit->setGeometry(x, kEditTop, column.width, 18);
    x += column.width + 4;
  }
  // Its caption is wider than the box in fonts broader than the one the
  // panel was drawn for; the box grows to show all of it.
  const int caption = GBBoundsSettings->fontMetrics().horizontalAdvance(GBBoundsSettings->title()) + 6;
  const int boundsWidth = std::max({124, x + 5, caption});
  GBBoundsSettings->setGeometry(boundsLeft, 48, boundsWidth, 198);
  const int right = boundsLeft + boundsWidth;
  GBFeedBackMode->setGeometry(4, 2, right - 4, 42);
  BBGetFreqSweep->setGeometry(95, 284, right - 95, 30);
  resize(std::max(227, right + 3), height());
  // Docked, the control panel grows to show the whole page.
  setMinimumWidth(width());
}

void TFGenerator::LoadSettings() {
  const TToolPlacement placement = LoadToolPlacement(this, kSection);
  Docked = placement.Docked;
  ShowToolWindow(this, windowTitle(), Docked, placement.Show && SendsOutput(),
                 FMain ? FMain->AGenerator : nullptr);
  if (!SettingsFile) return;
  const platform::IniFile& file = *SettingsFile;
  const TCalibrationBounds& calibration = CalibrationBounds();
  const double defaultStep = PanelCodes::DefaultFrequencyStep(calibration.ShowFrequencyRange());
  FrequencyStepHz = file.ReadFloat(kSection, "FrequencyStepHz", defaultStep);
  if (FrequencyStepHz == 0) FrequencyStepHz = defaultStep;
  // The values are stored as shown; the sliders count from the calibrated
  // minimum, which is taken off so that a value comes back as it was.
  // A stored value where the slider stands already moves nothing: its
  // handler runs all the same, or the panel would keep, show, send and
  // store again the value it was created with.
  // The frequency first: an amplitude that goes out starts the oscillation
  // at the frequency the panel holds.
  const float frequency = static_cast<float>(file.ReadFloat(kSection, "Frequency", 0.0));
  if (!Moved(TBFrequency, [&] { SetFrequency(frequency); })) TBFrequencyChange();
  const int amplitude = file.ReadInteger(kSection, "Amplitude",
                                         platform::TruncToInt(0.05 * calibration.MaxShowGeneratorAmplitude)) -
                        calibration.MinShowGeneratorAmplitude;
  if (!Moved(TBAmplitude, [&] { SetAmplitudePosition(amplitude); })) TBAmplitudeChange();
  const int phase = file.ReadInteger(kSection, "Phase", 0) - calibration.MinShowPhase;
  if (!Moved(TBPhase, [&] { SetPhasePosition(phase); })) TBPhaseChange();
  const int left = file.ReadInteger(kSection, "LeftBound", 0) - calibration.MinShowLeftBound;
  if (!Moved(TBLeftBound, [&] { SetLeftBoundPosition(left); })) TBLeftBoundChange();
  const int right = file.ReadInteger(kSection, "RightBound", 0) - calibration.MinShowRightBound;
  if (!Moved(TBRightBound, [&] { SetRightBoundPosition(right); })) TBRightBoundChange();
  const int reduct = file.ReadInteger(kSection, "Reduct", 0) - calibration.MinADCReduct;
  if (!Moved(TBReduct, [&] { SetReductPosition(reduct); })) TBReductChange();
  RBAutoPhase->setChecked(file.ReadBool(kSection, "AutoPhase", true));
  RBAutoFrequency->setChecked(file.ReadBool(kSection, "AutoFrequency", false));
}

void TFGenerator::SaveSettings() {
  if (!SettingsFile) return;
  SaveToolPlacement(this, kSection, ToolWindowDocked(this, Docked), FMain ? FMain->AGenerator : nullptr);
  platform::IniFile& file = *SettingsFile;
  file.WriteInteger(kSection, "Amplitude", Amplitude);
  file.WriteFloat(kSection, "Frequency", Frequency);
  file.WriteInteger(kSection, "Phase", Phase);
  file.WriteInteger(kSection, "LeftBound", LeftBound);
  file.WriteInteger(kSection, "RightBound", RightBound);
  file.WriteInteger(kSection, "Reduct", Reduct);
  file.WriteBool(kSection, "AutoPhase", RBAutoPhase->isChecked());
  file.WriteBool(kSection, "AutoFrequency", RBAutoFrequency->isChecked());
}

// ---- setters ----------------------------------------------------------------

void TFGenerator::SetFrequency(float hz) {
  // The slider counts from the calibration's lowest shown frequency, so the
  // panel shows the frequency it was given, not that plus the minimum.
  const int offset = PanelCodes::FrequencyOffset(hz, CalibrationBounds().MinShowFrequency);
  TBFrequency->setValue(TBFrequency->maximum() - offset);
}

void TFGenerator::SetAmplitudePosition(int value) { TBAmplitude->setValue(TBAmplitude->maximum() - value); }
void TFGenerator::SetPhasePosition(int value) { TBPhase->setValue(TBPhase->maximum() - value); }
void TFGenerator::SetLeftBoundPosition(int value) { TBLeftBound->setValue(TBLeftBound->maximum() - value); }
void TFGenerator::SetRightBoundPosition(int value) { TBRightBound->setValue(TBRightBound->maximum() - value); }
void TFGenerator::SetReductPosition(int value) { TBReduct->setValue(value); }

bool TFGenerator::AutoFrequency() const { return !RBAutoPhase->isChecked(); }

// ---- slider handlers ------------------------------------------------------------

void TFGenerator::TBFrequencyChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  Frequency = PanelCodes::ShownFrequency(calibration.MinShowFrequency, TBFrequency->maximum() - TBFrequency->value());
  EDFrequency->setText(FrequencyText(Frequency));
  if (FFrequencySweep) FFrequencySweep->LBFreqGen->setText(EDFrequency->text() + " Hz");
  if (SendsOutput()) WalkFrequency();
}

void TFGenerator::WalkFrequency() {
  if (!HwGenerator) return;
  const TCalibrationBounds& calibration = CalibrationBounds();
  const float current = static_cast<float>(HwGenerator->GetFrequency());
  const float target = static_cast<float>(PanelCodes::FrequencyCode(Frequency, calibration.MinShowFrequency, calibration.Kf));
  const double step = FrequencyStepHz * calibration.Kf;
  for (int32_t code : PanelCodes::FrequencyRamp(current, target, step)) HwGenerator->SetFrequency(code);
}

void TFGenerator::TBAmplitudeChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  Amplitude = calibration.MinShowGeneratorAmplitude + (TBAmplitude->maximum() - TBAmplitude->value());
  EDAmplitude->setText(QString::number(Amplitude));
  if (SendsOutput()) SendShownAmplitude();
}

void TFGenerator::TBPhaseChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  Phase = calibration.MinShowPhase + (TBPhase->maximum() - TBPhase->value());
  EDPhase->setText(QString::number(Phase));
  if (HwGenerator) HwGenerator->SetPhase(static_cast<uint16_t>(Code(calibration.PhaseRatio(), Phase)));
}

void TFGenerator::TBLeftBoundChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  LeftBound = calibration.MinShowLeftBound + (TBLeftBound->maximum() - TBLeftBound->value());
  EDLeftBound->setText(QString::number(LeftBound));
  if (HwGenerator) HwGenerator->SetLeftBound(static_cast<uint16_t>(Code(calibration.LeftBoundRatio(), LeftBound)));
}

void TFGenerator::TBRightBoundChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  RightBound = calibration.MinShowRightBound + (TBRightBound->maximum() - TBRightBound->value());
  EDRightBound->setText(QString::number(RightBound));
  if (HwGenerator)
    HwGenerator->SetRightBound(static_cast<uint16_t>(Code(calibration.RightBoundRatio(), RightBound)));
}

void TFGenerator::TBReductChange() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  Reduct = calibration.MinADCReduct + TBReduct->value();
  const double ratio = calibration.ReductRatio();
  const double db = ratio == 0 ? calibration.MinShowReduct : Reduct / ratio;
  STReduct->setText(QString::fromStdString(platform::FloatToStr(db)));
  if (HwGenerator) HwGenerator->SetRele(static_cast<uint16_t>(Reduct));
}

// ---- edits ------------------------------------------------------------------------

bool TFGenerator::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (!edit) return QWidget::eventFilter(watched, event);
  const bool frequency = edit == EDFrequency;
  auto exit = [this, edit, frequency] {
    if (frequency)
      EDFrequencyExit();
    else
      EDAmplitudeExit(edit);
  };
  if (event->type() == QEvent::FocusOut) {
    exit();
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      exit();
      edit->selectAll();
      return true;
    }
    const QString text = key->text();
    // Only typed characters are filtered; moving the cursor is not typing.
    if (text.size() == 1 && text[0].isPrint()) {
      const QChar c = text[0];
      const bool allowed = c.isDigit() || (frequency && (c == '.' || c == ','));
      if (!allowed) return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFGenerator::EDFrequencyExit() {
  // Only what the operator typed is taken over: the text shows the frequency
  // already in force, and sending it again would only start a ramp.
  if (!EDFrequency->isModified()) return;
  EDFrequency->setModified(false);
  // Typed as is: the process's decimal separator decides what converts, and
  // what does not is 0 Hz.
  const float hz = static_cast<float>(platform::StrToFloatDef(EDFrequency->text().toStdString(), 0.0));
  // A figure beyond the range leaves the slider at its end, perhaps where it
  // stood: its handler shows that end all the same, and walks the
  // controller there when it holds another code (as after the Kelvin mode's
  // zero), so that the edit shows what is applied.
  if (!Moved(TBFrequency, [&] { SetFrequency(hz); })) TBFrequencyChange();
}

void TFGenerator::EDAmplitudeExit(QLineEdit* edit) {
  if (!edit->isModified()) return;
  edit->setModified(false);
  // A typed value is a shown one, counted from the calibrated minimum. Text
  // that is no number asks for -1 above that minimum: the slider clamps it
  // to the bottom of the range.
  int32_t typed = 0;
  const bool number = platform::TryStrToInt(edit->text().toStdString(), typed);
  const TCalibrationBounds& calibration = CalibrationBounds();
  // Held within reach of the slider's arithmetic; the slider clamps the rest.
  auto offset = [number, typed](int32_t minimum) {
    return number ? static_cast<int>(std::clamp<int64_t>(int64_t(typed) - minimum, -1, 1 << 30)) : -1;
  };
  // A figure beyond the range leaves the slider at its end, perhaps where it
  // stood, and no handler shows it: the edit is given the figure in force.
  if (edit == EDAmplitude) {
    if (Moved(TBAmplitude, [&] { SetAmplitudePosition(offset(calibration.MinShowGeneratorAmplitude)); })) return;
    EDAmplitude->setText(QString::number(Amplitude));
    // The amplitude shown goes out where the mode's zero stands instead.
    if (SendsOutput() && OutputAmplitude != AmplitudeCode()) SendShownAmplitude();
  } else if (edit == EDPhase) {
    if (!Moved(TBPhase, [&] { SetPhasePosition(offset(calibration.MinShowPhase)); }))
      EDPhase->setText(QString::number(Phase));
  } else if (edit == EDLeftBound) {
    if (!Moved(TBLeftBound, [&] { SetLeftBoundPosition(offset(calibration.MinShowLeftBound)); }))
      EDLeftBound->setText(QString::number(LeftBound));
  } else if (edit == EDRightBound) {
    if (!Moved(TBRightBound, [&] { SetRightBoundPosition(offset(calibration.MinShowRightBound)); }))
      EDRightBound->setText(QString::number(RightBound));
  }
}

// ---- buttons --------------------------------------------------------------------

void TFGenerator::SendTracking(bool autoFrequency) {
  if (!HwGenerator) return;
  if (autoFrequency)
    HwGenerator->AutoFrequency();
  else
    HwGenerator->AutoPhase();
}

void TFGenerator::RBAutoPhaseClick() {
  SendTracking(false);
  if (FIndicator) FIndicator->ApplyModeAndColors();
}

void TFGenerator::RBAutoFrequencyClick() {
  SendTracking(true);
  if (FIndicator) FIndicator->ApplyModeAndColors();
}

void TFGenerator::SBTuningForkClick() {
  const bool down = SBTuningFork->isChecked();
  QPalette palette = SBTuningFork->palette();
  palette.setColor(QPalette::ButtonText, down ? Qt::red : Qt::black);
  SBTuningFork->setPalette(palette);
  if (HwGenerator) HwGenerator->SetTuningFork(down);
  if (FMain && FMain->LBInfo) FMain->LBInfo->setText(down ? SBTuningFork->text() : QString());
}

void TFGenerator::BBGetFreqSweepClick() {
  // With the output at zero the sweep would measure no oscillation.
  if (!FFrequencySweep || !OscillatorDriven()) return;
  // Beside the panel, or beside the control panel that hosts it.
  const QWidget* anchor = FScanProperties && FScanProperties->HostsPage(this) ? static_cast<QWidget*>(FScanProperties)
                                                                                 : static_cast<QWidget*>(this);
  const QPoint at = anchor->window()->frameGeometry().topLeft();
  const int width = FFrequencySweep->frameGeometry().width();
  if (at.x() >= width) FFrequencySweep->move(at.x() - width, at.y());
  FFrequencySweep->show();
}

// ---- operations of the other forms ------------------------------------------------

uint16_t TFGenerator::AmplitudeCode() const {
  return static_cast<uint16_t>(Code(CalibrationBounds().GeneratorAmplitudeRatio(), Amplitude));
}

void TFGenerator::SendAmplitude(uint16_t code) {
  if (HwGenerator) HwGenerator->SetAmplitude(code);
  OutputAmplitude = code;
  // A sweep needs an oscillation to measure: without one it would tune the
  // panel to the "peak" of a flat reading.
  BBGetFreqSweep->setEnabled(OscillatorDriven());
  if (FFrequencySweep) FFrequencySweep->OscillatorChanged();
}

void TFGenerator::SendShownAmplitude() {
  // An oscillation starts at the frequency the panel shows: the Kelvin mode's
  // zero left the controller at 0 Hz. Walked there, as every change of the
  // frequency is, since what the controller drove before is not known here.
  if (OutputAmplitude == 0 && AmplitudeCode() != 0) WalkFrequency();
  SendAmplitude(AmplitudeCode());
}

void TFGenerator::SendFrequencyAndAmplitude() {
  const TCalibrationBounds& calibration = CalibrationBounds();
  if (HwGenerator)
    HwGenerator->SetFrequency(platform::TruncToInt(
        PanelCodes::FrequencyCode(Frequency, calibration.MinShowFrequency, calibration.Kf)));
  SendAmplitude(AmplitudeCode());
}

void TFGenerator::RestoreOutput() {
  // Without the generator object the panel's output is still in force for
  // the sweep, whose start then says that the object is missing.
  SendFrequencyAndAmplitude();
  SendTracking(RBAutoFrequency->isChecked());
}

void TFGenerator::ZeroOutput() {
  if (HwGenerator) HwGenerator->SetFrequency(0);
  SendAmplitude(0);
  if (FFrequencySweep) FFrequencySweep->hide();
}

void TFGenerator::SendAll() {
  if (!HwGenerator) return;
  const TCalibrationBounds& calibration = CalibrationBounds();
  if (SendsOutput()) {
    SendFrequencyAndAmplitude();
  } else {
    HwGenerator->SetFrequency(0);
    SendAmplitude(0);
  }
  HwGenerator->SetPhase(static_cast<uint16_t>(Code(calibration.PhaseRatio(), Phase)));
  HwGenerator->SetLeftBound(static_cast<uint16_t>(Code(calibration.LeftBoundRatio(), LeftBound)));
  HwGenerator->SetRightBound(static_cast<uint16_t>(Code(calibration.RightBoundRatio(), RightBound)));
  HwGenerator->SetRele(static_cast<uint16_t>(Reduct));
  SendTracking(AutoFrequency());
}
