#pragma once
// A label whose caption is drawn at any angle, raised or recessed: the
// vertical captions beside the panels' sliders and the value labels of the
// profile windows.
#include <QLabel>

namespace KvC {

enum TTextStyle : uint8_t { tsNone = 0, tsRaised = 1, tsRecessed = 2 };

// Where a caption of extent (cx, cy) turned by `angle` degrees (0..360,
// counter-clockwise) lies: the text's own top left corner is (dx, dy) from
// the label's, and the turned text fits in width by height.
struct TRotatedText {
  int dx = 0;
  int dy = 0;
  int width = 0;
  int height = 0;
};
TRotatedText RotatedTextBox(int angle, int cx, int cy);

class TKvRotateLabel : public QLabel {
  Q_OBJECT

 public:
  // Angle 0, raised, font "Arial", top left alignment, AutoSize on.
  explicit TKvRotateLabel(QWidget* parent = nullptr);
  TKvRotateLabel(const QString& caption, QWidget* parent = nullptr);

  int Angle() const { return angle_; }
  // Degrees counter-clockwise, brought into 0..360 (-90 becomes 270).
  void SetEscapement(int value);
  TTextStyle TextStyle() const { return textStyle_; }
  void SetTextStyle(TTextStyle value);
  // The label takes the size of its (turned) caption.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  // Leaves the background unpainted.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // "&" marks the next character as a shortcut; without it "&" shows as is.
  bool ShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool value);

  // Hides QLabel::setText so that the size follows the caption; call it
  // through this class (a caption set through QLabel is sized at the next
  // change of angle, font or AutoSize).
  void setText(const QString& caption);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Draws the caption into `rect`; an unturned caption with the Qt text
  // flags `flags`. Layout (the vertical alignment) counts only for turned
  // text.
  virtual void DoDrawLabelText(QPainter& painter, QRect rect, int flags);

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QSize CaptionExtent() const;
  QSize AutoSizedExtent() const;
  void AdjustAutoSize();
  void DrawCaption(QPainter& painter, const QRect& rect, int flags, const QColor& color);

  int angle_ = 0;
  TTextStyle textStyle_ = tsRaised;
  bool autoSize_ = true;
  bool transparent_ = false;
  bool showAccelChar_ = true;
};

}  // namespace KvC
