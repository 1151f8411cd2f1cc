// The program options in their settings file, and the options dialog inside
// the running program.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/control/Indicator.h"
#include "app/main/Main.h"
#include "app/main/Options.h"
#include "app/main/OptionsFrames.h"
#include "app/main/ProgramOptions.h"
#include "components/KvColorButton.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "tests/support/ProgramFixture.h"

namespace {

// A folder of its own as the executable's folder.
class OptionsFile : public ::testing::Test {
 protected:
  // The override has to be in place before a TProgramOptions is built, since the options find
  // their settings file through the executable's folder. mkdtemp fills in the six X's inside the
  // string itself, so pattern holds the real folder name only after that call.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-options-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Ini() appends the file name directly, so the folder must end in a slash.
    folder_ = pattern + "/";
    platform::SetExeDirOverride(folder_);
  }
  void TearDown() override {
    platform::SetExeDirOverride("");
    std::filesystem::remove_all(folder_);
  }
  // Makes a new IniFile at each call, so a test looks at the file itself and not at what a
  // TProgramOptions holds in memory.
  platform::IniFile Ini() const { return platform::IniFile(folder_ + "Tarnwell.ini"); }

  std::string folder_;
};

// The folder is new and empty, so each value here is the fallback the constructor uses when a key
// is missing.
TEST_F(OptionsFile, DefaultsWithoutASettingsFile) {
  TProgramOptions options;
  EXPECT_TRUE(options.SingleObjectData);
  EXPECT_EQ(options.AutoTiltProfile, 1);
  EXPECT_TRUE(options.SaveOriginalData);
  EXPECT_EQ(options.VideoCAMPath, "C:\\VideoCAM Express\\USBCAM.EXE");
  EXPECT_EQ(options.TarnlookPath, "Tarnlook.exe");
  EXPECT_EQ(options.VideoWindowCaption, "Logitech QuickCam");
  EXPECT_TRUE(options.InternalVideo);
  EXPECT_TRUE(options.EnableVideo);
  // In the order of the ic constants, red in the lowest byte: 16711680 is 0xFF0000, pure blue, and
  // 255 is pure red.
  const TOptionColor indicator[IndicatorColorCount] = {0,        8421504,  12632256, 0, 16711680, 32768,
                                                       255,      0,        8421376,  16777215, 65280};
  for (int i = 0; i < IndicatorColorCount; ++i) EXPECT_EQ(options.IndicatorColors[i], indicator[i]) << i;
  // White over black, byte by byte.
  EXPECT_EQ(options.LevelColor(0), 0u);
  EXPECT_EQ(options.LevelColor(1), 0xFFFFFFu);
  // Half of 255 is 127.5, and the fraction is cut off: 127 is 0x7F, where rounding up would give
  // 0x80.
  EXPECT_EQ(options.LevelColor(0.5), 0x7F7F7Fu);
}

TEST_F(OptionsFile, WrittenAtTheEndInItsOrderAndReadBack) {
  {
    // The destructor writes the file, so the options live in a block of their own that ends before
    // the file is read.
    TProgramOptions options;
    // Each value set here differs from its default, so a key that is lost on the way shows up as
    // the default when read back.
    options.SingleObjectData = false;
    options.AutoTiltProfile = 0;
    options.SaveOriginalData = false;
    options.VideoCAMPath = "/opt/cam/cam";
    options.TarnlookPath = "/opt/tarnlook";
    options.VideoWindowCaption = "Camera";
    options.InternalVideo = false;
    options.EnableVideo = false;
    options.TopLevelColor = 0x0000FF;
    options.BottomLevelColor = 0x00FF00;
    options.IndicatorColors[icBar3Value] = 123456;
  }
  // The whole list is compared, so a key that is missing, added or moved fails the test.
  EXPECT_EQ(Ini().ReadSection("Options"),
            (std::vector<std::string>{"VideoCAMPath", "TarnlookPath", "VideoWindowCaption", "InternalVideo",
                                      "BottomLevelColor", "TopLevelColor", "Indicator.Background",
                                      "Indicator.Ticks", "Indicator.BarBackground", "Indicator.BarBorder",
                                      "Indicator.Bar1Value", "Indicator.Bar2ValuePlus", "Indicator.Bar2ValueMinus",
                                      "Indicator.Bar2SP", "Indicator.Bar3Value", "Indicator.TopLabels",
                                      "Indicator.BottomLabels", "SingleObjectData", "AutoTiltProfile",
                                      "SaveOriginalData"}))
      << "EnableVideo is never written";
  TProgramOptions again;
  EXPECT_FALSE(again.SingleObjectData);
  EXPECT_EQ(again.AutoTiltProfile, 0);
  EXPECT_FALSE(again.SaveOriginalData);
  EXPECT_EQ(again.VideoCAMPath, "/opt/cam/cam");
  EXPECT_EQ(again.TarnlookPath, "/opt/tarnlook");
  EXPECT_EQ(again.VideoWindowCaption, "Camera");
  EXPECT_FALSE(again.InternalVideo);
  // The false set above never reached the file, so the constructor falls back to true.
  EXPECT_TRUE(again.EnableVideo);
  EXPECT_EQ(again.TopLevelColor, 0x0000FFu);
  EXPECT_EQ(again.BottomLevelColor, 0x00FF00u);
  EXPECT_EQ(again.IndicatorColors[icBar3Value], 123456u);
  // The top of the scale follows the colour just loaded, not the default white.
  EXPECT_EQ(again.LevelColor(1), 0x0000FFu);
}

// AutoTiltProfile has three values in memory but two in the file: 0 stays 0, while 1 and 2 are
// both stored as "1". EnableVideo is read at construction and left alone by the destructor.
TEST_F(OptionsFile, TiltOrderIsKeptAsABoolAndEnableVideoOnlyByHand) {
  // Written before the options are built, because they read the file in their constructor.
  Ini().WriteString("Options", "EnableVideo", "0");
  {
    TProgramOptions options;
    EXPECT_FALSE(options.EnableVideo);
    options.AutoTiltProfile = 2;
    // Changes memory only; the "0" in the file must survive the destructor.
    options.EnableVideo = true;
  }
  EXPECT_EQ(Ini().ReadString("Options", "AutoTiltProfile", ""), "1");
  EXPECT_EQ(Ini().ReadString("Options", "EnableVideo", ""), "0");
  TProgramOptions again;
  EXPECT_EQ(again.AutoTiltProfile, 1) << "the second order comes back as the first";
  EXPECT_FALSE(again.EnableVideo);

  // A value changed by hand while the program runs is overwritten at the end.
  Ini().WriteString("Options", "TarnlookPath", "changed by hand");
  { TProgramOptions options; Ini().WriteString("Options", "TarnlookPath", "changed meanwhile"); }
  // The constructor loaded "changed by hand", and the destructor wrote that over "changed
  // meanwhile": the last writer wins.
  EXPECT_EQ(Ini().ReadString("Options", "TarnlookPath", ""), "changed by hand");
}

// Runs the dialog against the live ProgramOptions and main window, so a test can click a control
// and look at once at the option behind it.
class OptionsDialog : public testkit::ProgramFixture {
 protected:
  // FormCreate is called by hand after construction and before the dialog is shown. show() returns
  // at once, which lets the test body work on the open dialog.
  void SetUp() override {
    Start();
    ASSERT_NE(ProgramOptions, nullptr);
    dialog_ = std::make_unique<TFOptions>(FMain);
    dialog_->FormCreate();
    dialog_->show();
    ASSERT_TRUE(testkit::WaitUntil([this] { return dialog_->isVisible(); }));
  }
  // The dialog was built on FMain, so it goes before the fixture ends the program; a test that has
  // already reset it loses nothing here. The colour chooser is static and would otherwise stay set
  // for the next test.
  void TearDown() override {
    dialog_.reset();
    KvC::TKvColorButton::SetColorChooser(nullptr);
    ProgramFixture::TearDown();
  }

  // Searches child nodes too, as "Image" and "Indicator" sit below "Color". A failed assertion
  // leaves only this helper, not the calling test.
  void Select(const QString& text) {
    const auto found = dialog_->TreeView->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    dialog_->TreeView->setCurrentItem(found.front());
  }

  std::unique_ptr<TFOptions> dialog_;
};

TEST_F(OptionsDialog, TreeOfFourPagesWithAnEmptyGroupNode) {
  QTreeWidget* tree = dialog_->TreeView;
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "General");
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "Tools");
  QTreeWidgetItem* color = tree->topLevelItem(2);
  EXPECT_EQ(color->text(0), "Color");
  ASSERT_EQ(color->childCount(), 2);
  EXPECT_EQ(color->child(0)->text(0), "Image");
  EXPECT_EQ(color->child(1)->text(0), "Indicator");
  EXPECT_TRUE(color->isExpanded());

  // Nothing has been selected yet: the dialog opens on its first page.
  EXPECT_EQ(dialog_->PanelCaption->text(), "General");
  EXPECT_EQ(dialog_->ShownPage(), dialog_->Page("General"));
  testkit::SaveScreenshot(dialog_.get(), "options-general");

  Select("Tools");
  EXPECT_EQ(dialog_->ShownPage(), dialog_->Page("Tools"));
  EXPECT_TRUE(dialog_->Page("Tools")->isVisible());
  EXPECT_FALSE(dialog_->Page("General")->isVisible());
  testkit::SaveScreenshot(dialog_.get(), "options-tools");

  Select("Color");
  EXPECT_EQ(dialog_->PanelCaption->text(), "Color");
  // The group node has no page of its own. The caption still follows it, and the page shown before
  // must be hidden, not left standing under the wrong title.
  EXPECT_EQ(dialog_->ShownPage(), nullptr);
  EXPECT_FALSE(dialog_->Page("Tools")->isVisible());

  Select("Image");
  EXPECT_EQ(dialog_->PanelCaption->text(), "Image");
  testkit::SaveScreenshot(dialog_.get(), "options-image-colors");
  Select("Indicator");
  testkit::SaveScreenshot(dialog_.get(), "options-indicator-colors");
}

TEST_F(OptionsDialog, GeneralPageWritesAtOnce) {
  // Page() is asked by key and the cast is unchecked, so key and frame class must belong together.
  auto* page = static_cast<TOptionsDataPrefFrame*>(dialog_->Page("General"));
  EXPECT_TRUE(page->CBSingleObjectData->isChecked());
  EXPECT_TRUE(page->RB1stOrderLine->isChecked());
  // isVisibleTo asks whether the button would show if its page did, so the answer does not depend
  // on which page is open.
  EXPECT_FALSE(page->RB2ndOrderLine->isVisibleTo(page)) << "the second order is not offered";
  QTest::mouseClick(page->CBSingleObjectData, Qt::LeftButton);
  // Checked with the dialog still open: the click alone changes the option.
  EXPECT_FALSE(ProgramOptions->SingleObjectData);
  page->RBNone->click();
  EXPECT_EQ(ProgramOptions->AutoTiltProfile, 0);
  QTest::mouseClick(page->CBSaveOriginalData, Qt::LeftButton);
  EXPECT_FALSE(ProgramOptions->SaveOriginalData);
}

TEST_F(OptionsDialog, TypedPathsAreKeptHoweverTheDialogCloses) {
  Select("Tools");
  auto* page = static_cast<TOptionsVideoFrame*>(dialog_->Page("Tools"));
  EXPECT_EQ(page->LETarnlookPath->text(), "Tarnlook.exe");
  EXPECT_TRUE(page->RBInternal->isChecked());
  page->RBExternal->click();
  EXPECT_FALSE(ProgramOptions->InternalVideo);

  // Typed, never left: Esc closes the dialog and the text still counts.
  page->LETarnlookPath->setFocus();
  // setText does not emit editingFinished, and the focus stays in the field, so the text can only
  // be picked up later, when the dialog closes.
  page->LETarnlookPath->setText("/usr/local/bin/tarnlook");
  page->EDVideoWindowCaption->setText("Camera window");
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog_->isVisible());
  // A plain QDialog answers Esc with Rejected; here closing by Esc counts as accepting.
  EXPECT_EQ(dialog_->result(), QDialog::Accepted) << "there is no Cancel";
  EXPECT_EQ(ProgramOptions->TarnlookPath, "/usr/local/bin/tarnlook");
  EXPECT_EQ(ProgramOptions->VideoWindowCaption, "Camera window");

  // The dialog must go before Stop() ends the program, and the file is read only after that, once
  // the options have been written.
  dialog_.reset();
  Stop();
  const platform::IniFile ini(Folder() + "Tarnwell.ini");
  EXPECT_EQ(ini.ReadString("Options", "TarnlookPath", ""), "/usr/local/bin/tarnlook");
  EXPECT_EQ(ini.ReadString("Options", "InternalVideo", ""), "0");
}

TEST_F(OptionsDialog, IndicatorColourChangesRecolourTheIndicatorAtOnce) {
  ASSERT_NE(FIndicator, nullptr);
  Select("Indicator");
  // The page key carries the group name, while the tree node is called just "Indicator".
  auto* page = static_cast<TOptionsIndicatorColorsFrame*>(dialog_->Page("Color.Indicator"));
  KvC::TKvColorButton* background = page->Buttons[icBackground];
  EXPECT_EQ(background->objectName(), "Background");
  EXPECT_EQ(page->Buttons[icBar1Value]->Color(), 16711680u);
  EXPECT_EQ(FIndicator->palette().color(QPalette::Window), QColor(0, 0, 0));

  // Windows colours: red in the lowest byte.
  KvC::TKvColorButton::SetColorChooser([](KvC::TColor, QWidget*) { return std::optional<KvC::TColor>(0x0000FF); });
  // The chooser set above stands in for the colour dialog and gives the same red to whichever
  // button is clicked.
  QTest::mouseClick(background, Qt::LeftButton);
  EXPECT_EQ(ProgramOptions->IndicatorColors[icBackground], 0x0000FFu);
  EXPECT_EQ(FIndicator->palette().color(QPalette::Window), QColor(255, 0, 0)) << "while the dialog is open";

  // A bar takes its new colour when it is drawn next.
  QTest::mouseClick(page->Buttons[icBar1Value], Qt::LeftButton);
  // New values make the indicator draw its bars again; the pixel checked below lies mid-width near
  // the foot of the first bar, inside its filled part.
  FIndicator->SetValues(0x7FFF, 0x7FFF, 0xBFFF, 0);
  const QImage& bar = FIndicator->BarBitmap(1);
  EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 10), QColor(255, 0, 0));
  testkit::SaveScreenshot(FIndicator, "indicator-recoloured");
}

TEST_F(OptionsDialog, ImageColoursSetThePaletteEnds) {
  Select("Image");
  auto* page = static_cast<TOptionsImageColorFrame*>(dialog_->Page("Color.Image"));
  KvC::TKvColorButton::SetColorChooser([](KvC::TColor, QWidget*) { return std::optional<KvC::TColor>(0x00FF00); });
  QTest::mouseClick(page->btnBottomLevelColor, Qt::LeftButton);
  EXPECT_EQ(ProgramOptions->BottomLevelColor, 0x00FF00u);
  // Changing one end leaves the other at its default.
  EXPECT_EQ(ProgramOptions->TopLevelColor, 0xFFFFFFu);
  EXPECT_EQ(ProgramOptions->LevelColor(0), 0x00FF00u);
}

}  // namespace
