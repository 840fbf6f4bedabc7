// Numbers typed into dialog boxes: the leading number, whether a box is numeric, and the rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/dialogs/boxnumber.h"

namespace tarvik {
namespace {

TEST(BoxNumber, Table) {
    struct Case {
        const char* text;
        bool numeric;
        double number;
    };
    const Case cases[] = {
        {"12", true, 12},    {" 0012 ", true, 12}, {"12.7", true, 13}, {"12.5", true, 12},
        {"13.5", true, 14},  {"-5", true, -5},     {"+7", true, 7},    {".5", true, 0},
        {"1e3", true, 1000}, {"2.5E-1", true, 0},  {"", false, 0},     {"   ", false, 0},
        {"abc", false, 0},   {"x12", false, 0},    {"9x9", false, 9},  {"1,5", false, 1},
        {"1.2.3", false, 1}, {"1e", false, 1},     {"-", false, 0},    {"1e300", true, 1e300},
        {"&H10", false, 0},  {" &O17", false, 0},
    };
    for (const Case& c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(isNumericBox(t), c.numeric) << c.text;
        EXPECT_EQ(boxNumber(t), c.number) << c.text;
        EXPECT_EQ(numericBoxValue(t).has_value(), c.numeric) << c.text;
    }
}

}  // namespace
}  // namespace tarvik
