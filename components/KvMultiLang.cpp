/*
 * Looks up texts by section and key in an ini file that is opened on first use. Each getter calls
 * CheckLangFile first, so a name set with SetLangFileName takes effect at the next lookup, and
 * returns false without touching its output when no file is open.
 */
#include "components/KvMultiLang.h"

#include "platform/IniFile.h"

namespace KvC {

TKvMultiLang::TKvMultiLang() = default;
TKvMultiLang::~TKvMultiLang() = default;

bool TKvMultiLang::CheckLangFile() {
  // An empty name does not close a file opened earlier; lookups go on reading from that one.
  if (!langFileName_.empty() && (!ini_ || ini_->FileName() != langFileName_))
    ini_ = std::make_unique<platform::IniFile>(langFileName_);
  return ini_ != nullptr;
}

bool TKvMultiLang::GetLangItem(const char* section, const char* key, std::string* text) {
  if (!section || !key || !text || !CheckLangFile()) return false;
  *text = ini_->ReadString(section, key, *text);
  return true;
}

bool TKvMultiLang::GetLangItems(const char* section, const std::vector<std::string>* keys,
                                std::vector<std::string>* texts) {
  if (!section || !keys || !texts || !CheckLangFile()) return false;
  texts->clear();
  for (const std::string& key : *keys) texts->push_back(ini_->ReadString(section, key, ""));
  return true;
}

bool TKvMultiLang::GetLangNumericItems(const char* section, const char* prefix, std::vector<std::string>* texts) {
  if (!section || !texts || !CheckLangFile()) return false;
  texts->clear();
  const std::string head = prefix ? prefix : "";
  // Numbering must have no gaps: with prefix "Item" and keys Item0, Item1 and Item3, two texts are
  // returned.
  for (int n = 0;; ++n) {
    const std::string key = head + std::to_string(n);
    if (!ini_->ValueExists(section, key)) break;
    texts->push_back(ini_->ReadString(section, key, ""));
  }
  return true;
}

}  // namespace KvC
