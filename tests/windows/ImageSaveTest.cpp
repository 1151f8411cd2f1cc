// The camera image's save, through the main window's Save and the real
// dialog.
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/control/TwainImage.h"
#include "app/main/Main.h"
#include "components/KvCanvas.h"
#include "components/KvImage.h"
#include "tests/support/ProgramFixture.h"

namespace {

class ImageSave : public testkit::ProgramFixture {
 protected:
  // An image window with a picture of two colours, active in the main window.
  void OpenImage() {
    auto* image = new TFTwainImage;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int x = 0; x < 8; ++x) picture.setPixel(x, 2, qRgb(0, 0, 255));
    image->KvImage->Background()->AssignImage(picture);
    image->KvImage->Background()->SetPixelFormat(KvC::pf24bit);
    QMdiSubWindow* child = FMain->MdiArea()->addSubWindow(image);
    child->show();
    FMain->MdiArea()->setActiveSubWindow(child);
    picture_ = image->KvImage->Background();
  }
  void SaveAs(const std::string& typed, int answer) {
    ClearBoxes();
    QueueAnswer(answer);
    testkit::AnswerSaveDialog(Folder() + typed);
    FMain->ASave->trigger();
  }
  KvC::TBitmap* picture_ = nullptr;
};

// A name typed without extension is the bitmap's name with it: the question
// names that file, No leaves it as it was, Yes replaces it with the picture.
TEST_F(ImageSave, TheDialogAsksAboutTheBitmapItWrites) {
  Start();
  OpenImage();
  const std::string file = Folder() + "cam.bmp";
  std::ofstream(file) << "earlier picture";

  SaveAs("cam", platform::IDNO);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"cam.bmp already exists.\nDo you want to replace it?"});
  EXPECT_TRUE(testkit::ReadAll(file) == "earlier picture") << "replaced";
  EXPECT_FALSE(std::filesystem::exists(Folder() + "cam"));

  SaveAs("cam", platform::IDYES);
  EXPECT_EQ(BoxTexts().size(), 1u);
  KvC::TBitmap saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(saved.Image().convertToFormat(QImage::Format_RGB32),
            picture_->Image().convertToFormat(QImage::Format_RGB32));

  // A new name asks nothing; its extension is not doubled.
  SaveAs("new.bmp", platform::IDNO);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(std::filesystem::exists(Folder() + "new.bmp"));
  EXPECT_FALSE(std::filesystem::exists(Folder() + "new.bmp.bmp"));
}

}  // namespace
