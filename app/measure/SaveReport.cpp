#include "app/measure/SaveReport.h"

#include "platform/MessageBox.h"

void ReportFailedSaves(const std::vector<std::string>& failed, const std::string& note) {
  if (failed.empty()) return;
  // A multilayer save that fails can fail for thousands of layers.
  std::vector<std::string> lines;
  for (const std::string& file : failed) lines.push_back("Couldn't save " + file);
  std::string text = platform::ListedLines(lines);
  if (!note.empty()) text += "\n" + note;
  platform::MessageBox(nullptr, text, "Error", platform::BoxIcon::Error);
}
