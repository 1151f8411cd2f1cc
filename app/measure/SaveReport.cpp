#include "app/measure/SaveReport.h"

#include "platform/MessageBox.h"
#include "platform/Thread.h"

void ReportFailedSaves(const std::vector<std::string>& failed) {
  if (failed.empty()) return;
  std::string text;
  for (const std::string& file : failed) text += (text.empty() ? "" : "\n") + ("Couldn't save " + file);
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
}

bool ReportWorkerError(const platform::Thread* worker) {
  if (!worker || !worker->Raised()) return false;
  platform::MessageBox(nullptr, worker->RaisedText(), "Error", platform::BoxIcon::Error);
  return true;
}
