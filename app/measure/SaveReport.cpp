#include "app/measure/SaveReport.h"

#include "platform/MessageBox.h"

void ReportFailedSaves(const std::vector<std::string>& failed) {
  if (failed.empty()) return;
  std::string text;
  for (const std::string& file : failed) text += (text.empty() ? "" : "\n") + ("Couldn't save " + file);
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
}
