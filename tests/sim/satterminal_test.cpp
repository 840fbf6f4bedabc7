// The simulated satellite terminal: its AT answers and echo, short messages to the server joined from their
// chunks and answered as messages from selector 17, the status application, a wrong length and the mute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch/frameset.h"
#include "dispatch/header.h"
#include "sat/satterminal.h"

namespace satsim {
namespace {

struct Rig {
    std::string out;
    std::vector<Record> records;
    SatTerminal t{dispatchsim::CoreOptions{}, [this](const Record& r) { records.push_back(r); },
                  [this](const std::string& b) { out += b; }};
    void unit(const std::string& s, std::int64_t now = 0) { t.fromUnit(Bytes(s.begin(), s.end()), now); }
    std::vector<Record> named(const std::string& ev) const {
        std::vector<Record> v;
        for (const Record& r : records)
            if (r.ev == ev) v.push_back(r);
        return v;
    }
};

// A frame set of one whole unit message on sequence 0: the Device Reset (type 0).
Bytes deviceReset() {
    dispatchsim::Header h;
    h.fromUnit = true;
    h.first = h.last = true;
    return dispatchsim::dataFrame(h.pack(), Bytes{0x00});
}

std::string hex(const Bytes& b) {
    std::string s;
    char x[3];
    for (auto c : b) {
        std::snprintf(x, sizeof x, "%02X", c);
        s += x;
    }
    return s;
}

TEST(SatTerminalSim, AnswersEchoesAndTheStatusApplication) {
    Rig r;
    r.unit("\x1B");
    EXPECT_EQ(r.out, "\r\nOK\r\n");
    r.out.clear();
    r.unit("ATE0\r");
    EXPECT_EQ(r.out, "ATE0\r\r\nOK\r\n");  // echoed until echo is off
    r.out.clear();
    r.unit("AT+CMGS=36\r02811F11000481330000040B0008472C312C33333030\x1A");
    EXPECT_NE(r.out.find("+CMGS: 1\r\n\r\nOK\r\n"), std::string::npos);
    // The status report from 3300: address "3300", user data "0,0,1,1,2,".
    EXPECT_NE(r.out.find("+CMT: ,"), std::string::npos);
    EXPECT_NE(r.out.find("02811F0404813300000462121720000000000A" +
                         hex({'0', ',', '0', ',', '1', ',', '1', ',', '2', ','})),
              std::string::npos)
        << r.out;
    ASSERT_EQ(r.named("internal").size(), 1u);
    EXPECT_EQ(*r.named("internal")[0].text("text"), "G,1,3300");

    r.out.clear();
    r.unit("AT+CMGS=35\r02811F11000481330000040B0008472C312C33333030\x1A");  // one off
    EXPECT_EQ(r.out, "\r\n> \r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(r.named("violation").size(), 1u);

    r.t.setMute(true);
    r.out.clear();
    r.unit("AT\r\x1B");
    EXPECT_EQ(r.out, "");
}

TEST(SatTerminalSim, AChunkGoesToTheServerAndItsAnswerComesBackFrom17) {
    Rig r;
    r.unit("ATE0\r");
    // The Device Reset in one chunk.
    const Bytes reset = deviceReset();
    const std::string prefix0 = "312C302C342C312C";
    const std::string pdu = "02811F110002817100040B" + [&] {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(reset.size() + 8));
        return std::string(b);
    }() + prefix0 + hex(reset);
    r.unit("AT+CMGS=" + std::to_string(pdu.size() - 8) + "\r" + pdu + "\x1A", 100);
    ASSERT_EQ(r.t.core().messages().size(), 1u);
    EXPECT_EQ(r.t.core().messages()[0].bytes, Bytes{0x00});
    // The server's acknowledgement comes back from selector 17 ("71").
    EXPECT_NE(r.out.find("+CMT: ,"), std::string::npos);
    EXPECT_NE(r.out.find("02811F04028171"), std::string::npos);

    // A chunk 1 without its chunk 0 is a departure from the protocol.
    r.unit("AT+CMGS=36\r02811F110002817100040B0009312C302C352C312C00\x1A", 200);
    EXPECT_FALSE(r.named("violation").empty());
}

}  // namespace
}  // namespace satsim
