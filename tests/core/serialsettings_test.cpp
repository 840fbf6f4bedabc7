// Settings texts of the serial ports: the token rules and the line formats a UART can take.
#include <gtest/gtest.h>

#include "core/serialport.h"
#include "core/serialsettings.h"

namespace tarvik {
namespace {

struct SettingsCase {
    const char* text;
    double baud;
    Parity parity;
    int dataBits;
    StopBits stop;
};

TEST(SerialSettings, TextsGiveTheirLineFormat) {
    const SettingsCase cases[] = {
        {"4800,n,8,1", 4800, Parity::None, 8, StopBits::One},
        {"38400,n,8,1", 38400, Parity::None, 8, StopBits::One},
        {"19200,n,8,1", 19200, Parity::None, 8, StopBits::One},
        {"9600,n,8,1", 9600, Parity::None, 8, StopBits::One},
        // any order, capitals, spaces around the pieces
        {" E , 7 ,2, 1200", 1200, Parity::Even, 7, StopBits::Two},
        {"300,O,5,1.5", 300, Parity::Odd, 5, StopBits::OneAndHalf},
        {"m,6,57600", 57600, Parity::Mark, 6, StopBits::One},
        {"s,4", 19200, Parity::Space, 4, StopBits::One},
        // "2" behind a baud rate is the stop bits, never a rate
        {"9600,2", 9600, Parity::None, 8, StopBits::Two},
        // a later piece of the same kind wins
        {"9600,e,o,7,8,2,1,4800", 4800, Parity::Odd, 8, StopBits::One},
        // rates below 300 are ignored; fractions round half to even
        {"110,n,8,1", 19200, Parity::None, 8, StopBits::One},
        {"9600.5", 9600, Parity::None, 8, StopBits::One},
        {"9601.5", 9602, Parity::None, 8, StopBits::One},
        {"299.9", 19200, Parity::None, 8, StopBits::One},
        {"+2400", 2400, Parity::None, 8, StopBits::One},
        // nothing usable: the defaults
        {"", 19200, Parity::None, 8, StopBits::One},
        {"abc,xyz", 19200, Parity::None, 8, StopBits::One},
        {",,, ,", 19200, Parity::None, 8, StopBits::One},
    };
    for (const auto& c : cases) {
        LineSettings s = parseLineSettings(c.text);
        EXPECT_EQ(s.baudRate, c.baud) << c.text;
        EXPECT_EQ(s.parity, c.parity) << c.text;
        EXPECT_EQ(s.dataBits, c.dataBits) << c.text;
        EXPECT_EQ(s.stopBits, c.stop) << c.text;
    }
}

TEST(SerialSettings, BadPiecesAreIgnoredWithoutHarm) {
    // Numbers in other notations, signs, stray characters and huge values: none is a baud rate, none
    // disturbs the pieces around it.
    const std::string bads[] = {"1e5",
                                "-9600",
                                "9600baud",
                                "0x2580",
                                "9.6.0",
                                ".",
                                "+",
                                "96 00",
                                "\t9600",
                                "n8",
                                "1.50",
                                "08",
                                "\xef\xbc\x99\xef\xbc\x96",
                                std::string(400, '9')};
    for (const std::string& bad : bads) {
        std::string text = std::string("e,7,") + bad + ",2";
        LineSettings s = parseLineSettings(text);
        EXPECT_EQ(s.parity, Parity::Even) << text;
        EXPECT_EQ(s.dataBits, 7) << text;
        EXPECT_EQ(s.stopBits, StopBits::Two) << text;
    }
    EXPECT_EQ(parseLineSettings("1e5").baudRate, 19200);
    EXPECT_EQ(parseLineSettings("-9600").baudRate, 19200);
    EXPECT_EQ(parseLineSettings(std::string(1, '\0') + ",4800").baudRate, 4800);
    // A number far too large is taken as a rate and then refused by the check, not cut to a small one.
    LineSettings huge = parseLineSettings(std::string(400, '9'));
    ASSERT_TRUE(lineSettingsFault(huge));
    EXPECT_EQ(*lineSettingsFault(huge), "Invalid argument: unsupported baud rate out of range");
}

TEST(SerialSettings, UartRefusesImpossibleFormats) {
    struct {
        const char* text;
        const char* fault;  // nullptr when the line can take it
    } cases[] = {
        {"9600,n,5,1", nullptr},
        {"9600,n,5,1.5", nullptr},
        {"9600,n,6,2", nullptr},
        {"9600,n,8,2", nullptr},
        {"4000000", nullptr},
        {"14400", nullptr},  // any rate from 300 that the line's 32-bit speed field holds
        {"9601.5", nullptr},
        {"4294967295", nullptr},
        {"9600,n,5,2", "Invalid argument: 2 stop bits need 6 to 8 data bits"},
        {"9600,n,6,1.5", "Invalid argument: 1.5 stop bits need 5 data bits"},
        {"9600,n,8,1.5", "Invalid argument: 1.5 stop bits need 5 data bits"},
        {"9600,n,4,1", "Invalid argument: unsupported data bits 4"},
        {"4294967296", "Invalid argument: unsupported baud rate 4294967296"},
    };
    for (const auto& c : cases) {
        auto fault = lineSettingsFault(parseLineSettings(c.text));
        if (c.fault == nullptr) {
            EXPECT_FALSE(fault) << c.text << ": " << fault.value_or("");
        } else {
            ASSERT_TRUE(fault) << c.text;
            EXPECT_EQ(*fault, c.fault) << c.text;
        }
    }
}

TEST(SerialSettings, PortNamesMapToDevices) {
    EXPECT_EQ(comPortNumber("\\\\.\\COM1"), 1);
    EXPECT_EQ(comPortNumber("\\\\.\\com12"), 12);
    EXPECT_EQ(comPortNumber("COM255"), 255);
    for (const char* other :
         {"", "COM", "\\\\.\\COM", "COMx", "\\\\.\\COM1a", "/dev/ttyUSB0", "LPT1", "COM12345"})
        EXPECT_EQ(comPortNumber(other), 0) << other;
    EXPECT_EQ(defaultDevicePath("\\\\.\\COM1"), "/dev/ttyS0");
    EXPECT_EQ(defaultDevicePath("\\\\.\\COM10"), "/dev/ttyS9");
    EXPECT_EQ(defaultDevicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
}

}  // namespace
}  // namespace tarvik
