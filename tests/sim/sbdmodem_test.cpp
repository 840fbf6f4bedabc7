// The simulated short-burst-data modem on its own: the dialogue as a unit speaks it, in virtual time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sbd/sbdmodem.h"

namespace sbdsim {
namespace {

struct ModemRig {
    std::string out;
    std::vector<Bytes> forwarded;
    std::vector<Record> records;
    std::int64_t now = 0;
    SbdModem modem{[this](const Bytes& b) { out.append(b.begin(), b.end()); },
                   [this](const Bytes& b) { forwarded.push_back(b); },
                   [this](const Record& r) { records.push_back(r); }};

    // Sends a command line and returns what the modem answered once the given time has passed.
    std::string say(const std::string& text, std::int64_t waitMs = 0) {
        out.clear();
        modem.input(Bytes(text.begin(), text.end()), now);
        now += waitMs;
        modem.tick(now);
        return out;
    }
};

TEST(SbdModem, InitialisationIndicatorsRegistrationAndEcho) {
    ModemRig m;
    EXPECT_EQ(m.say("AT\r"), "AT\r\r\nOK\r\n");  // echo is on until "ATE0"
    EXPECT_EQ(m.say("ATE0&D0&K0\r"), "ATE0&D0&K0\r\r\nOK\r\n");
    EXPECT_EQ(m.say("AT&W0\r"), "\r\nOK\r\n");
    EXPECT_EQ(m.say("AT+CIER=1,1,1,1\r"), "\r\nOK\r\n\r\n+CIEV:0,4\r\n\r\n+CIEV:1,1\r\n\r\n+CIEV:2,0\r\n");
    m.out.clear();
    m.modem.setSignal(2);
    EXPECT_EQ(m.out, "\r\n+CIEV:0,2\r\n");
    m.modem.indicatorsLost = true;
    EXPECT_EQ(m.say("AT+CIER=1,1,1,1\r"), "\r\nOK\r\n");
    m.modem.registration = 0;
    EXPECT_EQ(m.say("AT+SBDREG?\r"), "\r\n+SBDREG:0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.say("AT+SBDREG\r", 100), "");  // registering takes a moment
    m.now += 500;
    m.modem.tick(m.now);
    EXPECT_EQ(m.out, "\r\n+SBDREG:2,0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.say("ATZ0\r"), "\r\nOK\r\n");  // the stored profile has echo off
    EXPECT_EQ(m.say("AT+BOGUS\r"), "\r\nERROR\r\n");
}

TEST(SbdModem, WriteExchangeAndReadWithTheirChecksumsAndFaults) {
    ModemRig m;
    m.say("ATE0\r");
    EXPECT_EQ(m.say("AT+SBDWB=3\r"), "\r\nREADY\r\n");
    EXPECT_EQ(m.say(std::string("\x01\x02\x03\x00\x07", 5)), "\r\n2\r\n\r\nOK\r\n");  // wrong sum
    m.say("AT+SBDWB=3\r");
    EXPECT_EQ(m.say(std::string("\x01\x02\x03\x00\x06", 5)), "\r\n0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.say("AT+SBDWB=341\r"), "\r\n3\r\n\r\nOK\r\n");

    m.modem.queueMt({0xFF, 0xFF, 0x10});
    EXPECT_EQ(m.say("AT+SBDIX\r", 300), "\r\n+SBDIX: 0, 1, 1, 1, 3, 0\r\n\r\nOK\r\n");
    ASSERT_EQ(m.forwarded.size(), 1u);
    EXPECT_EQ(m.forwarded[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(m.say("AT+SBDRB\r"), std::string("\x00\x03\xFF\xFF\x10\x02\x0E\r\nOK\r\n", 13));

    m.modem.badChecksums = 1;
    m.modem.noiseBeforeBinary = 1;
    EXPECT_EQ(m.say("AT+SBDRB\r"), std::string("SBDRING\r\n\x00\x03\xFF\xFF\x10\x03\x0F\r\nOK\r\n", 22));
    EXPECT_EQ(m.say("AT+SBDD0\r"), "\r\n0\r\n\r\nOK\r\n");
    m.modem.failExchanges = 1;
    m.modem.queueMt({0x01});
    EXPECT_EQ(m.say("AT+SBDIX\r", 300), "\r\n+SBDIX: 32, 1, 2, 1, 0, 1\r\n\r\nOK\r\n");
    // A mailbox check after the buffer was cleared sends nothing and brings the queued message.
    EXPECT_EQ(m.say("AT+SBDIX\r", 300), "\r\n+SBDIX: 0, 1, 1, 2, 1, 0\r\n\r\nOK\r\n");
    EXPECT_EQ(m.forwarded.size(), 1u);
}

}  // namespace
}  // namespace sbdsim
