#include "app/measure/SaveReport.h"

#include "platform/MessageBox.h"

void ReportFailedSaves(const std::vector<std::string>& failed, const std::string& note) {
  if (failed.empty()) return;
  std::string text;
  for (const std::string& file : failed) text += (text.empty() ? "" : "\n") + ("Couldn't save " + file);
  if (!note.empty()) text += "\n" + note;
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
}
