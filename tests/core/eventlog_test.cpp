#include "core/eventlog.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/fakes.h"

namespace tarvik {
namespace {

TEST(OneLine, FoldsLineBreaksAndSpaces) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc", "abc"},
        {"line one\r\nline two", "line one. line two"},
        {"a\r\n\r\nb", "a. b"},   // two CR LF in a row give one ". "
        {"ends\r\n", "ends. "},   // nothing is trimmed
        {"a\nb", "a b"},          // a lone line feed is a space
        {"a    b", "a b"},        // a run of spaces is one space
        {"a.\r\n   b", "a.. b"},  // spaces after ". " vanish
        {"tab\there, comma", "tab\there, comma"},
        {"  lead", " lead"},
        {"\r", ". "},
        {"\r\r", ". "},
        {"x \r\ny", "x . y"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(oneLine(c.in), c.out) << "input: " << c.in;
}

// A list box in memory with the behaviour of a real one: removing the first line keeps the top index.
class FakeList : public LogListView {
public:
    std::deque<std::string> lines;
    int selected = -1;
    int top = 0;
    int repaints = 0;
    int count() const override { return static_cast<int>(lines.size()); }
    void addLine(const std::string& l) override { lines.push_back(l); }
    void removeFirst() override {
        lines.pop_front();
        if (selected >= 0) --selected;
    }
    int selectedIndex() const override { return selected; }
    void select(int i) override {
        selected = i;
        if (i < top) top = i;
        if (i >= top + 10) top = i - 9;  // ten lines visible
    }
    void clearSelection() override { selected = -1; }
    int topIndex() const override { return top; }
    void setTopIndex(int i) override { top = i; }
    void repaint() override { ++repaints; }
};

class Host : public EventLogHost {
public:
    FakeList list;
    bool visible = false;
    std::vector<std::string> splash;
    LogListView& logList() override { return list; }
    bool mainWindowVisible() override { return visible; }
    void showSplashError(const std::string& t) override { splash.push_back(t); }
};

struct EventLogTest : ::testing::Test {
    test::FakeClock clock;
    test::RecordingBeeper beeper;
    Host host;
    EventLogModel log{clock, beeper, host};
};

TEST_F(EventLogTest, StampsAndFoldsEachLine) {
    clock.now = DateTime::fromParts(2026, 3, 7, 9, 5, 3);
    log.addText1("<INFO> one\r\ntwo");
    ASSERT_EQ(host.list.lines.size(), 1u);
    EXPECT_EQ(host.list.lines[0], "2026/03/07 09:05:03 <INFO> one. two");
    EXPECT_GE(host.list.repaints, 1);
}

TEST_F(EventLogTest, UsesTheSystemSeparators) {
    clock.now = DateTime::fromParts(2026, 3, 7, 9, 5, 3);
    log.dateSeparator = '.';
    log.timeSeparator = '.';
    log.addText1("x");
    EXPECT_EQ(host.list.lines[0], "2026.03.07 09.05.03 x");
}

TEST_F(EventLogTest, ErrorAndWarningLinesBeepOnlyWithTheExactTag) {
    struct Case {
        const char* text;
        std::vector<Beep> beeps;
    } cases[] = {
        {"<ERROR> x", {Beep::Information}},
        {"<WARNING> y", {Beep::Warning}},
        {"<error> x", {}},
        {" <ERROR> x", {}},
        {"<Warning> y", {}},
        {"<INFO> z", {}},
    };
    for (const Case& c : cases) {
        beeper.beeps.clear();
        log.addText1(c.text);
        EXPECT_EQ(beeper.beeps, c.beeps) << c.text;
    }
}

TEST_F(EventLogTest, ErrorLinesGoToTheSplashOnlyWhileTheMainWindowIsHidden) {
    clock.now = DateTime::fromParts(2026, 3, 7, 9, 5, 3);
    log.addText1("<ERROR> Main (Overflow)");
    log.addText1("<WARNING> not an error");
    host.visible = true;
    log.addText1("<ERROR> later");
    EXPECT_EQ(host.splash, std::vector<std::string>{"<ERROR> Main (Overflow)"});  // without time stamp
}

TEST_F(EventLogTest, KeepsTwoHundredLines) {
    for (int i = 0; i < 201; ++i)
        log.addText1("line " + std::to_string(i));
    ASSERT_EQ(host.list.count(), 200);
    EXPECT_NE(host.list.lines.front().find("line 1"), std::string::npos);
    EXPECT_NE(host.list.lines.back().find("line 200"), std::string::npos);
}

TEST_F(EventLogTest, FollowsTheNewestLineUnlessTheUserBrowses) {
    log.listLostFocus();  // the list is not focused
    for (int i = 0; i < 30; ++i)
        log.addText1("line");
    EXPECT_EQ(host.list.selected, -1);  // selected, scrolled into view, selection cleared
    EXPECT_EQ(host.list.top, 20);

    // The user focuses the list and selects an older line: the view and the selection stay.
    log.listGotFocus();
    host.list.selected = 5;
    host.list.top = 3;
    log.addText1("new");
    EXPECT_EQ(host.list.selected, 5);
    EXPECT_EQ(host.list.top, 3);

    // With the newest line selected, the next line scrolls into view and the selection is cleared.
    host.list.selected = host.list.count() - 1;
    log.addText1("newer");
    EXPECT_EQ(host.list.selected, -1);
    EXPECT_EQ(host.list.top, host.list.count() - 10);

    // Leaving the list jumps to the newest line.
    host.list.selected = 2;
    host.list.top = 0;
    log.listLostFocus();
    EXPECT_EQ(host.list.selected, -1);
    EXPECT_EQ(host.list.top, host.list.count() - 10);
}

TEST_F(EventLogTest, AtTheCapTheBrowsedLinesStayInPlace) {
    for (int i = 0; i < 200; ++i)
        log.addText1("line " + std::to_string(i));
    log.listGotFocus();
    host.list.selected = 50;  // "line 50"
    host.list.top = 45;
    log.addText1("line 200");
    ASSERT_EQ(host.list.count(), 200);
    EXPECT_EQ(host.list.selected, 49);
    EXPECT_NE(host.list.lines[49].find("line 50"), std::string::npos);
    EXPECT_EQ(host.list.top, 44);  // still "line 45" at the top
    EXPECT_NE(host.list.lines[44].find("line 45"), std::string::npos);
}

TEST_F(EventLogTest, AtTheCapASelectedOldestLineMovesToTheNextOne) {
    for (int i = 0; i < 200; ++i)
        log.addText1("line " + std::to_string(i));
    log.listGotFocus();
    host.list.selected = 0;
    log.addText1("line 200");
    EXPECT_EQ(host.list.selected, 0);  // the former index 1, "line 1"
    EXPECT_NE(host.list.lines[0].find("line 1"), std::string::npos);
}

}  // namespace
}  // namespace tarvik
