// The outbox file: records written by one run reload into the next; damaged and torn files; deliveries.
#include "link/outbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "linkfixture.h"

namespace tarvik {
namespace {

// One record as the file layout describes it, written here independently of the program's encoder.
struct Rec {
    std::uint8_t status = 1;
    std::uint8_t reserved = 0;
    std::uint8_t priority = 3;
    std::int16_t pager = 0;
    std::int32_t number = 1;
    Bytes data;

    Bytes bytes() const {
        Bytes b;
        const int len = 8 + static_cast<int>(data.size());
        b.push_back(status);
        b.push_back(static_cast<std::uint8_t>(len & 0xFF));
        b.push_back(static_cast<std::uint8_t>((len >> 8) & 0xFF));
        b.push_back(reserved);
        b.push_back(priority);
        b.push_back(static_cast<std::uint8_t>(pager & 0xFF));
        b.push_back(static_cast<std::uint8_t>((pager >> 8) & 0xFF));
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>((std::uint32_t(number) >> (8 * i)) & 0xFF));
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    bool loads() const { return status == 1 && reserved == 0; }
};

Bytes join(const std::vector<Rec>& recs) {
    Bytes b;
    for (const Rec& r : recs) {
        Bytes x = r.bytes();
        b.insert(b.end(), x.begin(), x.end());
    }
    return b;
}

Bytes filled(std::uint8_t type, std::size_t n) {
    Bytes b(n, 0x5A);
    b[0] = type;
    return b;
}

// What the table holds in entries 1 and up: (data, message number) in index order.
std::vector<std::pair<Bytes, std::int32_t>> loaded(const Link& link) {
    std::vector<std::pair<Bytes, std::int32_t>> v;
    for (int i = 1; i < kMsgTableSize; ++i) {
        const MsgRecord& e = link.msgTable[i];
        if (e.length > 0) v.emplace_back(Bytes(e.data.begin(), e.data.begin() + e.length), e.messageNumber);
    }
    return v;
}

class Outbox : public ::testing::Test {
protected:
    std::unique_ptr<test::LinkRig> run() {
        auto rig = std::make_unique<test::LinkRig>(folder.path);
        rig->start();
        return rig;
    }
    std::filesystem::path file() const { return folder.path / "outbox.dat"; }

    static GpsFix fix() {
        GpsFix f;
        f.latitude = 45.5;
        f.longitude = -73.25;
        f.valid = true;
        f.fixTime = DateTime::fromParts(2024, 3, 15, 10, 20, 30);
        return f;
    }

    test::TempFolder folder;
};

TEST_F(Outbox, StoredMessagesOfOneRunReloadIntoEntriesFromOneOfTheNext) {
    std::vector<MsgRecord> stored;
    {
        auto first = run();
        Link& link = *first->link;
        link.queueStartupReport(fix());
        link.formBlock(254, 0, toBytes("typed"), 0, 3, fix(), false, "typed");  // not stored
        link.queuePollResponse(fix());
        link.formBlock(191, 0, Bytes{1}, 0, 4, fix(), true, "");
        for (int i : {1, 3, 4})
            stored.push_back(link.msgTable[i]);
    }
    EXPECT_EQ(test::readFile(file()).size(), std::size_t((11 + 8) + (11 + 14) + (11 + 15)));

    auto second = run();
    Link& link = *second->link;
    EXPECT_EQ(link.msgTable[0].type, 0);
    EXPECT_TRUE(link.msgTable[0].inFlight);
    ASSERT_EQ(test::usedEntries(link),
              (std::vector<std::pair<int, std::int32_t>>{{0, 0}, {1, 1}, {2, 3}, {3, 4}}));
    const std::int32_t offsets[] = {1, 20, 45};
    for (int i = 0; i < 3; ++i) {
        const MsgRecord& e = link.msgTable[i + 1];
        EXPECT_EQ(e.data, stored[i].data) << i;
        EXPECT_EQ(e.length, stored[i].length) << i;
        EXPECT_EQ(e.type, stored[i].type) << i;
        EXPECT_EQ(e.priority, stored[i].priority) << i;
        EXPECT_EQ(e.fileOffset, offsets[i]) << i;
        EXPECT_EQ(e.mergedCount, 0) << i;
        EXPECT_FALSE(e.inFlight) << i;
        EXPECT_TRUE(e.displayText.empty()) << i;
    }
    // Numbers 1, 3, 4: the counter passes each number above it in file order (1 -> 2, 3 -> 4, 4 is not
    // above 4), so the next message still gets a number above all of them.
    EXPECT_EQ(link.msgCounter, 4);
    EXPECT_EQ(second->log.lines, std::vector<std::string>{"<BUFFER> Device Reset"});
}

TEST_F(Outbox, PendingThenSentThenTruncatedLoadsOneEntryAndCutsTheTail) {
    Rec a{.number = 4, .data = filled(190, 14)};
    Rec b{.status = 0, .number = 5, .data = filled(155, 8)};
    Rec c{.number = 6, .data = filled(191, 15)};
    Bytes bytes = join({a, b, c});
    bytes.resize(bytes.size() - 3);
    test::writeFile(file(), bytes);

    auto rig = run();
    EXPECT_EQ(loaded(*rig->link), (std::vector<std::pair<Bytes, std::int32_t>>{{a.data, 4}}));
    EXPECT_EQ(rig->link->msgTable[0].type, 0);
    EXPECT_EQ(test::readFile(file()), join({a, b}));
    EXPECT_TRUE(
        rig->log.contains("<WARNING> Damaged end of outbox '" + file().string() + "' removed (23 bytes)"));
}

TEST_F(Outbox, MessageNumbersContinueAboveTheReloadedOnes) {
    test::writeFile(file(), join({Rec{.number = 5, .data = {12}}, Rec{.number = 9, .data = {12}},
                                  Rec{.status = 0, .number = 50, .data = {12}}}));
    auto rig = run();
    EXPECT_EQ(rig->link->msgCounter, 10);
    rig->link->formBlock(12, 0, {}, 0, 3, fix(), false, "");
    EXPECT_EQ(rig->link->msgTable[3].messageNumber, 11);
}

TEST_F(Outbox, TheLargestMessageNumberWrapsWithoutOverflow) {
    test::writeFile(file(), join({Rec{.number = 2147483647, .data = {12}}}));
    auto rig = run();
    EXPECT_EQ(rig->link->msgCounter, 0);
    rig->link->formBlock(12, 0, {}, 0, 3, fix(), false, "");
    EXPECT_EQ(rig->link->msgTable[2].messageNumber, 1);
}

TEST_F(Outbox, ARecordWithAReservedByteIsSkippedAndTheNextOnesStillLoad) {
    Rec odd{.reserved = 7, .number = 1, .data = filled(190, 14)};
    Rec next{.number = 2, .data = filled(191, 15)};
    test::writeFile(file(), join({odd, next}));
    auto rig = run();
    EXPECT_EQ(loaded(*rig->link), (std::vector<std::pair<Bytes, std::int32_t>>{{next.data, 2}}));
    EXPECT_EQ(rig->link->msgTable[1].fileOffset, 1 + 25);
    EXPECT_EQ(test::readFile(file()), join({odd, next}));  // nothing is cut
}

// A damaged record in the middle (one flipped bit in its status, a priority out of range) is skipped by
// its length and the records after it still load; only a record whose length cannot be trusted (below the
// smallest record, negative, or leading into the middle of the next record) ends the file there.
TEST_F(Outbox, ADamagedRecordIsSkippedWhenItsLengthLeadsOnAndEndsTheFileOtherwise) {
    const Rec good{.number = 1, .data = filled(190, 4)};
    const Rec after{.number = 3, .data = filled(191, 4)};
    struct Case {
        const char* what;
        Rec bad;
        bool skipped;  // else the file is cut after `good`
    };
    for (const Case& c : {Case{"status 3", Rec{.status = 3, .number = 2, .data = filled(12, 4)}, true},
                          Case{"status 2", Rec{.status = 2, .number = 2, .data = {12}}, true},
                          Case{"priority 11", Rec{.priority = 11, .number = 2, .data = {12}}, true},
                          Case{"no type byte", Rec{.number = 2, .data = {}}, false}}) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = join({good, c.bad, after});
        test::writeFile(file(), bytes);
        auto rig = run();
        if (c.skipped) {
            EXPECT_EQ(loaded(*rig->link),
                      (std::vector<std::pair<Bytes, std::int32_t>>{{good.data, 1}, {after.data, 3}}));
            EXPECT_EQ(rig->link->msgTable[2].fileOffset, 1 + 15 + static_cast<int>(c.bad.bytes().size()));
            EXPECT_EQ(test::readFile(file()), bytes);
            EXPECT_TRUE(rig->log.contains("<WARNING> Damaged records in outbox '" + file().string() +
                                          "' skipped (1)"));
            EXPECT_FALSE(rig->log.containsPrefix("<WARNING> Damaged end of outbox '"));
        } else {
            EXPECT_EQ(loaded(*rig->link), (std::vector<std::pair<Bytes, std::int32_t>>{{good.data, 1}}));
            EXPECT_EQ(test::readFile(file()), good.bytes());
            EXPECT_TRUE(rig->log.containsPrefix("<WARNING> Damaged end of outbox '"));
        }
    }
    // A damaged record whose length is damaged too: negative, or one byte too long (it ends inside the
    // next record, where nothing readable starts).
    for (int change : {0x8000, 1}) {
        SCOPED_TRACE(change);
        Bytes bytes = join({good, Rec{.status = 3, .number = 2, .data = filled(12, 4)}, after});
        const int length = (bytes[15 + 1] | bytes[15 + 2] << 8) + change;
        bytes[15 + 1] = static_cast<std::uint8_t>(length);
        bytes[15 + 2] = static_cast<std::uint8_t>(length >> 8);
        test::writeFile(file(), bytes);
        auto rig = run();
        EXPECT_EQ(loaded(*rig->link).size(), 1u);
        EXPECT_EQ(test::readFile(file()), good.bytes());
    }
    // Damaged records one after another, then a torn record at the end: the good records between them
    // load, the torn tail is cut off as ever.
    Bytes bytes = join({good, Rec{.status = 0x81, .data = {12}}, Rec{.priority = 200, .data = {12}}, after,
                        Rec{.status = 9, .data = {12}}, good});
    bytes.resize(bytes.size() - 3);
    test::writeFile(file(), bytes);
    auto rig = run();
    EXPECT_EQ(loaded(*rig->link),
              (std::vector<std::pair<Bytes, std::int32_t>>{{good.data, 1}, {after.data, 3}}));
    EXPECT_EQ(test::readFile(file()), join({good, Rec{.status = 0x81, .data = {12}},
                                            Rec{.priority = 200, .data = {12}}, after}));
    EXPECT_TRUE(rig->log.contains("<WARNING> Damaged records in outbox '" + file().string() + "' skipped (2)"));
}

TEST_F(Outbox, AMergedReportSupersedesItsEarlierRecord) {
    {
        auto first = run();
        first->link->formBlock(190, 0, {}, 0, 6, fix(), true, "");
        first->link->formBlock(190, 0, {}, 0, 6, fix(), true, "");
        EXPECT_EQ(first->link->msgTable[1].fileOffset, 26);
        Bytes bytes = test::readFile(file());
        ASSERT_EQ(bytes.size(), std::size_t(25 + 39));
        EXPECT_EQ(bytes[0], outbox::kSent);
        EXPECT_EQ(bytes[25], outbox::kPending);
    }
    auto second = run();
    ASSERT_EQ(loaded(*second->link).size(), 1u);
    EXPECT_EQ(second->link->msgTable[1].length, 28);
}

TEST_F(Outbox, DeliveriesMarkTheirRecordsAndTheLastOneDeletesTheFile) {
    auto rig = run();
    Link& link = *rig->link;
    link.formBlock(191, 0, Bytes{1}, 0, 4, fix(), true, "");
    link.formBlock(255, 32, Bytes{1, 2}, 0, 5, fix(), true, "");
    link.formBlock(254, 0, toBytes("t"), 0, 3, fix(), false, "t");
    auto deliver = [&](int i) {
        std::int32_t offset = link.msgTable[i].fileOffset;
        link.msgTable[i] = MsgRecord{};
        link.outboxDelivered(offset);
    };
    deliver(3);  // not stored: nothing happens to the file
    EXPECT_EQ(test::readFile(file())[0], outbox::kPending);
    deliver(1);
    Bytes bytes = test::readFile(file());
    EXPECT_EQ(bytes[0], outbox::kSent);
    EXPECT_EQ(bytes[26], outbox::kPending);
    deliver(2);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Outbox, PendingRecordsBeyondTheTableLoadOnceTheTablesStoredMessagesAreDelivered) {
    std::vector<Rec> recs;
    for (int i = 1; i <= 405; ++i)
        recs.push_back(Rec{.priority = 4, .number = i, .data = {191, std::uint8_t(i)}});
    test::writeFile(file(), join(recs));
    {
        auto first = run();
        Link& link = *first->link;
        auto got = loaded(link);
        ASSERT_EQ(got.size(), 399u);
        EXPECT_EQ(got.back().second, 399);
        EXPECT_TRUE(link.outboxHoldsUnloaded());
        EXPECT_EQ(link.msgCounter, 400);
        for (int i = 1; i < kStoreEntries; ++i) {
            std::int32_t offset = link.msgTable[i].fileOffset;
            link.msgTable[i] = MsgRecord{};
            link.outboxDelivered(offset);
        }
        // The last delivery loads the rest at once; they stay pending in the file.
        ASSERT_TRUE(std::filesystem::exists(file()));
        got = loaded(link);
        ASSERT_EQ(got.size(), 6u);
        EXPECT_EQ(got.front(), (std::pair<Bytes, std::int32_t>{Bytes{191, 144}, 400}));
        EXPECT_FALSE(link.outboxHoldsUnloaded());
    }
    auto second = run();
    auto got = loaded(*second->link);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got.front(), (std::pair<Bytes, std::int32_t>{Bytes{191, 144}, 400}));
    EXPECT_FALSE(second->link->outboxHoldsUnloaded());
    for (int i = 1; i <= 6; ++i) {
        std::int32_t offset = second->link->msgTable[i].fileOffset;
        second->link->msgTable[i] = MsgRecord{};
        second->link->outboxDelivered(offset);
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Outbox, AFileThatCouldNotBeReadIsNeverDeleted) {
    std::filesystem::create_directory(file());  // exists, but cannot be read as a file
    auto rig = run();
    Link& link = *rig->link;
    EXPECT_TRUE(rig->log.contains("<ERROR> Could not read outbox '" + file().string() + "'"));
    EXPECT_EQ(loaded(link).size(), 0u);

    // Storing fails too; the message stays queued in memory.
    link.formBlock(191, 0, Bytes{1}, 0, 4, fix(), true, "");
    EXPECT_TRUE(rig->log.contains("<ERROR> Could not open outbox '" + file().string() + "'"));
    EXPECT_EQ(link.msgTable[1].length, 15);
    EXPECT_EQ(link.msgTable[1].fileOffset, -1);

    // Once it can be read again, what it holds is loaded when the table's last stored message has been
    // delivered, and the file stays while that is pending.
    std::filesystem::remove(file());
    const Rec held{.number = 7, .data = filled(190, 14)};
    test::writeFile(file(), held.bytes());
    link.formBlock(255, 32, Bytes{1}, 0, 5, fix(), true, "");
    ASSERT_EQ(link.msgTable[2].fileOffset, 26);
    link.msgTable[2] = MsgRecord{};
    link.outboxDelivered(26);
    ASSERT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(test::readFile(file())[0], outbox::kPending);
    EXPECT_EQ(test::readFile(file())[25], outbox::kSent);
    EXPECT_EQ(link.msgTable[2].data, held.data);
    EXPECT_EQ(link.msgTable[2].fileOffset, 1);
    EXPECT_FALSE(link.outboxHoldsUnloaded());
}

TEST_F(Outbox, AnOutboxThatCannotBeOpenedLeavesTheMessageQueued) {
    test::writeFile(folder.path / "plain", {1});
    test::LinkRig rig(folder.path / "plain");  // the program folder is a file: ENOTDIR
    rig.start();
    rig.link->rfLink.probeDelay = 60;
    rig.link->formBlock(155, 0, Bytes{4}, 0, 3, fix(), true, "");
    EXPECT_EQ(rig.log.lines.back(),
              "<ERROR> Could not open outbox '" + (folder.path / "plain").string() + "/outbox.dat'");
    EXPECT_EQ(rig.link->msgTable[1].length, 8);
    EXPECT_EQ(rig.link->msgTable[1].fileOffset, -1);
    EXPECT_EQ(rig.link->rfLink.probeDelay, 0.0f);  // the steps after the store still ran
}

TEST_F(Outbox, AMessageLongerThanARecordHoldsStaysInMemoryOnly) {
    auto rig = run();
    Link& link = *rig->link;
    const Bytes longest(outbox::kMaxDataLength - 1, 'y');
    link.formBlock(12, 0, longest, 0, 0, fix(), true, "");
    ASSERT_EQ(link.msgTable[1].fileOffset, 1);
    const auto size = test::readFile(file()).size();
    EXPECT_EQ(size, std::size_t(11 + outbox::kMaxDataLength));

    link.formBlock(12, 0, Bytes(outbox::kMaxDataLength, 'z'), 0, 0, fix(), true, "");
    EXPECT_EQ(link.msgTable[2].length, outbox::kMaxDataLength + 1);
    EXPECT_EQ(link.msgTable[2].fileOffset, -1);
    EXPECT_TRUE(rig->log.contains("<ERROR> formBlock (Message too long for the outbox)"));
    EXPECT_EQ(test::readFile(file()).size(), size);

    auto next = run();
    auto got = loaded(*next->link);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.size(), std::size_t(outbox::kMaxDataLength));
}

// A power cut can only tear the record being appended: every earlier change was synced. The writer puts
// the whole record down with the status "sent" and syncs, then writes its status byte and syncs again.
// The states a cut can leave are therefore the synced file plus any part of the first write; seen here at
// each sync of the real writer. Every such state, with nothing, zeros or random bytes after the cut (a file
// system may extend a file before its data arrives), and every cut of the finished file, must load exactly
// the pending records that were whole, take an appended record and load that too at the next start.
TEST_F(Outbox, TornWriteMatrix) {
    const std::vector<Rec> recs = {
        Rec{.priority = 6, .number = 11, .data = filled(190, 14)},
        Rec{.status = 0, .number = 12, .data = filled(155, 8)},
        Rec{.reserved = 5, .number = 13, .data = filled(190, 28)},
        Rec{.priority = 0, .number = 14, .data = {12}},
        Rec{.priority = 10, .number = 15, .data = filled(254, 40)},
    };

    outbox::File writer(file().string());
    std::vector<Bytes> synced;
    writer.beforeSync = [&] { synced.push_back(test::readFile(file())); };
    std::vector<Bytes> firstWrite;  // the file as the first sync of each append saw it
    for (const Rec& r : recs) {
        synced.clear();
        const std::int32_t at = writer.append(r.bytes());
        ASSERT_EQ(synced.size(), r.status == 1 ? 2u : 1u);
        EXPECT_EQ(synced[0][at - 1], outbox::kSent);
        EXPECT_EQ(synced.back()[at - 1], r.status);
        firstWrite.push_back(synced[0]);
    }
    const Bytes full = test::readFile(file());
    ASSERT_EQ(full, join(recs));

    std::mt19937 random(20240315);
    enum Tail { None, Zeros, Random };
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        for (Tail tail : {None, Zeros, Random}) {
            SCOPED_TRACE("cut " + std::to_string(cut) + " tail " + std::to_string(int(tail)));
            Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            std::vector<std::pair<Bytes, std::int32_t>> expected;
            std::size_t pos = 0;
            for (std::size_t k = 0; k < recs.size(); ++k) {
                const std::size_t end = pos + recs[k].bytes().size();
                if (end <= cut && recs[k].loads()) expected.emplace_back(recs[k].data, recs[k].number);
                if (pos < cut && cut < end && tail != None)
                    bytes.assign(firstWrite[k].begin(),
                                 firstWrite[k].begin() + static_cast<std::ptrdiff_t>(cut));
                pos = end;
            }
            if (tail == Zeros) bytes.resize(bytes.size() + 64, 0);
            if (tail == Random)
                for (int i = 0; i < 64; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(random()));
            test::writeFile(file(), bytes);

            auto first = run();
            ASSERT_EQ(loaded(*first->link), expected);
            for (const std::string& line : first->log.lines)
                ASSERT_EQ(line.find("<ERROR>"), std::string::npos);
            first->link->formBlock(12, 0, toBytes("new"), 0, 3, fix(), true, "");
            const MsgRecord& added = first->link->msgTable[expected.size() + 1];
            ASSERT_GT(added.fileOffset, 0);
            expected.emplace_back(added.data, added.messageNumber);

            auto second = run();
            ASSERT_EQ(loaded(*second->link), expected);
            EXPECT_EQ(second->log.lines, std::vector<std::string>{"<BUFFER> Device Reset"});
        }
    }
}

}  // namespace
}  // namespace tarvik
