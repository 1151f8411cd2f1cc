#pragma once
// The command console as the service program builds it: a normal window on
// the program's own command layer, whose failures show that layer's error
// text, with a working scan start and a Download tab that loads a
// controller program from an Intel HEX file.
#include <QString>

#include "app/control/Commands.h"
#include "tools/service/ServiceLink.h"

class QPlainTextEdit;

namespace pindrel {

TCommandsSetup ServiceConsoleSetup(TBasicCommand& command);

class TFServiceCommands : public TFCommands {
  Q_OBJECT

 public:
  explicit TFServiceCommands(TBasicCommand& command, QWidget* parent = nullptr);

  void BBStartScanClick() override;
  void BBLoadFileClick();
  void BBPreapareClick();
  void BBDownloadCodeClick();
  // The lines of `path` replace the memo's; false when it cannot be read.
  bool LoadFile(const QString& path);

 private:
  void ShowError();

  TBasicCommand& Link;
  QPlainTextEdit* MDownloadCode = nullptr;
};

}  // namespace pindrel
