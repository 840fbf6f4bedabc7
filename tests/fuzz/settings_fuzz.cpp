// Arbitrary bytes as the settings file: reading never crashes, a file that is only read and written back
// keeps every byte, writing a key changes that key alone, and a second write to the changed file gives what
// it gives on the file read afresh (the settings store reuses the file it wrote).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/deviceid.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "core/settingsstore.h"

namespace {

struct Probe {
    const char* section;
    const char* key;
};
constexpr Probe kProbes[] = {{"GPS", "Port"},   {"REPORTING", "CityDist"}, {"GENERAL", "DeviceID"},
                             {"PORTS", "COM3"}, {"PDT", "Active"},         {"GENERAL", "MsgFile"},
                             {"A", "B"}};

bool sameProbe(const Probe& a, const Probe& b) {
    return std::string_view(a.section) == b.section && std::string_view(a.key) == b.key;
}

// What the store does with a value it has read.
void useValue(const std::string& raw) {
    std::string text = tarvik::trimIniBuffer(raw + '\0');
    try {
        (void)tarvik::toInt32(tarvik::leadingNumber(text));
    } catch (const tarvik::Overflow&) {
    }
    std::int32_t id = tarvik::strtoID(text);
    if (id < -1 || id > 16777215) std::abort();
    if (id >= 0 && tarvik::strtoID(tarvik::IDtostr(id)) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    tarvik::IniFile file(in);
    if (file.text() != in) std::abort();

    std::optional<std::string> before[std::size(kProbes)];
    for (std::size_t i = 0; i < std::size(kProbes); ++i) {
        before[i] = file.value(kProbes[i].section, kProbes[i].key);
        if (before[i]) useValue(*before[i]);
    }

    // Write a value taken from the input under one of the probes, chosen by the input too.
    const Probe& target = kProbes[size % std::size(kProbes)];
    std::string value(in.substr(0, 24));
    try {
        file.set(target.section, target.key, value);
    } catch (const std::invalid_argument&) {
        if (value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) std::abort();
        return 0;
    }
    tarvik::IniFile after(file.text());
    if (after.value(target.section, target.key) != value) std::abort();
    for (std::size_t i = 0; i < std::size(kProbes); ++i) {
        if (!sameProbe(kProbes[i], target) && after.value(kProbes[i].section, kProbes[i].key) != before[i])
            std::abort();
        // The changed file finds its lines as the file read afresh does.
        if (file.value(kProbes[i].section, kProbes[i].key) != after.value(kProbes[i].section, kProbes[i].key))
            std::abort();
    }
    // A settings store starts its next write from the changed file when the file's line ending is that of
    // its text: a second change then gives the same bytes as it gives on the file read afresh.
    if (file.lineEnding() == tarvik::IniFile::lineEndingOf(file.text())) {
        const Probe& second = kProbes[(size / std::size(kProbes)) % std::size(kProbes)];
        file.set(second.section, second.key, "2");
        after.set(second.section, second.key, "2");
        if (file.text() != after.text()) std::abort();
    }
    return 0;
}
