// Report fields: the bit packing, the coordinate conversions and the worked example.
#include "link/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "linkfixture.h"

namespace tarvik {
namespace {

// Reads fields back least significant bit first, as the server decodes them.
class BitReader {
public:
    // The cursor counts bits from the start of the block, so firstByte * 8 steps over the leading
    // type byte. The block is held by reference and must outlive the reader.
    BitReader(const Bytes& d, std::size_t firstByte) : data(d), bit(firstByte * 8) {}
    std::uint32_t take(int width) {
        std::uint32_t v = 0;
        // The first bit read becomes bit 0 of the result. The checked at() makes a read past the
        // end throw, so a report that is too short fails the test. Widths up to 32 fit the result.
        for (int i = 0; i < width; ++i, ++bit)
            if (data.at(bit / 8) & (1u << (bit % 8))) v |= 1u << i;
        return v;
    }
    void skip(std::size_t bits) { bit += bits; }
    const Bytes& data;
    std::size_t bit;
};

GpsFix exampleFix() {
    GpsFix f;
    f.latitude = 45.5;
    f.longitude = -73.25;
    f.valid = true;
    f.fixTime = DateTime::fromParts(2024, 3, 15, 10, 20, 30);
    f.speed = 50;
    f.sector = 2;
    f.heading = 90;
    return f;
}

TEST(AddBits, FieldsCrossByteBoundariesLeastSignificantBitFirst) {
    // 10 bits from offset 6: the top 2 bits of the byte and the whole next byte.
    Bytes d;
    // The running bit offset: addBits advances it by the field width, so it has to be reset
    // whenever the block is cleared.
    std::int32_t c = 0;
    addBits(d, c, 6, 0x15);
    // The low two bits of 0x2AD are 01 and land in bits 6 and 7, adding 0x40. The remaining eight,
    // 0x2AD >> 2, are 0xAB.
    addBits(d, c, 10, 0x2AD);  // 10 1010 1101
    EXPECT_EQ(d, (Bytes{0x15 | 0x40, 0xAB}));
    EXPECT_EQ(c, 16);

    // From offset 7 the field spreads over three bytes: 1, 8 and 1 bits.
    d.clear();
    c = 0;
    addBits(d, c, 7, 0);
    // Bit 0 of 0x2AD goes to bit 7 (0x80), the next eight bits give 0x56, and the top bit starts a
    // third byte as 0x01.
    addBits(d, c, 10, 0x2AD);
    EXPECT_EQ(d, (Bytes{0x80, 0x56, 0x01}));
    EXPECT_EQ(c, 17);

    // Only the low `width` bits are written.
    d.clear();
    c = 0;
    addBits(d, c, 3, 0xFFFF);
    EXPECT_EQ(d, (Bytes{0x07}));
}

TEST(ReportFields, TheWorkedExampleAndItsTypeTwoFiftyFourVariant) {
    Bytes d{190};
    EXPECT_TRUE(addReportFields(d, 190, 0, exampleFix()));
    EXPECT_EQ(d, (Bytes{0xbe, 0x5b, 0x1e, 0x00, 0x92, 0x1e, 0x00, 0xbe, 0xc1, 0x28, 0xca, 0x93, 0x49, 0x4b}));

    Bytes e{254};
    addReportFields(e, 254, 1, exampleFix());
    // The event value takes eight whole bits straight after the type, so the other fields keep
    // their alignment and the same 13 bytes follow.
    Bytes expected{0xfe, 0x01, 0x5b, 0x1e, 0x00, 0x92, 0x1e, 0x00, 0xbe, 0xc1, 0x28, 0xca, 0x93, 0x49, 0x4b};
    EXPECT_EQ(e, expected);

    // Decoded field by field.
    BitReader r(d, 1);
    EXPECT_EQ(r.take(1), 1u);
    // 45.5 splits into 45 degrees and 0.5 * 60 = 30 minutes; further on, -73.25 gives 73 and 15
    // with the south-or-west bit set.
    EXPECT_EQ(r.take(7), 45u);
    EXPECT_EQ(r.take(6), 30u);
    EXPECT_EQ(r.take(10), 0u);
    EXPECT_EQ(r.take(1), 0u);
    EXPECT_EQ(r.take(8), 73u);
    EXPECT_EQ(r.take(6), 15u);
    EXPECT_EQ(r.take(10), 0u);
    EXPECT_EQ(r.take(1), 1u);
    EXPECT_EQ(r.take(5), 15u);
    EXPECT_EQ(r.take(4), 3u);
    EXPECT_EQ(r.take(7), 24u);
    EXPECT_EQ(r.take(5), 10u);
    EXPECT_EQ(r.take(6), 20u);
    EXPECT_EQ(r.take(6), 30u);
    EXPECT_EQ(r.take(7), 50u);
    EXPECT_EQ(r.take(3), 2u);
    EXPECT_EQ(r.take(9), 90u);
    EXPECT_EQ(r.take(1), 1u);
    EXPECT_EQ(r.take(1), 0u);
    EXPECT_EQ(r.bit, d.size() * 8);  // 104 bits fill the 13 bytes after the type byte exactly
}

TEST(ReportFields, CoordinatesAreTruncatedStepByStepInDoubleArithmetic) {
    struct Case {
        double deg;
        std::int64_t d, m, t;
        bool sw;
    };
    // Both zeros count as south or west. 10.1 shows the truncation: its fraction in binary is
    // slightly under 0.1, so the minutes come to just under 6 and are cut to 5 and 999
    // thousandths.
    for (Case c : {Case{0.0, 0, 0, 0, true}, Case{-0.0, 0, 0, 0, true}, Case{-33.5, 33, 30, 0, true},
                   Case{12.3456789, 12, 20, 740, false}, Case{10.1, 10, 5, 999, false},
                   Case{-179.999999, 179, 59, 999, true}, Case{45.5, 45, 30, 0, false}}) {
        Coordinate k = splitCoordinate(c.deg);
        EXPECT_EQ(k.degrees, c.d) << c.deg;
        EXPECT_EQ(k.minutes, c.m) << c.deg;
        EXPECT_EQ(k.thousandths, c.t) << c.deg;
        EXPECT_EQ(k.southOrWest, c.sw) << c.deg;
    }
}

TEST(ReportFields, UnconvertibleValuesAreSaturatedAndMaskedNotUndefined) {
    Coordinate nan = splitCoordinate(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.degrees, 0);
    EXPECT_TRUE(nan.southOrWest);
    Coordinate inf = splitCoordinate(std::numeric_limits<double>::infinity());
    // The degrees stop at the largest 32-bit signed value, and the minutes are 0 instead of being
    // derived from an infinite remainder.
    EXPECT_EQ(inf.degrees, 2147483647);
    EXPECT_EQ(inf.minutes, 0);
    EXPECT_FALSE(inf.southOrWest);

    GpsFix f = exampleFix();
    f.latitude = 1e300;
    f.longitude = -std::numeric_limits<double>::infinity();
    Bytes d{190};
    addReportFields(d, 190, 0, f);
    ASSERT_EQ(d.size(), 14u);
    BitReader r(d, 1);
    r.take(1);
    EXPECT_EQ(r.take(7), 127u);  // the saturated degrees, masked to 7 bits
    EXPECT_EQ(r.take(6), 0u);
    EXPECT_EQ(r.take(10), 0u);
    EXPECT_EQ(r.take(1), 0u);
    // Longitude degrees have eight bits, so the same saturation leaves 255 here.
    EXPECT_EQ(r.take(8), 255u);
}

TEST(ReportFields, SpeedWrapsAtSevenBitsAndAnInvalidFixStillSendsItsFields) {
    GpsFix f = exampleFix();
    f.speed = 130;
    f.valid = false;
    Bytes d{190};
    EXPECT_FALSE(addReportFields(d, 190, 0, f));
    BitReader r(d, 1);
    EXPECT_EQ(r.take(1), 0u);
    EXPECT_EQ(r.take(7), 45u);
    // Skips the rest of the latitude, the longitude, 16 date bits and 17 time bits. The speed
    // follows: 130 - 128 = 2.
    r.skip(6 + 10 + 1 + 8 + 6 + 10 + 1 + 16 + 17);
    EXPECT_EQ(r.take(7), 2u);
}

TEST(ReportFields, ReportsWithoutAPositionNeverClaimAValidFix) {
    Bytes d{155};
    // The result is false although the fix itself is valid, because type 155 carries no position.
    EXPECT_FALSE(addReportFields(d, 155, 0, exampleFix()));
    // Date, time and heading: 44 bits in 6 bytes, the last 4 bits 0.
    ASSERT_EQ(d.size(), 7u);
    EXPECT_EQ(d[6] & 0xF0, 0);
    BitReader r(d, 1);
    EXPECT_EQ(r.take(5), 15u);
    EXPECT_EQ(r.take(4), 3u);
    EXPECT_EQ(r.take(7), 24u);
    EXPECT_EQ(r.take(5), 10u);
    EXPECT_EQ(r.take(6), 20u);
    EXPECT_EQ(r.take(6), 30u);
    EXPECT_EQ(r.take(9), 90u);
    // Two one-bit fields read together: 1 then 0, lowest bit first, makes 1.
    EXPECT_EQ(r.take(2), 1u);
}

// Every combination of field groups, against the same fields written one by one with addBits, including a
// fix whose values do not fit their widths (masked) and a data block that already holds more than the type.
TEST(ReportFields, EveryTypeEqualsItsFieldsWrittenOneByOne) {
    GpsFix odd = exampleFix();
    odd.latitude = -89.999999;
    odd.longitude = 179.9999;
    // Negative and oversized values keep just their low bits: speed -3 becomes 125 in seven bits,
    // sector 9 becomes 1 in three, and heading -1 becomes 511 in nine.
    odd.speed = -3;
    odd.sector = 9;
    odd.heading = -1;
    odd.valid = false;
    odd.fixTime = DateTime::fromParts(1999, 12, 31, 23, 59, 59);
    for (const GpsFix& fix : {exampleFix(), odd}) {
        for (int type = 0; type < 256; ++type) {
            Bytes expected{0x33, static_cast<std::uint8_t>(type)};
            // Writing starts after the two bytes already present, which checks that the fields are
            // appended at the end of the block and not at a fixed offset.
            std::int32_t c = 16;
            auto put = [&](std::int32_t width, std::int64_t v) {
                // The conversion to unsigned wraps modulo 2^32, so a negative value keeps its low
                // bits; the event -7 is written as 0xF9.
                addBits(expected, c, width, static_cast<std::uint32_t>(v));
            };
            const DateTime::Parts p = fix.fixTime.parts();
            // The order of these groups is the order of the fields in the report, so it must match
            // addReportFields for each type.
            if (type & reportbits::Event) put(8, -7);
            if (type & reportbits::Position) {
                put(1, fix.valid);
                for (const double deg : {fix.latitude, fix.longitude}) {
                    const Coordinate k = splitCoordinate(deg);
                    // Latitude degrees need seven bits and longitude eight. The choice compares
                    // values, so a fix used here must have a latitude different from its
                    // longitude.
                    put(deg == fix.latitude ? 7 : 8, k.degrees);
                    put(6, k.minutes);
                    put(10, k.thousandths);
                    put(1, k.southOrWest);
                }
            }
            if (type & reportbits::Date) {
                put(5, p.day);
                put(4, p.month);
                put(7, p.year % 100);
            }
            if (type & reportbits::Time) {
                put(5, p.hour);
                put(6, p.minute);
                put(6, p.second);
            }
            if (type & reportbits::Speed) {
                put(7, fix.speed);
                put(3, fix.sector);
            }
            if (type & reportbits::Heading) {
                put(9, fix.heading);
                put(1, 1);
                put(1, 0);
            }
            Bytes d{0x33, static_cast<std::uint8_t>(type)};
            EXPECT_EQ(addReportFields(d, type, -7, fix), fix.valid && (type & reportbits::Position) != 0);
            EXPECT_EQ(d, expected) << "type " << type;
        }
    }
}

}  // namespace
}  // namespace tarvik
