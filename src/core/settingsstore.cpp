#include "core/settingsstore.h"

#include <algorithm>
#include <stdexcept>

#include "core/guard.h"
#include "core/inifile.h"
#include "core/numbers.h"

namespace tarvik {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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

std::string settingText(bool value) {
    return value ? "True" : "False";
}

std::string settingText(std::int32_t value) {
    return std::to_string(value);
}

std::string trimIniBuffer(std::string_view buffer) {
    std::size_t nul = buffer.find('\0');
    if (nul == std::string_view::npos) return {};
    std::string_view s = buffer.substr(0, nul);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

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
            p = close + 1;
        } else {
            out.replace(open, close - open + 1, value);
            p = open + value.size();
        }
    }
    return out;
}

void clampSettings(Settings& s) {
    if (s.cityThreshold <= 0) s.cityThreshold = 400;
    if (s.highwayThreshold <= 0) s.highwayThreshold = 700;
    if (s.cityThreshold > 2560) s.cityThreshold = 2560;
    if (s.highwayThreshold > 2560) s.highwayThreshold = 2560;
    if (s.highwayThreshold < s.cityThreshold) s.highwayThreshold = s.cityThreshold;
    if (s.overSpeed > 2560) s.overSpeed = 2560;
    if (s.overSpeed < 160) s.overSpeed = 160;
    bound(s.overTime, 0, 64800);
    bound(s.cityMinTime, 1, 64800);
    bound(s.cityMaxTime, 1, 64800);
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
    if (portName.size() <= kPrefix.size() || lower(portName.substr(0, kPrefix.size())) != lower(kPrefix))
        return portName;
    std::string digits = portName.substr(kPrefix.size());
    if (digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return portName;
    int n = std::stoi(digits);
    if (n < 1) return portName;
    std::string key = "COM" + std::to_string(n);
    std::optional<std::string> value = load(iniFile).value("PORTS", key);
    std::string device = value ? trimIniBuffer(*value + '\0') : std::string();
    return device.empty() ? "/dev/ttyS" + std::to_string(n - 1) : device;
}

std::string SettingsStore::readValue(std::string_view section, std::string_view key,
                                     const std::string& defText) {
    std::optional<std::string> value = load(settings_.iniFile, *files_).value(section, key);
    // The reader hands over a NUL-terminated buffer; an absent key reads as the default's text.
    return trimIniBuffer((value ? *value : defText) + '\0');
}

bool SettingsStore::GetSettingBool(std::string_view section, std::string_view key, bool def) {
    bool result = def;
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
    IniFile file = load(settings_.iniFile, *files_);
    for (const SettingValue& v : values)
        file.set(v.section, v.key, v.value);
    files_->replace(settings_.iniFile, file.text(), beforeReplace);
}

bool SettingsStore::WriteSetting(std::string_view section, std::string_view key, std::string_view value) {
    return WriteSettings({SettingValue{std::string(section), std::string(key), std::string(value)}});
}

bool SettingsStore::WriteSettings(const std::vector<SettingValue>& values) {
    bool ok = false;
    guarded(log_, "WriteSetting", [&] {
        write(values);
        ok = true;
    });
    return ok;
}

void SettingsStore::clampSettings() {
    silently([&] { tarvik::clampSettings(settings_); });
}

void SettingsStore::saveSettings(const std::vector<SettingValue>& more) {
    guarded(log_, "saveSettings", [&] {
        std::vector<SettingValue> values = savedValues();
        values.insert(values.end(), more.begin(), more.end());
        WriteSettings(values);
    });
}

std::vector<SettingValue> SettingsStore::savedValues() const {
    const Settings& s = settings_;
    auto n = [](std::int32_t v) { return settingText(v); };
    auto f = [](bool v) { return settingText(v); };
    return {
        {"REPORTING", "CityThreshold", n(s.cityThreshold)},
        {"REPORTING", "CityMinTime", n(s.cityMinTime)},
        {"REPORTING", "CityMaxTime", n(s.cityMaxTime)},
        {"REPORTING", "CityDist", n(s.cityDist)},
        {"REPORTING", "HighwayThreshold", n(s.highwayThreshold)},
        {"REPORTING", "HighwayMinTime", n(s.highwayMinTime)},
        {"REPORTING", "HighwayMaxTime", n(s.highwayMaxTime)},
        {"REPORTING", "HighwayDist", n(s.highwayDist)},
        {"REPORTING", "UseCityTime", f(s.useCityTime)},
        {"REPORTING", "UseCityDistance", f(s.useCityDistance)},
        {"REPORTING", "UseHighwayTime", f(s.useHighwayTime)},
        {"REPORTING", "UseHighwayDistance", f(s.useHighwayDistance)},
        {"REPORTING", "UseOverspeed", f(s.useOverspeed)},
        {"REPORTING", "UseStarts", f(s.useStarts)},
        {"REPORTING", "UseStops", f(s.useStops)},
        {"REPORTING", "UseWaypoints", f(s.useWaypoints)},
        {"REPORTING", "OverSpeed", n(s.overSpeed)},
        {"REPORTING", "OverTime", n(s.overTime)},
        {"REPORTING", "StopSpeed", n(s.stopSpeed)},
        {"REPORTING", "StopTime", n(s.stopTime)},
        {"REPORTING", "StartTime", n(s.startTime)},
        {"REPORTING", "GoSpeed", n(s.goSpeed)},
        {"GENERAL", "MinSats", n(s.minSats)},
        {"IP", "Check", n(s.ipCheck)},
        {"GS", "PPPTimeout", n(s.gsPPPTimeout)},
        {"REPORTING", "Buffer", n(s.bufferTime)},
        {"REPORTING", "BufferEvents", n(s.bufferEvents)},
        {"REPORTING", "HeadTime", n(s.headTime)},
        {"REPORTING", "HeadChange", n(s.headChange)},
        {"IP", "PrevAddress1", n(s.prevAddress1)},
        {"IP", "PrevAddress2", n(s.prevAddress2)},
        {"IP", "PrevAddress3", n(s.prevAddress3)},
        {"IP", "PrevAddress4", n(s.prevAddress4)},
        {"IP", "GSPrevAddress1", n(s.gsPrevAddress1)},
        {"IP", "GSPrevAddress2", n(s.gsPrevAddress2)},
        {"IP", "GSPrevAddress3", n(s.gsPrevAddress3)},
        {"IP", "GSPrevAddress4", n(s.gsPrevAddress4)},
    };
}

}  // namespace tarvik
