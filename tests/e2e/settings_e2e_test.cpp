// The real program reading Tarvik.ini from its program folder, and where its message history goes by default.
#include <gtest/gtest.h>

#include <QDir>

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

}  // namespace
}  // namespace tarvik
