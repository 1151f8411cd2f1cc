/*
 * Shows the laser panel, paints the detector picture from status values and lets the operator hold
 * the controller in static mode for a while. SetValues caches the latest reading and the last spot
 * seen in static mode; ShowModeLabel replays that reading, so a mode change repaints without
 * waiting for new data. The temporary static button remembers the working mode in SavedMode and
 * switches through ApplyMode, which publishes the mode before the other panels refresh. The
 * releases made by code run the same handler as a click. FormCreate has to follow construction,
 * because it loads the scaling and sizes the picture buffer.
 */
#include "app/control/Laser.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>

#include "app/control/Calibration.h"
#include "app/control/FeedBack.h"
#include "app/control/Generator.h"
#include "app/control/Indicator.h"
#include "app/control/PanelCodes.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "components/KvBufferedImage.h"
#include "components/KvTrackBar.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"

TFLaser* FLaser = nullptr;

namespace {

const char* const kSection = "Laser";
constexpr int kSpotRadius = 25;
const char* const kStaticSuffix = "     <STATIC>";
const char* const kDynamicSuffix = "     <DYNAMIC>";
const char* const kKelvinSuffix = "     <KELVIN>";

// The mode the controller works in; outside "Temp. static" the control
// panel's.
TModeAFM CurrentMode() { return CalibrationMirror().Mode(); }

// The parent owns the label. It serves as a store of text, font and colour, which DrawText and the
// size calculations in SetValues read back.
QLabel* MakeReadout(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font("Tahoma");
  font.setBold(true);
  font.setPixelSize(16);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
  label->setPalette(palette);
  // Read by the picture, which draws their texts itself.
  label->hide();
  return label;
}

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QColor& color, bool bold,
                        const QRect& place) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setCheckable(true);
  QFont font = button->font();
  if (bold) {
    font.setFamily("Tahoma");
    font.setBold(true);
  }
  button->setFont(font);
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, color);
  button->setPalette(palette);
  button->setGeometry(place);
  return button;
}

// The title is built from BaseCaption, not from the current title, so repeated mode changes
// replace the suffix instead of piling up suffixes.
void SetCaption(const char* suffix) {
  if (FMain) FMain->setWindowTitle(QString::fromStdString(FMain->BaseCaption + suffix));
}

// The text's box on a brush of the label's colour, in the label's font.
void DrawText(QPainter& painter, const QLabel* label, const QRect& box, const QString& text, bool clear) {
  painter.setFont(label->font());
  // With `clear` set the box is not filled and the picture stays visible behind the letters, as
  // the mode banner needs; the readouts get a solid box.
  if (!clear) painter.fillRect(box, label->palette().color(QPalette::Window));
  painter.setPen(label->palette().color(QPalette::WindowText));
  painter.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

TFLaser::TFLaser(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("FLaser");
  setWindowTitle("Laser");
  resize(223, 352);

  Label1 = new QLabel("Reflected spot position", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(4, 2, 201, 18);
  IMSpot = new KvC::TKvBufferedImage(this);
  IMSpot->setObjectName("IMSpot");
  IMSpot->SetEraseBackground(true);
  IMSpot->setGeometry(4, 22, 201, 201);

  LBX = MakeReadout(this, "LBX", "X=0");
  LBY = MakeReadout(this, "LBY", "Y=0");
  LBI = MakeReadout(this, "LBI", "I=0");
  LBSwitch = new QLabel("STATIC mode", this);
  LBSwitch->setObjectName("LBSwitch");
  QFont bannerFont = LBSwitch->font();
  bannerFont.setBold(true);
  bannerFont.setPixelSize(19);
  LBSwitch->setFont(bannerFont);
  LBSwitch->setAlignment(Qt::AlignCenter);
  LBSwitch->setWordWrap(true);
  // A banner of the picture, drawn there; the label only keeps its text and colour.
  LBSwitch->hide();

  Label2 = new QLabel("I", this);
  Label2->setObjectName("Label2");
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setGeometry(207, 22, 14, 14);
  PBIntensity = new QProgressBar(this);
  PBIntensity->setObjectName("PBIntensity");
  PBIntensity->setOrientation(Qt::Vertical);
  PBIntensity->setRange(0, 255);
  PBIntensity->setValue(0);
  PBIntensity->setTextVisible(false);
  PBIntensity->setGeometry(208, 38, 12, 185);

  SBLaser = MakeButton(this, "SBLaser", "Laser", Qt::red, true, QRect(4, 228, 68, 40));
  SBCameraLight = MakeButton(this, "SBCameraLight", "Camera\nlight", Qt::black, false, QRect(76, 228, 70, 40));
  SBTemp = MakeButton(this, "SBTemp", "Temp.\nstatic", QColor(128, 0, 0), false, QRect(150, 228, 69, 40));

  Label3 = new QLabel(
      "To check and/or adjust detection system under DYNAMIC mode, please switch for a while to STATIC mode by "
      "pressing button 'Temp. static'",
      this);
  Label3->setObjectName("Label3");
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3->setGeometry(4, 274, 215, 74);

  connect(SBLaser, &QToolButton::clicked, this, [this] { PressLight(SBLaser); });
  connect(SBCameraLight, &QToolButton::clicked, this, [this] { PressLight(SBCameraLight); });
  connect(SBTemp, &QToolButton::clicked, this, [this] { SBTempClick(); });
}

TFLaser::~TFLaser() = default;

// The order matters: the settings supply the factor, limits and precision that SetValues formats
// with, and the buffer gets its size before the first picture is assigned. ModeChanged comes last,
// since it repaints with the cached reading and sends the laser switch's state to the hardware.
void TFLaser::FormCreate() {
  if (FMain) FMain->AddLockControl(this);
  SavedMode = 0;
  LoadSettings();
  IMSpot->Background()->SetSize(IMSpot->width(), IMSpot->height());
  IMSpot->Loaded();
  SetValues(0x7FFF, 0x7FFF, 0);
  ModeChanged();
}

void TFLaser::FormDestroy() { SaveSettings(); }

void TFLaser::LoadSettings() {
  const TToolPlacement placement = LoadToolPlacement(this, kSection);
  Docked = placement.Docked;
  ShowToolWindow(this, windowTitle(), Docked, placement.Show, FMain ? FMain->ALaser : nullptr);
  // The placement is handled before this test. Without a settings file the scaling members keep
  // the values they were initialised with: factor 1, limits 0 and 255, no decimals and no unit.
  if (!SettingsFile) return;
  const platform::IniFile& file = *SettingsFile;
  kI = file.ReadFloat(kSection, "kI", 1.0);
  // One byte each: the stored 65535 of the top is 255.
  BottomIntensity = static_cast<uint8_t>(file.ReadInteger(kSection, "BottomIntensity", 0));
  TopIntensity = static_cast<uint8_t>(file.ReadInteger(kSection, "TopIntensity", 65535));
  IntensityUnit = file.ReadString(kSection, "IntensityUnit", "");
  IntensityPrecision = static_cast<uint8_t>(file.ReadInteger(kSection, "IntensityPrecision", 0));
}

// Stores the window's placement alone. The intensity factor, limits, unit and precision are read
// by LoadSettings but not written back here.
void TFLaser::SaveSettings() {
  SaveToolPlacement(this, kSection, ToolWindowDocked(this, Docked), FMain ? FMain->ALaser : nullptr);
}

void TFLaser::closeEvent(QCloseEvent* event) {
  // Closing by the window's own button has to clear the action's check mark too, or the menu would
  // show the panel as open.
  if (FMain && FMain->ALaser) FMain->ALaser->setChecked(false);
  QWidget::closeEvent(event);
}

// The raw reading is cached first, because ShowModeLabel passes it in again when the banner
// changes. After that x and y may be replaced by the held static position, and the readouts and
// the picture both use the replaced values.
void TFLaser::SetValues(uint16_t x, uint16_t y, uint8_t intensity) {
  LastX = x;
  LastY = y;
  LastIntensity = intensity;
  PBIntensity->setValue(intensity);
  // A pressed button counts as static here, so the live spot is shown and becomes the new held
  // position while the detector is being adjusted.
  const bool hatched = CurrentMode() != mdStatic && !SBTemp->isChecked();
  // Outside the static mode the detector shows the oscillation, not the
  // spot: the picture keeps where the spot was last seen.
  if (hatched) {
    x = StaticX;
    y = StaticY;
  } else {
    StaticX = x;
    StaticY = y;
  }

  const int w = IMSpot->width();
  const int h = IMSpot->height();
  const QColor face = palette().color(QPalette::Button);
  // The cap applies to the figure in the label; the progress bar and the shade get the intensity
  // as it came. With a reading of 200, a top of 180 and a factor of 0.5, the label shows 90.
  const uint8_t a = std::min(intensity, TopIntensity);
  const PanelCodes::TSpotPlace spot = PanelCodes::SpotPlace(x, y, w, h);
  const std::optional<uint8_t> shade = PanelCodes::SpotShade(intensity, BottomIntensity, TopIntensity);
  LBX->setText(QString("X=%1%").arg(PanelCodes::SpotPercent(x)));
  LBY->setText(QString("Y=%1%").arg(PanelCodes::SpotPercent(y)));
  LBI->setText(QString::fromStdString(
      "I=" + platform::FloatToStrF(a * kI, platform::FloatFormat::Fixed, 5, IntensityPrecision) + IntensityUnit));
  // The list is the key of the picture: size, face colour, spot, shade and texts. Anything new
  // that the painting below depends on must be added here, or a change of it would not repaint.
  // The word "hatched" stands in for the shade, so hatched, shaded and absent spots give different
  // keys.
  QStringList shown{QString::number(w),
                    QString::number(h),
                    QString::number(face.rgba()),
                    QString::number(spot.X),
                    QString::number(spot.Y),
                    hatched ? QString("hatched") : shade ? QString::number(*shade) : QString(),
                    LBX->text(),
                    LBY->text(),
                    LBI->text(),
                    switchShown_ ? LBSwitch->text() : QString()};
  // An empty buffer forces a painting even when the key matches, since there is no earlier picture
  // to keep.
  if (shown == shownPicture_ && !IMSpot->Background()->Empty()) return;
  shownPicture_ = std::move(shown);

  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(face);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(face);
  painter.drawRect(QRect(QPoint(1, 1), QPoint(w - 1, h - 1)));
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::gray);
  // The grey circle sits one radius above the middle and touches the horizontal axis. In a picture
  // 201 by 201 its centre is (100, 75) and it spans 50 to 100 in height.
  painter.drawEllipse(QPoint(w / 2, h / 2 - kSpotRadius), kSpotRadius, kSpotRadius);
  painter.drawLine(w / 2, 1, w / 2, h - 1);
  painter.drawLine(1, h / 2, w - 1, h / 2);

  painter.setPen(QPen(Qt::white, 1));
  if (hatched) {
    // The spot is drawn twice because the gaps of a hatch brush are transparent: the solid disc
    // first hides the axes and the grey circle, then the hatch goes on top.
    painter.setBrush(face);
    painter.drawEllipse(QPoint(spot.X, spot.Y), kSpotRadius, kSpotRadius);
    painter.setBrush(QBrush(Qt::darkGray, Qt::HorPattern));
    painter.drawEllipse(QPoint(spot.X, spot.Y), kSpotRadius, kSpotRadius);
  } else if (shade) {
    // Red stays at 255 while green and blue share the shade, so 0 is pure red and 255 is white.
    // Without a shade no spot is drawn.
    painter.setBrush(QColor(255, *shade, *shade));
    painter.drawEllipse(QPoint(spot.X, spot.Y), kSpotRadius, kSpotRadius);
  }
  // The border is drawn again because a spot near the edge may have painted over it.
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolygon(QPolygon({QPoint(1, 1), QPoint(w - 1, 1), QPoint(w - 1, h - 1), QPoint(1, h - 1)}));

  const QFontMetrics metrics(LBX->font());
  const QSize ySize = metrics.size(0, LBY->text()) + QSize(2, 0);
  const QSize xSize = metrics.size(0, LBX->text()) + QSize(2, 0);
  // The Y box is anchored 5 pixels from the lower right corner and the X box stands 5 pixels above
  // it. Both are measured with LBX's font, which holds as long as MakeReadout gives the two labels
  // the same one.
  const QRect yBox(QPoint(w - 5 - ySize.width(), h - 5 - ySize.height()), ySize);
  const QRect xBox(QPoint(w - 5 - xSize.width(), yBox.top() - 5 - xSize.height()), xSize);
  DrawText(painter, LBY, yBox, LBY->text(), false);
  DrawText(painter, LBX, xBox, LBX->text(), false);
  DrawText(painter, LBI, QRect(QPoint(5, 5), QFontMetrics(LBI->font()).size(0, LBI->text()) + QSize(2, 0)),
           LBI->text(), false);
  if (switchShown_) {
    const QSize size = QFontMetrics(LBSwitch->font()).size(0, LBSwitch->text());
    DrawText(painter, LBSwitch, QRect(QPoint(w / 2 - size.width() / 2, h / 2 - size.height() / 2), size),
             LBSwitch->text(), true);
  }
  // The painter is ended before the image is handed to the buffer, so that no drawing is still
  // open on it.
  painter.end();
  IMSpot->Background()->AssignImage(picture);
  IMSpot->Display();
}

// Kelvin and dynamic get a green banner, static a red one while the temporary button is down, and
// plain static mode none. The closing SetValues call repaints, because the banner's text is part
// of the picture's key.
void TFLaser::ShowModeLabel(int mode) {
  QPalette palette = LBSwitch->palette();
  if (mode == mdKelvin || mode == mdDynamic) {
    LBSwitch->setText(mode == mdKelvin ? "KELVIN mode" : "DYNAMIC mode");
    palette.setColor(QPalette::WindowText, QColor(0, 128, 0));
    LBSwitch->setPalette(palette);
    switchShown_ = true;
  } else if (SBTemp->isChecked()) {
    LBSwitch->setText("STATIC mode");
    palette.setColor(QPalette::WindowText, Qt::red);
    LBSwitch->setPalette(palette);
    switchShown_ = true;
  } else {
    switchShown_ = false;
  }
  SetValues(LastX, LastY, LastIntensity);
}

void TFLaser::ModeChanged() {
  SavedMode = 0;
  // setChecked does not emit clicked, so SBTempClick does not run and the controller is not
  // switched from here. The button has to be up before ShowModeLabel reads it.
  SBTemp->setChecked(false);
  const TModeAFM mode = CurrentMode();
  ShowModeLabel(mode);
  const bool oscillating = mode != mdStatic;
  // The temporary mode makes sense while the probe oscillates; in static mode the button is
  // disabled and its hint turns grey.
  SBTemp->setEnabled(oscillating);
  QPalette palette = Label3->palette();
  palette.setColor(QPalette::WindowText, oscillating ? this->palette().color(QPalette::WindowText) : Qt::gray);
  Label3->setPalette(palette);
  SendLaserState();
}

// Sends the button's state rather than toggling, so it can be repeated freely, as ModeChanged
// does. Without hardware it does nothing.
void TFLaser::SendLaserState() {
  if (!HwLaser) return;
  if (SBLaser->isChecked())
    HwLaser->LaserOn();
  else
    HwLaser->LaserOff();
}

void TFLaser::SBCameraLightClick() {
  if (!HwLaser) return;
  if (SBCameraLight->isChecked())
    HwLaser->CameraLightOn();
  else
    HwLaser->CameraLightOff();
}

// A checkable button has already changed state when clicked arrives, so isChecked tells what the
// operator asked for. With the laser on, pressing the camera light first sends laser off and then
// light on, so the two are not requested together. Releasing a button leaves the other alone.
void TFLaser::PressLight(QToolButton* pressed) {
  QToolButton* other = pressed == SBLaser ? SBCameraLight : SBLaser;
  if (pressed->isChecked() && other->isChecked()) {
    // The button that pops up is switched off too, so that no light the
    // panel shows off stays on.
    other->setChecked(false);
    if (other == SBLaser)
      SBLaserClick();
    else
      SBCameraLightClick();
  }
  if (pressed == SBLaser)
    SBLaserClick();
  else
    SBCameraLightClick();
}

void TFLaser::ApplyMode(int mode) {
  // The mirror's mode is the one the controller works in. The feedback
  // panel's set point and range, the indicator's reference and third channel
  // and the oscillator's output all follow it, so that while the controller
  // is static none of them sends or shows a value of the saved mode's group
  // (an amplitude read as a deflection). The control panel keeps its own.
  CalibrationMirror().PublishMode(static_cast<TModeAFM>(mode));
  switch (mode) {
    case mdDynamic:
      SetCaption(kDynamicSuffix);
      if (HwConnect) HwConnect->SetDynamicMode();
      // Dynamic mode is the one that restores the oscillator's output; Kelvin and static set it to
      // zero.
      if (FGenerator) FGenerator->RestoreOutput();
      break;
    case mdKelvin:
      SetCaption(kKelvinSuffix);
      if (HwConnect) HwConnect->SetKelvinMode();
      if (FGenerator) FGenerator->ZeroOutput();
      break;
    // A value outside the three modes is handled as static here.
    default:
      SetCaption(kStaticSuffix);
      if (HwConnect) HwConnect->SetStaticMode();
      if (FGenerator) FGenerator->ZeroOutput();
      break;
  }
  // These two calls carry no mode, so they belong after the mirror has been given the new one and
  // the controller has been switched.
  if (FFeedBack) FFeedBack->ApplyMode();
  if (FIndicator) FIndicator->ApplyModeAndColors();
}

void TFLaser::SBTempClick() {
  if (SBTemp->isChecked()) {
    // The mode must be read before ApplyMode, which overwrites the mirror it comes from. If it is
    // already static nothing is applied, and the release will not switch the controller either.
    SavedMode = CurrentMode();
    if (SavedMode != mdStatic) {
      // A quick curve of the saved mode holds amplitudes: picked now, one
      // would go out as the static set point. The control panel's mode
      // change hides the selector alike.
      if (FFeedBack) FFeedBack->TBSelectRefLevel->hide();
      ApplyMode(mdStatic);
    }
    ShowModeLabel(mdStatic);
  } else {
    // Every deactivation releases again; while the probe measures, the
    // controller already is in the saved mode and must not be switched.
    if (SavedMode != mdStatic && !(FMain && FMain->Measuring())) ApplyMode(SavedMode);
    // The button is up by now, so a saved static mode removes the banner, while dynamic or Kelvin
    // bring back their own.
    ShowModeLabel(SavedMode);
  }
}

void TFLaser::EndTempStatic() {
  // With the button up the controller is not on loan, and running the release again would send the
  // saved mode a second time.
  if (!SBTemp->isChecked()) return;
  SBTemp->setChecked(false);
  // setChecked emits no clicked, so the handler is called by hand to do the actual switch back.
  SBTempClick();
}

// Unlike EndTempStatic this does not look whether the button was down, so SBTempClick takes its
// release branch on each call.
void TFLaser::FormDeactivate() {
  SBTemp->setChecked(false);
  SBTempClick();
}

void TFLaser::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a floating window is deactivated; a docked page is left through
  // the control panel, which calls FormDeactivate itself.
  if (event->type() == QEvent::ActivationChange && isWindow() && !isActiveWindow() && isVisible())
    FormDeactivate();
}
