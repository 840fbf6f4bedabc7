// The driver's typed message from the compose box to the dispatch-server simulator and back, in process:
// a real main window on the offscreen platform over the application's own link wiring (LinkAssembly: the
// compose box's adapter, the message link, the bearer senders, the Internet bearer on a real UDP socket on
// loopback), the real port opener binding that socket, and the simulator as a separate process. The
// scheduler's tick is run by the test.
#include "e2e/linkwindowrig.h"

namespace tarvik {
namespace {

TEST_F(ComposeOverTheLink, TheServersAcknowledgementUnlocksTheBoxAndShowsTheText) {
    // The start-up exchange first, so that the typed message travels alone.
    ASSERT_TRUE(tickUntil([&] { return log.contains("<SENT> Device Reset OK"); }, 10000)) << logText();

    form->Text1->setFocus();
    QTest::keyClicks(form->Text1, "  hi  ");
    QTest::keyClick(form->Text1, Qt::Key_Return);

    // Queued by the compose box's adapter, not yet sent: a typed text message of priority 3, not kept in
    // the outbox, shown as "hi" when delivered; the box is locked on that entry.
    ASSERT_TRUE(form->lockedMessage().has_value());
    const MsgRecord* queued = nullptr;
    for (const MsgRecord& e : link.msgTable)
        if (e.length > 0 && e.serial == *form->lockedMessage()) queued = &e;
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(queued->type, 254);
    EXPECT_EQ(queued->priority, 3);
    // The type byte, the report fields (time and position) and the text.
    ASSERT_GE(queued->data.size(), 3u);
    EXPECT_EQ(queued->data.front(), 0xFE);
    EXPECT_EQ(std::string(queued->data.end() - 2, queued->data.end()), "hi");
    const QString wire = QByteArray(reinterpret_cast<const char*>(queued->data.data()),
                                    static_cast<qsizetype>(queued->data.size()))
                             .toHex();
    EXPECT_EQ(queued->displayText, "hi");
    EXPECT_EQ(queued->fileOffset, -1);
    EXPECT_FALSE(queued->inFlight);
    EXPECT_FALSE(form->Text1->isEnabled());
    EXPECT_EQ(form->Text1->text(), "Sending: hi");
    EXPECT_EQ(form->Command1->text(), "&Cancel");
    EXPECT_FALSE(form->mnuFileSend->isEnabled());
    EXPECT_TRUE(log.contains("<BUFFER> Text Message"));

    ASSERT_TRUE(tickUntil([&] { return log.contains("<SENT> Message Sent OK"); }, 10000)) << logText();

    // The server has the message as it was queued, once.
    std::vector<QJsonObject> texts;
    for (const QJsonObject& r : sim->records("message"))
        if (r["type"].toInt() == 254) texts.push_back(r);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]["hex"].toString(), wire);
    EXPECT_TRUE(texts[0]["text"].toString().endsWith("hi"));
    EXPECT_TRUE(sim->records("violation").empty());

    // The window: the text in the view, the box unlocked and empty, the button back to Send.
    EXPECT_EQ(form->RichTextBox1->document()->lastBlock().text(), "hi");
    EXPECT_TRUE(form->Text1->isEnabled());
    EXPECT_EQ(form->Text1->text(), "");
    EXPECT_EQ(form->Command1->text(), "&Send");
    EXPECT_TRUE(form->mnuFileSend->isEnabled());
    EXPECT_FALSE(form->lockedMessage().has_value());
    EXPECT_EQ(count("<SENT> Message Sent OK"), 1);
    EXPECT_TRUE(test::fileBytes(dir.filePath("messages.txt")).endsWith(" SENT---\r\nhi\r\n"));
    for (const MsgRecord& e : link.msgTable)
        EXPECT_FALSE(e.length > 0 && e.type == 254) << "the entry is freed";
}

}  // namespace
}  // namespace tarvik
