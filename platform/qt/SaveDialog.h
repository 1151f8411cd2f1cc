#pragma once
// The save dialog of the programs. Each filter carries its own default
// extension, which a name typed without one gets, so that the name the
// dialog hands back is the file written. Before it closes, the dialog asks
// about every existing file the save will replace: the files its caller
// says the save writes under that name, not merely the name typed. The
// question is a platform message box, answered as every other box is.
#include <QFileDialog>
#include <functional>
#include <string>
#include <vector>

namespace platform::qt {

struct SaveFilter {
  std::string caption;  // listed as it stands
  std::string pattern;  // the files listed under it, "*.bmp"
  std::string suffix;   // the default extension, "bmp"
};

// `name` with "." and `suffix` appended when its file part holds no ".";
// `name` as it is when it does or when `suffix` is empty.
std::string WithDefaultSuffix(const std::string& name, const std::string& suffix);

// Asks before the existing ones of `targets` are replaced, naming them by
// their file names, a few of many and how many more; true when none exists
// or the answer is Yes.
bool MayReplace(const std::vector<std::string>& targets);

class SaveFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  SaveFileDialog(QWidget* parent, std::vector<SaveFilter> filters, const QString& title = QString());

  // The files a save under `name` with filter `filter` (from 1) writes; the
  // dialog asks about those that exist. Unset: `name` itself. A caller that
  // asks about its files itself gives none.
  std::function<std::vector<std::string>(const std::string& name, int filter)> Targets;

  // Runs the dialog; false when it was cancelled. Otherwise the name chosen,
  // with the filter's default extension, and the filter's number from 1.
  bool Execute(std::string& fileName, int& filter);

  // The filter chosen, numbered from 1.
  int SelectedFilter() const;
  void SelectFilter(int filter);

 protected:
  void accept() override;

 private:
  // The file a save would write: the name typed, with the filter's default
  // extension when it has none. Empty when nothing is typed.
  std::string ChosenName() const;

  std::vector<SaveFilter> filters_;
};

}  // namespace platform::qt
