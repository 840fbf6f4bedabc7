// What the Options OK does to the main window: the message font size for the compose box and every line
// already in the message view, and the menu item that opens the dialog.
#include <gtest/gtest.h>

#include <QTextBlock>

#include "mainwindow/form1_fixture.h"
#include "ui/mainwindow/composebox.h"
#include "ui/mainwindow/messageview.h"

namespace tarvik {
namespace {

struct MainWindowOptions : test::Form1Fixture {};

TEST_F(MainWindowOptions, TheFontSizeReachesTheComposeBoxAndEveryShownLine) {
    Form1& f = load();
    f.addRichText("Server", "Hello");
    f.addRichText("", "On my way");
    f.applyFontSize(18);
    EXPECT_EQ(f.Text1->font().pointSize(), 18);
    int fragments = 0;
    for (QTextBlock b = f.RichTextBox1->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            ++fragments;
            EXPECT_EQ(it.fragment().charFormat().fontPointSize(), 18) << it.fragment().text().toStdString();
        }
    EXPECT_GT(fragments, 2);
    const QTextCursor c = f.RichTextBox1->textCursor();
    EXPECT_FALSE(c.hasSelection());
    EXPECT_TRUE(c.atEnd());
}

TEST_F(MainWindowOptions, TheMenuItemOpensTheDialog) {
    Form1& f = load();
    int opened = 0;
    f.optionsDialog = [&] { ++opened; };
    f.optionsChoice->trigger();
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace tarvik
