// The checksum tables and check values, against values computed once by python3-crcmod
// (tests/data/link/crc_oracle.txt, made by make_crc_oracle.py beside it).
#include "link/checksums.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace tarvik {
namespace {

std::map<std::string, std::vector<std::uint32_t>> readOracle() {
    std::map<std::string, std::vector<std::uint32_t>> out;
    std::ifstream in(std::string(TARVIK_TESTDATA_DIR) + "/link/crc_oracle.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, hex;
        words >> key;
        while (words >> hex)
            out[key].push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    }
    return out;
}

const Bytes kCheck = toBytes("123456789");

TEST(Checksums, TablesEqualTheIndependentOracle) {
    auto oracle = readOracle();
    ASSERT_EQ(oracle["crcTable"].size(), 256u);
    ASSERT_EQ(oracle["fcsTable"].size(), 256u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(std::uint32_t(crcTable[i]), oracle["crcTable"][i]) << i;
        EXPECT_EQ(std::uint32_t(fcsTable[i]), oracle["fcsTable"][i]) << i;
    }
    EXPECT_EQ(crcTable[1], 0x1021);
    EXPECT_EQ(crcTable[255], 0x1EF0);
    EXPECT_EQ(fcsTable[1], 0x1189);
    EXPECT_EQ(fcsTable[255], 0x0F78);
}

TEST(Checksums, CheckValuesOfTheNineDigits) {
    auto oracle = readOracle();
    EXPECT_EQ(crc16(kCheck), 0xE5CC);  // CRC-16/AUG-CCITT from 0x1D0F
    EXPECT_EQ(crc16(kCheck), oracle["aug-ccitt"].at(0));
    EXPECT_EQ(crc16(kCheck, 0), 0x31C3);  // CRC-16/XMODEM from 0
    EXPECT_EQ(crc16(kCheck, 0), oracle["xmodem"].at(0));

    const std::uint16_t fcs = static_cast<std::uint16_t>(~fcs16(kCheck));
    EXPECT_EQ(fcs, 0x906E);  // RFC 1662 FCS-16, complemented at the end
    EXPECT_EQ(fcs, oracle["x-25"].at(0));

    // A good frame: the data followed by its FCS, low byte first, leaves the register at 0xF0B8.
    Bytes frame = kCheck;
    frame.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
    EXPECT_EQ(fcs16(frame), kFcsGood);
    EXPECT_EQ(kFcsGood, oracle["fcs-residue"].at(0));
    frame[3] ^= 0x01;
    EXPECT_NE(fcs16(frame), kFcsGood);
}

}  // namespace
}  // namespace tarvik
