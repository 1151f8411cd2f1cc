#include "platform/qt/SaveDialog.h"

#include <QFileInfo>
#include <filesystem>
#include <utility>

#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace platform::qt {

std::string WithDefaultSuffix(const std::string& name, const std::string& suffix) {
  const std::string::size_type folderEnd = name.find_last_of('/');
  const std::string::size_type fileStart = folderEnd == std::string::npos ? 0 : folderEnd + 1;
  if (suffix.empty() || name.find('.', fileStart) != std::string::npos) return name;
  return name + "." + suffix;
}

bool MayReplace(const std::vector<std::string>& targets) {
  std::vector<std::string> existing;
  for (const std::string& target : targets)
    if (FileExists(target)) existing.push_back(std::filesystem::path(target).filename().string());
  if (existing.empty()) return true;
  // A multilayer save writes a file per layer: thousands of names would
  // take the box, its question and its buttons off the screen.
  const std::string text =
      existing.size() == 1 ? existing.front() + " already exists.\nDo you want to replace it?"
                           : "These files already exist:\n" + ListedLines(existing) + "\nDo you want to replace them?";
  return MessageBox(nullptr, text, "Confirm Save As", BoxIcon::Warning, BoxButtons::YesNo) == IDYES;
}

SaveFileDialog::SaveFileDialog(QWidget* parent, std::vector<SaveFilter> filters, const QString& title)
    : QFileDialog(parent, title), filters_(std::move(filters)) {
  setObjectName("SaveDialog");
  setAcceptMode(AcceptSave);
  // The question goes through the program's boxes (accept below), and only
  // this widget dialog runs that override.
  setOption(DontConfirmOverwrite);
  setOption(DontUseNativeDialog);
  // A caption is listed as it stands even where it names other files than
  // its pattern shows: the pattern follows it, hidden.
  setOption(HideNameFilterDetails);
  QStringList names;
  for (const SaveFilter& filter : filters_)
    names << QString::fromStdString(filter.caption + " (" + filter.pattern + ")");
  setNameFilters(names);
}

int SaveFileDialog::SelectedFilter() const {
  const QString selected = selectedNameFilter();
  const QStringList names = nameFilters();
  for (int i = 0; i < static_cast<int>(filters_.size()); ++i)
    if (selected == names.value(i) || selected == QString::fromStdString(filters_[i].caption)) return i + 1;
  return 1;
}

void SaveFileDialog::SelectFilter(int filter) {
  if (filter >= 1 && filter <= nameFilters().size()) selectNameFilter(nameFilters().at(filter - 1));
}

std::string SaveFileDialog::ChosenName() const {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return {};
  const int filter = SelectedFilter();
  const std::string suffix =
      filter <= static_cast<int>(filters_.size()) ? filters_[filter - 1].suffix : std::string();
  return WithDefaultSuffix(files.first().toStdString(), suffix);
}

void SaveFileDialog::accept() {
  const QStringList files = selectedFiles();
  // A folder typed is opened, not saved to.
  if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
    const std::string chosen = ChosenName();
    const std::vector<std::string> targets = Targets ? Targets(chosen, SelectedFilter()) : std::vector{chosen};
    // No keeps the dialog open for another name, as the question promises.
    if (!MayReplace(targets)) return;
  }
  QFileDialog::accept();
}

bool SaveFileDialog::Execute(std::string& fileName, int& filter) {
  if (exec() != Accepted) return false;
  const std::string chosen = ChosenName();
  if (chosen.empty()) return false;
  fileName = chosen;
  filter = SelectedFilter();
  return true;
}

}  // namespace platform::qt
