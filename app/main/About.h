#pragma once
// The about box. Before the main window exists it serves as the splash and
// has no OK button; opened from the main window it has one and shows what
// the controller says about itself.
#include <QDialog>
#include <QIcon>

class QLabel;
class QPushButton;

class TFAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TFAbout(QWidget* parent = nullptr);

  // The OK button is there exactly when the main window is.
  void FormCreate();
  // Shows the box as the splash and returns once it stands painted on the
  // screen, before the start-up work holds up the event loop.
  void ShowSplash();

  QLabel* Image = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* LBDeviceInfo = nullptr;
  QLabel* LBManufacturerInfo = nullptr;
  QLabel* LBDeviceVersion = nullptr;
  QPushButton* ButtonOK = nullptr;
};

// The program's icon: the product picture of the about box. Every window of
// the program carries it, the MDI children too.
QIcon ProgramIcon();
void InstallProgramIcon();
