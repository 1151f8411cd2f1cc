#pragma once
// User-interface texts in one language, read from an ini-format file: one
// section per form or topic, one key per text.
#include <memory>
#include <string>
#include <vector>

#include "components/KvCanvas.h"

namespace platform {
class IniFile;
}

namespace KvC {

class TKvMultiLang : public TObject {
 public:
  TKvMultiLang();
  ~TKvMultiLang() override;

  const std::string& LangFileName() const { return langFileName_; }
  void SetLangFileName(const std::string& Value) { langFileName_ = Value; }

  // Opens the file when there is none or the name has changed; whether a
  // language file is open.
  bool CheckLangFile();
  // *text takes the key's value; a missing key leaves it as it was.
  bool GetLangItem(const char* section, const char* key, std::string* text);
  // One value per key, empty for a missing key.
  bool GetLangItems(const char* section, const std::vector<std::string>* keys, std::vector<std::string>* texts);
  // The values of prefix0, prefix1 ... up to the first missing key.
  bool GetLangNumericItems(const char* section, const char* prefix, std::vector<std::string>* texts);

 private:
  std::string langFileName_;
  std::unique_ptr<platform::IniFile> ini_;
};

}  // namespace KvC
