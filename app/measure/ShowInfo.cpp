/*
 * Builds a small frameless box with one message and one button, hidden by FormCreate until
 * ShowCentred places and raises it. A click runs whichever handler was set last.
 */
#include "app/measure/ShowInfo.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "app/main/Main.h"

TFShowInfo* FShowInfo = nullptr;

TFShowInfo::TFShowInfo(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FShowInfo");
  setWindowTitle("Info");
  setFixedSize(289, 51);
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(0, 0, 289, 51);
  STMessage = new QLabel(panel);
  STMessage->setObjectName("STMessage");
  STMessage->setAlignment(Qt::AlignCenter);
  STMessage->setGeometry(10, 10, 271, 17);
  sbOK = new QPushButton(panel);
  sbOK->setObjectName("sbOK");
  sbOK->setFlat(true);
  sbOK->setGeometry(105, 30, 81, 17);
  connect(sbOK, &QPushButton::clicked, this, [this] {
    // A copy: the handler may rebind the button while it runs.
    auto handler = click_;
    // Calling an empty std::function would throw, so a click before any handler is set does
    // nothing.
    if (handler) handler();
  });
}

TFShowInfo::~TFShowInfo() = default;

void TFShowInfo::FormCreate() { hide(); }

void TFShowInfo::SetClickHandler(std::function<void()> handler) { click_ = std::move(handler); }

void TFShowInfo::ShowCentred() {
  if (FMain) {
    const QRect main = FMain->frameGeometry();
    // Half the box is 144 by 25 in integer division: a main window centred at (960, 540) puts the
    // corner at (816, 515).
    move(main.center() - QPoint(width() / 2, height() / 2));
  }
  show();
  raise();
}
