// The real program reads waypoint.dat from its program folder at start-up, before the ports are opened: a
// file of another version is reported and left as it is, and a missing one is created empty.
#include <gtest/gtest.h>

#include <QFile>

#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WaypointsE2E, AFileOfAnotherVersionIsReportedAtStartAndKept) {
    test::TarvikProcess tarvik;
    const QByteArray other = QByteArray(1, '\x01') + QByteArray(28, '\x07');
    tarvik.writeFile("waypoint.dat", other);
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    QStringList texts;
    for (const QString& line : tarvik.logLines())
        texts << line.mid(20);
    const qsizetype warning = texts.indexOf("<WARNING> Invalid waypoints file version");
    ASSERT_GE(warning, 0) << texts.join('\n').toStdString();
    EXPECT_GT(warning, texts.indexOf("<START> Tarvik Started (Ver 4.4.6)"));
    EXPECT_LT(warning, texts.indexOf("<BUFFER> Device Reset"));  // before the link starts
    EXPECT_EQ(texts.count("<WARNING> Invalid waypoints file version"), 1);
    EXPECT_EQ(fileBytes(tarvik.folder() + "/waypoint.dat"), other);
}

TEST(WaypointsE2E, AMissingFileIsCreatedEmpty) {
    test::TarvikProcess tarvik;
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    QFile f(tarvik.folder() + "/waypoint.dat");
    ASSERT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 0);
    for (const QString& line : tarvik.logLines())
        EXPECT_FALSE(line.contains("aypoint")) << line.toStdString();
}

}  // namespace
}  // namespace tarvik
