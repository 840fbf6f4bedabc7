#include "core/settingsstore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "core/inifile.h"
#include "support/fakes.h"

extern char** environ;

namespace tarvik {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string dataFile(const std::string& name) {
    return std::string(TARVIK_TESTDATA_DIR) + "/settings/" + name;
}

struct StoreTest : ::testing::Test {
    QTemporaryDir dir;
    test::RecordingLog log;
    Settings settings;
    SettingsStore store{settings, log};

    void SetUp() override { settings.iniFile = path("Tarvik.ini"); }
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
};

// ---- reading ------------------------------------------------------------------------------------------

// Every row of tests/data/settings/reading.tsv: a fixture file, a key, its type and default, and what the
// store must give and log for it.
TEST_F(StoreTest, FixtureTableOfReadingRules) {
    std::ifstream table(dataFile("reading.tsv"));
    ASSERT_TRUE(table) << "missing reading.tsv";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            f.push_back(cell);
        ASSERT_EQ(f.size(), 7u) << line;
        const std::string &file = f[0], &section = f[1], &key = f[2], &type = f[3], &def = f[4],
                          &expected = f[5], &logLine = f[6];
        SCOPED_TRACE(file + " [" + section + "] " + key);
        settings.iniFile = dataFile(file);
        log.lines.clear();
        if (type == "bool") {
            EXPECT_EQ(settingText(store.GetSettingBool(section, key, def == "True")), expected);
        } else if (type == "int") {
            EXPECT_EQ(store.GetSettingInt(section, key, std::stoi(def)), std::stoi(expected));
        } else {
            ASSERT_EQ(type, "str");
            EXPECT_EQ(store.GetSettingStr(section, key, def), expected);
        }
        if (logLine == "-")
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        else
            EXPECT_EQ(log.lines, std::vector<std::string>{logLine});
        ++rows;
    }
    EXPECT_GT(rows, 60);
}

TEST_F(StoreTest, AnUnreadableFileLogsTheReadAndGivesTheDefault) {
    fs::create_directory(settings.iniFile);  // a folder where the file should be
    EXPECT_EQ(store.GetSettingInt("PDT", "Port", 1), 1);
    EXPECT_TRUE(store.GetSettingBool("PDT", "Active", true));
    EXPECT_EQ(store.GetSettingStr("PDT", "Settings", "9600,n,8,1"), "9600,n,8,1");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"<ERROR> GetSettingInt (Is a directory)",
                                                   "<ERROR> GetSettingBool (Is a directory)",
                                                   "<ERROR> GetSettingStr (Is a directory)"}));
}

// Tarvik.ini has no comments behind a value: "Packetize=0   ; 1: frames" reads as the text "0   ; 1: frames",
// which is true. So no example in the README may put one there; a comment goes on a line of its own.
TEST(ReadmeExamples, EveryIniExampleReadsAsItIsWritten) {
    std::istringstream readme(readBytes(std::string(TARVIK_SOURCE_DIR) + "/README.md"));
    int blocks = 0;
    bool inIni = false;
    std::string line;
    while (std::getline(readme, line)) {
        if (line.rfind("```", 0) == 0) {
            inIni = line == "```ini";
            blocks += inIni;
            continue;
        }
        if (!inIni) continue;
        const std::size_t eq = line.find('=');
        const std::size_t semicolon = line.find(';');
        EXPECT_TRUE(semicolon == std::string::npos || semicolon == line.find_first_not_of(" \t") ||
                    semicolon < eq)
            << line;
    }
    EXPECT_GE(blocks, 5);
}

TEST(TrimIniBuffer, CutsAtTheFirstNulAndTrimsSpaces) {
    using namespace std::string_literals;
    EXPECT_EQ(trimIniBuffer("  a b  \0junk"s), "a b");
    EXPECT_EQ(trimIniBuffer("\0"s), "");
    EXPECT_EQ(trimIniBuffer("no terminator"), "");
    EXPECT_EQ(trimIniBuffer("\ttab \0"s), "\ttab");  // spaces only
}

TEST(ExpandEnv, ReplacesKnownReferencesOnce) {
    auto env = [](const std::string& name) -> std::string {
        if (name == "APPDATA") return "/home/driver/.local/share";
        if (name == "PCT") return "%APPDATA%";
        return "";
    };
    EXPECT_EQ(expandEnv("%APPDATA%/tarvik_messages.txt", env),
              "/home/driver/.local/share/tarvik_messages.txt");
    EXPECT_EQ(expandEnv("%APPDATA%/x", [](const std::string&) { return std::string(); }), "%APPDATA%/x");
    EXPECT_EQ(expandEnv("%NOPE%/%APPDATA%", env), "%NOPE%//home/driver/.local/share");
    EXPECT_EQ(expandEnv("%PCT%-%PCT%", env), "%APPDATA%-%APPDATA%");  // inserted values are not scanned
    EXPECT_EQ(expandEnv("100%", env), "100%");
    EXPECT_EQ(expandEnv("%%APPDATA%", env), "%%APPDATA%");  // the empty name "%%" is taken first
}

// ---- writing ------------------------------------------------------------------------------------------

// A file as a person writes it: CRLF, a comment, odd spacing, an unknown section, a repeated section,
// blank lines, a key in lower case and no line ending on the last line.
const std::string kHandWritten =
    "; Tarvik settings, edited by hand\r\n"
    "[PDT]\r\n"
    "Port = 3\r\n"
    "Settings=9600,n,8,1\r\n"
    "\r\n"
    "[GPS]\r\n"
    "debug=False\r\n"
    "Port=2\r\n"
    "; the receiver sits on the dashboard\r\n"
    "\r\n"
    "[Vendor]\r\n"
    "Colour=blue\r\n"
    "[pdt]\r\n"
    "Active=True\r\n"
    "[IP]\r\n"
    "Check=840";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(StoreTest, WritingOneKeyChangesOnlyItsOwnLine) {
    struct Case {
        const char *section, *key, *value;
        std::string expected;
    } cases[] = {
        // An existing key keeps its spelling and its spacing; only the value changes.
        {"pdt", "PORT", "5", replaced(kHandWritten, "Port = 3\r\n", "Port = 5\r\n")},
        // Written as "Debug", read as "debug": replaced, not duplicated.
        {"GPS", "Debug", "True", replaced(kHandWritten, "debug=False", "debug=True")},
        // Found in the repeated section.
        {"PDT", "Active", "False", replaced(kHandWritten, "Active=True", "Active=False")},
        // A new key goes after the last entry of the first section of its name.
        {"GPS", "UDPPort", "2000", replaced(kHandWritten, "Port=2\r\n", "Port=2\r\nUDPPort=2000\r\n")},
        // After the last line, which had no line ending.
        {"IP", "Address1", "10", kHandWritten + "\r\nAddress1=10\r\n"},
        // A new section at the end.
        {"REPORTING", "CityDist", "1000", kHandWritten + "\r\n[REPORTING]\r\nCityDist=1000\r\n"},
        // A value that would lose its quotes is written in quotes.
        {"Vendor", "Name", "\"quoted\"",
         replaced(kHandWritten, "Colour=blue\r\n", "Colour=blue\r\nName=\"\"quoted\"\"\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key);
        writeBytes(settings.iniFile, kHandWritten);
        EXPECT_TRUE(store.WriteSetting(c.section, c.key, c.value));
        EXPECT_EQ(readBytes(settings.iniFile), c.expected);
        EXPECT_EQ(store.GetSettingStr(c.section, c.key, "?"), c.value);
    }
    EXPECT_TRUE(log.lines.empty());
}

// Many changes to one file in memory: new keys pushing the later lines down, then changes and reads of
// those later lines, repeated and differently spelt sections, entries before any section (not in one).
TEST(IniFileChanges, ASeriesOfChangesFindsEveryLineAfterInsertions) {
    IniFile file("k=top\n[A]\nx=1\n; note\n[b]\ny=2\n[a]\nz=3\nx=shadowed\n[C]\n");
    EXPECT_EQ(file.value("A", "k"), std::nullopt);
    EXPECT_EQ(file.value("a", "X"), "1");
    EXPECT_EQ(file.value("A", "z"), "3");  // found in the repeated section
    file.set("A", "new1", "n1");             // after x=1, before the comment
    file.set("a", "NEW2", "n2");             // after new1
    file.set("B", "y", "22");                // moved down by two
    file.set("A", "z", "33");                // in the repeated section, moved down too
    file.set("B", "w", "w");                 // after y
    file.set("D", "d", "4");                 // a new section at the end
    file.set("d", "e", "5");                 // into it
    file.set("c", "c", "6");                 // into the empty section before it
    file.set("A", "new1", " spaced ");       // the line inserted first, after the others moved
    EXPECT_EQ(file.text(),
              "k=top\n[A]\nx=1\nnew1=\" spaced \"\nNEW2=n2\n; note\n[b]\ny=22\nw=w\n[a]\nz=33\n"
              "x=shadowed\n[C]\nc=6\n[D]\nd=4\ne=5\n");
    const IniFile reread(file.text());
    for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
             {"A", "x"}, {"A", "new1"}, {"A", "new2"}, {"B", "y"}, {"B", "w"}, {"A", "z"},
             {"C", "c"}, {"D", "d"}, {"D", "e"}, {"A", "k"}, {"Z", "x"}}) {
        SCOPED_TRACE(section + " " + key);
        EXPECT_EQ(file.value(section, key), reread.value(section, key));
    }
    EXPECT_EQ(file.value("A", "new1"), " spaced ");
}

TEST_F(StoreTest, ALfFileKeepsLfAndAByteOrderMarkStays) {
    writeBytes(settings.iniFile, "\xEF\xBB\xBF[GENERAL]\nFontSize=12");
    EXPECT_TRUE(store.WriteSetting("GENERAL", "FontSize", "14"));
    EXPECT_TRUE(store.WriteSetting("GENERAL", "UnitsKM", "False"));
    EXPECT_EQ(readBytes(settings.iniFile), "\xEF\xBB\xBF[GENERAL]\nFontSize=14\nUnitsKM=False\n");
}

// A store starts a write from the file it wrote last when the file still holds that text: a series of
// writes through one store gives the bytes that a fresh store for every write gives (which parses the
// file each time), also when another writer changed the file in between, and for files whose line ending
// the first write decides (none yet, or a lone CR at the end).
TEST_F(StoreTest, WritesInARowGiveWhatAFreshStoreForEachWriteGives) {
    const std::vector<std::vector<SettingValue>> writes = {
        {{"GENERAL", "FontSize", "12"}, {"A", "x", "1"}},
        {{"A", "y", "2"}, {"GENERAL", "FontSize", "14"}, {"B", "z", " 3 "}},
        {{"a", "X", "10"}, {"GENERAL", "UnitsKM", "False"}},
        {{"B", "z", "4"}, {"C", "w", "5"}, {"A", "x", "11"}},
    };
    const std::string starts[] = {"", "[A]", "[A]\r", "x=1\r", kHandWritten, "\xEF\xBB\xBF[A]\nx=0\n",
                                  "[A]\r\nx=0\r\n[A]\r\ny=0"};
    for (bool otherWriter : {false, true}) {
        for (const std::string& start : starts) {
            SCOPED_TRACE(testing::PrintToString(start) + (otherWriter ? " with another writer" : ""));
            const std::string one = path("one.ini"), fresh = path("fresh.ini");
            writeBytes(one, start);
            writeBytes(fresh, start);
            Settings oneSettings, freshSettings;
            oneSettings.iniFile = one;
            freshSettings.iniFile = fresh;
            SettingsStore oneStore(oneSettings, log);
            for (std::size_t i = 0; i < writes.size(); ++i) {
                if (otherWriter && i == 2) {
                    writeBytes(one, readBytes(one) + "[D]\nd=1\n");
                    writeBytes(fresh, readBytes(fresh) + "[D]\nd=1\n");
                }
                EXPECT_TRUE(oneStore.WriteSettings(writes[i]));
                SettingsStore freshStore(freshSettings, log);
                EXPECT_TRUE(freshStore.WriteSettings(writes[i]));
                EXPECT_EQ(readBytes(one), readBytes(fresh)) << "after write " << i;
            }
            EXPECT_EQ(oneStore.GetSettingStr("B", "z", "?"), "4");
        }
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(StoreTest, ABatchIsOneWriteAndANewFileIsPrivate) {
    EXPECT_TRUE(store.WriteSettings({{"GENERAL", "FontSize", "12"},
                                     {"PDT", "Port", "3"},
                                     {"GENERAL", "Settings", "5f4dcc3b5aa765d61d8327deb882cf99"}}));
    EXPECT_EQ(readBytes(settings.iniFile),
              "[GENERAL]\nFontSize=12\nSettings=5f4dcc3b5aa765d61d8327deb882cf99\n[PDT]\nPort=3\n");
    struct stat st {};
    ASSERT_EQ(::stat(settings.iniFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(settings.iniFile + ".tmp"));

    // An existing file keeps its permissions.
    ::chmod(settings.iniFile.c_str(), 0644);
    EXPECT_TRUE(store.WriteSetting("PDT", "Port", "4"));
    ASSERT_EQ(::stat(settings.iniFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A settings file whose mode gives no one the right to write it is an administrator's lock: no write takes
// place, whoever runs the terminal (root too, which the system would let write), and nothing is logged. A
// file with any write bit is written as usual.
TEST_F(StoreTest, AFileWithoutWriteBitsIsLeftAsItIs) {
    struct Row {
        mode_t mode;
        bool written;
    } rows[] = {{0444, false}, {0400, false}, {0555, false}, {0644, true}, {0464, true}, {0204, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        ::chmod(settings.iniFile.c_str(), 0600);
        writeBytes(settings.iniFile, kHandWritten);
        ASSERT_EQ(::chmod(settings.iniFile.c_str(), row.mode), 0);
        store.WriteSetting("PDT", "Port", "7");
        store.WriteSettings({{"WINDOW", "FormWidth", "9000"}, {"GENERAL", "FontSize", "14"}});
        store.saveSettings();
        EXPECT_EQ(readBytes(settings.iniFile) == kHandWritten, !row.written);
        struct stat st {};
        ASSERT_EQ(::stat(settings.iniFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, row.mode);
        EXPECT_FALSE(fs::exists(settings.iniFile + ".tmp"));
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    }
    // Through a symbolic link the file it names counts.
    ::chmod(settings.iniFile.c_str(), 0600);
    writeBytes(settings.iniFile, kHandWritten);
    ::chmod(settings.iniFile.c_str(), 0444);
    const std::string link = path("link.ini");
    fs::create_symlink(settings.iniFile, link);
    settings.iniFile = link;
    store.WriteSetting("PDT", "Port", "7");
    EXPECT_EQ(readBytes(link), kHandWritten);
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(StoreTest, AFailedWriteIsLoggedAndChangesNothing) {
    // The folder of the file is a regular file.
    writeBytes(path("notafolder"), "x");
    settings.iniFile = path("notafolder") + "/Tarvik.ini";
    EXPECT_FALSE(store.WriteSetting("PDT", "Port", "3"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> WriteSetting (Not a directory)"});

    // A file that cannot be read is never overwritten.
    log.lines.clear();
    settings.iniFile = path("Tarvik.ini");
    fs::create_directory(settings.iniFile);
    EXPECT_FALSE(store.WriteSetting("PDT", "Port", "3"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> WriteSetting (Is a directory)"});
    EXPECT_TRUE(fs::is_directory(settings.iniFile));

    // A value that would break the file's lines is refused; the batch it is in writes nothing.
    log.lines.clear();
    fs::remove(settings.iniFile);
    writeBytes(settings.iniFile, kHandWritten);
    EXPECT_FALSE(store.WriteSettings({{"PDT", "Port", "4"}, {"GENERAL", "MsgFile", "a\nPort=9"}}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> WriteSetting (Line break in a setting value)"});
    EXPECT_EQ(readBytes(settings.iniFile), kHandWritten);
}

TEST_F(StoreTest, AWriteInterruptedBeforeTheRenameLeavesTheOldFile) {
    writeBytes(settings.iniFile, kHandWritten);
    std::string seen;
    store.beforeReplace = [&] {
        seen = readBytes(settings.iniFile + ".tmp");  // the new contents are complete on disk by now
        throw std::runtime_error("power cut");
    };
    EXPECT_FALSE(store.WriteSetting("PDT", "Port", "7"));
    EXPECT_EQ(seen, replaced(kHandWritten, "Port = 3", "Port = 7"));
    EXPECT_EQ(readBytes(settings.iniFile), kHandWritten);
    EXPECT_FALSE(fs::exists(settings.iniFile + ".tmp"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> WriteSetting (power cut)"});
}

// The child of the next test: rewrites a large settings file in a loop until it is killed.
TEST(SettingsWriterChild, DISABLED_WritesUntilKilled) {
    const char* file = std::getenv("TARVIK_SETTINGS_WRITER_FILE");
    if (!file) GTEST_SKIP();
    test::RecordingLog log;
    Settings settings;
    settings.iniFile = file;
    SettingsStore store(settings, log);
    for (int i = 1;; ++i)
        store.WriteSetting("STATE", "Counter", std::to_string(i));
}

// A writer killed at any moment leaves a whole file: the old one or the new one.
TEST_F(StoreTest, AWriterKilledAtRandomMomentsNeverLeavesATornFile) {
    std::string base = "[STATE]\nCounter=0\n[FILLER]\n";
    for (int i = 0; i < 3000; ++i)
        base += "Key" + std::to_string(i) + "=" + std::string(20, 'v') + "\n";
    auto withCounter = [&](const std::string& n) {
        return replaced(base, "Counter=0\n", "Counter=" + n + "\n");
    };
    writeBytes(settings.iniFile, base);

    std::mt19937 rng(12345);
    int killedMidRun = 0;
    for (int round = 0; round < 12; ++round) {
        ::setenv("TARVIK_SETTINGS_WRITER_FILE", settings.iniFile.c_str(), 1);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self, "--gtest_also_run_disabled_tests",
                                         "--gtest_filter=SettingsWriterChild.DISABLED_WritesUntilKilled"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        ::unsetenv("TARVIK_SETTINGS_WRITER_FILE");

        // Wait until the child is rewriting the file, then kill it a random moment later.
        std::string before = readBytes(settings.iniFile);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (readBytes(settings.iniFile) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killedMidRun;

        std::string now = readBytes(settings.iniFile);
        std::optional<std::string> counter = IniFile(now).value("STATE", "Counter");
        ASSERT_TRUE(counter.has_value()) << "round " << round;
        ASSERT_EQ(now, withCounter(*counter)) << "round " << round << ": torn file";
        ASSERT_NE(*counter, "0") << "round " << round << ": the child never wrote";
    }
    EXPECT_EQ(killedMidRun, 12);
}

// ---- clamps and saving ---------------------------------------------------------------------------------

// Settings as a fresh start has them, inside every range.
Settings inRange() {
    Settings s;
    s.cityThreshold = 400, s.highwayThreshold = 700, s.overSpeed = 1300, s.cityMinTime = 10;
    s.cityMaxTime = 3600, s.highwayMinTime = 10, s.highwayMaxTime = 3600, s.cityDist = 1000;
    s.highwayDist = 10000, s.gsPPPTimeout = 5, s.ipCheck = 840;
    return s;
}

TEST(ClampSettings, RangesAndTheOrderOfTiedPairs) {
    using Field = std::int32_t Settings::*;
    using Values = std::vector<std::pair<Field, std::int32_t>>;
    struct Case {
        const char* name;
        Values in, out;
    } cases[] = {
        {"thresholds 3000 and 0: 700 first, then raised to the city value",
         {{&Settings::cityThreshold, 3000}, {&Settings::highwayThreshold, 0}},
         {{&Settings::cityThreshold, 2560}, {&Settings::highwayThreshold, 2560}}},
        {"thresholds -5 and 300",
         {{&Settings::cityThreshold, -5}, {&Settings::highwayThreshold, 300}},
         {{&Settings::cityThreshold, 400}, {&Settings::highwayThreshold, 400}}},
        {"thresholds 0 and 0",
         {{&Settings::cityThreshold, 0}, {&Settings::highwayThreshold, 0}},
         {{&Settings::cityThreshold, 400}, {&Settings::highwayThreshold, 700}}},
        {"overSpeed 100", {{&Settings::overSpeed, 100}}, {{&Settings::overSpeed, 160}}},
        {"overSpeed 0 does not switch the limit off",
         {{&Settings::overSpeed, 0}},
         {{&Settings::overSpeed, 160}}},
        {"overSpeed 9999", {{&Settings::overSpeed, 9999}}, {{&Settings::overSpeed, 2560}}},
        {"cityMinTime 100, cityMaxTime 50",
         {{&Settings::cityMinTime, 100}, {&Settings::cityMaxTime, 50}},
         {{&Settings::cityMinTime, 100}, {&Settings::cityMaxTime, 100}}},
        {"cityMinTime 70000",
         {{&Settings::cityMinTime, 70000}, {&Settings::cityMaxTime, 10}},
         {{&Settings::cityMinTime, 64800}, {&Settings::cityMaxTime, 64800}}},
        {"highway times 0 and -3",
         {{&Settings::highwayMinTime, 0}, {&Settings::highwayMaxTime, -3}},
         {{&Settings::highwayMinTime, 1}, {&Settings::highwayMaxTime, 1}}},
        {"highwayMinTime 500, highwayMaxTime 400",
         {{&Settings::highwayMinTime, 500}, {&Settings::highwayMaxTime, 400}},
         {{&Settings::highwayMinTime, 500}, {&Settings::highwayMaxTime, 500}}},
        {"distances 65535 and 50",
         {{&Settings::cityDist, 65535}, {&Settings::highwayDist, 50}},
         {{&Settings::cityDist, 65440}, {&Settings::highwayDist, 100}}},
        {"gsPPPTimeout 0, ipCheck 30",
         {{&Settings::gsPPPTimeout, 0}, {&Settings::ipCheck, 30}},
         {{&Settings::gsPPPTimeout, 4}, {&Settings::ipCheck, 60}}},
        {"gsPPPTimeout 61, ipCheck 100000",
         {{&Settings::gsPPPTimeout, 61}, {&Settings::ipCheck, 100000}},
         {{&Settings::gsPPPTimeout, 60}, {&Settings::ipCheck, 64800}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = inRange();
        for (auto [field, v] : c.in)
            s.*field = v;
        clampSettings(s);
        for (auto [field, v] : c.out)
            EXPECT_EQ(s.*field, v);
        Settings again = s;
        clampSettings(again);
        EXPECT_EQ(again, s) << "the clamp is idempotent";
    }

    // The ranges that start at 0, from both ends.
    struct Range {
        Field field;
        std::int32_t high;
    } ranges[] = {{&Settings::overTime, 64800}, {&Settings::minSats, 12},      {&Settings::bufferTime, 64800},
                  {&Settings::bufferEvents, 2}, {&Settings::stopTime, 64800},  {&Settings::stopSpeed, 2560},
                  {&Settings::goSpeed, 2560},   {&Settings::startTime, 64800}, {&Settings::headChange, 90},
                  {&Settings::headTime, 64800}};
    for (const Range& r : ranges) {
        for (std::int32_t in : {INT32_MIN, -1, 0, r.high, r.high + 1, INT32_MAX}) {
            Settings s = inRange();
            s.*r.field = in;
            clampSettings(s);
            EXPECT_EQ(s.*r.field, std::clamp(in, 0, r.high)) << in;
        }
    }
}

TEST(ClampSettings, LeavesEverythingElseAlone) {
    Settings s = inRange();
    s.emgDelay = -5, s.inactivityTime = 999999, s.panicKey = 99, s.fontSize = 200, s.pdtPort = -1;
    s.ipAddress1 = 999, s.gpsUDPPort = 70000;
    Settings before = s;
    clampSettings(s);
    EXPECT_EQ(s, before);
}

TEST_F(StoreTest, SaveSettingsWritesItsKeysInOrderIntoAnEmptyFile) {
    Settings& s = settings;
    s.cityThreshold = 400, s.cityMinTime = 10, s.cityMaxTime = 3600, s.cityDist = 1000;
    s.highwayThreshold = 700, s.highwayMinTime = 10, s.highwayMaxTime = 3600, s.highwayDist = 10000;
    s.useCityTime = true, s.useHighwayTime = true, s.useStarts = true, s.useStops = true;
    s.overSpeed = 1300, s.overTime = 30, s.stopSpeed = 100, s.stopTime = 300, s.startTime = 10;
    s.goSpeed = 300, s.minSats = 3, s.ipCheck = 840, s.gsPPPTimeout = 5, s.bufferTime = 3600;
    s.bufferEvents = 1, s.headTime = 10, s.headChange = -1;
    s.prevAddress1 = 10, s.prevAddress2 = 1, s.prevAddress3 = 2, s.prevAddress4 = 3;
    s.gsPrevAddress1 = 192, s.gsPrevAddress2 = 168, s.gsPrevAddress3 = 0, s.gsPrevAddress4 = 9;
    s.emgDelay = 17;  // never written by saveSettings
    store.saveSettings();
    EXPECT_EQ(readBytes(settings.iniFile), readBytes(dataFile("saved.ini")));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(StoreTest, SaveSettingsFailureIsLoggedOnce) {
    writeBytes(path("notafolder"), "x");
    settings.iniFile = path("notafolder") + "/Tarvik.ini";
    store.saveSettings();
    EXPECT_EQ(log.lines, std::vector<std::string>{"<ERROR> WriteSetting (Not a directory)"});
}

// ---- [PORTS] -------------------------------------------------------------------------------------------

TEST_F(StoreTest, ComPortNamesMapToDevicePaths) {
    writeBytes(settings.iniFile, "[ports]\ncom3=/dev/ttyUSB0\nCOM4 = \" /dev/pts/7 \"\nCOM5=\n");
    struct {
        const char* name;
        const char* device;
    } cases[] = {
        {"\\\\.\\COM3", "/dev/ttyUSB0"}, {"\\\\.\\com4", "/dev/pts/7"},    {"\\\\.\\COM5", "/dev/ttyS4"},
        {"\\\\.\\COM1", "/dev/ttyS0"},   {"\\\\.\\COM12", "/dev/ttyS11"},  {"\\\\.\\COM0", "\\\\.\\COM0"},
        {"\\\\.\\COMx", "\\\\.\\COMx"},  {"/dev/ttyACM0", "/dev/ttyACM0"},
    };
    for (auto& c : cases)
        EXPECT_EQ(comPortDevice(settings.iniFile, c.name), c.device) << c.name;
    EXPECT_EQ(comPortDevice(path("none.ini"), "\\\\.\\COM3"), "/dev/ttyS2");

    fs::remove(settings.iniFile);
    fs::create_directory(settings.iniFile);
    EXPECT_THROW(comPortDevice(settings.iniFile, "\\\\.\\COM3"), std::runtime_error);
}

}  // namespace
}  // namespace tarvik
