#pragma once
// A control that shows a bitmap of its own, Background. Forms draw on the
// background's canvas and call Display, or let every drawing repaint at once
// (AutoRefresh). Painting composes the control's picture synchronously in a
// surface bitmap; the window system's paint only copies that surface out.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "components/KvCanvas.h"

namespace KvC {

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

class TKvImage : public QWidget, public TObject {
  Q_OBJECT

 public:
  explicit TKvImage(QWidget* parent = nullptr);
  ~TKvImage() override;

  TBitmap* Background() const { return background_.get(); }
  // Copies Value into the owned background.
  void SetBackground(TBitmap* Value);
  std::string Version() const { return "1.0"; }
  void SetVersion(const std::string&) {}
  bool AutoRefresh() const { return autoRefresh_; }
  void SetAutoRefresh(bool Value);
  bool EraseBackground() const { return eraseBackground_; }
  void SetEraseBackground(bool Value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);

  // The end of setting the component up; from here on changes repaint when
  // AutoRefresh is set. Forms built in code call it once they have set the
  // component's properties.
  virtual void Loaded();
  bool IsLoaded() const { return loaded_; }

  // Composes the picture at once (the forms' call after drawing).
  void Display() { RunPaint(); }
  // Every change of the picture arrives here; it repaints only when the
  // image is loaded, AutoRefresh is set and no update bracket is open.
  virtual void Change(TObject* Sender);
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Requests a paint at the next window paint.
  void Invalidate();

  // The control's own canvas: the surface that the window shows.
  TCanvas* Canvas() { return surface_.Canvas(); }
  const QImage& Surface() const { return surface_.Image(); }

  TNotifyEvent OnPaint;
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

 protected:
  // Composes the picture on Canvas(); runs only through RunPaint, never
  // nested in itself.
  virtual void Paint();
  virtual void AdjustSize();
  void RunPaint();
  bool Destroying() const { return destroying_; }
  // Copies the top left part of a bitmap that fits the surface.
  void CopyToSurface(TBitmap* bitmap);

  // Composes first when a change is pending or the size no longer fits.
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

  bool destroying_ = false;

 private:
  std::unique_ptr<TBitmap> background_;
  TBitmap surface_;
  bool autoRefresh_ = false;
  bool eraseBackground_ = false;
  bool autoSize_ = false;
  bool loaded_ = false;
  bool repaintEnabled_ = true;
  int updateCount_ = 0;
  bool painting_ = false;
  bool dirty_ = true;
  bool pressed_ = false;
};

}  // namespace KvC
