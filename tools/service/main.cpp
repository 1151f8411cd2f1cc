/*
 * Sets up Qt and exits with RunPindrel's result.
 */
#include <QApplication>

#include "platform/qt/QtBinding.h"
#include "tools/service/ServiceMain.h"

int main(int argc, char* argv[]) {
  // Qt widgets need this object to exist first.
  QApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Pindrel"));
  platform::qt::Install();
  return pindrel::RunPindrel();
}
