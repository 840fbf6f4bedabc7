// The real program keeps its start-up report in outbox.dat in its program folder, and the next start
// reloads it: the new report then gets a message number above the reloaded one.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

struct Record {
    int status, length, reserved, priority, number, type;
};

// Reads the records of an outbox file: status, record length, reserved, priority, number, first data byte.
// Empty unless the file is exactly a sequence of whole records.
std::vector<Record> records(const QByteArray& b) {
    std::vector<Record> out;
    int pos = 0;
    while (pos + 11 < b.size()) {
        auto u8 = [&](int at) { return static_cast<unsigned char>(b[at]); };
        Record r{};
        r.status = u8(pos);
        r.length = u8(pos + 1) | (u8(pos + 2) << 8);
        r.reserved = u8(pos + 3);
        r.priority = u8(pos + 4);
        r.number = int(u8(pos + 7) | (u8(pos + 8) << 8) | (u8(pos + 9) << 16) | (u8(pos + 10) << 24));
        r.type = u8(pos + 11);
        out.push_back(r);
        pos += 3 + r.length;
    }
    if (pos != b.size()) return {};
    return out;
}

// Waits until the outbox file holds `n` whole pending records.
std::vector<Record> waitForPending(const test::TarvikProcess& t, std::size_t n) {
    std::vector<Record> r;
    for (int i = 0; i < 250; ++i) {
        QFile f(t.folder() + "/outbox.dat");
        if (f.open(QIODevice::ReadOnly)) r = records(f.readAll());
        std::size_t pending = 0;
        for (const Record& x : r)
            pending += x.status == 1;
        if (pending == n) return r;
        QThread::msleep(20);
    }
    return r;
}

TEST(OutboxE2E, TheStartupReportIsStoredAndReloadedByTheNextStart) {
    test::TarvikProcess tarvik;
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    // The report is queued right after that line; nothing delivers it (no bearer is open).
    auto one = waitForPending(tarvik, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].status, 1);
    EXPECT_EQ(one[0].length, 8 + 8);  // type 155, 6 report bytes, text byte 4
    EXPECT_EQ(one[0].priority, 3);
    EXPECT_EQ(one[0].type, 155);
    EXPECT_EQ(one[0].number, 1);
    tarvik.kill();  // a crash: the next start must still find the report
    ASSERT_EQ(tarvik.process().state(), QProcess::NotRunning);

    // The second start's own report follows the reloaded one.
    tarvik.start();
    auto two = waitForPending(tarvik, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].type, 155);
    EXPECT_EQ(two[1].number, 3);  // 1 was reloaded: the counter passed it, and the next number follows
    tarvik.kill();
}

}  // namespace
}  // namespace tarvik
