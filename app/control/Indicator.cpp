#include "app/control/Indicator.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "app/control/Calibrate.h"
#include "app/control/FeedBack.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "app/main/ProgramOptions.h"
#include "app/measure/SpecSet.h"
#include "components/KvRotateLabel.h"
#include "platform/IniFile.h"

TFIndicator* FIndicator = nullptr;

namespace {

const char* const kSection = "Indicator";
constexpr int kBarWidth = 20;
constexpr int kBarHeight = 196;
constexpr int kBarTop = 20;
constexpr int kBarLeft[3] = {10, 40, 70};
constexpr int kDesignHeight = 233;
// The drawn frame's border around the caption and the bars.
constexpr int kFrameBorder = 1;

QColor FromWindowsColor(uint32_t color) {
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The mode the controller works in: the control panel's, or the static one
// while the laser panel's "Temp. static" is down.
TModeAFM CurrentMode() { return CalibrationMirror().Mode(); }

// The spectroscopy settings measure in the control panel's mode. While the
// controller works in a mode of the other group, its set point is a
// deflection where theirs is an amplitude (or the other way round) and is
// not shown there.
bool SpecSetSharesTheSetPoint() {
  return !FMain || (FMain->Mode() == mdStatic) == (CurrentMode() == mdStatic);
}

TIndicatorColors IndicatorColors() {
  TIndicatorColors colors;
  if (!ProgramOptions) return colors;
  const TOptionColor* c = ProgramOptions->IndicatorColors;
  colors = {c[icBackground], c[icTicks],          c[icBarBackground], c[icBarBorder],
            c[icBar1Value],  c[icBar2ValuePlus],  c[icBar2ValueMinus], c[icBar2SP],
            c[icBar3Value],  c[icTopLabels],      c[icBottomLabels]};
  return colors;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  // Double clicks on a label belong to the window.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

void SetLabelColor(QWidget* label, uint32_t color, bool bold) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, FromWindowsColor(color));
  label->setPalette(palette);
  QFont font = label->font();
  font.setPixelSize(10);
  font.setBold(bold);
  label->setFont(font);
}

// Captions and values centred on their bars, as wide as the gap between
// bars allows, so that "Load" and "Tor" never run into each other.
void PlaceOverBar(QLabel* label, int bar) {
  label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  label->setGeometry(kBarLeft[bar] + kBarWidth / 2 - 15, 2, 30, kBarTop - 3);
}

void PlaceUnderBar(QLabel* label, int bar) {
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(kBarLeft[bar] + kBarWidth / 2 - 15, kBarTop + kBarHeight + 1, 30, 15);
}

}  // namespace

TSetPointRange SetPointRange(TModeAFM mode) {
  if (FFeedBack)
    return mode == mdStatic ? TSetPointRange{FFeedBack->MinSSP, FFeedBack->MaxSSP}
                            : TSetPointRange{FFeedBack->MinDSP, FFeedBack->MaxDSP};
  return mode == mdStatic ? TSetPointRange{0, 65535} : TSetPointRange{32767, 65535};
}

// The window draws its own tool-window frame: window managers that give
// every framed window minimise and maximise buttons (and then no room for
// the caption of so narrow a window) would not honour a frame without them.
TFIndicator::TFIndicator(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
  setObjectName("FIndicator");
  setWindowTitle("Indicator");
  setAutoFillBackground(true);
  resize(110, kDesignHeight);
  QFont caption = font();
  caption.setPixelSize(11);
  caption.setBold(true);
  captionFont_ = caption;
  captionHeight_ = QFontMetrics(caption).height() + 3;
  // Everything but the frame: the bars' places are measured from its corner.
  content_ = new QWidget(this);
  content_->setObjectName("IndicatorClient");
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  content_->resize(kBarLeft[2] + kBarWidth + kBarLeft[0], kDesignHeight);
  QWidget* const form = content_;

  Label1 = MakeLabel(form, "Label1", "Z");
  PlaceOverBar(Label1, 0);
  Label2 = MakeLabel(form, "Label2", "Load");
  PlaceOverBar(Label2, 1);
  LBN3 = MakeLabel(form, "LBN3", "Tor");
  PlaceOverBar(LBN3, 2);

  const char* imageNames[3] = {"IMZDistance", "IMReference", "IM3"};
  QWidget** images[3] = {&IMZDistance, &IMReference, &IM3};
  for (int i = 0; i < 3; ++i) {
    // Only their places count: the bitmaps are painted by the window.
    *images[i] = new QWidget(form);
    (*images[i])->setObjectName(imageNames[i]);
    (*images[i])->setGeometry(kBarLeft[i], kBarTop, kBarWidth, kBarHeight);
    (*images[i])->hide();
  }

  LBZProbe = MakeLabel(form, "LBZProbe", "100%");
  PlaceUnderBar(LBZProbe, 0);
  LBRefLevel = MakeLabel(form, "LBRefLevel", "100%");
  PlaceUnderBar(LBRefLevel, 1);
  LB3 = MakeLabel(form, "LB3", "100%");
  PlaceUnderBar(LB3, 2);
  LB3->hide();

  RLFreq = new KvC::TKvRotateLabel("300000Hz", form);
  RLFreq->setObjectName("RLFreq");
  RLFreq->setAttribute(Qt::WA_TransparentForMouseEvents);
  RLFreq->SetEscapement(90);
  RLFreq->SetTransparent(true);
  RLFreq->move(kBarLeft[2] + 2, kBarTop + 40);
  for (QImage& bar : bars_) bar = QImage(kBarWidth, kBarHeight, QImage::Format_RGB32);
}

TFIndicator::~TFIndicator() = default;

void TFIndicator::FormCreate() {
  MeasureFrame();
  Arrange();
  ApplyColors();
  DrawBar1();
  DrawBar2();
  DrawBar3();
  LoadSettings();
  ApplyModeAndColors();
}

void TFIndicator::FormDestroy() { SaveSettings(); }

void TFIndicator::MeasureFrame() {
  FrameWidth = 2 * kFrameBorder;
  FrameHeight = captionHeight_ + 2 * kFrameBorder;
  FrameLeft = FrameWidth / 2;
  FrameTop = FrameHeight - FrameLeft;
}

void TFIndicator::Arrange() {
  // Not sizeable, as a tool-window border is not.
  const QPoint origin = borderless_ ? QPoint(0, 0) : QPoint(FrameLeft, FrameTop);
  content_->move(origin);
  setFixedSize(content_->size() + (borderless_ ? QSize(0, 0) : QSize(FrameWidth, FrameHeight)));
}

void TFIndicator::LoadSettings() {
  const QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                         : QRect(0, 0, 1024, 768);
  const bool show = SettingsFile ? SettingsFile->ReadBool(kSection, "Show", true) : true;
  const int left = SettingsFile ? SettingsFile->ReadInteger(kSection, "Left", -1000) : -1000;
  const int top = SettingsFile ? SettingsFile->ReadInteger(kSection, "Top", -1000) : -1000;
  const bool docked = SettingsFile ? SettingsFile->ReadBool(kSection, "Docked", false) : false;

  const QRect outer = frameGeometry();
  const QRect main = FMain ? FMain->frameGeometry() : desktop;
  const int x = (left > 10 - outer.width() && left < desktop.width() - 10)
                    ? left
                    : main.left() + main.width() - outer.width() - 10;
  const int y = (top >= 0 && top < desktop.height() - 10) ? top : main.top() + main.height() - outer.height() - 30;
  move(x, y);
  setVisible(show);
  if (FMain && FMain->AIndicator) FMain->AIndicator->setChecked(show);
  if (docked) FormDblClick();
}

void TFIndicator::SaveSettings() {
  if (!SettingsFile) return;
  int left = pos().x();
  int top = pos().y();
  if (borderless_) {
    left -= FrameLeft;
    top -= FrameTop;
  }
  SettingsFile->WriteBool(kSection, "Show", FMain && FMain->AIndicator ? FMain->AIndicator->isChecked() : isVisible());
  if (PlacedOnScreen(this)) {
    SettingsFile->WriteInteger(kSection, "Left", left);
    SettingsFile->WriteInteger(kSection, "Top", top);
  }
  SettingsFile->WriteBool(kSection, "Docked", borderless_);
}

void TFIndicator::FormDblClick() {
  // The bars stay where they are on the screen.
  const QPoint place = pos() + (borderless_ ? -QPoint(FrameLeft, FrameTop) : QPoint(FrameLeft, FrameTop));
  borderless_ = !borderless_;
  Arrange();
  move(place);
  update();
}

void TFIndicator::mousePressEvent(QMouseEvent* event) {
  // The caption moves the window, as a window manager's would.
  if (!borderless_ && event->button() == Qt::LeftButton && event->position().y() < FrameTop && windowHandle()) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void TFIndicator::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->AIndicator) FMain->AIndicator->setChecked(false);
  QWidget::closeEvent(event);
}

void TFIndicator::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  FormDblClick();
}

void TFIndicator::ApplyColors() {
  colors_ = IndicatorColors();
  for (auto& shape : shapes_) shape.reset();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, FromWindowsColor(colors_.Background));
  setPalette(palette);
  for (QLabel* label : {Label1, Label2, LBN3}) SetLabelColor(label, colors_.TopLabels, true);
  for (QWidget* label : {static_cast<QWidget*>(LB3), static_cast<QWidget*>(LBRefLevel),
                         static_cast<QWidget*>(LBZProbe), static_cast<QWidget*>(RLFreq)})
    SetLabelColor(label, colors_.BottomLabels, false);
}

void TFIndicator::ApplyModeAndColors() {
  switch (CurrentMode()) {
    case mdStatic:
      LBN3->setText("Tor");
      break;
    case mdDynamic:
    case mdKelvin:
      LBN3->setText("Ph");
      break;
  }
  ApplyColors();
  // The load bar and its Rsp count from the mode's range and reference, the
  // third bar from its channel: drawn at once, not with the next status
  // record, they never show another mode's figures.
  DrawBar1();
  DrawBar2();
  DrawBar3();
  update();
}

// A status record arrives ten times a second, mostly with values that
// differ only below a bar's pixel: such a record leaves the picture alone.
bool TFIndicator::BarShows(int bar, const std::array<int, 3>& shape) {
  auto& shown = shapes_[bar - 1];
  if (shown == shape && !bars_[bar - 1].isNull()) return true;
  shown = shape;
  return false;
}

QImage& TFIndicator::StartBar(int bar) {
  QImage& image = bars_[bar - 1];
  QPainter painter(&image);
  painter.fillRect(image.rect(), FromWindowsColor(colors_.BarBackground));
  painter.setPen(QPen(FromWindowsColor(colors_.BarBorder), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(1, 1, image.width() - 2, image.height() - 2));
  return image;
}

// Values outside their range (a set point below the range's minimum, a
// phase above its maximum code) are cut at the bar's frame instead of
// painting over it.
static void BeginValues(QPainter& painter) {
  painter.setClipRect(QRect(2, 2, kBarWidth - 4, kBarHeight - 4));
}

void TFIndicator::ShowBar(int bar) {
  update(QRect(content_->pos() + QPoint(kBarLeft[bar - 1], kBarTop), QSize(kBarWidth, kBarHeight)));
}

void TFIndicator::DrawBar1() {
  const int h = IndicatorBars::ZHeight(Z, kBarHeight);
  LBZProbe->setText(QString("%1%").arg(IndicatorBars::ZPercent(Z)));
  if (BarShows(1, {h, 0, 0})) return;
  QImage& image = StartBar(1);
  QPainter painter(&image);
  BeginValues(painter);
  painter.fillRect(QRect(QPoint(3, kBarHeight - 2 - h), QPoint(kBarWidth - 3, kBarHeight - 3)),
                   FromWindowsColor(colors_.Bar1Value));
  painter.end();
  ShowBar(1);
}

void TFIndicator::DrawBar2() {
  const TModeAFM mode = CurrentMode();
  const TSetPointRange range = SetPointRange(mode);
  const TLoadBar bar = IndicatorBars::LoadBar(SetPoint, Load, range, kBarHeight);
  LBRefLevel->setText(QString("%1%").arg(IndicatorBars::RspPercent(Load, range, RefValue(mode))));
  if (BarShows(2, {bar.SetPointHeight, bar.LoadHeight, bar.Plus ? 1 : 0})) return;
  QImage& image = StartBar(2);
  const int bottom = kBarHeight - 2;
  const int high = std::max(bar.SetPointHeight, bar.LoadHeight);
  const int low = std::min(bar.SetPointHeight, bar.LoadHeight);
  QPainter painter(&image);
  BeginValues(painter);
  if (high > low)
    painter.fillRect(QRect(QPoint(3, bottom - high), QPoint(kBarWidth - 3, bottom - low - 1)),
                     FromWindowsColor(bar.Plus ? colors_.Bar2ValuePlus : colors_.Bar2ValueMinus));
  painter.fillRect(QRect(3, bottom - bar.SetPointHeight - 1, kBarWidth - 5, 2), FromWindowsColor(colors_.Bar2SP));
  painter.end();
  ShowBar(2);
}

void TFIndicator::DrawBar3() {
  const TModeAFM mode = CurrentMode();
  const int h = IndicatorBars::ThirdHeight(Third, IndicatorBars::ThirdRange(mode, CalibrationBounds()), kBarHeight);
  if (const auto label = IndicatorBars::ThirdLabel(mode, Third, CalibrationBounds()))
    LB3->setText(QString::fromStdString(*label));
  RLFreq->hide();
  LB3->show();
  if (BarShows(3, {h, 0, 0})) return;
  QImage& image = StartBar(3);
  QPainter painter(&image);
  BeginValues(painter);
  painter.fillRect(QRect(QPoint(3, kBarHeight - 2 - h), QPoint(kBarWidth - 3, kBarHeight - 3)),
                   FromWindowsColor(colors_.Bar3Value));
  painter.end();
  ShowBar(3);
}

void TFIndicator::SetValues(uint16_t z, uint16_t setPoint, uint16_t load, int third) {
  Z = z;
  DrawBar1();
  SetPoint = setPoint;
  Load = load;
  DrawBar2();
  Third = third;
  DrawBar3();
  if (FSpecSet) {
    if (SpecSetSharesTheSetPoint()) FSpecSet->SetLoad(setPoint);
    FSpecSet->SetZPosition(z);
  }
}

void TFIndicator::SetSetPoint(uint16_t setPoint) {
  SetPoint = setPoint;
  DrawBar2();
  if (FSpecSet && SpecSetSharesTheSetPoint()) FSpecSet->SetLoad(setPoint);
}

uint16_t TFIndicator::RefValue() const { return RefValue(CurrentMode()); }

void TFIndicator::ResetRefValue() {
  const TModeAFM mode = CurrentMode();
  (mode == mdStatic ? StaticRefValue : DynamicRefValue) = IndicatorBars::ReferenceLoad(Load, SetPointRange(mode));
  DrawBar2();
}

void TFIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!borderless_) {
    const QPalette& colors = QApplication::palette();
    painter.fillRect(rect(), colors.color(QPalette::Mid));
    painter.fillRect(QRect(kFrameBorder, kFrameBorder, width() - 2 * kFrameBorder, captionHeight_),
                     colors.color(QPalette::Highlight));
    painter.setFont(captionFont_);
    painter.setPen(colors.color(QPalette::HighlightedText));
    painter.drawText(QRect(kFrameBorder + 3, kFrameBorder, width() - 2 * kFrameBorder - 3, captionHeight_),
                     Qt::AlignLeft | Qt::AlignVCenter, windowTitle());
    painter.fillRect(QRect(content_->pos(), content_->size()), palette().color(QPalette::Window));
  }
  painter.translate(content_->pos());
  painter.setPen(QPen(FromWindowsColor(colors_.Ticks), 1));
  for (int y = kBarTop + kBarHeight - 3; y > kBarTop; y -= 10) painter.drawLine(0, y, content_->width(), y);
  for (int i = 0; i < 3; ++i)
    if (!bars_[i].isNull()) painter.drawImage(kBarLeft[i], kBarTop, bars_[i]);
}
