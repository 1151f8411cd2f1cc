/*
 * Lets the operator choose a scan rectangle, its raster figures and a target point, by mouse or by
 * typing. Area holds the selection in DAC units and the current view, while the edits and pictures
 * show what it holds. When Area reports a changed edge, the form refreshes that edit, derives
 * step, lines and delay, publishes the figures to CalibrationMirror and redraws; a moved rectangle
 * is redrawn, shown and published. The pictures are images owned by the form: drawing goes into
 * them first, and the widgets copy them when updated. FormCreate must load the settings before it
 * draws.
 */
#include "app/control/Movement.h"

#include <QAction>
#include <QCheckBox>
#include <algorithm>
#include <optional>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStylePainter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/control/Calibrate.h"
#include "app/control/Calibration.h"
#include "app/control/Nonlinearity.h"
#include "app/control/PageControl.h"
#include "app/control/ScanProperties.h"
#include "app/control/ToolWindow.h"
#include "app/main/Main.h"
#include "components/KvEdit.h"
#include "platform/Convert.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

TFMovement* FMovement = nullptr;

namespace {

const char* const kSection = "Movement";
constexpr int kPicture = 181;

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

QString Fixed(double value, int decimals) { return QString::fromStdString(platform::FormatFixed(value, decimals)); }

// The calibration's X and Y ranges; a grid cell that does not parse leaves
// the last published value.
int32_t CalibratedXRange() {
  // The published value also serves when there is no calibration panel, so callers get a range in
  // either case.
  if (FCalibrate) try {
      return FCalibrate->XRange();
    } catch (const platform::ConvertError&) {
    }
  return CalibrationMirror().Calibration().Ranges.X;
}

int32_t CalibratedYRange() {
  if (FCalibrate) try {
      return FCalibrate->YRange();
    } catch (const platform::ConvertError&) {
    }
  return CalibrationMirror().Calibration().Ranges.Y;
}

}  // namespace

// ---------------------------------------------------------------- controls

TAreaPicture::TAreaPicture(QWidget* parent, QImage& image) : QWidget(parent), image_(image) {
  // The widget keeps a reference to the form's image and does not own it. The form may assign a
  // new image to that member, and the next update() shows it.
  setFixedSize(kPicture, kPicture);
  setCursor(Qt::CrossCursor);
  // Without tracking, move events would arrive only while a button is held, and the cursor could
  // not change when it passes over the selection.
  setMouseTracking(true);
}

void TAreaPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Nothing is drawn here beyond the copy, so code that alters the image must call update()
  // afterwards.
  painter.drawImage(0, 0, image_);
}

void TAreaPicture::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) OnMouseDown(event);
}

void TAreaPicture::mouseMoveEvent(QMouseEvent* event) {
  if (OnMouseMove) OnMouseMove(event);
}

void TAreaPicture::mouseReleaseEvent(QMouseEvent* event) {
  if (OnMouseUp) OnMouseUp(event);
}

// `fractions` lets a comma or a point through the key filter; other edits take digits alone.
TAreaEdit::TAreaEdit(QWidget* parent, const char* name, bool fractions) : QLineEdit(parent), fractions_(fractions) {
  setObjectName(name);
  setFixedWidth(64);
  // The standard context menu offers Paste, which would put text into the edit past the key
  // filter.
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TAreaEdit::keyPressEvent(QKeyEvent* event) {
  // Enter commits without leaving the edit. Handlers that clear the modified flag then do nothing
  // when the focus really leaves, so the value is not applied twice.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (OnExit) OnExit();
    selectAll();
    return;
  }
  if (event->matches(QKeySequence::Paste)) return;
  const QString text = event->text();
  // Keys that carry no text, such as the arrows, and the editing shortcuts skip the filter.
  if (!text.isEmpty() && !KvC::IsEditShortcut(event)) {
    const QChar c = text.at(0);
    // isDigit also accepts digits of other scripts, hence the limit to codes below 128. Codes 8
    // and 27 are Backspace and Escape. A minus sign does not pass, so a negative figure cannot be
    // typed.
    const bool passes = (c.isDigit() && c.unicode() < 128) || c == QChar(8) || c == QChar(27) ||
                        (fractions_ && (c == ',' || c == '.'));
    if (!passes) return;
  }
  QLineEdit::keyPressEvent(event);
}

void TAreaEdit::focusOutEvent(QFocusEvent* event) {
  // The base class finishes its own focus handling before the handler runs, which may rewrite the
  // text or open a message box.
  QLineEdit::focusOutEvent(event);
  if (OnExit) OnExit();
}

TPatternCombo::TPatternCombo(QWidget* parent) : QComboBox(parent) {
  setIconSize(QSize(24, 24));
  for (int pattern = 0; pattern < 8; ++pattern) {
    addItem(QString::number(pattern + 1));
    setItemData(pattern, PatternPicture(pattern), Qt::DecorationRole);
    // The picture says it all: the item text stays out of the list.
    setItemData(pattern, QString(), Qt::DisplayRole);
    // The tooltip counts from 1, while the index used as the pattern's value counts from 0.
    setItemData(pattern, QString::number(pattern + 1), Qt::ToolTipRole);
  }
  setFixedWidth(56);
}

QPixmap TPatternCombo::PatternPicture(int pattern) {
  // Three lines along the fast axis, each with an arrow head in the fast
  // direction, stacked in the slow direction from a dot at the start.
  static const struct {
    // The index is the pattern's value, so the order of the rows must not change. Row 2, {true,
    // -1, 1}, runs its lines along X from 20 to 3 and stacks them at 5, 12 and 19 downwards.
    bool fastX;
    int fastSign;
    int slowSign;
  } kPatterns[8] = {{true, 1, 1}, {false, 1, 1}, {true, -1, 1}, {false, 1, -1},
                    {true, -1, -1}, {false, -1, -1}, {true, 1, -1}, {false, -1, 1}};
  // The mask keeps the index inside the eight rows; 9, for instance, would select row 1.
  const auto& p = kPatterns[pattern & 7];
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::white);
  QPainter painter(&pixmap);
  painter.setPen(QPen(Qt::black, 1));
  for (int line = 0; line < 3; ++line) {
    const int slow = p.slowSign > 0 ? 5 + line * 7 : 19 - line * 7;
    const int from = p.fastSign > 0 ? 3 : 20;
    const int to = p.fastSign > 0 ? 20 : 3;
    const int head = p.fastSign > 0 ? -3 : 3;
    // Swapping the coordinates here lets the same strokes serve patterns whose fast axis is Y.
    auto point = [&p](int fast, int slowAt) { return p.fastX ? QPoint(fast, slowAt) : QPoint(slowAt, fast); };
    painter.drawLine(point(from, slow), point(to, slow));
    painter.drawLine(point(to, slow), point(to + head, slow - 2));
    painter.drawLine(point(to, slow), point(to + head, slow + 2));
    if (line == 0) {
      painter.setBrush(Qt::red);
      painter.setPen(Qt::red);
      painter.drawEllipse(point(from, slow), 1, 1);
      // The pen goes back to black for the remaining lines; the brush may stay red, since lines do
      // not use it.
      painter.setPen(QPen(Qt::black, 1));
    }
  }
  return pixmap;
}

void TPatternCombo::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

// ---------------------------------------------------------------- form

TFMovement::TFMovement(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FMovement");
  setWindowTitle("Area");
  // The images need their size and a fill before the pages are built: the picture widgets take
  // references to them, and a new QImage holds undefined pixels.
  for (QImage* image : {&matrixImage_, &lineImage_, &pointImage_, &pointBase_}) {
    *image = QImage(kPicture, kPicture, QImage::Format_RGB32);
    image->fill(palette().button().color());
  }

  PCScanningSet = new QTabWidget(this);
  PCScanningSet->setObjectName("PCScanningSet");
  PCScanningSet->setDocumentMode(true);
  auto* point = new QWidget();
  point->setObjectName("TSPoint");
  auto* line = new QWidget();
  line->setObjectName("TSLine");
  auto* matrix = new QWidget();
  matrix->setObjectName("TSMatrix");
  PCScanningSet->addTab(point, "Point");
  PCScanningSet->addTab(line, "Line");
  PCScanningSet->addTab(matrix, "Matrix");
  // The line page is hidden but still built, because RepaintPictures updates its picture without a
  // test.
  SetPageShown(PCScanningSet, 1, false);
  IMSelectLine = new TAreaPicture(line, lineImage_);
  IMSelectLine->setObjectName("IMSelectLine");
  BuildPointPage(point);
  BuildMatrixPage(matrix);
  PCScanningSet->setCurrentIndex(0);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(PCScanningSet);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The callbacks are set after the pages exist, since they write into the edits and update the
  // matrix picture.
  Area.OnEdgeSet = [this](TSelEdge edge) { EdgeSet(edge); };
  Area.OnMoved = [this] {
    RedrawMatrixArea();
    ShowSelection();
    PublishArea();
  };
}

TFMovement::~TFMovement() {
  // Focus leaving an edit while the children go must not reach this form.
  for (TAreaEdit* edit : findChildren<TAreaEdit*>()) edit->OnExit = nullptr;
}

QToolButton* TFMovement::NewSpeedButton(QWidget* parent, const char* name, const char* text, const char* hint) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFixedSize(44, 22);
  return button;
}

void TFMovement::BuildPointPage(QWidget* page) {
  IMSelectPoint = new TAreaPicture(page, pointImage_);
  IMSelectPoint->setObjectName("IMSelectPoint");
  // A point is chosen where a button is released.
  IMSelectPoint->OnMouseUp = [this](QMouseEvent* event) { IMSelectPointMouseDown(event); };

  auto* reset = NewSpeedButton(page, "SBPointReset", "Reset", "Reset");
  auto* zoom = NewSpeedButton(page, "SBPointZoom", "Zoom", "Zoom in");
  auto* undo = NewSpeedButton(page, "SBPointZoomUndo", "Undo", "Undo");
  auto* redo = NewSpeedButton(page, "SBPointZoomRedo", "Redo", "Redo");
  undo->setEnabled(false);
  redo->setEnabled(false);
  connect(reset, &QToolButton::clicked, this, &TFMovement::SBResetClick);
  connect(zoom, &QToolButton::clicked, this, &TFMovement::SBZoomClick);
  connect(undo, &QToolButton::clicked, this, &TFMovement::SBZoomUndoClick);
  connect(redo, &QToolButton::clicked, this, &TFMovement::SBZoomRedoClick);

  EDPosX = new TAreaEdit(page, "EDPosX");
  EDPosY = new TAreaEdit(page, "EDPosY");
  EDPosX->OnExit = [this] { EDPosXExit(); };
  EDPosY->OnExit = [this] { EDPosYExit(); };
  BBSetPosition = new QPushButton("Set position", page);
  BBSetPosition->setObjectName("BBSetPosition");
  connect(BBSetPosition, &QPushButton::clicked, this, &TFMovement::BBSetPositionClick);
  CBShowMovementVector = new QCheckBox("Show movement vector", page);
  CBShowMovementVector->setObjectName("CBShowMovementVector");
  // The box is checked and hidden, yet DrawPointMarker still asks it, so the movement vector is
  // shown as long as it stays checked.
  CBShowMovementVector->setChecked(true);
  CBShowMovementVector->setVisible(false);

  auto* buttons = new QVBoxLayout();
  for (QToolButton* button : {reset, zoom, undo, redo}) buttons->addWidget(button);
  buttons->addStretch(1);
  auto* top = new QHBoxLayout();
  top->addWidget(IMSelectPoint);
  top->addLayout(buttons);
  auto* fields = new QGridLayout();
  fields->addWidget(new QLabel("X position", page), 0, 0);
  fields->addWidget(EDPosX, 0, 1);
  fields->addWidget(new QLabel("Y position", page), 1, 0);
  fields->addWidget(EDPosY, 1, 1);
  fields->addWidget(BBSetPosition, 2, 0, 1, 2);
  fields->setColumnStretch(2, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addLayout(fields);
  layout->addStretch(1);
}

void TFMovement::BuildMatrixPage(QWidget* page) {
  IMSelectMatrix = new TAreaPicture(page, matrixImage_);
  IMSelectMatrix->setObjectName("IMSelectMatrix");
  IMSelectMatrix->OnMouseDown = [this](QMouseEvent* event) { IMSelectMatrixMouseDown(event); };
  IMSelectMatrix->OnMouseMove = [this](QMouseEvent* event) { IMSelectMatrixMouseMove(event); };
  IMSelectMatrix->OnMouseUp = [this](QMouseEvent* event) { IMSelectMatrixMouseUp(event); };

  SBReset = NewSpeedButton(page, "SBReset", "Reset", "Reset");
  SBZoom = NewSpeedButton(page, "SBZoom", "Zoom", "Zoom in");
  SBZoomUndo = NewSpeedButton(page, "SBZoomUndo", "Undo", "Undo");
  SBZoomRedo = NewSpeedButton(page, "SBZoomRedo", "Redo", "Redo");
  SBZoomUndo->setEnabled(false);
  SBZoomRedo->setEnabled(false);
  connect(SBReset, &QToolButton::clicked, this, &TFMovement::SBResetClick);
  connect(SBZoom, &QToolButton::clicked, this, &TFMovement::SBZoomClick);
  connect(SBZoomUndo, &QToolButton::clicked, this, &TFMovement::SBZoomUndoClick);
  connect(SBZoomRedo, &QToolButton::clicked, this, &TFMovement::SBZoomRedoClick);
  CBSquare = new QCheckBox("&Square", page);
  CBSquare->setObjectName("CBSquare");
  CBSquare->setChecked(true);

  EDNumPointX = new TAreaEdit(page, "EDNumPointX");
  EDNumPointY = new TAreaEdit(page, "EDNumPointY");
  EDrStep = new TAreaEdit(page, "EDrStep");
  EDRunInRegion = new TAreaEdit(page, "EDRunInRegion");
  EDRunInRegion->setText("4");
  EDrDelay = new TAreaEdit(page, "EDrDelay");
  CBMatrixPattern = new TPatternCombo(page);
  CBMatrixPattern->setObjectName("CBMatrixPattern");
  EDLeftCorner = new TAreaEdit(page, "EDLeftCorner");
  EDTopCorner = new TAreaEdit(page, "EDTopCorner");
  EDRightCorner = new TAreaEdit(page, "EDRightCorner");
  EDBottomCorner = new TAreaEdit(page, "EDBottomCorner");
  EDWidth = new TAreaEdit(page, "EDWidth", true);
  EDHeight = new TAreaEdit(page, "EDHeight", true);

  EDNumPointX->OnExit = [this] { EDNumPointXExit(); };
  EDNumPointY->OnExit = [this] { EDNumPointYExit(); };
  EDrStep->OnExit = [this] { EDrStepExit(); };
  EDrDelay->OnExit = [this] { ShowPointDelay(); };
  // The four borders share one handler and differ in the edit and the setter passed to it.
  EDLeftCorner->OnExit = [this] { EDEdgeExit(EDLeftCorner, &TFMovement::SetSelLeft); };
  EDTopCorner->OnExit = [this] { EDEdgeExit(EDTopCorner, &TFMovement::SetSelTop); };
  EDRightCorner->OnExit = [this] { EDEdgeExit(EDRightCorner, &TFMovement::SetSelRight); };
  EDBottomCorner->OnExit = [this] { EDEdgeExit(EDBottomCorner, &TFMovement::SetSelBottom); };
  EDWidth->OnExit = [this] { EDWidthExit(); };
  EDHeight->OnExit = [this] { EDHeightExit(); };
  // The square rule and the step read the points per line between edits.
  connect(EDNumPointX, &QLineEdit::textChanged, this, [this] {
    try {
      Area.NumPointX = NumPointX();
    } catch (const platform::ConvertError&) {
      Area.NumPointX = -1;
    }
  });
  // A user's choice only: loading the stored pattern runs nothing.
  connect(CBMatrixPattern, &QComboBox::activated, this, &TFMovement::CBMatrixPatternChange);

  auto* buttons = new QVBoxLayout();
  for (QToolButton* button : {SBReset, SBZoom, SBZoomUndo, SBZoomRedo}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(CBSquare);
  auto* top = new QHBoxLayout();
  top->addWidget(IMSelectMatrix);
  top->addLayout(buttons);

  auto* fields = new QGridLayout();
  fields->setHorizontalSpacing(6);
  fields->setVerticalSpacing(3);
  // `column` counts pairs of label and edit: pair 1 takes the grid columns 2 and 3.
  auto add = [page, fields](int row, int column, const char* label, QWidget* edit) {
    fields->addWidget(new QLabel(label, page), row, column * 2);
    fields->addWidget(edit, row, column * 2 + 1);
  };
  add(0, 0, "Num points X", EDNumPointX);
  add(0, 1, "Left border", EDLeftCorner);
  add(1, 0, "Num points Y", EDNumPointY);
  add(1, 1, "Top border", EDTopCorner);
  add(2, 0, "Step, nm", EDrStep);
  add(2, 1, "Right border", EDRightCorner);
  add(3, 0, "Delay, mks", EDrDelay);
  add(3, 1, "Bottom border", EDBottomCorner);
  add(4, 0, "Run-in region (times)", EDRunInRegion);
  add(4, 1, "Width, nm", EDWidth);
  add(5, 0, "Pattern", CBMatrixPattern);
  add(5, 1, "Height, nm", EDHeight);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addLayout(fields);
  layout->addStretch(1);
}

void TFMovement::FormCreate() {
  // The scanner carries the probe: it stays where the measurement put it.
  if (FMain) FMain->AddLockControl(BBSetPosition);
  LoadSettings();
  // LoadSettings has dropped the background picture, so the frames are drawn filled and need
  // nothing beneath them.
  DrawMatrixArea(true);
  DrawLineArea(true);
  DrawPointArea(true);
  // The sizes shown during LoadSettings used the factors held before; this takes the factors from
  // the calibration and writes width and height again.
  UpdateUnits();
  RepaintPictures();
}

void TFMovement::FormDestroy() {
  SaveSettings();
  Background = QImage();
}

void TFMovement::closeEvent(QCloseEvent* event) {
  if (FMain && FMain->AMovement) FMain->AMovement->setChecked(false);
  QWidget::closeEvent(event);
}

void TFMovement::LoadSettings() {
  const platform::IniFile* file = SettingsFile;
  auto readInt = [file](const char* key, int32_t fallback) {
    return file ? file->ReadInteger(kSection, key, fallback) : fallback;
  };
  auto readString = [file](const char* key, const char* fallback) {
    return QString::fromStdString(file ? file->ReadString(kSection, key, fallback) : std::string(fallback));
  };
  docked_ = file ? file->ReadBool(kSection, "Docked", true) : true;
  const bool show = file ? file->ReadBool(kSection, "Show", true) : true;
  const int left = readInt("Left", -1000);
  const int top = readInt("Top", -1000);
  const QRect desktop =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 1024, 768);
  QPoint place = pos();
  // At least 10 pixels must stay on the screen: a window 300 wide is accepted from -289, and on a
  // screen 1920 wide up to 1909. The fallback of -1000 normally fails the test, which leaves the
  // window where it is. The top may not be negative, so the title bar stays within reach.
  if (left > 10 - frameGeometry().width() && left < desktop.width() - 10) place.setX(left);
  if (top >= 0 && top < desktop.height() - 10) place.setY(top);
  move(place);
  setVisible(show);
  if (FMain && FMain->AMovement) FMain->AMovement->setChecked(show);
  if (docked_ && FScanProperties) {
    FScanProperties->HostPage(this, windowTitle());
    FScanProperties->SetPageVisible(this, show);
  }

  Area.SelMatrix = {TScanAreaGeometry::OnField(readInt("SelMatrixLeft", 0)),
                    TScanAreaGeometry::OnField(readInt("SelMatrixTop", 0)),
                    TScanAreaGeometry::OnField(readInt("SelMatrixRight", 65535)),
                    TScanAreaGeometry::OnField(readInt("SelMatrixBottom", 65535))};
  EDNumPointX->setText(readString("NumPointX", "128"));
  // The rectangle and the point count must be in place first, because the step, lines and delay
  // are derived from them.
  UpdateScanParameters();
  Measurement = readInt("Measurement", 700000);
  // The stored delay wins over the one just computed from the width.
  EDrDelay->setText(readString("MatrixDelayPerPoint", "0"));
  ShowPointDelay();
  Pattern = readInt("Pattern", 0);
  CBMatrixPattern->setCurrentIndex(Pattern);
  EDRunInRegion->setText(readString("Run-in region", "4"));
  Background = QImage();
  // SelMatrix was assigned directly, without the callbacks of Area, so the pixel rectangle and the
  // border edits are brought up to date by hand.
  Area.UpdatePixels();
  ShowSelection();
  SetSelPointX(readInt("SelPointX", 32767));
  SetSelPointY(readInt("SelPointY", 32767));
  // Making the previous point equal to the current one keeps a movement vector from being drawn at
  // start.
  Area.PrevPointX = Area.SelPointX;
  Area.PrevPointY = Area.SelPointY;
  // The pattern is published ahead of the calibration, whose ranges may depend on it.
  CorrectionMirror().PublishPattern(Pattern);
  // The advanced correction's ranges follow the stored pattern.
  if (FCalibrate) FCalibrate->PublishCalibration();
  PublishArea();
}

void TFMovement::SaveSettings() {
  if (!SettingsFile) return;
  platform::IniFile& file = *SettingsFile;
  // The action's check mark is preferred to isVisible, which is false as soon as a parent is
  // hidden.
  file.WriteBool(kSection, "Show", FMain && FMain->AMovement ? FMain->AMovement->isChecked() : isVisible());
  file.WriteBool(kSection, "Docked", FScanProperties ? FScanProperties->HostsPage(this) : docked_);
  // When the position is not on the screen, the one stored earlier is left in place.
  if (PlacedOnScreen(this)) {
    file.WriteInteger(kSection, "Left", pos().x());
    file.WriteInteger(kSection, "Top", pos().y());
  }
  file.WriteInteger(kSection, "SelMatrixLeft", Area.SelMatrix.Left);
  file.WriteInteger(kSection, "SelMatrixTop", Area.SelMatrix.Top);
  file.WriteInteger(kSection, "SelMatrixRight", Area.SelMatrix.Right);
  file.WriteInteger(kSection, "SelMatrixBottom", Area.SelMatrix.Bottom);
  // The edit's text is stored as it stands and parsed again on loading. Step and line count are
  // not stored, since UpdateScanParameters derives them from the rectangle and this count.
  file.WriteString(kSection, "NumPointX", TextOf(EDNumPointX));
  file.WriteInteger(kSection, "Measurement", Measurement);
  file.WriteString(kSection, "MatrixDelayPerPoint", TextOf(EDrDelay));
  file.WriteInteger(kSection, "Pattern", Pattern);
  file.WriteString(kSection, "Run-in region", TextOf(EDRunInRegion));
  file.WriteInteger(kSection, "SelPointX", Area.SelPointX);
  file.WriteInteger(kSection, "SelPointY", Area.SelPointY);
}

// The edits are read afresh on each call and no parsed copy is kept. Text that does not parse ends
// in a ConvertError, so code calling these while the operator may be typing has to be ready for
// it.
int32_t TFMovement::NumPointX() const { return CountOf(TextOf(EDNumPointX)); }
int32_t TFMovement::NumPointY() const { return CountOf(TextOf(EDNumPointY)); }
uint16_t TFMovement::PointDelay() const { return PointDelayOf(TextOf(EDrDelay)); }
int32_t TFMovement::RunInCount() const { return platform::StrToInt(TextOf(EDRunInRegion)); }

void TFMovement::PublishArea() {
  TScanAreaFigures figures;
  figures.SelWidth = SelWidth();
  figures.SelHeight = SelHeight();
  try {
    figures.NumPointX = NumPointX();
    figures.NumPointY = NumPointY();
  } catch (const platform::ConvertError&) {
    // A half-typed count: channels keep the steps of the last good one.
    figures = CalibrationMirror().ScanArea();
    // The whole structure was replaced, because the X count may already have been taken when the Y
    // count failed. The rectangle's size does not depend on the edits' counts and is put back from
    // the current selection.
    figures.SelWidth = SelWidth();
    figures.SelHeight = SelHeight();
  }
  figures.Pattern = Pattern;
  CalibrationMirror().PublishScanArea(figures);
}

void TFMovement::ReportConversion(const std::exception& error) {
  platform::MessageBox(nullptr, error.what(), "Tarnwell", platform::BoxIcon::Error);
}

void TFMovement::InvalidParameters() {
  // A drag sets edges on every mouse move; one box tells the operator.
  if (mouseGesture_) {
    // IMSelectMatrixMouseDown clears this flag, so the next drag can warn again. Outside a drag
    // each call shows its box.
    if (gestureWarned_) return;
    gestureWarned_ = true;
  }
  platform::MessageBox(nullptr, "Invalid parameters", "Movement settings", platform::BoxIcon::Error);
}

void TFMovement::UpdateUnits() {
  // The range spans 65535 steps. A range of 131070 nm gives 2 nm per unit, and a selection 1000
  // units wide is shown as 2000.
  NmPerUnitX = CalibratedXRange() / 65535.0;
  NmPerUnitY = CalibratedYRange() / 65535.0;
  ShowWidthAndHeight();
}

void TFMovement::ShowWidthAndHeight() {
  EDHeight->setText(Fixed(SelHeight() * NmPerUnitY, 0));
  EDWidth->setText(Fixed(SelWidth() * NmPerUnitX, 0));
}

void TFMovement::ShowSelection() {
  // setText resets the edit's modified flag, so figures written by the program are not taken for
  // typing when the focus leaves the edit.
  EDLeftCorner->setText(QString::number(Area.SelMatrix.Left));
  EDTopCorner->setText(QString::number(Area.SelMatrix.Top));
  EDRightCorner->setText(QString::number(Area.SelMatrix.Right));
  EDBottomCorner->setText(QString::number(Area.SelMatrix.Bottom));
  ShowWidthAndHeight();
}

void TFMovement::UpdateScanParameters() {
  TScanParameters parameters;
  try {
    const double points = platform::StrToFloat(TextOf(EDNumPointX));
    parameters = ComputeScanParameters(SelWidth(), SelHeight(), points, CalibratedXRange());
  } catch (const platform::ConvertError&) {
    // Nothing has been changed at this point: the step, line count, delay and published figures
    // remain those of the last good count.
    InvalidParameters();
    return;
  }
  // Area keeps the step in DAC units with its full precision, while the edit shows it in nm with
  // one decimal. Later calculations should start from Area.Step, not from the edit.
  Area.Step = parameters.Step;
  EDrStep->setText(Fixed(parameters.StepNm, 1));
  EDNumPointY->setText(QString::number(parameters.Lines));
  // A delay is not computed in every case; without one the edit keeps its figure.
  if (parameters.Delay) {
    EDrDelay->setText(QString::number(*parameters.Delay));
    ShowPointDelay();
  }
  PublishArea();
}

// The scan holds a longer delay at 245: the edit shows the delay a scan
// gets, not a figure it does not.
void TFMovement::ShowPointDelay() {
  uint16_t delay = 0;
  try {
    delay = PointDelay();
  } catch (const platform::ConvertError&) {
    // Text that is not a valid delay is left as typed, without a message.
    return;
  }
  const QString shown = QString::number(delay);
  // Writing the same text again would still move the cursor and clear the modified flag.
  if (EDrDelay->text() != shown) EDrDelay->setText(shown);
}

void TFMovement::EdgeSet(TSelEdge edge) {
  // Both arrays are indexed by the edge, so their order has to match TSelEdge: left, top, right,
  // bottom.
  TAreaEdit* edits[4] = {EDLeftCorner, EDTopCorner, EDRightCorner, EDBottomCorner};
  const int32_t values[4] = {Area.SelMatrix.Left, Area.SelMatrix.Top, Area.SelMatrix.Right, Area.SelMatrix.Bottom};
  edits[edge]->setText(QString::number(values[edge]));
  if (edge == seLeft || edge == seRight)
    EDWidth->setText(Fixed(SelWidth() * NmPerUnitX, 0));
  else
    EDHeight->setText(Fixed(SelHeight() * NmPerUnitY, 0));
  // A changed edge changes the size, and with it the step, line count and perhaps the delay; this
  // call also publishes the area.
  UpdateScanParameters();
  RedrawMatrixArea();
}

void TFMovement::EDEdgeExit(TAreaEdit* edit, void (TFMovement::*setter)(int32_t)) {
  // Text the program wrote, or an edit left empty, changes nothing.
  if (!edit->isModified() || edit->text().isEmpty()) return;
  // The flag is cleared before the value is used. A message box takes the focus, which can call
  // this handler again, and that second call then returns at once instead of reporting the same
  // error twice.
  edit->setModified(false);
  try {
    (this->*setter)(platform::StrToInt(TextOf(edit)));
  } catch (const platform::ConvertError& error) {
    ReportConversion(error);
  }
}

// A typed size, line count or step becomes the DAC unit nearest to it, not
// the one below: the panel then shows the figure typed wherever a unit is
// finer than that figure.
void TFMovement::EDWidthExit() {
  if (!EDWidth->isModified() || EDWidth->text().isEmpty()) return;
  EDWidth->setModified(false);
  try {
    // With 0.9 nm per unit, 998 nm is 1108.9 units and becomes 1109, which is shown as 998.
    // Cutting it to 1108 would show 997.
    SetSelWidth(platform::RoundToInt(platform::StrToFloat(TextOf(EDWidth)) / NmPerUnitX));
  } catch (const platform::ConvertError& error) {
    ReportConversion(error);
  }
}

void TFMovement::EDHeightExit() {
  if (!EDHeight->isModified() || EDHeight->text().isEmpty()) return;
  EDHeight->setModified(false);
  try {
    // Height uses the Y factor, which may differ from that of X because the two axes have separate
    // ranges.
    SetSelHeight(platform::RoundToInt(platform::StrToFloat(TextOf(EDHeight)) / NmPerUnitY));
  } catch (const platform::ConvertError& error) {
    ReportConversion(error);
  }
}

void TFMovement::EDNumPointXExit() {
  if (!EDNumPointX->isModified() || EDNumPointX->text().isEmpty()) return;
  EDNumPointX->setModified(false);
  // A new point count leaves the rectangle as it is and changes how finely it is divided.
  UpdateScanParameters();
}

void TFMovement::EDNumPointYExit() {
  if (!EDNumPointY->isModified()) return;
  EDNumPointY->setModified(false);
  int32_t lines = 0;
  if (!platform::TryStrToInt(TextOf(EDNumPointY), lines) || lines <= 0) {
    InvalidParameters();
    return;
  }
  // The line count sets the height and the step stays: at a step of 100.4 units, 50 lines make
  // 5020 units.
  SetSelHeight(platform::RoundToInt(lines * Area.Step));
}

void TFMovement::EDrStepExit() {
  if (!EDrStep->isModified()) return;
  EDrStep->setModified(false);
  double value = 0;
  int32_t pointsX = 0, pointsY = 0;
  const int32_t range = CalibratedXRange();
  // The inputs are checked together before anything is stored, so a refused step leaves Area as it
  // was. A range of 0 is refused as well, because the next step divides by it.
  if (!platform::TryStrToFloat(TextOf(EDrStep), value) || !platform::TryStrToInt(TextOf(EDNumPointX), pointsX) ||
      !platform::TryStrToInt(TextOf(EDNumPointY), pointsY) || pointsX <= 0 || pointsY <= 0 || range == 0) {
    InvalidParameters();
    return;
  }
  // Converts nm to DAC units. With a range of 131070 nm a step of 20 nm is 10 units, and 128
  // points then reach 1280 units to the right of the left border.
  Area.Step = value / (range / 65535.0);
  // Both borders are worked out before either is set: setting the right one can lead through
  // EdgeSet to UpdateScanParameters, which replaces Area.Step, and the bottom would then be
  // computed from a different step.
  const int32_t right = platform::RoundToInt(pointsX * Area.Step + Area.SelMatrix.Left);
  const int32_t bottom = platform::RoundToInt(pointsY * Area.Step + Area.SelMatrix.Top);
  SetSelRight(right);
  SetSelBottom(bottom);
}

void TFMovement::EDPosXExit() {
  // The old coordinate is kept as the start of the movement vector, so it must be saved before
  // SetSelPointX replaces it.
  Area.PrevPointX = Area.SelPointX;
  // An empty edit means 0. Text that does not parse is reported and the point stays where it was.
  int32_t value = 0;
  if (!EDPosX->text().isEmpty()) {
    try {
      value = platform::StrToInt(TextOf(EDPosX));
    } catch (const platform::ConvertError& error) {
      ReportConversion(error);
      return;
    }
  }
  SetSelPointX(value);
}

void TFMovement::EDPosYExit() {
  Area.PrevPointY = Area.SelPointY;
  int32_t value = 0;
  if (!EDPosY->text().isEmpty()) {
    try {
      value = platform::StrToInt(TextOf(EDPosY));
    } catch (const platform::ConvertError& error) {
      ReportConversion(error);
      return;
    }
  }
  SetSelPointY(value);
}

// The edit shows where the point went: a figure beyond the field stops at
// its edge.
void TFMovement::SetSelPointX(int32_t value) {
  Area.SetSelPointX(value);
  EDPosX->setText(QString::number(Area.SelPointX));
  DrawPointMarker();
}

void TFMovement::SetSelPointY(int32_t value) {
  Area.SetSelPointY(value);
  EDPosY->setText(QString::number(Area.SelPointY));
  DrawPointMarker();
}

void TFMovement::BBSetPositionClick() {
  // The request is dropped without hardware, and also during a measurement, when the scanner must
  // not be moved from here.
  if (!HwScanning || (FMain && FMain->Measuring())) return;
  // The cast to 16 bits relies on Area keeping the point inside the field.
  HwScanning->SetXPos(static_cast<uint16_t>(Area.SelPointX));
  HwScanning->SetYPos(static_cast<uint16_t>(Area.SelPointY));
}

void TFMovement::CBMatrixPatternChange(int index) {
  Pattern = index;
  // The order carries the change through: the pattern is published, the calibration panel then
  // publishes its ranges, UpdateUnits reads them back, and the area is published last.
  CorrectionMirror().PublishPattern(Pattern);
  // The advanced correction's ranges depend on the fast direction.
  if (FCalibrate) FCalibrate->PublishCalibration();
  UpdateUnits();
  PublishArea();
}

// ---------------------------------------------------------------- mouse

void TFMovement::ApplyCursor() {
  // The list is indexed by Area.Cursor and must keep the order of that enumeration.
  static const Qt::CursorShape shapes[] = {Qt::CrossCursor,     Qt::SizeAllCursor, Qt::SizeFDiagCursor,
                                           Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeVerCursor};
  IMSelectMatrix->setCursor(shapes[int(Area.Cursor)]);
}

void TFMovement::IMSelectMatrixMouseDown(QMouseEvent* event) {
  // The flag stays up until the button is released, and InvalidParameters uses it to show one box
  // for the whole drag.
  mouseGesture_ = true;
  gestureWarned_ = false;
  const QPoint p = event->position().toPoint();
  Area.MouseDown(p.x(), p.y(), event->button() == Qt::RightButton, event->modifiers() & Qt::ControlModifier);
  ApplyCursor();
}

void TFMovement::IMSelectMatrixMouseMove(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Either the Shift key or the check box asks for a square; Shift cannot switch off a checked
  // box.
  const bool square = (event->modifiers() & Qt::ShiftModifier) || CBSquare->isChecked();
  Area.MouseMove(p.x(), p.y(), event->modifiers() & Qt::ControlModifier, square);
  ApplyCursor();
}

void TFMovement::IMSelectMatrixMouseUp(QMouseEvent*) {
  // The drag counts as over before Area finishes it, so a warning raised by the release gets its
  // own box.
  mouseGesture_ = false;
  Area.MouseUp();
  ApplyCursor();
}

void TFMovement::IMSelectPointMouseDown(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  Area.SelectPointAt(p.x(), p.y());
  // setText does not run the edits' OnExit handlers, so the chosen point is not set a second time
  // from its own text.
  EDPosX->setText(QString::number(Area.SelPointX));
  EDPosY->setText(QString::number(Area.SelPointY));
  DrawPointMarker();
}

// ---------------------------------------------------------------- zoom

void TFMovement::ApplyView(bool redraw) {
  // The view must change before the background is laid, because LayBackground converts DAC units
  // to pixels through it.
  Area.ApplyView();
  if (redraw) SetBackground(&Background, BackgroundRect);
}

void TFMovement::SBZoomClick() {
  // A selection without area has no view to show: the zoom is refused.
  if (!Area.Zoom(matrixImage_)) return;
  // A new zoom can be undone, and it leaves nothing to redo.
  SBZoomUndo->setEnabled(true);
  SBZoomRedo->setEnabled(false);
  ApplyView(true);
}

void TFMovement::ApplyHistoryStep(const std::optional<QImage>& picture) {
  // There are three outcomes: no value means the history had no step and nothing changes, a null
  // image means the step has no stored picture and the background is laid anew, and a real image
  // is put back as it was.
  if (!picture) return;
  if (!picture->isNull()) {
    matrixImage_ = *picture;
    // The line and point pictures share the restored view: drawn anew in it,
    // a point picked on them is where the picture shows it.
    for (QImage* image : {&lineImage_, &pointBase_}) LayBackground(*image);
    DrawLineArea(false);
    DrawPointArea(false);
    RepaintPictures();
  } else {
    SetBackground(&Background, BackgroundRect);
  }
  // The edits are refilled before the scan figures are derived, so the panel agrees with the
  // restored rectangle throughout.
  ShowSelection();
  // Step, lines and delay of the restored rectangle, which the next scan reads.
  UpdateScanParameters();
  PublishArea();
}

void TFMovement::SBZoomUndoClick() {
  const std::optional<QImage> picture = Area.Undo(matrixImage_);
  // An undo that really happened makes a redo possible. Whether another undo is left is asked
  // after the step, since the step uses up one entry.
  if (picture) SBZoomRedo->setEnabled(true);
  ApplyHistoryStep(picture);
  SBZoomUndo->setEnabled(Area.CanUndo());
}

void TFMovement::SBZoomRedoClick() {
  const std::optional<QImage> picture = Area.Redo(matrixImage_);
  if (picture) SBZoomUndo->setEnabled(true);
  ApplyHistoryStep(picture);
  SBZoomRedo->setEnabled(Area.CanRedo());
}

void TFMovement::SBResetClick() {
  Area.Reset();
  ShowSelection();
  UpdateScanParameters();
  SBZoomUndo->setEnabled(false);
  SBZoomRedo->setEnabled(false);
  // The filled frame paints over whatever the matrix picture showed before, and the reset
  // selection is drawn on it.
  DrawMatrixArea(true);
  IMSelectMatrix->update();
  // The marker is redrawn too, because its pixel position depends on the view.
  DrawPointMarker();
}

// ---------------------------------------------------------------- drawing

void TFMovement::DrawFrame(QImage& image, bool fill) {
  QPainter painter(&image);
  const int w = image.width();
  const int h = image.height();
  painter.setPen(QPen(Qt::black, 2));
  // A filled frame erases what was in the image. The other form draws the four sides as single
  // lines and leaves a background picture visible between them.
  if (fill) {
    painter.setBrush(palette().button());
    painter.drawRect(QRect(QPoint(1, 1), QPoint(w - 1, h - 1)));
  } else {
    painter.drawLine(1, 1, w - 1, 1);
    painter.drawLine(w - 1, 1, w - 1, h - 1);
    painter.drawLine(w - 1, h - 1, 1, h - 1);
    painter.drawLine(1, h - 1, 1, 1);
  }
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(w / 2, 1, w / 2, h - 1);
  painter.drawLine(1, h / 2, w - 1, h / 2);
}

void TFMovement::DrawMatrixArea(bool fill) {
  DrawFrame(matrixImage_, fill);
  QPainter painter(&matrixImage_);
  // The selection is drawn after the frame, so its red outline stays visible where it meets the
  // border or the axes.
  painter.setPen(QPen(Qt::red, 1));
  const TPixRect& r = Area.SelPixels;
  painter.drawLine(r.Left, r.Top, r.Right, r.Top);
  painter.drawLine(r.Right, r.Top, r.Right, r.Bottom);
  painter.drawLine(r.Right, r.Bottom, r.Left, r.Bottom);
  painter.drawLine(r.Left, r.Bottom, r.Left, r.Top);
}

void TFMovement::DrawLineArea(bool fill) { DrawFrame(lineImage_, fill); }

void TFMovement::DrawPointArea(bool fill) {
  // pointBase_ holds the picture without a marker; DrawPointMarker copies it, so a change to the
  // base has to be followed by that call.
  DrawFrame(pointBase_, fill);
  DrawPointMarker();
}

void TFMovement::DrawPointMarker() {
  // Inverting strokes, so the marker shows on any background.
  pointImage_ = pointBase_;
  // Starting a painter gives pointImage_ pixels of its own, so the strokes do not reach
  // pointBase_. The fresh copy is also what removes the previous marker.
  QPainter painter(&pointImage_);
  // This mode inverts what lies beneath and ignores the pen's colour. Where two strokes cross, the
  // second inverts the pixel back.
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  const int px = Area.SelPointPixelX;
  const int py = Area.SelPointPixelY;
  painter.drawLine(px - 3, py - 3, px + 3, py + 3);
  painter.drawLine(px + 3, py - 3, px - 3, py + 3);
  if (CBShowMovementVector->isChecked() &&
      (Area.PrevPointX != Area.SelPointX || Area.PrevPointY != Area.SelPointY)) {
    // The previous point is kept in DAC units and converted here, so the vector still starts at
    // the right place after a zoom.
    const int qx = Area.UnitsToPixelX(Area.PrevPointX);
    const int qy = Area.UnitsToPixelY(Area.PrevPointY);
    painter.drawEllipse(QRect(QPoint(qx - 3, qy - 3), QPoint(qx + 3, qy + 3)));
    painter.drawLine(qx, qy, px, py);
  }
  painter.end();
  IMSelectPoint->update();
}

void TFMovement::RedrawMatrixArea() {
  // The old red outline has to be erased first: laying the background again does that, and without
  // a background the filled frame does.
  if (!Background.isNull()) LayBackground(matrixImage_);
  DrawMatrixArea(Background.isNull());
  IMSelectMatrix->update();
}

void TFMovement::SetBackground(const QImage* bitmap, const TDacRect& rect) {
  // Callers inside the form pass the address of Background itself to have it laid again in a new
  // view; a copy is needed for a picture from elsewhere.
  if (bitmap && bitmap != &Background) Background = *bitmap;
  // LayBackground reads this rectangle, so it is set before the loop.
  BackgroundRect = rect;
  if (bitmap)
    for (QImage* image : {&matrixImage_, &lineImage_, &pointBase_}) LayBackground(*image);
  DrawMatrixArea(!bitmap);
  DrawLineArea(!bitmap);
  DrawPointArea(!bitmap);
  RepaintPictures();
}

void TFMovement::LayBackground(QImage& image) {
  // The picture's DAC rectangle goes through the current view. In a zoomed view the corners may
  // fall outside the image; the picture is then stretched to that size and the painter clips the
  // rest.
  const QPoint from(Area.UnitsToPixelX(BackgroundRect.Left), Area.UnitsToPixelY(BackgroundRect.Top));
  const QPoint to(Area.UnitsToPixelX(BackgroundRect.Right), Area.UnitsToPixelY(BackgroundRect.Bottom));
  QPainter painter(&image);
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(palette().button());
  // Filling first clears old pixels from the parts the picture does not cover. If Background is
  // null, the plain face is the result.
  painter.drawRect(QRect(QPoint(1, 1), QPoint(image.width() - 1, image.height() - 1)));
  if (!Background.isNull()) painter.drawImage(QRect(from, QSize(to.x() - from.x(), to.y() - from.y())), Background);
}

void TFMovement::RepaintPictures() {
  IMSelectMatrix->update();
  IMSelectLine->update();
  IMSelectPoint->update();
}
