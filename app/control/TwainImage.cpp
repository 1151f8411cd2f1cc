/*
 * Wraps one picture control in a window fixed to the picture's size. FormCreate has to run inside
 * the wrapper's StoreImage, while the image block is still valid; Save later writes the window's
 * own copy.
 */
#include "app/control/TwainImage.h"

#include <QVBoxLayout>

#include "app/control/TwainWrapper.h"
#include "components/KvImage.h"
#include "platform/MessageBox.h"
#include "platform/qt/SaveDialog.h"

int TwainImageCount = 0;

namespace {
// Kept when the picture is empty, so that the window can still be seen and
// closed.
constexpr int DesignWidth = 320;
constexpr int DesignHeight = 240;
}  // namespace

TFTwainImage::TFTwainImage(QWidget* parent) : QWidget(parent) {
  setObjectName("FTwainImage");
  setWindowTitle("Image");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Owned by this window through Qt's parent link, so nothing here deletes it.
  KvImage = new KvC::TKvImage(this);
  KvImage->setObjectName("KvImage");
  layout->addWidget(KvImage);
}

void TFTwainImage::FormCreate() {
  TwainImageCount += 1;
  setWindowTitle(QString("Image %1").arg(TwainImageCount));
  KvC::TBitmap* picture = KvImage->Background();
  // The result can be ignored: an image that is not 24-bit leaves the bitmap untouched, and an
  // empty one gets the 320 x 240 window below.
  if (TwainWrapper) TwainWrapper->CopyToBitmap(picture);
  KvImage->Loaded();
  if (picture->Empty())
    setFixedSize(DesignWidth, DesignHeight);
  else
    setFixedSize(picture->Width(), picture->Height());
  KvImage->Display();
}

void TFTwainImage::Save() {
  platform::qt::SaveFileDialog dialog(this, {{"Bitmap file (*.bmp)", "*.bmp", "bmp"}}, "Save As");
  std::string fileName;
  int filter = 1;
  if (dialog.Execute(fileName, filter)) SaveToFile(fileName);
}

bool TFTwainImage::SaveToFile(const std::string& fileName) {
  try {
    KvImage->Background()->SaveToFile(fileName);
    return true;
  } catch (const std::exception& error) {
    // Shown here, so Save can drop the false result.
    platform::MessageBox(nullptr, error.what(), "Error", platform::BoxIcon::Error);
    return false;
  }
}
