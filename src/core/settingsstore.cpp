/*
 * Reads and writes keys of the settings file as typed values, and keeps the range rules for the
 * settings in memory. Each read loads and parses the file again, trims the text found and falls
 * back to the caller's default. WriteSetting, WriteSettings and saveSettings all end in write,
 * which sets the keys in the parsed file and replaces the file as a whole. The public reads and
 * writes preset their result before entering guarded, so a failure inside leaves the default, or
 * false, standing. Clamping changes only the Settings object; the file sees it at the next save.
 */
#include "core/settingsstore.h"

#include <algorithm>
#include <stdexcept>

#include "core/guard.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/text.h"

namespace tarvik {
namespace {

// When there is no text to read, an empty IniFile takes its place, so lookups find nothing and the
// caller's default applies.
IniFile load(const std::string& path, Files& files = posixFiles()) {
    std::optional<std::string> text = files.readWhole(path);
    return text ? IniFile(*text) : IniFile();
}

template <class T>
void bound(T& v, T low, T high) {
    if (v < low) v = low;
    if (v > high) v = high;
}

}  // namespace

// The capital letter does no harm on the way back, since GetSettingBool lower-cases the text
// before it compares.
std::string settingText(bool value) {
    return value ? "True" : "False";
}

std::string settingText(std::int32_t value) {
    return std::to_string(value);
}

std::string trimIniBuffer(std::string_view buffer) {
    std::size_t nul = buffer.find('\0');
    // Callers in this file append a NUL to the value first, because without one even a good value
    // would come back empty.
    if (nul == std::string_view::npos) return {};
    std::string_view s = buffer.substr(0, nul);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// With A = "/home", "%A%/x" becomes "/home/x" and the search goes on at index 5, just behind the
// inserted value.
std::string expandEnv(std::string_view text, const std::function<std::string(const std::string&)>& lookup) {
    std::string out(text);
    std::size_t p = 0;
    for (;;) {
        std::size_t open = out.find('%', p);
        if (open == std::string::npos) break;
        std::size_t close = out.find('%', open + 1);
        if (close == std::string::npos) break;
        std::string value = lookup(out.substr(open + 1, close - open - 1));
        if (value.empty()) {
            // The closing "%" is skipped too, so it can't open the next reference: in "%X%A%" with
            // X unknown, the search resumes at "A%", finds no pair and leaves the text alone.
            p = close + 1;
        } else {
            out.replace(open, close - open + 1, value);
            p = open + value.size();
        }
    }
    return out;
}

void clampSettings(Settings& s) {
    // Zero or less counts as not set and takes the default (40 or 70 km/h) instead of being raised
    // to a lower bound.
    if (s.cityThreshold <= 0) s.cityThreshold = 400;
    if (s.highwayThreshold <= 0) s.highwayThreshold = 700;
    if (s.cityThreshold > 2560) s.cityThreshold = 2560;
    if (s.highwayThreshold > 2560) s.highwayThreshold = 2560;
    // Runs after both caps, so the raised value is in range as well. City 900 with highway 0 gives
    // highway 700 first, then 900.
    if (s.highwayThreshold < s.cityThreshold) s.highwayThreshold = s.cityThreshold;
    if (s.overSpeed > 2560) s.overSpeed = 2560;
    if (s.overSpeed < 160) s.overSpeed = 160;
    bound(s.overTime, 0, 64800);
    bound(s.cityMinTime, 1, 64800);
    bound(s.cityMaxTime, 1, 64800);
    // The maximum gives way, not the minimum: min 600 with max 30 ends as 600 and 600. Both are
    // already bounded, so the copied value is in range.
    if (s.cityMaxTime < s.cityMinTime) s.cityMaxTime = s.cityMinTime;
    bound(s.highwayMinTime, 1, 64800);
    bound(s.highwayMaxTime, 1, 64800);
    if (s.highwayMaxTime < s.highwayMinTime) s.highwayMaxTime = s.highwayMinTime;
    if (s.cityDist < 100) s.cityDist = 100;
    if (s.highwayDist < 100) s.highwayDist = 100;
    if (s.cityDist > 65440) s.cityDist = 65440;
    if (s.highwayDist > 65440) s.highwayDist = 65440;
    bound(s.minSats, 0, 12);
    bound(s.bufferTime, 0, 64800);
    bound(s.bufferEvents, 0, 2);
    bound(s.stopTime, 0, 64800);
    bound(s.stopSpeed, 0, 2560);
    bound(s.goSpeed, 0, 2560);
    bound(s.startTime, 0, 64800);
    bound(s.headChange, 0, 90);
    bound(s.headTime, 0, 64800);
    bound(s.gsPPPTimeout, kPppTimeoutLow, kPppTimeoutHigh);
    bound(s.ipCheck, 60, 64800);
}

std::string comPortDevice(const std::string& iniFile, const std::string& portName) {
    static constexpr std::string_view kPrefix = "\\\\.\\COM";
    // "<=" also turns away the bare prefix, so at least one digit follows from here on and
    // std::stoi has something to convert.
    if (portName.size() <= kPrefix.size() || lower(portName.substr(0, kPrefix.size())) != lower(kPrefix))
        return portName;
    std::string digits = portName.substr(kPrefix.size());
    // Six digits at most keep std::stoi within an int; a longer number is returned as an ordinary
    // name.
    if (digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return portName;
    int n = std::stoi(digits);
    if (n < 1) return portName;
    // Building the key from the number drops leading zeros: "\\.\COM003" looks up COM3 and,
    // without an entry, gives /dev/ttyS2.
    std::string key = "COM" + std::to_string(n);
    std::optional<std::string> value = load(iniFile).value("PORTS", key);
    // An entry that is empty or only spaces trims to nothing and so counts as missing.
    std::string device = value ? trimIniBuffer(*value + '\0') : std::string();
    return device.empty() ? "/dev/ttyS" + std::to_string(n - 1) : device;
}

// The default passes through the same trimming as a stored value, so an empty result means that
// the stored value, or the default in its place, was blank. The getters then return their
// untouched default.
std::string SettingsStore::readValue(std::string_view section, std::string_view key,
                                     const std::string& defText) {
    std::optional<std::string> value = load(settings_.iniFile, *files_).value(section, key);
    // The reader hands over a NUL-terminated buffer; an absent key reads as the default's text.
    return trimIniBuffer((value ? *value : defText) + '\0');
}

bool SettingsStore::GetSettingBool(std::string_view section, std::string_view key, bool def) {
    bool result = def;
    // An absent key arrives here as the default's own "True" or "False" and is parsed like a
    // stored one, which gives the default again.
    guarded(log_, "GetSettingBool", [&] {
        std::string text = readValue(section, key, settingText(def));
        if (text.empty()) return;
        std::string l = lower(text);
        result = !(l == "false" || l == "0");
    });
    return result;
}

std::int32_t SettingsStore::GetSettingInt(std::string_view section, std::string_view key, std::int32_t def) {
    std::int32_t result = def;
    guarded(log_, "GetSettingInt", [&] {
        std::string text = readValue(section, key, settingText(def));
        if (text.empty()) return;
        // If the conversion throws, the assignment never happens and result still holds def.
        result = toInt32(leadingNumber(text));
    });
    return result;
}

std::string SettingsStore::GetSettingStr(std::string_view section, std::string_view key,
                                         const std::string& def) {
    std::string result = def;
    guarded(log_, "GetSettingStr", [&] {
        std::string text = readValue(section, key, def);
        if (!text.empty()) result = std::move(text);
    });
    return result;
}

void SettingsStore::write(const std::vector<SettingValue>& values) {
    // A file that no one may write is an administrator's lock: the new values hold in memory for this run
    // and the file keeps the old ones, without a word (a dialog that must know reads its key back).
    if (files_->readOnly(settings_.iniFile)) return;
    // The file is read even when a parsed copy is kept, since only comparing the whole text shows
    // whether another writer changed it. Without a file, the keys go into an empty IniFile.
    std::optional<std::string> current = files_->readWhole(settings_.iniFile);
    IniFile file;
    if (current && lastWrite_ && *current == lastWrite_->text)
        file = std::move(lastWrite_->file);
    else if (current)
        file = IniFile(*current);
    // Dropped before anything can fail: its IniFile may just have been moved from, and if the
    // replacement throws, the next write must parse the file again.
    lastWrite_.reset();
    for (const SettingValue& v : values)
        file.set(v.section, v.key, v.value);
    std::string text = file.text();
    // Reaches the disk before the copy is kept, so lastWrite_ never describes text that was not
    // written.
    files_->replace(settings_.iniFile, text, beforeReplace);
    // A file that had no line feed, ending in a lone CR, gets "\r\n" there but keeps "\n" for new lines:
    // parsed again it would add "\r\n" lines, so that one is not kept.
    if (file.lineEnding() == IniFile::lineEndingOf(text))
        lastWrite_ = LastWrite{std::move(text), std::move(file)};
}

bool SettingsStore::WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
    return WriteSettings({SettingValue{std::string(section), std::string(key), std::string(value)}});
}

bool SettingsStore::WriteSettings(const std::vector<SettingValue>& values) {
    bool ok = false;
    guarded(log_, "WriteSetting", [&] {
        write(values);
        // Reached only when write returns normally, which includes its early return for a
        // read-only file.
        ok = true;
    });
    return ok;
}

void SettingsStore::clampSettings() {
    // The namespace is needed: inside the class the plain name finds the member, which takes no
    // argument.
    silently([&] { tarvik::clampSettings(settings_); });
}

void SettingsStore::saveSettings(const std::vector<SettingValue>& more) {
    guarded(log_, "saveSettings", [&] {
        std::vector<SettingValue> values = savedValues(more.size());
        // The extra keys follow the saved ones, so a key present in both lists is set last from
        // `more`.
        values.insert(values.end(), more.begin(), more.end());
        WriteSettings(values);
    });
}

// Lists the values that saveSettings writes back. Ports, current server addresses and emergency
// settings are not among them, so a change to those needs its own write or a place in `more`.
std::vector<SettingValue> SettingsStore::savedValues(std::size_t extra) const {
    const Settings& s = settings_;
    std::vector<SettingValue> values;
    // 37 is the number of add calls below; raise it with each new key to keep the vector from
    // growing midway.
    values.reserve(37 + extra);
    // Each value is built once, in place (an initializer list would copy every string again).
    auto add = [&](const char* section, const char* key, std::string text) {
        values.push_back({section, key, std::move(text)});
    };
    add("REPORTING", "CityThreshold", settingText(s.cityThreshold));
    add("REPORTING", "CityMinTime", settingText(s.cityMinTime));
    add("REPORTING", "CityMaxTime", settingText(s.cityMaxTime));
    add("REPORTING", "CityDist", settingText(s.cityDist));
    add("REPORTING", "HighwayThreshold", settingText(s.highwayThreshold));
    add("REPORTING", "HighwayMinTime", settingText(s.highwayMinTime));
    add("REPORTING", "HighwayMaxTime", settingText(s.highwayMaxTime));
    add("REPORTING", "HighwayDist", settingText(s.highwayDist));
    add("REPORTING", "UseCityTime", settingText(s.useCityTime));
    add("REPORTING", "UseCityDistance", settingText(s.useCityDistance));
    add("REPORTING", "UseHighwayTime", settingText(s.useHighwayTime));
    add("REPORTING", "UseHighwayDistance", settingText(s.useHighwayDistance));
    add("REPORTING", "UseOverspeed", settingText(s.useOverspeed));
    add("REPORTING", "UseStarts", settingText(s.useStarts));
    add("REPORTING", "UseStops", settingText(s.useStops));
    add("REPORTING", "UseWaypoints", settingText(s.useWaypoints));
    add("REPORTING", "OverSpeed", settingText(s.overSpeed));
    add("REPORTING", "OverTime", settingText(s.overTime));
    add("REPORTING", "StopSpeed", settingText(s.stopSpeed));
    add("REPORTING", "StopTime", settingText(s.stopTime));
    add("REPORTING", "StartTime", settingText(s.startTime));
    add("REPORTING", "GoSpeed", settingText(s.goSpeed));
    add("GENERAL", "MinSats", settingText(s.minSats));
    add("IP", "Check", settingText(s.ipCheck));
    add("GS", "PPPTimeout", settingText(s.gsPPPTimeout));
    add("REPORTING", "Buffer", settingText(s.bufferTime));
    add("REPORTING", "BufferEvents", settingText(s.bufferEvents));
    add("REPORTING", "HeadTime", settingText(s.headTime));
    add("REPORTING", "HeadChange", settingText(s.headChange));
    // The address parts are 16-bit; they promote to int and so pick the number overload of
    // settingText, not the flag one.
    add("IP", "PrevAddress1", settingText(s.prevAddress1));
    add("IP", "PrevAddress2", settingText(s.prevAddress2));
    add("IP", "PrevAddress3", settingText(s.prevAddress3));
    add("IP", "PrevAddress4", settingText(s.prevAddress4));
    add("IP", "GSPrevAddress1", settingText(s.gsPrevAddress1));
    add("IP", "GSPrevAddress2", settingText(s.gsPrevAddress2));
    add("IP", "GSPrevAddress3", settingText(s.gsPrevAddress3));
    add("IP", "GSPrevAddress4", settingText(s.gsPrevAddress4));
    return values;
}

}  // namespace tarvik
