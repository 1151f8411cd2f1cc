#pragma once
// A slider that tells, besides every move, when the user has finished one:
// the panels show the value while it moves and send it to the controller only
// once the drag or the key press is over.
#include <QSlider>
#include <functional>

#include "components/KvCanvas.h"

namespace KvC {

class TKvTrackBar : public QSlider, public TObject {
  Q_OBJECT

 public:
  // Horizontal, as the original track bar starts.
  explicit TKvTrackBar(QWidget* parent = nullptr);
  TKvTrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // Hides QSlider::setOrientation: a vertical bar has its minimum at the top
  // and Up/PageUp move towards it, as the panels' "Max - Position" expects.
  // Call it through this class.
  void setOrientation(Qt::Orientation orientation);

  // Every change of the position, from the user or from code: setting the
  // position from code fires it as the original did (QSlider::valueChanged).
  TNotifyEvent OnChange;
  // Once when a mouse press or a key press has ended at another position.
  TNotifyEvent OnChanged;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void Remember();
  void ReportIfMoved();

  int remembered_ = 0;
  bool pressed_ = false;
};

}  // namespace KvC
