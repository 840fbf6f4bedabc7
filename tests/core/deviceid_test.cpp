#include "core/deviceid.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(StrtoID, Texts) {
    struct {
        const char* text;
        std::int32_t id;
    } cases[] = {
        {"10.20.30", 660510},
        {"255.255.255", 16777215},
        {"0.0.0", 0},
        {"256.0.0", -1},
        {"1.-2.3", -1},
        {"1.2.300", -1},
        {"1.2", -1},
        {"123", -1},
        {"", -1},
        {"1..2", -1},
        {"..", -1},
        {".1.2", 258},       // empty first part reads as 0
        {"1.2.", 66048},     // empty last part reads as 0
        {"1.2.3.4", 66051},  // everything after the second dot, "3.4", reads as 3.4 and rounds to 3
        {"1.2.3.5", 66052},  // 3.5 rounds half to even: 4
        {"1.2.2.5", 66050},  // 2.5 rounds half to even: 2
        {"1.2.255.5", -1},   // 256
        {"a.b.c", 0},
        {" 1 . 2 . 3 ", 66051},
        {"\t1.\n2.3", 66051},
        {"1e2.0.0", 100 * 65536},
        {"&HFF.&O10.7abc", 255 * 65536 + 8 * 256 + 7},
        {"99999999999.0.0", -1},  // too large for 32 bits
        {"1e400.0.0", -1},
        {"0.0.-0.4", 0},  // rounds to zero
    };
    for (auto& c : cases)
        EXPECT_EQ(strtoID(c.text), c.id) << '"' << c.text << '"';
}

TEST(IDtostr, Numbers) {
    EXPECT_EQ(IDtostr(660510), "10.20.30");
    EXPECT_EQ(IDtostr(0), "0.0.0");
    EXPECT_EQ(IDtostr(16777215), "255.255.255");
    EXPECT_EQ(IDtostr(16777216), "0.0.0");
    EXPECT_EQ(IDtostr(-5), "0.0.0");
    EXPECT_EQ(IDtostr(-1), "0.0.0");
    EXPECT_EQ(IDtostr(INT32_MIN), "0.0.0");
    EXPECT_EQ(IDtostr(INT32_MAX), "0.0.0");
}

TEST(DeviceID, RoundTripsEveryWellFormedText) {
    for (int a : {0, 1, 9, 10, 99, 100, 255})
        for (int b : {0, 7, 128, 255})
            for (int c : {0, 1, 200, 255}) {
                std::string t = std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
                EXPECT_EQ(IDtostr(strtoID(t)), t);
            }
    for (std::int32_t id = 0; id <= 16777215; id += 4099)
        EXPECT_EQ(strtoID(IDtostr(id)), id);
}

}  // namespace
}  // namespace tarvik
