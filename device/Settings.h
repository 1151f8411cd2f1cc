#pragma once
// kelvo.ini, opened by a device object's constructor, read and closed again.
#include <cstdint>
#include <string>

#include "platform/IniFile.h"

class TKelvoSettings {
 public:
  TKelvoSettings();

  int32_t Integer(const std::string& section, const std::string& key, int32_t defaultValue) const {
    return Ini.ReadInteger(section, key, defaultValue);
  }
  bool Flag(const std::string& section, const std::string& key, bool defaultValue) const {
    return Ini.ReadBool(section, key, defaultValue);
  }
  // Register numbers keep their low 8 bits (300 becomes 44).
  uint8_t Port(const std::string& section, const std::string& key, int32_t defaultValue) const {
    return static_cast<uint8_t>(Ini.ReadInteger(section, key, defaultValue) & 0xFF);
  }

 private:
  platform::IniFile Ini;
};
