// The link records' initial values and the choice of the active bearer.
#include <gtest/gtest.h>

#include "linkfixture.h"

namespace tarvik {
namespace {

// Checks the values initLinks gives the link records and how chooseActive picks the bearer to use.
// SetUp runs initLinks before each test; set then fills a record's state, available and linkOk,
// from which chooseActive works out activeModem. RF comes before Internet, Internet before Sat,
// and Iridium before GS; bearer::None means that none is usable. When the choice moves to another
// bearer, chooseActive also zeroes that bearer's retxTimeout and minGap, so a test that looks at
// them has to set them first.
class BearerChoice : public ::testing::Test {
protected:
    void SetUp() override { link.initLinks(); }

    // A record in a given state: ready means state 23, available 1, link ok 1.
    static void set(LinkRecord& r, int state, int available, int linkOk) {
        r.state = state;
        r.available = available;
        r.linkOk = linkOk;
    }

    test::TempFolder folder;
    test::LinkRig rig{folder.path};
    Link& link = *rig.link;
};

TEST_F(BearerChoice, InitialValues) {
    // Counts on linkRecord finding a record for each number from Sat to Iridium; for None or an
    // unknown name it returns nullptr.
    for (std::int32_t b = bearer::Sat; b <= bearer::Iridium; ++b) {
        LinkRecord& r = *link.linkRecord(b);
        EXPECT_EQ(r.state, 0) << b;
        EXPECT_EQ(r.available, b == bearer::Internet ? 1 : 0) << b;
        EXPECT_EQ(r.linkOk, 1) << b;
        EXPECT_TRUE(r.changed) << b;
        EXPECT_FALSE(r.awaiting || r.dialRequest || r.mtWaiting) << b;
        EXPECT_EQ(r.probeDelay, 0.0f) << b;
        EXPECT_EQ(link.linkRecord(bearerName(b)), &r) << b;
    }
    EXPECT_EQ(link.activeModem, bearer::None);
    EXPECT_EQ(link.linkRecord(bearer::None), nullptr);
    EXPECT_EQ(link.linkRecord("Winsock"), nullptr);

    // The Internet is available from the start, but not ready until its socket is bound.
    link.chooseActive();
    EXPECT_EQ(link.activeModem, bearer::None);
}

TEST_F(BearerChoice, TheFirstUsableBearerInTheFixedOrderWins) {
    struct Row {
        const char* what;
        // Each triple is state, available, linkOk, in the order in which set takes them.
        int rf[3], internet[3], sat[3], iridium[3], gs[3];
        std::int32_t chosen;
    };
    // RF needs state 23, available 1 and linkOk 1; rows two to four each break one of these.
    // Iridium still wins at state 26 with linkOk 2, ahead of a ready GS, but not at state 22 or
    // when unavailable. GS counts as usable at states 4, 17, 20, 21, 23 and 30, but not at 0 or
    // 22, nor at 21 with linkOk 2.
    const Row rows[] = {
        {"all ready: RF first", {23, 1, 1}, {23, 1, 1}, {23, 1, 1}, {23, 1, 1}, {23, 1, 1}, bearer::RF},
        {"RF failed", {23, 1, 2}, {23, 1, 1}, {23, 1, 1}, {0, 0, 1}, {0, 0, 1}, bearer::Internet},
        {"RF not available", {23, 0, 1}, {0, 1, 1}, {23, 1, 1}, {0, 0, 1}, {0, 0, 1}, bearer::Sat},
        {"RF state 22", {22, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, bearer::None},
        {"Iridium in an exchange, failed",
         {0, 0, 1},
         {0, 1, 1},
         {0, 0, 1},
         {26, 1, 2},
         {23, 1, 1},
         bearer::Iridium},
        {"Iridium not available", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {23, 0, 1}, {23, 1, 1}, bearer::GS},
        {"Iridium state 22", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {22, 1, 1}, {0, 0, 1}, bearer::None},
        {"GS dialling", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {17, 1, 1}, bearer::GS},
        {"GS state 4", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {4, 1, 1}, bearer::GS},
        {"GS negotiating", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {20, 1, 1}, bearer::GS},
        {"GS on line", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {21, 1, 1}, bearer::GS},
        {"GS carrier lost", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {30, 1, 1}, bearer::GS},
        {"GS hanging up", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {22, 1, 1}, bearer::None},
        {"GS state 0", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 1}, bearer::None},
        {"GS failed", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {21, 1, 2}, bearer::None},
        {"nothing", {0, 0, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, bearer::None},
    };
    for (const Row& row : rows) {
        // Resets the records for each row, so that fields which set doesn't touch hold their
        // initial values again.
        link.initLinks();
        set(link.rfLink, row.rf[0], row.rf[1], row.rf[2]);
        set(link.internetLink, row.internet[0], row.internet[1], row.internet[2]);
        set(link.satLink, row.sat[0], row.sat[1], row.sat[2]);
        set(link.iridiumLink, row.iridium[0], row.iridium[1], row.iridium[2]);
        set(link.gsLink, row.gs[0], row.gs[1], row.gs[2]);
        link.chooseActive();
        EXPECT_EQ(link.activeModem, row.chosen) << row.what;
    }
}

TEST_F(BearerChoice, TheNewBearersTimeOutAndGapAreZeroedOnlyOnAChange) {
    set(link.internetLink, 23, 1, 1);
    // Non-zero values, so that the change from None to Internet can be seen to clear them.
    link.internetLink.retxTimeout = 15;
    link.internetLink.minGap = 1;
    link.chooseActive();
    EXPECT_EQ(link.activeModem, bearer::Internet);
    EXPECT_EQ(link.internetLink.retxTimeout, 0.0f);
    EXPECT_EQ(link.internetLink.minGap, 0.0f);

    // A second call changes nothing.
    link.internetLink.retxTimeout = 15;
    link.internetLink.minGap = 1;
    link.chooseActive();
    EXPECT_EQ(link.internetLink.retxTimeout, 15.0f);
    EXPECT_EQ(link.internetLink.minGap, 1.0f);

    // RF takes over: only RF's values are zeroed; Internet keeps its own.
    set(link.rfLink, 23, 1, 1);
    link.rfLink.retxTimeout = 12;
    link.rfLink.minGap = 1;
    link.chooseActive();
    EXPECT_EQ(link.activeModem, bearer::RF);
    EXPECT_EQ(link.rfLink.retxTimeout, 0.0f);
    EXPECT_EQ(link.rfLink.minGap, 0.0f);
    EXPECT_EQ(link.internetLink.retxTimeout, 15.0f);

    // Losing every bearer: none is active and no record is touched.
    link.rfLink.linkOk = 2;
    // Both records still have state 23 and available 1; linkOk 2 alone rules them out.
    link.internetLink.linkOk = 2;
    // Set again because RF's takeover zeroed it; that it survives shows that a change to None
    // clears nothing.
    link.rfLink.retxTimeout = 12;
    link.chooseActive();
    EXPECT_EQ(link.activeModem, bearer::None);
    EXPECT_EQ(link.rfLink.retxTimeout, 12.0f);
    EXPECT_EQ(link.internetLink.retxTimeout, 15.0f);
}

}  // namespace
}  // namespace tarvik
