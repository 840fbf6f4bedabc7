// The real program reading Tarvik.ini from its program folder, and where its message history goes by default.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "support/tarvikprocess.h"

namespace tarvik {
namespace {

QString historyLine(test::TarvikProcess& tarvik) {
    for (const QString& line : tarvik.logLines())
        if (line.mid(20).startsWith("<INFO> Message history will be written to file '")) return line.mid(20);
    return {};
}

TEST(SettingsE2E, ReadsTarvikIniAndLogsAValueThatDoesNotFit) {
    test::TarvikProcess tarvik;
    tarvik.writeFile("Tarvik.ini",
                     "[GPS]\r\nPort=40000\r\n[general]\r\nmsgfile = \"/srv/log/history.txt\"\r\n");
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    QStringList lines = tarvik.logLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[1].mid(20), "<ERROR> Main (Overflow)");
    EXPECT_EQ(historyLine(tarvik), "<INFO> Message history will be written to file '/srv/log/history.txt'");
}

TEST(SettingsE2E, TheDefaultHistoryFileLiesInTheUsersDataFolder) {
    struct {
        QStringList env;
        QString folder;
    } cases[] = {
        {{"APPDATA=/srv/appdata", "XDG_DATA_HOME=/srv/xdg", "HOME=/home/driver"}, "/srv/appdata"},
        {{"APPDATA=", "XDG_DATA_HOME=/srv/xdg", "HOME=/home/driver"}, "/srv/xdg"},
        {{"APPDATA=", "XDG_DATA_HOME=", "HOME=/home/driver"}, "/home/driver/.local/share"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.env.join(' ').toStdString());
        test::TarvikProcess tarvik;
        tarvik.start(c.env);
        ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
        EXPECT_EQ(historyLine(tarvik),
                  "<INFO> Message history will be written to file '" + c.folder + "/tarvik_messages.txt'");
        EXPECT_FALSE(QDir(tarvik.folder()).exists("Tarvik.ini")) << "reading never creates the file";
    }
}

// A Tarvik.ini that an administrator made read-only keeps its bytes through a whole run, the window place
// at exit included, also when the terminal runs as root.
TEST(SettingsE2E, AReadOnlyTarvikIniIsNeverRewritten) {
    test::TarvikProcess tarvik;
    const QByteArray locked = "; locked by the fleet office\r\n[GENERAL]\r\nFontSize=12\r\n";
    tarvik.writeFile("Tarvik.ini", locked);
    QFile ini(tarvik.folder() + "/Tarvik.ini");
    ASSERT_TRUE(ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    tarvik.start();
    ASSERT_TRUE(tarvik.waitForLog("<BUFFER> Startup Event")) << tarvik.stderrText().toStdString();
    tarvik.terminate();
    ASSERT_TRUE(tarvik.waitForExit(30000));
    EXPECT_TRUE(tarvik.logLines().last().endsWith("<STOP> Tarvik stopped"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll().toStdString(), locked.toStdString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(ini.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

}  // namespace
}  // namespace tarvik
