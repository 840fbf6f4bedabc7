// The satellite terminal: its short messages out (exact bytes), the receive tick's answers, error codes and
// short messages in, the status report and the initialisation and status-poll machine in virtual time. The
// terminal's port is held in memory; the inbound short messages are built here from the SMS-DELIVER layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bearerfakes.h"
#include "bearers/modemsupervision.h"
#include "bearers/satellite/satbearer.h"
#include "core/waypoints.h"
#include "link/link.h"
#include "support/fake_serial_port.h"
#include "support/fakebearers.h"
#include "support/fakelink.h"
#include "support/fakes.h"
#include "support/linecuts.h"

namespace tarvik {
namespace {

std::string hexOf(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

std::string bytesOf(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// An incoming short message as the terminal writes it: the indication line, then the SMS-DELIVER PDU
// (service centre 02 81 1F, first octet 04, the originating address, protocol 00, coding 04, a time
// stamp, a two-octet user-data length and the user data), then CR LF.
std::string deliver(int addressLength, const std::string& addressChars, const std::string& userData) {
    char head[8], udl[8];
    std::snprintf(head, sizeof head, "%02X81", addressLength);
    std::snprintf(udl, sizeof udl, "%04X", static_cast<unsigned>(userData.size()));
    return "+CMT: ," + std::to_string(20 + userData.size()) + "\r\n02811F04" + head + addressChars + "0004" +
           "62121720000000" + udl + hexOf(userData) + "\r\n";
}

struct SatRig {
    Settings settings;
    test::FakeClock clock;
    test::FixedZone zone{{}};
    test::RecordingLog log;
    TimeHelpers time{clock, zone, log};
    test::FixedRandom random{0.5};
    WaypointTable waypoints;
    test::RecordingSenders pager{settings};
    test::RecordingWindow window;
    test::RecordingPositioning positioning;
    Link link{settings, time, random, log, waypoints, pager, window, positioning};

    test::FakeSerialPort port;
    test::ManualTimer timer1;
    test::RecordingParser parser;
    std::vector<std::string> gps;
    int chosen = 0;
    SatBearer bearer{port, log, window};
    SatReceiver receiver{{settings, time, log, port, timer1, link.satLink, bearer, parser,
                          [this](std::string_view s) { gps.emplace_back(s); },
                          [this] {
                              ++chosen;
                              link.chooseActive();
                          }}};
    ModemSupervision modems{log, {}};
    LinkRecord& sat = link.satLink;

    SatRig() {
        link.addBearer(bearer);
        link.initLinks();
        timer1.onTimeout = [this] { receiver.Timer1_Timer(); };
        timer1.start();
        modems.addMachine(receiver.machine);
        clock.seconds = 1000;
    }
    // The terminal sends `text`; one receive tick reads it.
    void terminal(const std::string& text) {
        port.queued += text;
        timer1.fire();
    }
    // 200 ms later, one supervision tick.
    void tick() {
        clock.advance(0.2);
        modems.checkModems();
    }
    std::vector<std::string> takeWrites() {
        std::vector<std::string> w;
        w.swap(port.writes);
        return w;
    }
    void ready() {
        sat.state = num(SatState::Ready);
        sat.linkOk = 1;
    }
};

// ---- short messages out -------------------------------------------------------------------------------

// Splits one written message into its number after "AT+CMGS=" and its PDU, checking the frame around them.
struct Written {
    int length = -1;
    std::string pdu;
};
Written split(const std::string& w) {
    Written out;
    if (w.rfind("AT+CMGS=", 0) != 0 || w.back() != '\x1A') return out;
    const std::size_t cr = w.find('\r');
    out.length = std::stoi(w.substr(8, cr - 8));
    out.pdu = w.substr(cr + 1, w.size() - cr - 2);
    return out;
}

TEST(SatSend, FrameSetsOfEveryLengthGoOutAsChunksOfAtMost64Bytes) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> chunks;
    };
    for (const Case& c : std::vector<Case>{{1, {1}}, {64, {64}}, {65, {64, 1}}, {256, {64, 64, 64, 64}}}) {
        SCOPED_TRACE(c.length);
        SatRig r;
        Bytes data(c.length);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        r.bearer.send(data, false);
        const auto writes = r.takeWrites();
        ASSERT_EQ(writes.size(), c.chunks.size());
        std::size_t offset = 0;
        for (std::size_t k = 0; k < writes.size(); ++k) {
            const Written w = split(writes[k]);
            const std::size_t n = c.chunks[k];
            const std::string prefix = "1,0," + std::to_string(4 + k) + ",1,";
            char udl[8];
            std::snprintf(udl, sizeof udl, "%04X", static_cast<unsigned>(n + 8));
            EXPECT_EQ(w.pdu, "02811F110002817100040B" + std::string(udl) + hexOf(prefix) +
                                 hexOf(std::string(data.begin() + offset, data.begin() + offset + n)));
            // Twice the octets after the service-centre address, less 2.
            EXPECT_EQ(w.length, static_cast<int>(w.pdu.size() - 6) - 2);
            offset += n;
        }
        EXPECT_EQ(r.window.tx, (std::vector<std::pair<bool, std::int32_t>>{{true, 1}}));
        EXPECT_TRUE(r.log.lines.empty());
    }
}

TEST(SatSend, TheProbeByteIsOneExactMessageAndBadLengthsOnlyWarn) {
    SatRig r;
    r.bearer.send(Bytes{0x00}, false);
    EXPECT_EQ(r.takeWrites(),
              std::vector<std::string>{"AT+CMGS=36\r02811F110002817100040B0009312C302C342C312C00\x1A"});

    for (std::size_t n : {std::size_t{0}, std::size_t{257}}) {
        r.bearer.sendSat(Bytes(n, 0x41));
        EXPECT_TRUE(r.takeWrites().empty());
        EXPECT_TRUE(r.log.contains("<WARNING> Cannot send packet to PDT with length=" + std::to_string(n)));
    }
    EXPECT_EQ(r.window.tx.size(), 3u);  // lit even when the length is refused

    r.port.failingWrites = 1;  // the first chunk fails, the second still goes
    r.bearer.sendSat(Bytes(65, 0x42));
    EXPECT_TRUE(r.log.contains("<ERROR> sendSat (Write timed out)"));
    ASSERT_EQ(r.port.writes.size(), 1u);
    EXPECT_NE(r.port.writes[0].find("312C302C352C312C42"), std::string::npos);

    r.port.open = false;
    r.takeWrites();
    r.bearer.sendSat(Bytes{1});
    EXPECT_TRUE(r.log.contains("<WARNING> Sat port not open. Cannot send data."));
    EXPECT_TRUE(r.port.writes.empty());
    EXPECT_EQ(r.window.tx.size(), 4u);
}

TEST(SatSend, InternalApplicationCommands) {
    SatRig r;
    r.bearer.sendSatInternal(toBytes("G,1,3300"), 3300);
    r.bearer.sendSatInternal(toBytes("SAVE"), 3000);
    r.bearer.sendSatInternal(toBytes("P,-1,3600"), 3600);
    r.bearer.sendSatInternal(toBytes("X"), 3999);
    EXPECT_EQ(r.takeWrites(), (std::vector<std::string>{
                                  "AT+CMGS=36\r02811F11000481330000040B0008472C312C33333030\x1A",
                                  "AT+CMGS=28\r02811F11000481030000040B000453415645\x1A",
                                  "AT+CMGS=38\r02811F11000481630000040B0009502C2D312C33363030\x1A",
                                  "AT+CMGS=22\r02811F11000481939900040B000158\x1A",
                              }));
    EXPECT_TRUE(r.window.tx.empty());  // the lamp is for the server's traffic

    for (std::int32_t app : {4000, 2999}) {
        r.bearer.sendSatInternal(toBytes("G,1,3300"), app);
        EXPECT_TRUE(r.log.contains("<WARNING> Can't send to PDT internal app=" + std::to_string(app)));
    }
    r.bearer.sendSatInternal({}, 3300);
    r.bearer.sendSatInternal(Bytes(257, 'A'), 3300);
    EXPECT_TRUE(r.log.contains("<WARNING> Cannot send packet to PDT internal application with length=0"));
    EXPECT_TRUE(r.log.contains("<WARNING> Cannot send packet to PDT internal application with length=257"));
    r.port.open = false;
    r.bearer.sendSatInternal(toBytes("SAVE"), 3000);
    EXPECT_TRUE(r.log.contains("<WARNING> Sat port not open. Cannot send data to internal application."));
    EXPECT_TRUE(r.port.writes.empty());
}

// ---- receiver -----------------------------------------------------------------------------------------

TEST(SatReceive, EachApplicationsMessageReachesItsHandler) {
    SatRig r;
    r.ready();
    // The server (selector 17: "71"): the payload after the second comma, commas and all, to the parser.
    const std::string frames{'\x72', '\x2C', '\xC0', '\x00', '\xFF'};
    r.terminal(deliver(2, "71", "1,0," + frames));
    ASSERT_EQ(r.parser.calls.size(), 1u);
    EXPECT_EQ(r.parser.calls[0], (test::RecordingParser::Call{"Sat", toBytes(frames), false}));

    // The GPS application (3000: "0300").
    const std::string rmc = "$GPRMC,120000,A,6012.000,N,02456.000,E,10.0,90.0,171226,,*00";
    r.terminal(deliver(4, "0300", "0,0," + rmc));
    EXPECT_EQ(r.gps, std::vector<std::string>{rmc});
    r.settings.gpsUDPActive = true;  // a GPS input of the unit's own wins
    r.terminal(deliver(4, "0300", "0,0," + rmc));
    EXPECT_EQ(r.gps.size(), 1u);

    // The status application (3300: "3300") makes the terminal available and the link picks it.
    r.terminal(deliver(4, "3300", "3,4,1,1,2,"));
    EXPECT_EQ(r.sat.available, 1);
    EXPECT_EQ(r.sat.statusCode, 1);
    EXPECT_EQ(r.sat.signal, 2);
    EXPECT_EQ(r.link.activeModem, bearer::Sat);

    // The error application (999: "99F9", its filler unchecked); the inputs application is ignored.
    r.terminal(deliver(3, "99F9", "0,0,42 overheated"));
    EXPECT_TRUE(r.log.contains("<RX> Sat Error=42"));
    r.terminal(deliver(4, "6300", "0,0,1,1"));
    // A one-digit selector ("F5": 5, up to 256) goes to the parser; one comma only is invalid.
    r.terminal(deliver(1, "F5", "a,b,\x01"));
    EXPECT_EQ(r.parser.calls.size(), 2u);
    r.terminal(deliver(2, "71", "1,0"));
    EXPECT_TRUE(r.log.contains("<RX> Invalid Sat Message"));
    EXPECT_EQ(r.parser.calls.size(), 2u);
    EXPECT_EQ(r.log.lines.size(), 2u);
}

TEST(SatReceive, AMessageSplitOverTicksAndMalformedOnesAreAbandoned) {
    SatRig r;
    r.ready();
    const std::string whole = deliver(2, "71", "1,0,\x33\x44");
    for (char c : whole)
        r.terminal(std::string(1, c));  // one character a tick
    ASSERT_EQ(r.parser.calls.size(), 1u);

    // Lower-case hex in the length field, the user data or the address; a character that is not a digit
    // (":" follows "9" in the character set); each abandons its PDU, which is then not dispatched.
    const std::string good = deliver(2, "71", "1,0,Z");
    auto with = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    const std::size_t pduStart = good.find('\n') + 1;
    r.terminal(with(pduStart + 8 + 1, 'a'));            // address length "0a"
    r.terminal(with(pduStart + 12, ':'));               // address digit
    r.terminal(with(good.size() - 3, 'a'));             // last user-data digit "5a"
    r.terminal(with(good.size() - 3, ':'));             // same with ":"
    r.terminal(with(pduStart + 12 + 2 + 18 + 2, 'b'));  // user-data length
    EXPECT_EQ(r.parser.calls.size(), 1u);
    // Lower case in the characters skipped unread does no harm.
    r.terminal(with(pduStart + 2, 'f'));
    EXPECT_EQ(r.parser.calls.size(), 2u);

    // A zero user-data length never completes: hex digits run on, the next other character abandons it,
    // and the next message is taken.
    std::string zero = deliver(2, "71", "");
    zero.resize(zero.size() - 2);  // no line end yet
    r.terminal(zero + std::string(5000, 'A'));
    EXPECT_LE(r.receiver.rxState().pdu.userData.size(), 0u);
    r.terminal("\r\n" + good);
    EXPECT_EQ(r.parser.calls.size(), 3u);

    // A keyword in the middle of a PDU restarts the receiver.
    r.terminal(good.substr(0, good.size() - 6) + "OK\r\n" + good);
    EXPECT_EQ(r.parser.calls.size(), 4u);
    EXPECT_TRUE(r.log.lines.empty());
}

// The receiver reads a character at a time and keeps its place between reads: an answer cut into two reads
// next to any CR or LF reads as a whole one.
TEST(SatReceive, AnswersCutAtAnyLineEndReadAsWholeOnes) {
    const std::string answers[] = {"\r\nOK\r\n", "\r\n+CME ERROR: 30\r\n",
                                   "\r\n" + deliver(4, "3300", "0,0,1,1,3,"),
                                   "\r\n" + deliver(2, "71", "1,0,\x33\x44")};
    for (const std::string& said : answers) {
        SatRig whole;
        whole.ready();
        whole.terminal(said);
        ASSERT_TRUE(whole.sat.okSeen != 0 || !whole.log.lines.empty() || whole.sat.available == 1 ||
                    !whole.parser.calls.empty());
        for (std::size_t cut : test::lineEndCuts(said)) {
            SCOPED_TRACE(said + " cut after " + std::to_string(cut) + " bytes");
            SatRig r;
            r.ready();
            r.terminal(said.substr(0, cut));
            r.terminal(said.substr(cut));
            EXPECT_EQ(r.sat.okSeen, whole.sat.okSeen);
            EXPECT_EQ(r.log.lines, whole.log.lines);
            EXPECT_EQ(r.sat.available, whole.sat.available);
            EXPECT_EQ(r.parser.calls.size(), whole.parser.calls.size());
        }
    }
}

TEST(SatReceive, ErrorCodeLinesAndTheOkAnywhere) {
    SatRig r;
    r.sat.state = num(SatState::SetSelector);
    r.terminal("+CME ERROR: 30\r\n");  // during initialisation: nothing
    r.terminal(deliver(2, "71", "1,0,\x01"));
    EXPECT_TRUE(r.log.lines.empty());
    EXPECT_TRUE(r.parser.calls.empty());
    r.terminal("xxOKyy");  // an OK inside another line still counts
    EXPECT_EQ(r.sat.okSeen, -1);

    r.ready();
    r.terminal("+CME ERROR: 3 0\r\n+CMS ERROR: 999\r\n+CME ERROR: 712\r\n+CMS ERROR: 7x1\r\n");
    EXPECT_EQ(r.log.lines,
              (std::vector<std::string>{"<RX> Sat PDT Msg 30: No satellite service",
                                        "<RX> Sat PDT Msg 999: ", "<RX> Sat PDT Msg 712: Startup complete"}));
    // A code beyond the receiver's 16 bits: its failure line, the rest of that line dropped.
    r.log.lines.clear();
    r.terminal("+CME ERROR: 99999\r\n+CME ERROR: 0\r\n");
    EXPECT_EQ(r.log.lines, (std::vector<std::string>{"<ERROR> Timer 1 (Overflow)",
                                                     "<RX> Sat PDT Msg 0: PDT-100 failure"}));
}

TEST(SatReceive, StatusReports) {
    struct Case {
        const char* report;
        bool valid;
        int available;
    };
    const Case cases[] = {
        {"1,1,2,", true, 1},      {"1,1,3,trailing", true, 1},
        {"1,0,2,", true, 0},      {"1,1,0,", true, 0},
        {"2,1,2,", true, 0},      {"7,1,3,", true, 0},
        {"8,1,2,", false, 0},     {"1,1,4,", false, 0},
        {"1,1,2", false, 0},      {"0,1,2,", false, 0},
        {"1,2,2,", false, 0},     {"1,-1,2,", false, 0},
        {"99999,1,2,", false, 0}, {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        SatRig r;
        r.ready();
        r.sat.retries = 2;
        r.sat.statusCode = 5;
        r.receiver.processStatus(c.report);
        EXPECT_EQ(r.sat.retries, c.valid ? 0 : 2);
        EXPECT_EQ(r.chosen, c.valid ? 1 : 0);
        EXPECT_EQ(r.sat.statusCode != 5, c.valid);
        EXPECT_EQ(r.sat.available, c.available);
        EXPECT_EQ(r.link.activeModem, c.available ? bearer::Sat : bearer::None);
        EXPECT_EQ(r.log.lines.empty(), std::string(c.report) != "99999,1,2,");
    }
    SatRig r;
    r.receiver.satError("not a number");
    r.receiver.satError("12.6,x");
    r.receiver.satError("1e30");  // too large for 32 bits: passed over without a line
    EXPECT_EQ(r.log.lines, (std::vector<std::string>{"<RX> Sat Error=0", "<RX> Sat Error=13"}));
}

TEST(SatReceive, APortThatVanishesStopsTheTickAndItsMachine) {
    SatRig r;
    r.sat.state = num(SatState::SetCommsMode);
    r.port.removed = true;
    r.timer1.fire();
    EXPECT_EQ(r.log.lines,
              std::vector<std::string>{
                  "<ERROR> PDT COM port error. Port may have been removed or driver update required"});
    EXPECT_FALSE(r.timer1.isActive());
    EXPECT_FALSE(r.port.open);
    r.timer1.fire();
    r.tick();
    r.tick();
    EXPECT_EQ(r.log.lines.size(), 1u);
    EXPECT_TRUE(r.port.writes.empty());
    EXPECT_EQ(r.sat.state, num(SatState::SetCommsMode));
}

// ---- machine ------------------------------------------------------------------------------------------

TEST(SatMachine, ASilentTerminalIsLookedForAboutOnceAMinute) {
    SatRig r;
    std::vector<std::pair<float, std::string>> sent;  // seconds since the start, what
    for (int i = 0; i < 5 * 63 * 5; ++i) {            // a little over 5 minutes
        r.tick();
        for (const std::string& w : r.takeWrites())
            sent.emplace_back(r.clock.seconds - 1000, w);
    }
    ASSERT_GE(sent.size(), 10u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].second, i % 2 == 0 ? std::string("\x1B") : std::string("ATZ\r")) << i;
        if (i > 0) {
            // The escape byte, "ATZ" 2 s later (and a tick each way), 60 s later the escape byte again.
            const float gap = sent[i].first - sent[i - 1].first;
            EXPECT_NEAR(gap, i % 2 == 1 ? 2.2f : 60.2f, 0.25f) << i;
        }
    }
    EXPECT_EQ(std::count(r.log.lines.begin(), r.log.lines.end(), "Checking for PDT-100..."),
              static_cast<long>((sent.size() + 1) / 2));
    EXPECT_EQ(std::count(r.log.lines.begin(), r.log.lines.end(), "PDT-100 Reset..."),
              static_cast<long>(sent.size() / 2));
}

TEST(SatMachine, AnAnsweringTerminalIsSetUpThenPolledAndChosenOnItsStatus) {
    SatRig r;
    std::vector<std::string> sent;
    float pdtOkAt = -1;
    for (int i = 0; i < 5 * 60 && sent.size() < 16; ++i) {
        r.tick();
        for (const std::string& w : r.takeWrites()) {
            sent.push_back(w);
            if (w != "AT&W0\r") r.terminal("\r\nOK\r\n");
        }
        if (pdtOkAt < 0 && r.log.contains("PDT OK")) pdtOkAt = r.clock.seconds;
    }
    const auto internal = [](const char* text, int app) {
        return bytesOf(satInternalMessage(toBytes(text), app));
    };
    ASSERT_GE(sent.size(), 16u);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 16),
              (std::vector<std::string>{
                  "\x1B", "ATZ\r", "AT&Z17=17\r", "AT+CMGF=0\r", "AT&F4\r", "AT+CNMI=1,2,2\r", "ATE0\r",
                  internal("S,RMC/GGA", 3000), internal("P,1,3000", 3000), internal("SAVE", 3000),
                  internal("P,-1,3600", 3600), internal("SAVE", 3600), "AT&W0\r", internal("G,1,3300", 3300),
                  internal("G,1,3300", 3300), internal("G,1,3300", 3300)}));
    EXPECT_EQ(r.log.lines,
              (std::vector<std::string>{
                  "Checking for PDT-100...", "PDT-100 Reset...", "Setting Application Selector...",
                  "Setting Communications Mode...", "Setting Extended Mode...", "Setting Message Mode...",
                  "Setting Echo Off...", "Setting GPS Type...", "Starting GPS Reports...",
                  "Saving GPS Settings...", "Configuring Inputs...", "Saving Input Settings...",
                  "Saving PDT-100 Configuration...", "PDT OK"}));
    EXPECT_TRUE(r.sat.in(SatState::Ready));
    EXPECT_EQ(r.sat.available, 0);  // not before a status report
    EXPECT_EQ(r.link.activeModem, bearer::None);

    // Three polls so far without a report; a report now resets the count and the link picks the terminal.
    EXPECT_EQ(r.sat.retries, 3);
    r.terminal(deliver(4, "3300", "0,0,1,1,3,"));
    EXPECT_EQ(r.sat.retries, 0);
    EXPECT_EQ(r.link.activeModem, bearer::Sat);
    // Polls every 5 s (and a tick) whatever the reports say.
    std::vector<float> polls;
    for (int i = 0; i < 5 * 26; ++i) {
        r.tick();
        if (!r.takeWrites().empty()) polls.push_back(r.clock.seconds);
        r.terminal(deliver(4, "3300", "0,0,1,1,3,"));
    }
    ASSERT_GE(polls.size(), 4u);
    for (std::size_t i = 1; i < polls.size(); ++i)
        EXPECT_NEAR(polls[i] - polls[i - 1], 5.3f, 0.15f);
    EXPECT_TRUE(r.sat.in(SatState::Ready));
}

TEST(SatMachine, TheFourthUnansweredPollRestartsTheTerminal) {
    SatRig r;
    r.ready();
    r.receiver.processStatus("1,1,2,");
    ASSERT_EQ(r.link.activeModem, bearer::Sat);
    r.chosen = 0;
    int polls = 0;
    while (r.sat.in(SatState::Ready) && r.clock.seconds < 1100) {
        r.tick();
        polls += static_cast<int>(r.takeWrites().size());
    }
    EXPECT_EQ(polls, 4);
    EXPECT_TRUE(r.sat.in(SatState::CheckTerminal));
    EXPECT_EQ(r.sat.available, 0);
    EXPECT_FALSE(r.sat.awaiting);
    EXPECT_EQ(r.chosen, 1);
    EXPECT_EQ(r.link.activeModem, bearer::None);
    r.tick();  // the restart begins at the next call
    EXPECT_EQ(r.takeWrites(), std::vector<std::string>{"\x1B"});
}

TEST(SatMachine, UnansweredSetUpCommandsAreTriedThreeTimes) {
    SatRig r;
    r.sat.state = num(SatState::SetGpsType);
    std::vector<float> at;
    while (r.sat.state != num(SatState::CheckTerminal) && r.clock.seconds < 1100) {
        r.tick();
        for (auto& w : r.takeWrites()) {
            (void)w;
            at.push_back(r.clock.seconds);
        }
    }
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[1] - at[0], 5.3f, 0.15f);
    EXPECT_EQ(r.sat.retries, 3);
    EXPECT_TRUE(r.sat.changed);
    EXPECT_EQ(std::count(r.log.lines.begin(), r.log.lines.end(), "Setting GPS Type..."), 3);
}

TEST(SatMachine, TimeOutsAcrossMidnightAndAFailedWrite) {
    SatRig r;
    auto at = [&](float seconds) {
        r.clock.seconds = seconds;
        r.modems.checkModems();
    };
    r.sat.state = num(SatState::Reset);
    r.port.failingWrites = 1;
    at(86390);  // "ATZ", its write failing: still counts as sent
    EXPECT_TRUE(r.log.contains("<ERROR> checkModems (Write timed out)"));
    EXPECT_TRUE(r.log.contains("PDT-100 Reset..."));
    at(49.5f);  // 59.5 s later, past midnight: still waiting
    EXPECT_TRUE(r.sat.in(SatState::Reset));
    at(50);  // 60 s: back to the escape byte
    EXPECT_TRUE(r.sat.in(SatState::CheckTerminal));
    EXPECT_TRUE(r.sat.changed);

    // A set-up step across midnight too: "ATE0" 2 s, then again.
    r.sat.state = num(SatState::EchoOff);
    r.sat.awaiting = false;
    r.takeWrites();
    at(86399.5f);
    at(1.4f);
    EXPECT_EQ(r.sat.retries, 0);
    at(1.5f);
    EXPECT_EQ(r.sat.retries, 1);
    at(1.7f);
    EXPECT_EQ(r.takeWrites(), (std::vector<std::string>{"ATE0\r", "ATE0\r"}));
}

}  // namespace
}  // namespace tarvik
