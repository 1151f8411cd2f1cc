/*
 * Loads preferences from an ini file on construction and writes them back on destruction; in
 * between, the public members are the working copy. Constructor and destructor must use the same
 * key names and conversions, or a setting will not survive a restart. Colours pass through one
 * pair of helpers and one key table.
 */
#include "app/main/ProgramOptions.h"

#include "app/main/Program.h"
#include "components/KvServiceFuncs.h"
#include "platform/IniFile.h"
#include "platform/Process.h"

TProgramOptions* ProgramOptions = nullptr;

namespace {

constexpr const char* kSection = "Options";

// Indexed by TIndicatorColor, so the order must match the enum. A new enumerator without a key
// here still compiles but leaves a null pointer for the loops below.
constexpr const char* kIndicatorKeys[IndicatorColorCount] = {
    "Indicator.Background",     "Indicator.Ticks",          "Indicator.BarBackground", "Indicator.BarBorder",
    "Indicator.Bar1Value",      "Indicator.Bar2ValuePlus",  "Indicator.Bar2ValueMinus", "Indicator.Bar2SP",
    "Indicator.Bar3Value",      "Indicator.TopLabels",      "Indicator.BottomLabels"};

// Colours are stored as signed integers: 4294967295 is written as -1, and the cast back restores
// it.
TOptionColor ReadColor(const platform::IniFile& ini, const char* key, TOptionColor value) {
  return static_cast<TOptionColor>(ini.ReadInteger(kSection, key, static_cast<int32_t>(value)));
}

void WriteColor(platform::IniFile& ini, const char* key, TOptionColor value) {
  ini.WriteInteger(kSection, key, static_cast<int32_t>(value));
}

}  // namespace

std::string TProgramOptions::FileName() { return platform::ExeDir() + "Tarnwell.ini"; }

const char* TProgramOptions::IndicatorKey(int index) {
  // Indexes run from 0 to 10; -1 or 11 gives an empty string instead of reading past the table.
  return index >= 0 && index < IndicatorColorCount ? kIndicatorKeys[index] : "";
}

TProgramOptions::TProgramOptions() {
  const platform::IniFile ini(FileName());
  // Member initialisers have already run, so each member passes its own default as the fallback.
  VideoCAMPath = ini.ReadString(kSection, "VideoCAMPath", VideoCAMPath);
  VideoWindowCaption = ini.ReadString(kSection, "VideoWindowCaption", VideoWindowCaption);
  TarnlookPath = ini.ReadString(kSection, "TarnlookPath", TarnlookPath);
  InternalVideo = ini.ReadBool(kSection, "InternalVideo", InternalVideo);
  EnableVideo = ini.ReadBool(kSection, "EnableVideo", EnableVideo);
  TopLevelColor = ReadColor(ini, "TopLevelColor", TopLevelColor);
  BottomLevelColor = ReadColor(ini, "BottomLevelColor", BottomLevelColor);
  for (int i = 0; i < IndicatorColorCount; ++i) IndicatorColors[i] = ReadColor(ini, kIndicatorKeys[i], IndicatorColors[i]);
  SingleObjectData = ini.ReadBool(kSection, "SingleObjectData", SingleObjectData);
  AutoTiltProfile = ini.ReadBool(kSection, "AutoTiltProfile", AutoTiltProfile != 0) ? 1 : 0;
  SaveOriginalData = ini.ReadBool(kSection, "SaveOriginalData", SaveOriginalData);
}

// Changes reach the file only here, and edits made to these keys meanwhile are overwritten.
TProgramOptions::~TProgramOptions() {
  platform::IniFile ini(FileName());
  ini.WriteString(kSection, "VideoCAMPath", VideoCAMPath);
  ini.WriteString(kSection, "TarnlookPath", TarnlookPath);
  ini.WriteString(kSection, "VideoWindowCaption", VideoWindowCaption);
  ini.WriteBool(kSection, "InternalVideo", InternalVideo);
  WriteColor(ini, "BottomLevelColor", BottomLevelColor);
  WriteColor(ini, "TopLevelColor", TopLevelColor);
  for (int i = 0; i < IndicatorColorCount; ++i) WriteColor(ini, kIndicatorKeys[i], IndicatorColors[i]);
  ini.WriteBool(kSection, "SingleObjectData", SingleObjectData);
  ini.WriteBool(kSection, "AutoTiltProfile", AutoTiltProfile != 0);
  ini.WriteBool(kSection, "SaveOriginalData", SaveOriginalData);
  NoteUnsavedSettings(ini);
}

TOptionColor TProgramOptions::LevelColor(double t) const {
  // Bottom goes first to match t = 0; the default colours run from black to white.
  return KvC::InterpolationColorBytes(BottomLevelColor, TopLevelColor, t);
}
