/*
 * Creates the Qt application, installs the platform binding, then makes Run's result the exit
 * code.
 */
#include <QApplication>

#include "platform/qt/QtBinding.h"
#include "tools/drivertest/FennickApp.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Fennick"));
  platform::qt::Install();
  fennick::CFennickApp app;
  return app.Run();
}
