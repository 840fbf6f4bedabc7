#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// Reading and writing single keys of the settings file (Tarvik.ini). Readers give the default when the key
// is missing or empty and never raise; a failure is logged by the store.
class SettingsIO {
public:
    virtual ~SettingsIO() = default;

    // The value as a decimal number rounded to a 32-bit integer.
    virtual std::int32_t GetSettingInt(const std::string& section, const std::string& key,
                                       std::int32_t def) = 0;
    // True unless the value reads "false" or "0".
    virtual bool GetSettingBool(const std::string& section, const std::string& key, bool def) = 0;
    virtual std::string GetSettingStr(const std::string& section, const std::string& key,
                                      const std::string& def) = 0;
    // Writes the value at once, creating the section and the key when missing.
    virtual void WriteSetting(const std::string& section, const std::string& key,
                              const std::string& value) = 0;
};

}  // namespace tarvik
