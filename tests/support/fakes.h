#pragma once

// Test doubles of the platform interfaces declared in core/.

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/eventlog.h"
#include "core/timehelpers.h"

namespace tarvik::test {

// A clock the test sets by hand.
class FakeClock : public Clock {
public:
    float seconds = 0;
    std::int64_t days = 0;  // midnights the stamp clock has passed
    DateTime now = DateTime::fromParts(2026, 1, 15, 12, 0, 0);

    float secondsSinceMidnight() override { return seconds; }
    double stampSeconds() override { return double(days) * 86400.0 + double(seconds); }
    DateTime localNow() override { return now; }

    // Moves both clocks on; the stamp clock wraps at midnight.
    void advance(double s) {
        double t = double(seconds) + s;
        while (t >= 86400.0) {
            t -= 86400.0;
            ++days;
        }
        seconds = static_cast<float>(t);
        now = now.addSeconds(static_cast<std::int64_t>(s));
    }
};

// A random source that returns a fixed value.
class FixedRandom : public Random {
public:
    explicit FixedRandom(double v = 0) : value(v) {}
    double value;
    double next() override { return value; }
};

// An event log that records its lines (without time stamps).
class RecordingLog : public EventLog {
public:
    std::vector<std::string> lines;
    // False: lines go nowhere, for a caller that reads none of them (a fuzz target's thousands of passes).
    bool keep = true;
    void addText1(std::string_view txt) override {
        if (keep) lines.emplace_back(txt);
    }
    bool contains(std::string_view s) const {
        for (const auto& l : lines)
            if (l == s) return true;
        return false;
    }
    bool containsPrefix(std::string_view s) const {
        for (const auto& l : lines)
            if (l.rfind(s, 0) == 0) return true;
        return false;
    }
};

class RecordingBeeper : public Beeper {
public:
    std::vector<Beep> beeps;
    void beep(Beep kind) override { beeps.push_back(kind); }
};

// A time zone given as a record for every year.
class FixedZone : public TimeZoneSource {
public:
    explicit FixedZone(TimeZoneRecord r, Kind k = Kind::Record) : record(r), kind(k) {}
    TimeZoneRecord record;
    Kind kind;
    Lookup lookup(int) override { return {kind, record}; }
    DateTime libraryToUtc(DateTime local) override { return local; }
};

// Central European rules: daylight from the last Sunday of March 02:00, standard from the last Sunday of
// October 03:00.
inline TimeZoneRecord centralEurope() {
    TimeZoneRecord z;
    z.bias = -60;
    z.standardBias = 0;
    z.daylightBias = -60;
    z.daylightDate = {3, 0, 5, 2, 0, 0};
    z.standardDate = {10, 0, 5, 3, 0, 0};
    return z;
}

}  // namespace tarvik::test

#include "core/timer.h"

namespace tarvik::test {

// A timer the test fires by hand.
class ManualTimer : public Timer {
public:
    bool active = false;
    int ms = 200;
    void start() override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void setInterval(int v) override { ms = v; }
    int interval() const override { return ms; }
    // Runs the tick when the timer is on.
    void fire() {
        if (active && onTimeout) onTimeout();
    }
};

}  // namespace tarvik::test

#include <deque>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "core/dialogs.h"
#include "core/settingsio.h"

namespace tarvik::test {

// Settings kept in memory, read as the settings store reads them: a missing or empty key gives the
// default; numbers are decimal.
class FakeSettingsIO : public SettingsIO {
public:
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::vector<std::tuple<std::string, std::string, std::string>> writes;  // in order

    void set(const std::string& section, const std::string& key, const std::string& value) {
        values[{section, key}] = value;
    }
    std::int32_t GetSettingInt(const std::string& section, const std::string& key,
                               std::int32_t def) override {
        auto it = values.find({section, key});
        if (it == values.end() || it->second.empty()) return def;
        return static_cast<std::int32_t>(std::stol(it->second));
    }
    bool GetSettingBool(const std::string& section, const std::string& key, bool def) override {
        auto it = values.find({section, key});
        if (it == values.end() || it->second.empty()) return def;
        return !(it->second == "0" || it->second == "false" || it->second == "False");
    }
    std::string GetSettingStr(const std::string& section, const std::string& key,
                              const std::string& def) override {
        auto it = values.find({section, key});
        return it == values.end() || it->second.empty() ? def : it->second;
    }
    void WriteSetting(const std::string& section, const std::string& key, const std::string& value) override {
        writes.emplace_back(section, key, value);
        values[{section, key}] = value;
    }
};

// The modal boxes answered from a queue (Yes when it is empty); every question is recorded.
class RecordingDialogs : public Dialogs {
public:
    struct Question {
        std::string text;
        bool defaultYes, cancelYes;
    };
    std::vector<std::string> infos;
    std::vector<Question> questions;
    std::deque<bool> answers;
    std::function<void()> whileOpen;  // runs while a question is open, like a nested event loop

    void showInfo(const std::string& message, bool) override { infos.push_back(message); }
    bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) override {
        questions.push_back({question, defaultYes, cancelYes});
        if (whileOpen) whileOpen();
        if (answers.empty()) return true;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace tarvik::test
