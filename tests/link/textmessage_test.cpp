// Server text messages: plain text and the "From:" sender line, tagged fields (sender, text, tags 11 and
// 12, unknown and oversized tags), pager messages, the transparent-link receive file, retries, and text
// that looks like markup, which must reach the message view as the very bytes that arrived.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "dispatchfixture.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// Builds an untagged message: the type byte, then the body as it is. Copying by iterators rather
// than as a C string lets a body with a zero byte through whole, which the high-byte test needs.
Bytes text(std::uint8_t type, const std::string& body) {
    Bytes m{type};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// One tagged field: tag and length as single base-128 bytes (both below 128).
Bytes field(std::uint8_t tag, const std::string& value) {
    // Example: field(14, "Go") gives 0E 02 47 6F. A value of 128 bytes or more would set the top
    // bit of the length byte, which marks a further base-128 group, so longer values need their
    // bytes written out by hand.
    Bytes f{tag, static_cast<std::uint8_t>(value.size())};
    f.insert(f.end(), value.begin(), value.end());
    return f;
}

// The fields go in exactly as listed, repeats included; the cases about the last occurrence of a
// tag and about a sender arriving after the text depend on this order.
Bytes tagged(std::uint8_t type, std::initializer_list<Bytes> fields) {
    Bytes m{type};
    for (const Bytes& f : fields)
        m.insert(m.end(), f.begin(), f.end());
    return m;
}

// One message and all that dispatching it must leave behind. A case that states no tags expects 0
// for both.
struct Case {
    const char* name;
    Bytes message;
    std::string logText;
    // Empty when nothing may be shown; its size is also the expected number of sounds, wakes and
    // flashes.
    std::vector<std::pair<std::string, std::string>> shown;  // sender, text
    bool rejected = false;
    // Compared only when the type has bit 0x20. The test starts both at 7, so the default 0
    // demands that a tagged message clears the tags it does not carry. The rejected tagged pager
    // message expects 7 and 7: it must fail before that clearing.
    std::int32_t tag11 = 0, tag12 = 0;
};

std::vector<Case> cases() {
    // The blank line that has to stand in front of "From:" for a sender line to be recognised.
    const std::string crlf2 = "\r\n\r\n";
    // In the type byte, 0x20 marks tagged fields and 0x02 a pager message. Two-group tag: 8B 01 is
    // 0x0B + (1 << 7) = 139, its length 2 skips 11 22, and 0E 01 'k' is read next. Pager: 34 12 is
    // 0x1234 = 4660, low byte first, then tone 5, then the text. Tag values are also low byte
    // first: 02 01 00 00 is 0x102, and the fifth byte is ignored.
    return {
        {"plain text", text(0x40, "Hello"), " Text Message", {{"Server", "Hello"}}},
        {"sender line",
         text(0x40, "Hello" + crlf2 + "From:  Dispatch 7 "),
         " Text Message",
         {{"Dispatch 7", "Hello"}}},
        {"empty sender line", text(0x40, "Hi" + crlf2 + "From: "), " Text Message", {{"Server", "Hi"}}},
        {"only the first sender line counts",
         text(0x40, "A" + crlf2 + "From: B" + crlf2 + "From: C"),
         " Text Message",
         {{"B" + crlf2 + "From: C", "A"}}},
        {"sender line in another letter case",
         text(0x40, "A" + crlf2 + "from: B"),
         " Text Message",
         {{"Server", "A" + crlf2 + "from: B"}}},
        {"other low type bits carry nothing", text(0x4D, "Hi"), " Text Message", {{"Server", "Hi"}}},
        {"nothing to show", Bytes{0x40}, " Text Message", {}},
        {"worked tagged example", Bytes{0x60, 0x0E, 0x02, 0x48, 0x69}, " Text Message", {{"Server", "Hi"}}},
        {"tagged sender and text",
         tagged(0x60, {field(13, "Depot"), field(14, "Go")}),
         " Text Message",
         {{"Depot", "Go"}}},
        {"a tagged sender keeps the sender line in the text",
         tagged(0x60, {field(14, "Go" + crlf2 + "From: X"), field(13, "Depot")}),
         " Text Message",
         {{"Depot", "Go" + crlf2 + "From: X"}}},
        {"tagged text without sender uses the sender line",
         tagged(0x60, {field(14, "Go" + crlf2 + "From: X")}),
         " Text Message",
         {{"X", "Go"}}},
        {"an empty tagged sender is no sender",
         tagged(0x60, {field(13, ""), field(14, "Go")}),
         " Text Message",
         {{"Server", "Go"}}},
        {"the last occurrence of a tag counts",
         tagged(0x60, {field(14, "one"), field(13, "S1"), field(14, "two"), field(13, "S2")}),
         " Text Message",
         {{"S2", "two"}}},
        {"tag 11 alone",
         tagged(0x60, {field(11, std::string("\x01\x00\x00\x00", 4))}),
         " Text Message",
         {},
         false,
         1,
         0},
        {"tags 11 and 12 keep their 32-bit pattern",
         tagged(0x60, {field(11, std::string("\xFF\xFF\xFF\xFF", 4)),
                       field(12, std::string("\x00\x00\x00\x80", 4)), field(14, "x")}),
         " Text Message",
         {{"Server", "x"}},
         false,
         -1,
         INT_MIN},
        {"tag 12 with extra bytes",
         tagged(0x60, {field(12, std::string("\x02\x01\x00\x00\x09", 5))}),
         " Text Message",
         {},
         false,
         0,
         0x102},
        {"unknown tags are skipped, also in two groups",
         Bytes{0x60, 0x8B, 0x01, 0x02, 0x11, 0x22, 0x0E, 0x01, 'k', 0x7F, 0x00},
         " Text Message",
         {{"Server", "k"}}},
        {"a length past the end takes what is there",
         Bytes{0x60, 0x0E, 0x0A, 'a', 'b', 'c'},
         " Text Message",
         {{"Server", "abc"}}},
        {"a tag of five groups ends the field list",
         Bytes{0x60, 0x0E, 0x01, 'k', 0x80, 0x80, 0x80, 0x80, 0x01, 0x03, 'x', 'y', 'z'},
         " Text Message",
         {{"Server", "k"}}},
        {"a length of five groups ends the field list",
         Bytes{0x60, 0x0B, 0x04, 1, 0, 0, 0, 0x0E, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'},
         " Text Message",
         {},
         false,
         1,
         0},
        {"pager message without text",
         Bytes{0x42, 0x34, 0x12, 0x05},
         " Text Message Pager Invalid Length",
         {},
         true},
        {"pager message too short for its field",
         Bytes{0x42, 0x34},
         " Text Message Pager Invalid Length",
         {},
         true},
        {"tagged pager message too short keeps the tags",
         Bytes{0x62, 0x01, 0x00, 0x0B},
         " Text Message Pager Invalid Length",
         {},
         true,
         7,
         7},
        {"pager message",
         Bytes{0x42, 0x34, 0x12, 0x05, 0x41},
         " Text Message Pager ID=4660 Tone=5",
         {{"Server", "A"}}},
        {"tagged pager message",
         Bytes{0x62, 0xFF, 0xFF, 0xFF, 0x0E, 0x02, 'o', 'k'},
         " Text Message Pager ID=65535 Tone=255",
         {{"Server", "ok"}}},
    };
}

// Runs each case on its own folder and rig, so the counters start at zero and no case sees the
// tags or files of another.
TEST(TextMessage, ShownWithItsSender) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        DispatchRig rig(folder.path);
        rig.link->lastTag11 = 7;  // left from an earlier tagged message
        rig.link->lastTag12 = 7;
        DispatchResult r = rig.dispatch(c.message);

        EXPECT_EQ(r.logText, c.logText);
        EXPECT_EQ(r.rejected, c.rejected);
        EXPECT_EQ(r.reply, DispatchResult::Reply::None);
        EXPECT_EQ(rig.window.shown, c.shown);
        // In these cases 0 or 1: one message shown gives one sound, one wake and one flash, and a
        // message with nothing to show stays silent.
        const int n = static_cast<int>(c.shown.size());
        EXPECT_EQ(rig.alerts.sounds, n);
        EXPECT_EQ(rig.alerts.wakes, n);
        EXPECT_EQ(rig.window.newMsgFlashes, n);
        // An untagged message must leave the tags of an earlier one alone, hence the 7 below.
        const bool taggedMessage = c.message[0] & 0x20;
        EXPECT_EQ(rig.link->lastTag11, taggedMessage ? c.tag11 : 7);
        EXPECT_EQ(rig.link->lastTag12, taggedMessage ? c.tag12 : 7);
        // front() is evaluated only when the expectation fails, that is, when there is a line to
        // print.
        EXPECT_TRUE(rig.log.lines.empty()) << rig.log.lines.front();
        EXPECT_TRUE(rig.queued().empty());
        // No case has type bit 0x10, which sends text to the receive file, so the file must not
        // even be created.
        EXPECT_FALSE(fs::exists(rig.settings.rxFile));
    }
}

// The short second tag 11 does not count as the last occurrence: the 5 from the first one stays,
// and the text field after it is still read.
TEST(TextMessage, ATagValueShorterThanFourBytesIsLoggedAndIgnored) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    DispatchResult r = rig.dispatch(tagged(0x60, {field(11, std::string("\x05\x00\x00\x00", 4)),
                                                  field(11, std::string("\x09\x09", 2)), field(14, "t")}));
    EXPECT_EQ(rig.link->lastTag11, 5);
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<ERROR> parse (Tag 11 shorter than 4 bytes)"});
    EXPECT_EQ(rig.window.shown.size(), 1u);
    EXPECT_FALSE(r.rejected);
}

TEST(TextMessage, MarkupAndHighBytesReachTheViewUnchanged) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    using namespace std::string_literals;
    // The s suffix keeps the zero byte inside the string; built from a plain literal, the body
    // would end there.
    const std::string body = "<img src=\"file:///etc/passwd\"><b>caf\xE9</b> &amp; \x80\x01\x00 end"s;
    const std::string sender = "<i>Depot</i> \xA9";
    // The same sender and text go in once as tagged fields and once with a sender line, so both
    // ways of splitting a message are held to the same bytes.
    rig.dispatch(tagged(0x60, {field(13, sender), field(14, body)}));
    rig.dispatch(text(0x40, body + "\r\n\r\nFrom: " + sender));
    ASSERT_EQ(rig.window.shown.size(), 2u);
    for (const auto& [from, shown] : rig.window.shown) {
        EXPECT_EQ(from, sender);
        EXPECT_EQ(shown, body);
        EXPECT_EQ(shown.size(), body.size());
    }
}

TEST(TextMessage, ARetryIsAcceptedButNotShownAgain) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    const Bytes m = text(0x40, "Hello");
    rig.dispatch(m);
    // The second argument marks the message as a retry. It is accepted with the usual log text,
    // but the counts below stay at those of the first dispatch.
    DispatchResult again = rig.dispatch(m, true);
    EXPECT_EQ(again.logText, " Text Message");
    EXPECT_FALSE(again.rejected);
    EXPECT_EQ(rig.window.shown.size(), 1u);
    EXPECT_EQ(rig.alerts.sounds, 1);
    EXPECT_EQ(rig.alerts.wakes, 1);

    // A retried message is not shown even when the first was never seen, and its tags still count.
    DispatchResult tags =
        rig.dispatch(tagged(0x60, {field(12, std::string("\x03\x00\x00\x00", 4)), field(14, "x")}), true);
    EXPECT_EQ(rig.link->lastTag12, 3);
    EXPECT_EQ(rig.window.shown.size(), 1u);
    EXPECT_EQ(rig.window.newMsgFlashes, 1);

    // A rejected pager message is rejected again on each repetition.
    EXPECT_TRUE(rig.dispatch({0x42, 1, 2, 3}, true).rejected);
}

TEST(TextMessage, TransparentLinkTextIsAppendedToTheReceiveFile) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    // Content already in the file shows that the text is appended and does not replace it.
    writeFile(rig.settings.rxFile, toBytes("old"));
    DispatchResult r = rig.dispatch({0x50, 0x61, 0x62, 0x63});
    EXPECT_EQ(r.logText, " Text Message Transparent Link");
    EXPECT_FALSE(r.rejected);
    EXPECT_EQ(readFile(rig.settings.rxFile), toBytes("oldabc"));

    // Tagged, with the sender line and bytes of every value: the text alone goes to the file, as it came.
    const std::string raw("x\r\n\r\nFrom: y\x00\xFF", 14);
    // The explicit length 14 is 1 + 4 + 7 + 2: x, two line ends, "From: y", and the bytes 00 and
    // FF. The sender "S" must not reach the file, and the sender line must stay in the text.
    rig.dispatch(tagged(0x70, {field(13, "S"), field(14, raw)}));
    EXPECT_EQ(readFile(rig.settings.rxFile), toBytes("oldabc" + raw));

    // A retry and an empty text write nothing.
    DispatchResult retry = rig.dispatch({0x50, 0x61, 0x62, 0x63}, true);
    // The log text of a retry lacks the "Transparent Link" ending that the first dispatch had.
    EXPECT_EQ(retry.logText, " Text Message");
    rig.dispatch({0x50});
    EXPECT_EQ(readFile(rig.settings.rxFile), toBytes("oldabc" + raw));

    EXPECT_TRUE(rig.window.shown.empty());
    EXPECT_EQ(rig.alerts.sounds, 0);
    EXPECT_EQ(rig.window.newMsgFlashes, 0);
    EXPECT_TRUE(rig.log.lines.empty());
}

TEST(TextMessage, AReceiveFileThatCannotBeWrittenIsAWarningNamingIt) {
    TempFolder folder;
    DispatchRig rig(folder.path);
    // A regular file standing where the path needs a folder makes the open fail with "Not a
    // directory" whatever the user's rights; a permission bit would not stop root.
    writeFile(folder.path / "plain", Bytes{1});
    rig.settings.rxFile = (folder.path / "plain" / "data.in").string();
    DispatchResult r = rig.dispatch({0x50, 0x61});
    EXPECT_EQ(r.logText, " Text Message Transparent Link");
    EXPECT_FALSE(r.rejected);  // still acknowledged: the server cannot do better by sending it again
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"<WARNING> Could not write transparent link file '" +
                                                      rig.settings.rxFile + "' (Not a directory)"});
}

}  // namespace
}  // namespace tarvik::test
