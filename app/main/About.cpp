/*
 * Draws the program's picture in code and shows it in a fixed-size dialog and as the default
 * window icon. The constructor lays out the whole dialog; FormCreate then sets whether the OK
 * button shows, going by the global FMain at that moment. ShowSplash shows the dialog without
 * blocking for an answer: it waits in a local event loop until the window is exposed, paints it
 * and returns to the caller.
 */
#include "app/main/About.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "app/main/Main.h"

namespace {

// The product picture: a cantilever with its tip over a scanned surface.
QPixmap ProductPicture() {
  QPixmap picture(96, 96);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 96);
  sky.setColorAt(0, QColor(40, 70, 140));
  sky.setColorAt(1, QColor(10, 20, 50));
  painter.setBrush(sky);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(0, 0, 96, 96, 10, 10);
  QPainterPath surface;
  surface.moveTo(0, 96);
  for (int x = 0; x <= 96; x += 4) {
    // y grows downward and stays between 63 and 81, so the surface never reaches the point of the
    // tip at y 58.
    const double y = 72 + 6 * std::sin(x / 7.0) + 3 * std::sin(x / 2.3);
    surface.lineTo(x, y);
  }
  surface.lineTo(96, 96);
  QLinearGradient ground(0, 60, 0, 96);
  ground.setColorAt(0, QColor(250, 200, 60));
  ground.setColorAt(1, QColor(160, 60, 20));
  painter.setBrush(ground);
  painter.drawPath(surface);
  painter.setBrush(QColor(220, 220, 230));
  painter.drawRect(12, 30, 52, 7);
  QPolygonF tip;
  tip << QPointF(56, 37) << QPointF(64, 37) << QPointF(60, 58);
  painter.drawPolygon(tip);
  painter.setPen(QPen(QColor(255, 60, 60), 2));
  painter.drawLine(QPointF(84, 8), QPointF(61, 32));
  painter.drawLine(QPointF(61, 32), QPointF(86, 44));
  return picture;
}

}  // namespace

// The picture is drawn anew on each call. It is a QPixmap, so the QGuiApplication must exist
// before this or InstallProgramIcon is called.
QIcon ProgramIcon() { return QIcon(ProductPicture()); }

void InstallProgramIcon() {
  // The application's icon is every window's unless it sets its own; an MDI
  // frame would show the toolkit's logo instead.
  if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(ProgramIcon());
}

// The labels and the button have the dialog as parent and are deleted with it, so the pointers
// need no cleanup. Places are given in pixels without a layout, which relies on the size being
// fixed.
TFAbout::TFAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("FAbout");
  setWindowTitle("About Tarnwell");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(348, 355);

  Image = new QLabel(this);
  Image->setObjectName("Image");
  Image->setPixmap(ProductPicture());
  Image->setGeometry(16, 16, 96, 96);

  Label1 = new QLabel("Tarnwell 1.0", this);
  Label1->setObjectName("Label1");
  QFont title("Times New Roman", 24);
  title.setBold(true);
  Label1->setFont(title);
  Label1->setGeometry(128, 40, 210, 44);

  Label4 = new QLabel("Tarnwell is a 32-bit Windows-based program for control scanning probe microscope via USB. ",
                      this);
  Label4->setObjectName("Label4");
  Label4->setWordWrap(true);
  Label4->setGeometry(16, 128, 316, 60);

  LBDeviceInfo = new QLabel("Device:", this);
  LBDeviceInfo->setObjectName("LBDeviceInfo");
  LBDeviceInfo->setGeometry(16, 200, 316, 20);
  LBManufacturerInfo = new QLabel("Manufacturer:", this);
  LBManufacturerInfo->setObjectName("LBManufacturerInfo");
  LBManufacturerInfo->setGeometry(16, 226, 316, 20);
  LBDeviceVersion = new QLabel("Version:", this);
  LBDeviceVersion->setObjectName("LBDeviceVersion");
  LBDeviceVersion->setGeometry(16, 252, 316, 20);

  ButtonOK = new QPushButton("&OK", this);
  ButtonOK->setObjectName("ButtonOK");
  ButtonOK->setGeometry(137, 310, 75, 27);
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  // On a screen with 1920 x 1080 available the centre is (959, 539) and the dialog's own is (173,
  // 177), so it moves to (786, 362). Without a screen the place is left to the window system.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The constructor leaves the button visible, so this has to run before the dialog is shown as a
// splash.
void TFAbout::FormCreate() { ButtonOK->setVisible(FMain != nullptr); }

void TFAbout::ShowSplash() {
  show();
  // A window system shows the window some time after show(); painted before
  // that, it stays an empty rectangle while the forms are built. A second
  // at most: a window system that never exposes it must not hold the start.
  QEventLoop wait;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  // The locals are captured by reference, which holds because exec() returns before they go out of
  // scope. windowHandle() is null until the native window has been created, hence the test before
  // isExposed().
  connect(&poll, &QTimer::timeout, &wait, [this, &wait, &clock] {
    if ((windowHandle() && windowHandle()->isExposed()) || clock.elapsed() >= 1000) wait.quit();
  });
  poll.start(5);
  wait.exec();
  // repaint() paints at once instead of queuing an update that would wait for the next turn of the
  // event loop.
  repaint();
  QCoreApplication::processEvents();
}
