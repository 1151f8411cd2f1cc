#pragma once
// The program's preferences. One instance, ProgramOptions, lives from before
// the first form is created until after the last one is gone, so it reads and
// writes section "Options" of Tarnwell.ini through ini objects of its own:
// the shared SettingsFile does not exist yet at start and is gone at exit.
#include <cstdint>
#include <string>

// Windows colour values: red in the lowest byte, green, then blue.
using TOptionColor = uint32_t;

// The indicator's colours, in the order of their keys and of the tags of the
// indicator colours page.
enum TIndicatorColor : int {
  icBackground = 0,
  icTicks,
  icBarBackground,
  icBarBorder,
  icBar1Value,
  icBar2ValuePlus,
  icBar2ValueMinus,
  icBar2SP,
  icBar3Value,
  icTopLabels,
  icBottomLabels,
  IndicatorColorCount
};

class TProgramOptions {
 public:
  // Reads section "Options" of the settings file beside the executable; a
  // missing file or key gives the defaults.
  TProgramOptions();
  // Writes the section back (failures are not reported). EnableVideo is
  // never written: it is changed only in the file itself.
  ~TProgramOptions();
  TProgramOptions(const TProgramOptions&) = delete;
  TProgramOptions& operator=(const TProgramOptions&) = delete;

  bool SingleObjectData = true;
  // 0 none, 1 first-order line, 2 second-order line. Kept in the file as a
  // bool, so 2 comes back as 1.
  int AutoTiltProfile = 1;
  bool SaveOriginalData = true;
  std::string VideoCAMPath = "C:\\VideoCAM Express\\USBCAM.EXE";
  std::string TarnlookPath = "Tarnlook.exe";
  std::string VideoWindowCaption = "Logitech QuickCam";
  bool InternalVideo = true;
  bool EnableVideo = true;
  TOptionColor TopLevelColor = 16777215;
  TOptionColor BottomLevelColor = 0;
  TOptionColor IndicatorColors[IndicatorColorCount] = {0,     8421504, 12632256, 0,        16711680, 32768,
                                                       255,   0,       8421376,  16777215, 65280};

  // The palette colour of the fraction t (0 bottom, 1 top) of a value range.
  TOptionColor LevelColor(double t) const;

  static const char* IndicatorKey(int index);
  static std::string FileName();
};

// Null before the program has started and after it has ended.
extern TProgramOptions* ProgramOptions;
