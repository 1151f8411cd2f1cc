// The main program's console: the connection's command layer, whose own
// error box comes first, then the console's "Function error".
#include "app/control/Commands.h"
#include "app/main/Main.h"

namespace {
TCommandsSetup MainProgramSetup() {
  TCommandsSetup setup;
  setup.Command = HwConnect ? HwConnect->GetBasicCommand() : nullptr;
  setup.LinkOpen = [] { return FMain && FMain->LinkOpen(); };
  return setup;
}
}  // namespace

TFCommands::TFCommands(QWidget* parent) : TFCommands(MainProgramSetup(), parent) {}
