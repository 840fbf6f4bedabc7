// The test panel's test messages: types and bodies by button.
#include <gtest/gtest.h>

#include "link/testmessages.h"

namespace tarvik {
namespace {

TEST(TestMessages, BodiesByButton) {
    struct Case {
        TestButton button;
        std::int32_t type;
        Bytes text;
    } cases[] = {
        {TestButton::Command2, 131, {138}},
        {TestButton::ToTerminal, 12, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 254}},
        {TestButton::Read, 12, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF}},
        {TestButton::NoTerm, 12, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 10}},
    };
    for (const Case& c : cases) {
        const TestMessage m = testMessage(c.button, 0x12345678, -1);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.text, c.text);
    }
    // lastTag11 = -1: FF FF FF FF before the second tag.
    EXPECT_EQ(testMessage(TestButton::Read, -1, 0).text, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace tarvik
