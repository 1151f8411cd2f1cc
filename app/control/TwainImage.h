#pragma once
// An MDI child that shows one image received from the camera; the user
// saves it as a bitmap file.
#include <QWidget>
#include <string>

namespace KvC {
class TKvImage;
}

// Numbers the image windows over the whole run; a closed window's number is
// never given again.
extern int TwainImageCount;

class TFTwainImage : public QWidget {
  Q_OBJECT

 public:
  explicit TFTwainImage(QWidget* parent = nullptr);

  // Takes the image that TwainWrapper is storing.
  void FormCreate();
  // Asks for a file and saves the picture there.
  void Save();
  // The picture as a Windows bitmap file; shows the error and returns false
  // when it cannot be written.
  bool SaveToFile(const std::string& fileName);

  KvC::TKvImage* KvImage;
};
