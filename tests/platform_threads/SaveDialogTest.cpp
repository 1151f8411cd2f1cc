// The programs' save dialog, driven as an operator drives it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/qt/SaveDialog.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class SaveDialog : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarnwell-save-dialog-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    previous_ = SetBoxHandler([this](const BoxRequest& box) {
      boxes_.push_back(box.text);
      const int answer = answers_.empty() ? FirstButtonAnswer(box.buttons) : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      return answer;
    });
  }
  void TearDown() override {
    SetBoxHandler(previous_);
    fs::remove_all(folder_);
  }
  // Runs `dialog`; once it shows, `operate` works it, and a dialog still
  // open after that is cancelled.
  bool Run(qt::SaveFileDialog& dialog, const std::function<void()>& operate, std::string& name, int& filter) {
    QTimer::singleShot(0, &dialog, [&] {
      operate();
      if (dialog.isVisible()) dialog.reject();
    });
    return dialog.Execute(name, filter);
  }
  // Types `typed` under filter `filter` and presses Save.
  void Type(qt::SaveFileDialog& dialog, const std::string& typed, int filter) {
    dialog.SelectFilter(filter);
    dialog.selectFile(QString::fromStdString(folder_ + typed));
    static_cast<QDialog&>(dialog).accept();
  }
  void Write(const std::string& name) { std::ofstream(folder_ + name) << "earlier"; }

  std::string folder_;
  std::vector<std::string> boxes_;
  std::deque<int> answers_;
  BoxHandler previous_;
};

const std::vector<qt::SaveFilter> kTextOrBitmap = {{"Text file(*.txt)", "*.txt", "txt"},
                                                   {"Bitmap file (*.bpm)", "*.bmp", "bmp"}};

// The name the dialog hands back, and the one the frequency sweep appends
// to names that come without extension, follow one rule.
TEST(WithDefaultSuffix, OnlyANameWithoutAnyDotInItsFilePartGetsTheSuffix) {
  const struct {
    const char* name;
    const char* suffix;
    const char* given;
  } table[] = {
      {"/d/cam", "bmp", "/d/cam.bmp"},         {"/d/cam.bmp", "bmp", "/d/cam.bmp"},
      {"/d/table.dat", "txt", "/d/table.dat"}, {"/d/v1.2/sweep", "txt", "/d/v1.2/sweep.txt"},
      {"/d/.hidden", "txt", "/d/.hidden"},     {"/d/sweep.", "txt", "/d/sweep."},
      {"cam", "bmp", "cam.bmp"},               {"/d/cam", "", "/d/cam"},
  };
  for (const auto& row : table) EXPECT_EQ(qt::WithDefaultSuffix(row.name, row.suffix), row.given) << row.name;
}

// No to the question keeps the dialog open: the operator types another name,
// which is what the dialog hands back, with its filter's extension.
TEST_F(SaveDialog, NoKeepsTheDialogOpenForAnotherName) {
  Write("sweep1.txt");
  qt::SaveFileDialog dialog(nullptr, kTextOrBitmap);
  answers_ = {IDNO};
  std::string name;
  int filter = 0;
  ASSERT_TRUE(Run(
      dialog,
      [&] {
        Type(dialog, "sweep1", 1);
        EXPECT_TRUE(dialog.isVisible());
        Type(dialog, "sweep2", 2);
      },
      name, filter));
  EXPECT_EQ(boxes_, std::vector<std::string>{"sweep1.txt already exists.\nDo you want to replace it?"});
  EXPECT_EQ(name, folder_ + "sweep2.bmp");
  EXPECT_EQ(filter, 2);
}

// The question covers the files the caller says the save writes: the chosen
// name is not asked about when it is not among them, and several files that
// exist are named in one question.
TEST_F(SaveDialog, TheQuestionNamesTheFilesTheSaveWrites) {
  qt::SaveFileDialog dialog(nullptr, {{"SPM files (*.spm)", "*.spm", "spm"}});
  dialog.Targets = [](const std::string& chosen, int) {
    return std::vector<std::string>{chosen + "_Topography.spm", chosen + "_Deflection.spm"};
  };
  Write("scan.spm");
  Write("scan.spm_Deflection.spm");
  answers_ = {IDYES};
  std::string name;
  int filter = 0;
  ASSERT_TRUE(Run(dialog, [&] { Type(dialog, "scan", 1); }, name, filter));
  EXPECT_EQ(name, folder_ + "scan.spm");
  EXPECT_EQ(boxes_, std::vector<std::string>{"scan.spm_Deflection.spm already exists.\nDo you want to replace it?"});

  Write("scan.spm_Topography.spm");
  boxes_.clear();
  answers_ = {IDNO};
  EXPECT_FALSE(Run(dialog, [&] { Type(dialog, "scan", 1); }, name, filter));
  EXPECT_EQ(boxes_, std::vector<std::string>{"These files already exist:\nscan.spm_Topography.spm\n"
                                             "scan.spm_Deflection.spm\nDo you want to replace them?"});
}

// A save that replaces thousands of files, as a multilayer save of 2000
// layers does, asks in a box the operator can read: on the screen whole,
// its Yes and No there too, naming a few files and counting the others,
// also when their names are as long as a folder allows. The box is the one
// shown, not only its text.
TEST_F(SaveDialog, AQuestionAboutThousandsOfFilesFitsTheScreenWithItsButtons) {
  constexpr int kLayers = 2000;
  SetBoxHandler(previous_);
  for (const std::string& stem : {std::string("run"), "run" + std::string(240, 'x')}) {
    SCOPED_TRACE(stem.size());
    Write(stem + ".lst");
    for (int i = 0; i < kLayers; ++i) Write(stem + std::to_string(i) + ".spm");
    qt::SaveFileDialog dialog(nullptr, {{"Maltilayer file list (*.lst)", "*.lst", "lst"}});
    dialog.Targets = [](const std::string& list, int) {
      std::vector<std::string> files{list};
      for (int i = 0; i < kLayers; ++i) files.push_back(list.substr(0, list.size() - 4) + std::to_string(i) + ".spm");
      return files;
    };
    struct Seen {
      QStringList lines;
      QRect box, screen;
      std::vector<QRect> buttons;
      bool textCut = true;
    } seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      look.stop();
      // Long names may break where the box shows them.
      seen.lines = box->text().remove(QChar(0x200B)).split('\n');
      seen.box = box->frameGeometry();
      seen.screen = box->screen()->availableGeometry();
      // A line that cannot break is cut where the box ends.
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
        seen.textCut = label->minimumSizeHint().width() > label->width();
      for (QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No}) {
        QAbstractButton* button = box->button(which);
        if (button && button->isVisible()) seen.buttons.emplace_back(button->mapToGlobal(QPoint(0, 0)), button->size());
      }
      box->button(QMessageBox::No)->click();
    });
    look.start(5);
    std::string name;
    int filter = 0;
    EXPECT_FALSE(Run(dialog, [&] { Type(dialog, stem, 1); }, name, filter));
    ASSERT_FALSE(seen.box.isEmpty()) << "no box";
    EXPECT_TRUE(seen.screen.contains(seen.box))
        << seen.box.width() << " x " << seen.box.height() << " pixels, the screen " << seen.screen.width() << " x "
        << seen.screen.height();
    ASSERT_EQ(seen.buttons.size(), 2u);
    for (const QRect& button : seen.buttons) EXPECT_TRUE(seen.screen.contains(button));
    EXPECT_FALSE(seen.textCut);
    ASSERT_EQ(seen.lines.size(), 11) << "lines in the box";
    EXPECT_EQ(seen.lines[0], "These files already exist:");
    EXPECT_EQ(seen.lines[1].toStdString(), stem + ".lst");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(seen.lines[2 + i].toStdString(), stem + std::to_string(i) + ".spm");
    EXPECT_EQ(seen.lines[9], "and 1993 more");
    EXPECT_EQ(seen.lines[10], "Do you want to replace them?");
  }
}

// A caption is listed as it stands, and its pattern decides the files shown
// under it, also where the caption names another.
TEST_F(SaveDialog, ACaptionIsListedAsItStandsAndItsPatternPicksTheFiles) {
  Write("picture.bmp");
  Write("other.bpm");
  qt::SaveFileDialog dialog(nullptr, kTextOrBitmap);
  dialog.setDirectory(QString::fromStdString(folder_));
  dialog.SelectFilter(2);
  auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->itemText(0), "Text file(*.txt)");
  EXPECT_EQ(types->itemText(1), "Bitmap file (*.bpm)");
  EXPECT_EQ(dialog.SelectedFilter(), 2);

  dialog.show();
  auto* list = dialog.findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  auto shown = [&] {
    std::vector<std::string> names;
    for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
      if (!list->isRowHidden(row))
        names.push_back(list->model()->index(row, 0, list->rootIndex()).data().toString().toStdString());
    return names;
  };
  QDeadlineTimer deadline(10000);
  while (shown().empty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(shown(), std::vector<std::string>{"picture.bmp"});
  dialog.reject();
}

}  // namespace
