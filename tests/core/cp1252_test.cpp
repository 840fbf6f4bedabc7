// The Windows-1252 codec against the code's published table, and the small text helpers.
#include "core/cp1252.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace tarvik {
namespace {

TEST(Cp1252Test, TheBytesOfTheUpperControlRangeMapToTheirCharacters) {
    struct Row {
        unsigned char byte;
        char32_t c;
    };
    const Row table[] = {
        {0x80, 0x20AC},
        {0x82, 0x201A},
        {0x83, 0x0192},
        {0x84, 0x201E},
        {0x85, 0x2026},
        {0x86, 0x2020},
        {0x87, 0x2021},
        {0x88, 0x02C6},
        {0x89, 0x2030},
        {0x8A, 0x0160},
        {0x8B, 0x2039},
        {0x8C, 0x0152},
        {0x8E, 0x017D},
        {0x91, 0x2018},
        {0x92, 0x2019},
        {0x93, 0x201C},
        {0x94, 0x201D},
        {0x95, 0x2022},
        {0x96, 0x2013},
        {0x97, 0x2014},
        {0x98, 0x02DC},
        {0x99, 0x2122},
        {0x9A, 0x0161},
        {0x9B, 0x203A},
        {0x9C, 0x0153},
        {0x9E, 0x017E},
        {0x9F, 0x0178},
        // unassigned bytes stand for the C1 control of the same number
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
        // Latin-1 elsewhere
        {0x00, 0x0000},
        {0x41, 0x0041},
        {0x7F, 0x007F},
        {0xA0, 0x00A0},
        {0xE9, 0x00E9},
        {0xFF, 0x00FF},
    };
    for (const Row& r : table) {
        EXPECT_EQ(cp1252ToUnicode(r.byte), r.c) << int(r.byte);
        EXPECT_EQ(unicodeToCp1252(r.c), int(r.byte)) << int(r.byte);
    }
}

TEST(Cp1252Test, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    auto back = utf8ToCp1252(cp1252ToUtf8(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Cp1252Test, CharactersOutsideTheCodeAndBadUtf8AreRefused) {
    EXPECT_EQ(unicodeToCp1252(0x0100), -1);  // Latin A with macron
    EXPECT_EQ(unicodeToCp1252(0x0080), -1);  // the euro sign took its byte
    EXPECT_EQ(unicodeToCp1252(0x1F600), -1);
    EXPECT_FALSE(utf8ToCp1252("\xC4\x80"));          // U+0100
    EXPECT_FALSE(utf8ToCp1252("\xF0\x9F\x98\x80"));  // an emoji
    EXPECT_FALSE(utf8ToCp1252("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(utf8ToCp1252("\xED\xA0\x80"));      // a surrogate
    EXPECT_FALSE(utf8ToCp1252("\xE2\x82"));          // cut short
    EXPECT_FALSE(utf8ToCp1252("\x80"));              // a lone continuation byte
    EXPECT_EQ(utf8ToCp1252("caf\xC3\xA9 \xE2\x82\xAC 5"), std::string("caf\xE9 \x80 5"));
    EXPECT_EQ(cp1252ToUtf8("\x93q\x94"), "\xE2\x80\x9Cq\xE2\x80\x9D");
}

// Only the space character goes, at either end: tabs, line breaks, no-break and ideographic spaces stay, in
// bytes and in UTF-16 alike.
TEST(TextHelpers, TrimSpacesTakesOnlySpacesFromTheEnds) {
    struct Row {
        std::u16string text, trimmed;
    };
    const Row rows[] = {
        {u"", u""},
        {u"   ", u""},
        {u"  a b  ", u"a b"},
        {u"\ta\t", u"\ta\t"},
        {u" \r\nFrom \n", u"\r\nFrom \n"},
        {u"\u00a0x\u3000", u"\u00a0x\u3000"},
        {u" \U0001F697 ", u"\U0001F697"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(trimSpaces(std::u16string_view(r.text)), r.trimmed);
        std::string bytes, expected;
        for (char16_t c : r.text)
            bytes += char(c);  // the low bytes stand for a byte text of the same shape
        for (char16_t c : r.trimmed)
            expected += char(c);
        EXPECT_EQ(trimSpaces(std::string_view(bytes)), expected);
    }
}

TEST(TextHelpers, LowerChangesOnlyTheLettersAToZ) {
    EXPECT_EQ(lower("\\\\.\\COM1"), "\\\\.\\com1");
    EXPECT_EQ(lower("FALSE"), "false");
    EXPECT_EQ(lower("N,8,1 @[`{"), "n,8,1 @[`{");
    EXPECT_EQ(lower("\xC3\x84\xC4Z"), "\xC3\x84\xC4z");  // UTF-8 and Windows-1252 capitals stay
}

}  // namespace
}  // namespace tarvik
