#pragma once
// Ini files with the semantics of the original's TIniFile: section and key
// names are case-insensitive; values are trimmed; every write reaches the
// file at once (by atomic replace); a missing or unreadable file reads as
// empty. Two objects on one file see each other's writes (the file is read
// again when it changed on disk). Keys are taken as they stand: "X range, nm"
// is a key, not an escaped path.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class IniFile {
 public:
  explicit IniFile(std::string fileName);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // Decimal, '$' or '0x' hexadecimal; anything else gives the default.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
  // An integer other than 0 is true; text such as "true" gives the default.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  // The process decimal separator, and '.'.
  double ReadFloat(const std::string& section, const std::string& key, double defaultValue) const;

  // Each write returns false when the file could not be written (the value
  // is then not stored).
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int32_t value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);  // 1 / 0
  bool WriteFloat(const std::string& section, const std::string& key, double value);

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Keys of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  std::vector<std::string> ReadSections() const;
  // "key=value" lines of a section in file order.
  std::vector<std::string> ReadSectionValues(const std::string& section) const;
  bool EraseSection(const std::string& section);
  // Whether any write of this object failed since it was made: a value the
  // program meant to keep is not in the file.
  bool WriteFailed() const;
  bool DeleteKey(const std::string& section, const std::string& key);

 private:
  struct Content;
  void Refresh() const;
  bool Store() const;

  std::string fileName_;
  mutable std::unique_ptr<Content> content_;
};

}  // namespace platform
