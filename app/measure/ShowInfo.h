#pragma once
// The small stay-on-top box through which a scan worker counts its run-in
// down and the operator skips it. It has no handlers of its own: each run
// sets the text, the button's caption and its click handler.
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

class TFShowInfo : public QWidget {
  Q_OBJECT

 public:
  explicit TFShowInfo(QWidget* parent = nullptr);
  ~TFShowInfo() override;

  void FormCreate();
  void FormDestroy() {}

  // Replaces whatever handler an earlier run bound to the button.
  void SetClickHandler(std::function<void()> handler);
  // Centred on the main window, when there is one.
  void ShowCentred();

  QLabel* STMessage = nullptr;
  QPushButton* sbOK = nullptr;

 private:
  std::function<void()> click_;
};

extern TFShowInfo* FShowInfo;
