/*
 * Pins down how text becomes a double and how a double becomes a 32-bit integer. Text that does
 * not start with a number reads as 0 and one too large as infinity, while toInt32 throws Overflow
 * for what does not fit.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

TEST(LeadingNumber, ReadsTheLongestLeadingNumber) {
    // Spaces, tabs and line feeds between digits are skipped, but a leading carriage return stops
    // the reading. An exponent without digits is dropped, so "1e+" gives 1.
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},       {"abc", 0},     {"3abc", 3},     {"-3.25x", -3.25},  {"1e3", 1000},   {"1E-2", 0.01},
        {"1e", 1},     {"1e+", 1},     {"2.5e1.5", 25}, {".5", 0.5},        {"-.5", -0.5},   {"5.", 5},
        {".", 0},      {"-", 0},       {"+", 0},        {"--1", 0},         {"1 000", 1000}, {"1\t2\n3", 123},
        {"\r1", 0},    {"&H10", 16},   {"&hFf", 255},   {"&H", 0},          {"&Hg", 0},      {"&O777", 511},
        {"&o8", 0},    {"&", 0},       {"&X1", 0},      {"1,5", 1},         {"0x10", 0},     {"00012", 12},
        {"1e-999", 0}, {"-1e-999", 0}, {"0e999999", 0}, {"0.000e99999", 0},
    };
    for (auto& c : cases)
        EXPECT_EQ(leadingNumber(c.text), c.value) << '"' << c.text << '"';
    EXPECT_TRUE(std::isinf(leadingNumber("1e999")));
    EXPECT_LT(leadingNumber("-1e999"), 0);
    EXPECT_TRUE(std::isinf(leadingNumber(std::string(400, '9'))));
    EXPECT_TRUE(std::isinf(leadingNumber("0.00001e99999999999999999999")));
    EXPECT_EQ(leadingNumber(std::string(400, '0') + "7"), 7);
}

TEST(ToInt32, RoundsHalfToEvenAndRejectsWhatDoesNotFit) {
    EXPECT_EQ(toInt32(2.5), 2);
    EXPECT_EQ(toInt32(3.5), 4);
    EXPECT_EQ(toInt32(-2.5), -2);
    EXPECT_EQ(toInt32(2147483647.4), 2147483647);
    // A tie goes to the even neighbour 2147483648, one too many; the tie -2147483648.5 goes to
    // -2147483648, which still fits.
    EXPECT_THROW(toInt32(2147483647.5), Overflow);
    EXPECT_EQ(toInt32(-2147483648.5), -2147483648);
    EXPECT_THROW(toInt32(-2147483649.0), Overflow);
    EXPECT_THROW(toInt32(INFINITY), Overflow);
}

}  // namespace
}  // namespace tarvik
