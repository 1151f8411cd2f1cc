#include "app/main/Program.h"

#include <QApplication>

#include "app/main/FormTable.h"
#include "app/main/Main.h"
#include "platform/qt/QtBinding.h"

int RunTarnwell(int argc, char** argv) {
  QApplication application(argc, argv);
  platform::qt::Install();
  CreateAutoForms();
  if (FMain) FMain->showMaximized();
  application.exec();
  DestroyAutoForms();
  return 0;
}
