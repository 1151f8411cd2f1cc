#pragma once
// A small raised colour swatch that looks pressed while the mouse button is
// down and can let the user pick a new colour.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "components/KvCanvas.h"

namespace KvC {

class TKvColorButton : public QWidget, public TObject {
  Q_OBJECT

 public:
  // Asks the user for a colour preset to `current`; nullopt when cancelled.
  using TColorChooser = std::function<std::optional<TColor>(TColor current, QWidget* parent)>;

  // 23 by 22 pixels.
  explicit TKvColorButton(QWidget* parent = nullptr);

  std::string Version() const { return "1.0"; }
  void SetVersion(const std::string&) {}

  TColor Color() const { return color_; }
  // From code: repaints, raises no OnChange.
  void SetColor(TColor value);
  bool EraseBackground() const { return eraseBackground_; }
  void SetEraseBackground(bool value);
  // A click opens the colour chooser.
  bool ShowColorDialog = false;

  // Paints at once.
  void Display();
  // The canvas being painted on, for OnPaint; null outside painting.
  TCanvas* Canvas() const { return canvas_; }

  TNotifyEvent OnPaint;
  // The user confirmed a colour other than the current one.
  TNotifyEvent OnChange;
  TNotifyEvent OnClick;

  // Process-wide, as message boxes are, so that tests answer the dialog.
  // The default opens a QColorDialog. Returns the previous chooser.
  static TColorChooser SetColorChooser(TColorChooser chooser);

 protected:
  virtual void Click();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TColor color_ = clBtnFace;
  bool eraseBackground_ = false;
  bool pressed_ = false;
  TCanvas* canvas_ = nullptr;
};

}  // namespace KvC
