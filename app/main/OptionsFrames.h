#pragma once
// The four pages of the options dialog. Each writes into ProgramOptions as
// soon as one of its controls changes; there is nothing to cancel.
#include <QFrame>
#include <string>

class QCheckBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace KvC {
class TKvColorButton;
class TKvPaletteBar;
}  // namespace KvC

// "General": viewers and tilt subtraction.
class TOptionsDataPrefFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TOptionsDataPrefFrame(QWidget* parent = nullptr);

  QCheckBox* CBSingleObjectData = nullptr;
  QRadioButton* RBNone = nullptr;
  QRadioButton* RB1stOrderLine = nullptr;
  QRadioButton* RB2ndOrderLine = nullptr;
  QCheckBox* CBSaveOriginalData = nullptr;
};

// "Tools": the video source and the two outside programs.
class TOptionsVideoFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TOptionsVideoFrame(QWidget* parent = nullptr);

  // The three edits' exit handlers at once: the dialog runs them when it
  // closes, so that a text typed and left with Enter or Esc is kept.
  void StoreEdits();

  QRadioButton* RBInternal = nullptr;
  QRadioButton* RBExternal = nullptr;
  QPushButton* BBSelectSource = nullptr;
  QLineEdit* LEVideoCAMPath = nullptr;
  QToolButton* SBBrowseVideoCAM = nullptr;
  QLineEdit* EDVideoWindowCaption = nullptr;
  QLineEdit* LETarnlookPath = nullptr;
  QToolButton* SBBrowseTarnlook = nullptr;
  QFileDialog* OpenDialog = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void RBInternalClick();
  void BBSelectSourceClick();
  void LEVideoCAMPathExit();
  void EDVideoWindowCaptionExit();
  void LETarnlookPathExit();
  void Browse(QLineEdit* edit, std::string& option);
};

// "Color.Image": the two ends of the image palette and its preview.
class TOptionsImageColorFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TOptionsImageColorFrame(QWidget* parent = nullptr);

  KvC::TKvColorButton* btnTopLevelColor = nullptr;
  KvC::TKvColorButton* btnBottomLevelColor = nullptr;
  KvC::TKvPaletteBar* KvPaletteBar = nullptr;

 private:
  void btnTopLevelColorChange();
};

// "Color.Indicator": the eleven colours of the indicator panel.
class TOptionsIndicatorColorsFrame : public QFrame {
  Q_OBJECT

 public:
  explicit TOptionsIndicatorColorsFrame(QWidget* parent = nullptr);

  // By tag, 0..10, in the order of the options' indicator colours.
  KvC::TKvColorButton* Buttons[11] = {};

 private:
  void BackgroundChange(int tag);
};
