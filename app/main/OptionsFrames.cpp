/*
 * Implements the option pages as frames that load their controls from the global ProgramOptions
 * when built and write back from the controls' handlers. Loading comes before the handlers are
 * attached, so filling a page does not count as a change by the user. ProgramOptions may be null:
 * the pages then show fixed defaults and their handlers store nothing. Text fields are copied when
 * editing finishes, and once more through StoreEdits, while colour changes also refresh the
 * preview bar or the indicator panel.
 */
#include "app/main/OptionsFrames.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/control/Indicator.h"
#include "app/control/TwainWrapper.h"
#include "app/main/ProgramOptions.h"
#include "components/KvColorButton.h"
#include "components/KvPaletteBar.h"
#include "platform/MessageBox.h"

namespace {

// Hands back the same pointer in its concrete type, so a widget can be created, named and assigned
// to a typed member in one expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// The starting colour is set here, before the caller assigns OnChange, so showing the stored value
// cannot run a page's change handler.
KvC::TKvColorButton* ColorButton(QWidget* parent, const char* name, TOptionColor color) {
  auto* button = Named(new KvC::TKvColorButton(parent), name);
  button->ShowColorDialog = true;
  button->SetColor(color);
  button->setFixedSize(23, 22);
  return button;
}

}  // namespace

TOptionsDataPrefFrame::TOptionsDataPrefFrame(QWidget* parent) : QFrame(parent) {
  setObjectName("OptionsDataPrefFrame");
  auto* layout = new QVBoxLayout(this);
  CBSingleObjectData = Named(new QCheckBox("Start each scan in the same window", this), "CBSingleObjectData");
  layout->addWidget(CBSingleObjectData);
  auto* tilt = new QGroupBox(" Eliminate profile tilt on the fly ", this);
  auto* tiltLayout = new QVBoxLayout(tilt);
  RBNone = Named(new QRadioButton("None", tilt), "RBNone");
  RB1stOrderLine = Named(new QRadioButton("1st order line", tilt), "RB1stOrderLine");
  RB2ndOrderLine = Named(new QRadioButton("2nd order line", tilt), "RB2ndOrderLine");
  // Hidden, but still part of the group with its tag: a stored AutoTiltProfile of 2 checks this
  // button and stays in place until one of the visible buttons is clicked.
  RB2ndOrderLine->setVisible(false);
  int tag = 0;
  for (QRadioButton* button : {RBNone, RB1stOrderLine, RB2ndOrderLine}) {
    tiltLayout->addWidget(button);
    // The tag is the value stored in AutoTiltProfile, so the order of the list matters: RBNone
    // gets 0, RB1stOrderLine 1 and RB2ndOrderLine 2. The comparisons below that load the option
    // rely on the same numbers.
    button->setProperty("tag", tag++);
  }
  layout->addWidget(tilt);
  CBSaveOriginalData = Named(new QCheckBox("Save non-corrected data", this), "CBSaveOriginalData");
  layout->addWidget(CBSaveOriginalData);
  layout->addStretch();

  if (ProgramOptions) {
    CBSingleObjectData->setChecked(ProgramOptions->SingleObjectData);
    RBNone->setChecked(ProgramOptions->AutoTiltProfile == 0);
    RB1stOrderLine->setChecked(ProgramOptions->AutoTiltProfile == 1);
    RB2ndOrderLine->setChecked(ProgramOptions->AutoTiltProfile == 2);
    CBSaveOriginalData->setChecked(ProgramOptions->SaveOriginalData);
  }
  // The user's clicks only: setting the marks above changes nothing.
  connect(CBSingleObjectData, &QCheckBox::clicked, this, [this] {
    if (ProgramOptions) ProgramOptions->SingleObjectData = CBSingleObjectData->isChecked();
  });
  connect(CBSaveOriginalData, &QCheckBox::clicked, this, [this] {
    if (ProgramOptions) ProgramOptions->SaveOriginalData = CBSaveOriginalData->isChecked();
  });
  for (QRadioButton* button : {RBNone, RB1stOrderLine, RB2ndOrderLine})
    connect(button, &QRadioButton::clicked, this, [button] {
      // The button is captured by value, as the loop variable is gone by the time of the click;
      // its tag supplies the number to store.
      if (ProgramOptions) ProgramOptions->AutoTiltProfile = button->property("tag").toInt();
    });
}

TOptionsVideoFrame::TOptionsVideoFrame(QWidget* parent) : QFrame(parent) {
  setObjectName("OptionsVideoFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(4);

  auto* video = new QGroupBox(" Video ", this);
  auto* videoLayout = new QGridLayout(video);
  videoLayout->setContentsMargins(6, 4, 6, 6);
  videoLayout->setVerticalSpacing(4);
  // The radio buttons get a group box of their own because Qt makes radio buttons exclusive among
  // children of the same parent.
  auto* source = new QGroupBox("Source", video);
  auto* sourceLayout = new QHBoxLayout(source);
  sourceLayout->setContentsMargins(6, 2, 6, 2);
  RBInternal = Named(new QRadioButton("Internal", source), "RBInternal");
  RBExternal = Named(new QRadioButton("External", source), "RBExternal");
  // Default for the case without ProgramOptions; otherwise the stored InternalVideo decides
  // further down.
  RBExternal->setChecked(true);
  sourceLayout->addWidget(RBInternal);
  sourceLayout->addWidget(RBExternal);
  videoLayout->addWidget(source, 0, 0, 1, 2);
  BBSelectSource = Named(new QPushButton("Source", video), "BBSelectSource");
  videoLayout->addWidget(BBSelectSource, 0, 2, Qt::AlignBottom);
  videoLayout->addWidget(new QLabel("Path", video), 1, 0);
  LEVideoCAMPath = Named(new QLineEdit(video), "LEVideoCAMPath");
  videoLayout->addWidget(LEVideoCAMPath, 1, 1);
  SBBrowseVideoCAM = Named(new QToolButton(video), "SBBrowseVideoCAM");
  SBBrowseVideoCAM->setText("...");
  videoLayout->addWidget(SBBrowseVideoCAM, 1, 2);
  videoLayout->addWidget(new QLabel("Window caption", video), 2, 0, 1, 3);
  EDVideoWindowCaption = Named(new QLineEdit(video), "EDVideoWindowCaption");
  videoLayout->addWidget(EDVideoWindowCaption, 3, 0, 1, 3);
  layout->addWidget(video);

  auto* tarnlook = new QGroupBox(" Tarnlook ", this);
  auto* tarnlookLayout = new QHBoxLayout(tarnlook);
  tarnlookLayout->setContentsMargins(6, 4, 6, 6);
  tarnlookLayout->addWidget(new QLabel("Path", tarnlook));
  LETarnlookPath = Named(new QLineEdit(tarnlook), "LETarnlookPath");
  tarnlookLayout->addWidget(LETarnlookPath);
  SBBrowseTarnlook = Named(new QToolButton(tarnlook), "SBBrowseTarnlook");
  SBBrowseTarnlook->setText("...");
  tarnlookLayout->addWidget(SBBrowseTarnlook);
  layout->addWidget(tarnlook);
  layout->addStretch();

  // One file dialog, owned by the frame, serves both browse buttons; Browse points it at the
  // option concerned before each use.
  OpenDialog = Named(new QFileDialog(this), "OpenDialog");
  OpenDialog->setDefaultSuffix("exe");
  OpenDialog->setNameFilter("Executable files (*.exe)");
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);

  if (ProgramOptions) {
    LEVideoCAMPath->setText(QString::fromStdString(ProgramOptions->VideoCAMPath));
    LETarnlookPath->setText(QString::fromStdString(ProgramOptions->TarnlookPath));
    EDVideoWindowCaption->setText(QString::fromStdString(ProgramOptions->VideoWindowCaption));
    (ProgramOptions->InternalVideo ? RBInternal : RBExternal)->setChecked(true);
    // A long path shows from its start.
    for (QLineEdit* edit : {LEVideoCAMPath, LETarnlookPath, EDVideoWindowCaption}) edit->setCursorPosition(0);
  }

  // Both buttons share a handler because it reads the state of RBInternal, which is already
  // settled when clicked is emitted, whichever of the two was pressed.
  connect(RBInternal, &QRadioButton::clicked, this, [this] { RBInternalClick(); });
  connect(RBExternal, &QRadioButton::clicked, this, [this] { RBInternalClick(); });
  connect(BBSelectSource, &QPushButton::clicked, this, [this] { BBSelectSourceClick(); });
  // Leaving an edit, by focus or with Enter.
  connect(LEVideoCAMPath, &QLineEdit::editingFinished, this, [this] { LEVideoCAMPathExit(); });
  connect(EDVideoWindowCaption, &QLineEdit::editingFinished, this, [this] { EDVideoWindowCaptionExit(); });
  connect(LETarnlookPath, &QLineEdit::editingFinished, this, [this] { LETarnlookPathExit(); });
  // ProgramOptions is looked up at the click, not when the page is built, so the reference given
  // to Browse belongs to the object that exists at that moment.
  connect(SBBrowseVideoCAM, &QToolButton::clicked, this, [this] {
    if (ProgramOptions) Browse(LEVideoCAMPath, ProgramOptions->VideoCAMPath);
  });
  connect(SBBrowseTarnlook, &QToolButton::clicked, this, [this] {
    if (ProgramOptions) Browse(LETarnlookPath, ProgramOptions->TarnlookPath);
  });
}

void TOptionsVideoFrame::RBInternalClick() {
  if (ProgramOptions) ProgramOptions->InternalVideo = RBInternal->isChecked();
}

// ChoiceProblem is asked after the choice has been attempted, and also when TwainWrapper is null.
// An empty answer means that no box appears.
void TOptionsVideoFrame::BBSelectSourceClick() {
  if (TwainWrapper) TwainWrapper->ChooseSource();
  // A list that cannot show, as none is there, would leave the button
  // doing nothing.
  const std::string problem = ChoiceProblem(TwainWrapper);
  if (!problem.empty()) platform::MessageBox(nullptr, problem, "Error", platform::BoxIcon::Error);
}

// Reached by presses on the frame itself and by those its child widgets pass on. It copies the
// radio state into the options again, which changes nothing when the two already agree.
void TOptionsVideoFrame::mousePressEvent(QMouseEvent* event) {
  RBInternalClick();
  QFrame::mousePressEvent(event);
}

// The text is stored as UTF-8 and just as typed: there is no check that the file exists, and an
// empty edit stores an empty path.
void TOptionsVideoFrame::LEVideoCAMPathExit() {
  if (ProgramOptions) ProgramOptions->VideoCAMPath = LEVideoCAMPath->text().toStdString();
}

void TOptionsVideoFrame::EDVideoWindowCaptionExit() {
  if (ProgramOptions) ProgramOptions->VideoWindowCaption = EDVideoWindowCaption->text().toStdString();
}

void TOptionsVideoFrame::LETarnlookPathExit() {
  if (ProgramOptions) ProgramOptions->TarnlookPath = LETarnlookPath->text().toStdString();
}

// Each handler just copies its edit into its option, so running them again after a normal exit
// from a field does no harm. The edits win over the options here, so code that changes one of
// these options while the page exists must update its edit as well.
void TOptionsVideoFrame::StoreEdits() {
  LEVideoCAMPathExit();
  EDVideoWindowCaptionExit();
  LETarnlookPathExit();
}

// The option is a reference into ProgramOptions and is written directly, since setText does not
// emit editingFinished. The edit must be set too, or StoreEdits would put the old path back when
// the dialog closes. Cancelling leaves both untouched.
void TOptionsVideoFrame::Browse(QLineEdit* edit, std::string& option) {
  OpenDialog->selectFile(QString::fromStdString(option));
  if (OpenDialog->exec() != QDialog::Accepted || OpenDialog->selectedFiles().isEmpty()) return;
  option = OpenDialog->selectedFiles().front().toStdString();
  edit->setText(QString::fromStdString(option));
}

TOptionsImageColorFrame::TOptionsImageColorFrame(QWidget* parent) : QFrame(parent) {
  setObjectName("OptionsImageColorFrame");
  auto* layout = new QGridLayout(this);
  // Without options the ends are white and black: 16777215 is 0xFFFFFF, all three colour bytes at
  // 255.
  const TOptionColor top = ProgramOptions ? ProgramOptions->TopLevelColor : 16777215;
  const TOptionColor bottom = ProgramOptions ? ProgramOptions->BottomLevelColor : 0;
  layout->addWidget(new QLabel("Top level color", this), 0, 0);
  btnTopLevelColor = ColorButton(this, "btnTopLevelColor", top);
  layout->addWidget(btnTopLevelColor, 0, 1);
  layout->addWidget(new QLabel("Bottom level color", this), 1, 0);
  btnBottomLevelColor = ColorButton(this, "btnBottomLevelColor", bottom);
  layout->addWidget(btnBottomLevelColor, 1, 1);
  layout->setRowStretch(2, 1);
  KvPaletteBar = Named(new KvC::TKvPaletteBar(this), "KvPaletteBar");
  KvPaletteBar->SetOrientation(KvC::pboVertical);
  KvPaletteBar->LeftAxis()->SetMin(0);
  KvPaletteBar->LeftAxis()->SetMax(100);
  KvPaletteBar->LeftAxis()->SetVisible(true);
  KvPaletteBar->setFixedWidth(80);
  KvPaletteBar->setMinimumHeight(150);
  // The callback keeps no colours of its own but asks ProgramOptions on each call, so the bar
  // follows the options as they change. The lowest byte is red, then green, then blue: 0x0080FF
  // gives red 255, green 128 and blue 0.
  KvPaletteBar->OnGetBarColor = [](KvC::TObject*, double t, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const TOptionColor color = ProgramOptions ? ProgramOptions->LevelColor(t) : 0;
    red = color & 0xFF;
    green = (color >> 8) & 0xFF;
    blue = (color >> 16) & 0xFF;
  };
  layout->setColumnStretch(2, 1);
  // The bar spans rows 0 to 2 in column 3. The stretch on row 2 takes the spare height, keeping
  // the two colour rows together at the top, and the stretch on column 2 pushes the bar to the
  // right.
  layout->addWidget(KvPaletteBar, 0, 3, 3, 1);
  for (KvC::TKvColorButton* button : {btnTopLevelColor, btnBottomLevelColor})
    button->OnChange = [this](KvC::TObject*) { btnTopLevelColorChange(); };
}

// Serves both buttons and stores both colours, so it need not know which one changed. The options
// are written before Display because the bar's callback takes its colours from them.
void TOptionsImageColorFrame::btnTopLevelColorChange() {
  if (ProgramOptions) {
    ProgramOptions->TopLevelColor = btnTopLevelColor->Color();
    ProgramOptions->BottomLevelColor = btnBottomLevelColor->Color();
  }
  KvPaletteBar->Display();
}

TOptionsIndicatorColorsFrame::TOptionsIndicatorColorsFrame(QWidget* parent) : QFrame(parent) {
  setObjectName("OptionsIndicatorColorsFrame");
  // Object names and labels are parallel tables indexed by tag, which is also the index into
  // IndicatorColors and Buttons. An entry moved in one table has to move in the other, or a label
  // would stand beside the wrong colour: tag 5, for example, is "Bar2ValuePlus" and "Central bar
  // value +".
  static const char* const kNames[IndicatorColorCount] = {
      "Background", "Ticks",          "BarBackground", "BarBorder", "Bar1Value",   "Bar2ValuePlus",
      "Bar2ValueMinus", "Bar2SP",     "Bar3Value",     "TopLabels", "BottomLabels"};
  static const char* const kLabels[IndicatorColorCount] = {
      "Background",          "Ticks",          "Bar background",        "Bar border",      "Left bar value",
      "Central bar value +", "Central bar value -", "Central bar value SP", "Right bar value", "Top labels",
      "Bottom labels"};
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(2, 4, 2, 4);
  layout->setHorizontalSpacing(4);
  layout->setVerticalSpacing(4);
  // Column 2 holds no widget; it is the gap between the two label and button pairs.
  layout->setColumnMinimumWidth(2, 2);
  for (int tag = 0; tag < IndicatorColorCount; ++tag) {
    const TOptionColor color = ProgramOptions ? ProgramOptions->IndicatorColors[tag] : 0;
    Buttons[tag] = ColorButton(this, kNames[tag], color);
    Buttons[tag]->setProperty("tag", tag);
    // Two columns of label and button.
    const int row = tag % 6, column = (tag / 6) * 3;
    // Tags 0 to 5 fill the left pair and 6 to 10 the right one. Tag 7, for example, has row 7 % 6
    // = 1 and column (7 / 6) * 3 = 3, so its label is in column 3 and its button in column 4.
    layout->addWidget(new QLabel(kLabels[tag], this), row, column);
    layout->addWidget(Buttons[tag], row, column + 1, Qt::AlignLeft);
    // The tag is captured by value, so each button keeps its own index after the loop has moved
    // on.
    Buttons[tag]->OnChange = [this, tag](KvC::TObject*) { BackgroundChange(tag); };
  }
  // Rows 0 to 5 are in use; the empty row 6 takes the spare height so that the buttons stay close
  // together.
  layout->setRowStretch(6, 1);
}

// The new colour is stored before the indicator panel is told to apply its colours. The panel may
// not exist, in which case the option alone changes.
void TOptionsIndicatorColorsFrame::BackgroundChange(int tag) {
  if (ProgramOptions) ProgramOptions->IndicatorColors[tag] = Buttons[tag]->Color();
  if (FIndicator) FIndicator->ApplyModeAndColors();
}
