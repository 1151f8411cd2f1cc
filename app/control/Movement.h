#pragma once
// The scan area panel "Area": the scan rectangle in DAC units drawn and
// edited on a picture of the whole scanner field, with zoom into it and
// undo and redo of the zoom steps; points per line, lines, step and delay
// per point; the scan pattern; the run-in passes; and one point of the field
// to which the probe can be moved. The arithmetic is TScanAreaGeometry
// (MovementGeometry.h); this form moves values between it, the controls
// and section "Movement" of the settings file.
//
// Workers never call this form: the scan threads take TakeScanSnapshot()
// (ScanSnapshot.h) on the main thread when they start.
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>

#include "app/control/MovementGeometry.h"

class QCheckBox;
class QTabWidget;
class QToolButton;
class QPushButton;

// A 181 × 181 picture of the field; the form draws into its image.
class TAreaPicture : public QWidget {
  Q_OBJECT

 public:
  TAreaPicture(QWidget* parent, QImage& image);
  std::function<void(QMouseEvent*)> OnMouseDown;
  std::function<void(QMouseEvent*)> OnMouseMove;
  std::function<void(QMouseEvent*)> OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage& image_;
};

// The panel's edits: digits, Backspace, Enter and Escape pass (with
// `fractions` also ',' and '.'); Enter runs the exit handler and selects
// the text, as leaving the edit does.
class TAreaEdit : public QLineEdit {
  Q_OBJECT

 public:
  TAreaEdit(QWidget* parent, const char* name, bool fractions = false);
  std::function<void()> OnExit;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool fractions_;
};

// The pattern combo: each item is drawn as its pattern's picture.
class TPatternCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TPatternCombo(QWidget* parent);
  static QPixmap PatternPicture(int pattern);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TFMovement : public QWidget {
  Q_OBJECT

 public:
  explicit TFMovement(QWidget* parent = nullptr);
  ~TFMovement() override;

  void FormCreate();
  void FormDestroy();
  void LoadSettings();
  void SaveSettings();

  // Read by the data model, the scan workers' snapshot and the viewers.
  // Points per line and lines: −1 when the edit is empty; other texts that
  // are not integers throw platform::ConvertError.
  int32_t NumPointX() const;
  int32_t NumPointY() const;
  TDacRect GetSelection() const { return Area.SelMatrix; }
  // 0..245; main thread only, as it reads the delay edit.
  uint16_t PointDelay() const;
  // Throws platform::ConvertError for an empty or non-numeric text.
  int32_t RunInCount() const;
  int32_t SelPointX() const { return Area.SelPointX; }
  int32_t SelPointY() const { return Area.SelPointY; }
  int32_t Pattern = 0;
  int32_t Measurement = 700000;
  double NmPerUnitX = 0;
  double NmPerUnitY = 0;

  // Lays `bitmap` (null: none) under the field over `rect` (DAC units).
  void SetBackground(const QImage* bitmap, const TDacRect& rect);
  void UpdateUnits();

  void SetSelLeft(int32_t value) { Area.SetSelLeft(value); }
  void SetSelTop(int32_t value) { Area.SetSelTop(value); }
  void SetSelRight(int32_t value) { Area.SetSelRight(value); }
  void SetSelBottom(int32_t value) { Area.SetSelBottom(value); }
  void SetSelWidth(int32_t value) { Area.SetSelWidth(value); }
  void SetSelHeight(int32_t value) { Area.SetSelHeight(value); }
  int32_t SelWidth() const { return Area.SelWidth(); }
  int32_t SelHeight() const { return Area.SelHeight(); }
  void SetSelPointX(int32_t value);
  void SetSelPointY(int32_t value);
  void UpdateScanParameters();
  void ShowPointDelay();
  void ShowSelection();

  const QImage& MatrixPicture() const { return matrixImage_; }
  const QImage& PointPicture() const { return pointImage_; }
  const TScanAreaGeometry& Geometry() const { return Area; }

 public slots:
  void SBResetClick();
  void SBZoomClick();
  void SBZoomUndoClick();
  void SBZoomRedoClick();
  void BBSetPositionClick();
  void CBMatrixPatternChange(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildPointPage(QWidget* page);
  void BuildMatrixPage(QWidget* page);
  QToolButton* NewSpeedButton(QWidget* parent, const char* name, const char* text, const char* hint);
  void EdgeSet(TSelEdge edge);
  void PublishArea();
  void ApplyView(bool redraw);
  void ApplyHistoryStep(const std::optional<QImage>& picture);
  void ApplyCursor();
  void DrawFrame(QImage& image, bool fill);
  void DrawMatrixArea(bool fill);
  void DrawLineArea(bool fill);
  void DrawPointArea(bool fill);
  void DrawPointMarker();
  void RedrawMatrixArea();
  void RepaintPictures();
  // Clears `image` and lays Background over BackgroundRect in the current view.
  void LayBackground(QImage& image);
  void ShowWidthAndHeight();
  void ReportConversion(const std::exception& error);
  void InvalidParameters();

  void EDEdgeExit(TAreaEdit* edit, void (TFMovement::*setter)(int32_t));
  void EDWidthExit();
  void EDHeightExit();
  void EDNumPointXExit();
  void EDNumPointYExit();
  void EDrStepExit();
  void EDPosXExit();
  void EDPosYExit();
  void IMSelectMatrixMouseDown(QMouseEvent* event);
  void IMSelectMatrixMouseMove(QMouseEvent* event);
  void IMSelectMatrixMouseUp(QMouseEvent* event);
  void IMSelectPointMouseDown(QMouseEvent* event);

  TScanAreaGeometry Area;
  QImage matrixImage_;
  QImage lineImage_;
  QImage pointImage_;
  // The point picture without its marker: the marker is laid over a copy,
  // so it follows every change of the view without erasing strokes that
  // were drawn under another mapping.
  QImage pointBase_;
  QImage Background;
  TDacRect BackgroundRect;
  bool docked_ = true;
  // A mouse gesture on the matrix picture runs from press to release.
  bool mouseGesture_ = false;
  bool gestureWarned_ = false;

  QTabWidget* PCScanningSet = nullptr;
  TAreaPicture* IMSelectPoint = nullptr;
  TAreaPicture* IMSelectLine = nullptr;
  TAreaPicture* IMSelectMatrix = nullptr;
  QToolButton* SBReset = nullptr;
  QToolButton* SBZoom = nullptr;
  QToolButton* SBZoomUndo = nullptr;
  QToolButton* SBZoomRedo = nullptr;
  QCheckBox* CBSquare = nullptr;
  TAreaEdit* EDNumPointX = nullptr;
  TAreaEdit* EDNumPointY = nullptr;
  TAreaEdit* EDrStep = nullptr;
  TAreaEdit* EDRunInRegion = nullptr;
  TAreaEdit* EDrDelay = nullptr;
  TPatternCombo* CBMatrixPattern = nullptr;
  TAreaEdit* EDLeftCorner = nullptr;
  TAreaEdit* EDTopCorner = nullptr;
  TAreaEdit* EDRightCorner = nullptr;
  TAreaEdit* EDBottomCorner = nullptr;
  TAreaEdit* EDWidth = nullptr;
  TAreaEdit* EDHeight = nullptr;
  TAreaEdit* EDPosX = nullptr;
  TAreaEdit* EDPosY = nullptr;
  QPushButton* BBSetPosition = nullptr;
  QCheckBox* CBShowMovementVector = nullptr;
};

extern TFMovement* FMovement;
