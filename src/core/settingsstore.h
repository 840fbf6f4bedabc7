#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/eventlog.h"
#include "core/files.h"
#include "core/inifile.h"
#include "core/settings.h"

namespace tarvik {

// One key to write: numbers as decimal text, flags as "True" or "False" (see settingText).
struct SettingValue {
    std::string section;
    std::string key;
    std::string value;
};

std::string settingText(bool value);
std::string settingText(std::int32_t value);

// Cuts a profile-reader buffer at its first NUL and removes the spaces at both ends; a buffer without a
// NUL gives an empty text.
std::string trimIniBuffer(std::string_view buffer);

// Replaces each "%NAME%" whose variable `lookup` knows (non-empty) by its value, left to right; an
// inserted value is not scanned again and an unknown reference stays as written.
std::string expandEnv(std::string_view text, const std::function<std::string(const std::string&)>& lookup);

// Forces the reporting and link settings into their ranges, in a fixed order (the pairs city/highway
// threshold and min/max time are compared after both are bounded). Nothing else is touched.
void clampSettings(Settings& s);

// The range of [GS] PPPTimeout (seconds) that clampSettings keeps; the Options dialog refuses other values.
inline constexpr std::int32_t kPppTimeoutLow = 4;
inline constexpr std::int32_t kPppTimeoutHigh = 60;

// The range of [EMERGENCY] MaxTime (seconds), which start-up and the Reporting dialog keep (the other
// emergency values are used as written): 0 or less would queue a report on every pass of an emergency.
inline constexpr std::int32_t kEmgMaxTimeLow = 1;
inline constexpr std::int32_t kEmgMaxTimeHigh = 65535;

// The device path of a serial port name "\\.\COM<n>": the [PORTS] COM<n> value of the settings file
// `iniFile`, else /dev/ttyS<n-1>. Any other name is returned unchanged. Throws std::runtime_error when
// the settings file exists but cannot be read.
std::string comPortDevice(const std::string& iniFile, const std::string& portName);

// The settings file, Tarvik.ini in the program folder (`Settings::iniFile`), and the operations through
// which every subsystem reads and writes it. The file is read afresh by every read, and every write is
// one read-modify-write that replaces the file atomically; a file that exists but cannot be read is never
// overwritten, and a file without any write bit in its mode (read-only) is not written at all. Failures
// are logged as "<ERROR> <operation> (<description>)".
class SettingsStore {
public:
    SettingsStore(Settings& settings, EventLog& log) : settings_(settings), log_(log) {}

    // A missing file, section or key, or an empty value, gives the default. Flags read false for "false"
    // and "0" in any letter case, true for any other text. Numbers follow the leading-number rule and
    // are rounded half to even; a value outside 32 bits logs "<ERROR> GetSettingInt (Overflow)" and
    // gives the default.
    bool GetSettingBool(std::string_view section, std::string_view key, bool def);
    std::int32_t GetSettingInt(std::string_view section, std::string_view key, std::int32_t def);
    std::string GetSettingStr(std::string_view section, std::string_view key, const std::string& def);

    // Writes one key; a failure logs "<ERROR> WriteSetting (<description>)" and returns false. A read-only
    // file is no failure: nothing is written and nothing logged.
    bool WriteSetting(std::string_view section, std::string_view key, std::string_view value);
    // Writes several keys in one read-modify-write (a dialog's OK): all of them or, on a failure (logged
    // as above), none.
    bool WriteSettings(const std::vector<SettingValue>& values);

    // The range clamps on the settings values (no failure is reported).
    void clampSettings();
    // Writes the reporting and link settings and the previous server addresses, then the keys of `more`,
    // in one write.
    void saveSettings(const std::vector<SettingValue>& more = {});

    // Test hook: runs when the new file is complete, just before it replaces the old one.
    std::function<void()> beforeReplace;

    // The file system the settings file lives on: the real one unless a test or fuzz target gives another.
    void useFiles(Files& files) { files_ = &files; }

private:
    std::string readValue(std::string_view section, std::string_view key, const std::string& defText);
    void write(const std::vector<SettingValue>& values);
    std::vector<SettingValue> savedValues(std::size_t extra) const;  // with room for `extra` more

    Settings& settings_;
    EventLog& log_;
    Files* files_ = &posixFiles();
    // The text this store wrote last and that text parsed, with its index: the next write starts from it
    // when the file still holds exactly that text (nobody else wrote it meanwhile), instead of parsing and
    // indexing the file again. Kept only when parsing the text would give the same file.
    struct LastWrite {
        std::string text;
        IniFile file;
    };
    std::optional<LastWrite> lastWrite_;
};

}  // namespace tarvik
