// Waypoint editing without a window: the editor's checks and texts, the list rows, and the insert, edit
// and delete runs against a scripted view (editor answers, questions, messages, refreshes and saves).
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "position/waypointediting.h"

namespace tarvik::test {
namespace {

// Plays the user: each editor showing takes the next scripted texts (nullopt cancels), each question the
// next answer; records what the editor showed and everything else the run did.
class ScriptedView : public WaypointEditingView {
public:
    std::deque<std::optional<WaypointEditorTexts>> editorAnswers;
    std::deque<bool> yesNoAnswers;
    std::vector<std::string> captions;
    std::vector<WaypointEditorTexts> shown;
    std::vector<std::string> journal;
    // Runs while the editor is open (a server message arriving meanwhile).
    std::function<void()> whileOpen;

    bool runEditor(const std::string& caption, WaypointEditorValues& values) override {
        captions.push_back(caption);
        shown.push_back(editorTexts(values));
        if (whileOpen) whileOpen();
        if (editorAnswers.empty()) return false;
        std::optional<WaypointEditorTexts> answer = editorAnswers.front();
        editorAnswers.pop_front();
        if (!answer) return false;
        std::string message = checkEditorEntries(*answer, values);
        if (!message.empty()) {
            journal.push_back("editor: " + message);
            return false;
        }
        return true;
    }
    void showInfo(const std::string& message) override { journal.push_back("info: " + message); }
    bool askYesNo(const std::string& question, bool defaultYes, bool cancelYes) override {
        journal.push_back("ask: " + question + (defaultYes ? " default yes" : " default no") +
                          (cancelYes ? " cancel yes" : " cancel no"));
        bool yes = !yesNoAnswers.empty() && yesNoAnswers.front();
        if (!yesNoAnswers.empty()) yesNoAnswers.pop_front();
        return yes;
    }
    void showWayPoints(std::int32_t selected) override {
        journal.push_back("show " + std::to_string(selected));
    }
    void saveWaypoints() override { journal.push_back("save"); }
};

WaypointTable tableWith(std::initializer_list<std::int32_t> ids) {
    WaypointTable t;
    for (std::int32_t id : ids) {
        std::int32_t i = t.addWaypoint(id);
        t.wayPoints[static_cast<std::size_t>(i)].latitude = id / 10.0;
        t.wayPoints[static_cast<std::size_t>(i)].longitude = -id / 10.0;
        t.wayPoints[static_cast<std::size_t>(i)].innerRadius = 100 + id;
        t.wayPoints[static_cast<std::size_t>(i)].outerRadius = 200 + id;
    }
    return t;
}

std::vector<std::int32_t> ids(const WaypointTable& t) {
    std::vector<std::int32_t> out;
    for (int i = 1; i <= t.count(); ++i)
        out.push_back(t.wayPoints[static_cast<std::size_t>(i)].id);
    return out;
}

WaypointEditorTexts texts(const char* id, const char* lat = "1", const char* lon = "2",
                          const char* inner = "100", const char* outer = "300") {
    return WaypointEditorTexts{id, lat, lon, inner, outer};
}

TEST(WaypointEditor, ChecksEachFieldInOrderWithItsMessage) {
    struct Case {
        WaypointEditorTexts typed;
        const char* message;
    } cases[] = {
        {texts("32768"), ""},
        {texts("32769"), "ID must be in range 0-32768"},
        {texts("-1"), "ID must be in range 0-32768"},
        {texts("9E99"), "ID must be in range 0-32768"},
        {texts("-0.4"), ""},
        {texts("5", "-90"), ""},
        {texts("5", "90"), ""},
        {texts("5", "90.001"), "Latitude must be in range -90 to 90"},
        {texts("5", "1E999"), "Latitude must be in range -90 to 90"},
        {texts("5", "0", "200"), "Longitude must be in range -180 to 180"},
        {texts("5", "0", "-180"), ""},
        {texts("5", "0", "0", "49"), "Radius must be in range 50-65535"},
        {texts("5", "0", "0", "49.5"), ""},  // rounds to the even 50
        {texts("5", "0", "0", "48.5"), "Radius must be in range 50-65535"},
        {texts("5", "0", "0", "65535", "65535"), ""},
        {texts("5", "0", "0", "65536", "65536"), "Radius must be in range 50-65535"},
        {texts("5", "0", "0", "100", "99"), "Outer radius must be greater than or equal to inner radius"},
        {texts("5", "0", "0", "100", "-9E99"), "Outer radius must be greater than or equal to inner radius"},
        {texts("5", "0", "0", "100", "65536"), "Outer radius must be <= 65535"},
        {texts("5", "0", "0", "100", "9E99"), "Outer radius must be <= 65535"},
        {texts("5", "0", "0", "100", "100"), ""},
    };
    for (const Case& c : cases) {
        WaypointEditorValues v;
        EXPECT_EQ(checkEditorEntries(c.typed, v), c.message)
            << c.typed.id << " " << c.typed.lat << " " << c.typed.lon << " " << c.typed.inner << " "
            << c.typed.outer;
    }
}

TEST(WaypointEditor, RoundsWholeNumbersHalfToEvenAndAssignsAsItReads) {
    WaypointEditorValues v;
    EXPECT_EQ(checkEditorEntries(texts("12.5", "35.714", "-83.5126", "150.5", "7abc"), v),
              "Outer radius must be greater than or equal to inner radius");
    EXPECT_EQ(v.ID, 12);
    EXPECT_DOUBLE_EQ(v.lat, 35.714);
    EXPECT_DOUBLE_EQ(v.lon, -83.5126);
    EXPECT_EQ(v.inner, 150);
    EXPECT_EQ(v.outer, 7);  // read, then refused
    EXPECT_EQ(checkEditorEntries(texts("13.5", "0", "0", "48.5", "400"), v),
              "Radius must be in range 50-65535");
    EXPECT_EQ(v.ID, 14);
    EXPECT_EQ(v.inner, 48);
    EXPECT_EQ(v.outer, 7);  // not read yet
}

TEST(WaypointEditor, TextsShowFiveDecimals) {
    WaypointEditorValues first;
    WaypointEditorTexts t = editorTexts(first);
    EXPECT_EQ(t.id, "0");
    EXPECT_EQ(t.lat, "0.00000");
    EXPECT_EQ(t.inner, "200");
    EXPECT_EQ(t.outer, "400");
    WaypointEditorValues v{.ID = 32768, .lat = -35.7140049, .lon = 179.999996, .inner = 50, .outer = 65535};
    t = editorTexts(v);
    EXPECT_EQ(t.lat, "-35.71400");
    EXPECT_EQ(t.lon, "180.00000");
    EXPECT_EQ(coordinateText(-0.000001), "0.00000");
}

TEST(WaypointList, RowsCarryTheTableIndexAndAZeroPaddedSortKey) {
    WaypointTable t = tableWith({10, 3, 7});
    std::vector<WaypointRow> rows = waypointRows(t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "10");
    EXPECT_EQ(rows[0].sortId, "00010");
    EXPECT_EQ(rows[0].latitude, "1.00000");
    EXPECT_EQ(rows[0].longitude, "-1.00000");
    EXPECT_EQ(rows[0].inner, "110");
    EXPECT_EQ(rows[0].outer, "210");
    EXPECT_EQ(rows[0].index, 1);
    EXPECT_EQ(rows[1].sortId, "00003");
    EXPECT_EQ(rows[2].index, 3);
}

TEST(WaypointInsert, ProposesTheHighestIdPlusOneAndStartsFromTheLastValues) {
    WaypointTable empty;
    WaypointEditorValues editor;
    ScriptedView view;
    view.editorAnswers = {std::nullopt};
    editWaypoint(empty, 0, editor, view);
    EXPECT_EQ(view.captions, std::vector<std::string>{"New Waypoint"});
    EXPECT_EQ(view.shown[0].id, "0");
    EXPECT_EQ(view.shown[0].inner, "200");
    EXPECT_EQ(empty.count(), 0);

    WaypointTable t = tableWith({3, 10, 7});
    ScriptedView edit;
    edit.editorAnswers = {texts("3", "1.5", "2.5", "120", "130")};
    editWaypoint(t, 1, editor, edit);  // edits waypoint 3
    ScriptedView insert;
    insert.editorAnswers = {texts("11", "4", "5", "60", "70")};
    editWaypoint(t, 0, editor, insert);
    EXPECT_EQ(insert.captions, std::vector<std::string>{"New Waypoint"});
    EXPECT_EQ(insert.shown[0].id, "11");
    EXPECT_EQ(insert.shown[0].lat, "1.50000");  // the values of the waypoint edited last
    EXPECT_EQ(insert.shown[0].inner, "120");
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 10, 7, 11}));
    EXPECT_EQ(insert.journal, (std::vector<std::string>{"show 4", "save"}));
    EXPECT_EQ(t.wayPoints[4].innerRadius, 60);
    EXPECT_EQ(t.wayPoints[4].outerRadius, 70);
}

TEST(WaypointInsert, FullTableRefusesBeforeTheEditor) {
    WaypointTable t;
    for (int id = 0; id < 200; ++id)
        t.addWaypoint(id);
    WaypointEditorValues editor;
    ScriptedView view;
    editWaypoint(t, 0, editor, view);
    EXPECT_TRUE(view.captions.empty());
    EXPECT_EQ(view.journal, std::vector<std::string>{"info: Maximum number of waypoints is 200"});
    EXPECT_EQ(t.count(), 200);
}

TEST(WaypointInsert, AnIdInUseReopensTheEditorWithTheTypedValues) {
    WaypointTable t = tableWith({3, 10});
    WaypointEditorValues editor;
    ScriptedView view;
    view.editorAnswers = {texts("10", "8", "9", "77", "88"), std::nullopt};
    editWaypoint(t, 0, editor, view);
    EXPECT_EQ(view.journal, std::vector<std::string>{"info: Waypoint ID already in use"});
    ASSERT_EQ(view.shown.size(), 2u);
    EXPECT_EQ(view.shown[1].id, "10");
    EXPECT_EQ(view.shown[1].lat, "8.00000");
    EXPECT_EQ(view.shown[1].inner, "77");
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 10}));
    EXPECT_EQ(t.wayPoints[2].innerRadius, 110);  // untouched
}

TEST(WaypointEdit, KeepingTheIdUpdatesInPlaceAndSelectsIt) {
    WaypointTable t = tableWith({3, 10, 7});
    t.wayPoints[2].inside = true;
    WaypointEditorValues editor;
    ScriptedView view;
    view.editorAnswers = {texts("10", "60", "-70", "10", "5")};
    editWaypoint(t, 2, editor, view);
    EXPECT_EQ(view.captions, std::vector<std::string>{"Edit Waypoint"});
    EXPECT_EQ(view.shown[0].id, "10");
    EXPECT_EQ(view.shown[0].inner, "110");
    // The editor refused 10 as an inner radius; nothing was stored.
    EXPECT_EQ(view.journal, std::vector<std::string>{"editor: Radius must be in range 50-65535"});

    ScriptedView again;
    again.editorAnswers = {texts("10", "60", "-70", "50", "60")};
    editWaypoint(t, 2, editor, again);
    EXPECT_EQ(again.journal, (std::vector<std::string>{"show 2", "save"}));
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 10, 7}));
    EXPECT_DOUBLE_EQ(t.wayPoints[2].latitude, 60);
    EXPECT_EQ(t.wayPoints[2].outerRadius, 60);
    EXPECT_TRUE(t.wayPoints[2].inside);  // run-time state untouched
}

TEST(WaypointEdit, ANewIdAddsAWaypointAndKeepsTheEditedOne) {
    WaypointTable t = tableWith({3, 10});
    WaypointEditorValues editor;
    ScriptedView view;
    view.editorAnswers = {texts("20", "1", "1", "100", "100")};
    editWaypoint(t, 1, editor, view);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 10, 20}));
    EXPECT_EQ(t.wayPoints[1].innerRadius, 103);
    EXPECT_EQ(view.journal, (std::vector<std::string>{"show 3", "save"}));
}

TEST(WaypointEdit, AnotherWaypointsIdIsRefusedInsteadOfOverwritingIt) {
    WaypointTable t = tableWith({3, 10});
    WaypointEditorValues editor;
    ScriptedView view;
    view.editorAnswers = {texts("10", "1", "1", "500", "600"), std::nullopt};
    editWaypoint(t, 1, editor, view);
    EXPECT_EQ(view.journal, std::vector<std::string>{"info: Waypoint ID already in use"});
    EXPECT_EQ(view.captions, (std::vector<std::string>{"Edit Waypoint", "Edit Waypoint"}));
    EXPECT_EQ(t.wayPoints[2].innerRadius, 110);
    EXPECT_EQ(t.wayPoints[1].innerRadius, 103);
}

TEST(WaypointEdit, FindsItsEntryByIdAfterTheServerMovedIt) {
    WaypointTable t = tableWith({3, 10, 7});
    WaypointEditorValues editor;
    ScriptedView view;
    // The server deletes waypoint 3 while the editor is open: 7 moves into entry 1, 10 stays entry 2.
    view.whileOpen = [&] { t.deleteWaypoint(t.findWaypoint(3)); };
    view.editorAnswers = {texts("10", "1", "1", "500", "600")};
    editWaypoint(t, 2, editor, view);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{7, 10}));
    EXPECT_EQ(t.wayPoints[2].innerRadius, 500);
}

TEST(WaypointDelete, AsksWithNoAsDefaultAndDeletesByMovingTheLastEntry) {
    WaypointTable t = tableWith({3, 10, 7, 12});
    ScriptedView no;
    no.yesNoAnswers = {false};
    deleteWaypoint(t, 10, no);
    EXPECT_EQ(no.journal, std::vector<std::string>{"ask: Delete waypoint 10? default no cancel no"});
    EXPECT_EQ(t.count(), 4);

    ScriptedView yes;
    yes.yesNoAnswers = {true};
    deleteWaypoint(t, 10, yes);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 12, 7}));
    // The next waypoint in ID order (12, now entry 2) is selected.
    EXPECT_EQ(yes.journal,
              (std::vector<std::string>{"ask: Delete waypoint 10? default no cancel no", "save", "show 2"}));

    ScriptedView last;
    last.yesNoAnswers = {true};
    deleteWaypoint(t, 12, last);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(last.journal.back(), "show 2");  // no higher ID: the previous one, 7

    ScriptedView gone;
    gone.yesNoAnswers = {true};
    deleteWaypoint(t, 99, gone);  // removed by the server while the question was open
    EXPECT_EQ(gone.journal.size(), 1u);
    EXPECT_EQ(ids(t), (std::vector<std::int32_t>{3, 7}));
}

}  // namespace
}  // namespace tarvik::test
