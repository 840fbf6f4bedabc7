// The Globalstar modem machine and its receive tick in virtual time, with the real link protocol, bearer and
// PPP data path over a port in memory (gsrig.h).

#include <gtest/gtest.h>

#include "globalstar/gsrig.h"
#include "support/linecuts.h"

namespace tarvik::test {
namespace {

std::vector<std::int32_t> states(const GsRig& r) {
    std::vector<std::int32_t> v;
    for (const auto& [t, s] : r.trace)
        v.push_back(s);
    return v;
}

double enteredAt(const GsRig& r, GsState s, std::size_t occurrence = 0) {
    for (const auto& [t, st] : r.trace)
        if (st == num(s) && occurrence-- == 0) return t;
    return -1;
}

// Brings the rig to the first status poll's answer: the bearer is available and active.
void toReady(GsRig& r) {
    ASSERT_GT(r.until([&] { return r.gs().available == 1 && r.state() == num(GsState::Idle); }), 0);
    ASSERT_EQ(r.link->activeModem, bearer::GS);
}

// A report of priority `priority`.
void queue(GsRig& r, std::int32_t priority) {
    r.link->formBlock(4, 0, Bytes{'h', 'i'}, 0, priority, GpsFix{}, false, "");
}

// From ready to online on a call placed for an urgent item.
void toOnline(GsRig& r) {
    toReady(r);
    queue(r, 5);
    ASSERT_GT(r.untilState(GsState::Online, 60), 0);
}

TEST(GlobalstarMachine, CommandCycleToTheReadyState) {
    GsRig r;
    r.port.ctsLine = false;
    r.run(5);
    EXPECT_EQ(r.state(), num(GsState::WaitForModem)) << "no CTS: the machine waits without a word";
    EXPECT_TRUE(r.commands().empty());

    r.port.ctsLine = true;
    r.trace.clear();
    r.elapsed = 0;
    toReady(r);
    EXPECT_EQ(r.commands(), (std::vector<std::string>{"+++", "ATH", "ATZ", "AT$QCSMSA=1", "AT$QCSTATUS"}));
    EXPECT_EQ(states(r), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 23}));
    // CTS seen, then 1.5 s; the escape's guard time of 3 s before "ATH"; the answers a tick or two later.
    struct Step {
        GsState state;
        double earliest, latest;
    } steps[] = {{GsState::Escape, 1.6, 2.2},
                 {GsState::HangUp, 4.6, 5.4},
                 {GsState::Reset, 4.8, 6.0},
                 {GsState::MessageIndication, 5.0, 6.6},
                 {GsState::Idle, 5.2, 7.2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(num(s.state));
        EXPECT_GE(enteredAt(r, s.state), s.earliest);
        EXPECT_LE(enteredAt(r, s.state), s.latest);
    }
    EXPECT_EQ(r.gs().serviceStatus, 3);
    EXPECT_EQ(r.gs().signal, 3);
}

TEST(GlobalstarMachine, UnansweredCommandsFallBackToWaitingForTheModem) {
    struct Case {
        const char* silent;
        double seconds;  // from the command to state 0
    } cases[] = {{"ATH", 5}, {"ATZ", 10}, {"AT$QCSMSA=1", 8.6}, {"AT$QCSTATUS", 8.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        GsRig r;
        r.answers.erase(c.silent);
        ASSERT_GT(r.until([&] { return r.count(c.silent) == 1; }, 30), 0);
        const double from = r.elapsed;
        ASSERT_GT(r.untilState(GsState::WaitForModem, 30), 0);
        // The polls go out four times before giving up; each time-out may end up to a tick late.
        const bool poll = std::string(c.silent).starts_with("AT$");
        EXPECT_NEAR(r.elapsed - from, c.seconds, poll ? 0.8 : 0.25);
        EXPECT_EQ(r.count(c.silent), poll ? 4u : 1u);
        EXPECT_EQ(r.gs().available, 0);
    }
}

TEST(GlobalstarMachine, StatusBlockDecidesAvailability) {
    struct Case {
        const char* block;
        std::int32_t serviceStatus, signal, available, active;
    } cases[] = {
        {"SERVICE AVAILABLE: YES\r\nREGISTRATION: YES\r\nRSSI: 3\r\nOK", 3, 3, 1, bearer::GS},
        {"SERVICE AVAILABLE: YES\r\nREGISTRATION: NO\r\nRSSI: 3\r\nOK", 2, 3, 0, bearer::None},
        {"SERVICE AVAILABLE: NO\r\nREGISTRATION: YES\r\nRSSI: 2\r\nOK", 1, 2, 0, bearer::None},
        // A signal of 0 is a report, not the numeric result code: without "OK" the poll is not answered.
        {"SERVICE AVAILABLE: YES\r\nREGISTRATION: YES\r\nRSSI: 0", 3, 0, 1, bearer::GS},
        // Availability changes only with the signal line.
        {"SERVICE AVAILABLE: YES\r\nREGISTRATION: YES\r\nOK", 3, 0, 0, bearer::None},
        {"SERVICE AVAILABLE: YES\r\nREGISTRATION: YES\r\nRSSI:   2.6 dB\r\nOK", 3, 3, 1, bearer::GS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        GsRig r;
        r.answers["AT$QCSTATUS"] = c.block;
        ASSERT_GT(r.until([&] { return r.count("AT$QCSTATUS") == 1; }), 0);
        r.run(1);
        EXPECT_EQ(r.gs().serviceStatus, c.serviceStatus);
        EXPECT_EQ(r.gs().signal, c.signal);
        EXPECT_EQ(r.gs().available, c.available);
        EXPECT_EQ(r.link->activeModem, c.active);
        // After an answered poll the next step is the message indication; an unanswered one goes out again.
        const bool okAnswered = std::string(c.block).ends_with("OK");
        ASSERT_GT(r.until([&] { return r.commands().size() > 5; }, 5), 0);
        EXPECT_EQ(r.commands()[5], okAnswered ? "AT$QCSMSA=1" : "AT$QCSTATUS");
    }
    // Registration lost at a later poll takes the bearer away again.
    GsRig r;
    toReady(r);
    r.answers["AT$QCSTATUS"] = "REGISTRATION: NO\r\nRSSI: 3\r\nOK";
    ASSERT_GT(r.until([&] { return r.gs().available == 0; }, 10), 0);
    EXPECT_EQ(r.link->activeModem, bearer::None);
}

TEST(GlobalstarMachine, IdlePollingNeverDials) {
    GsRig r;
    toReady(r);
    const std::size_t polls = r.count("AT$QCSTATUS");
    r.run(60);
    const auto c = r.commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "ATD#777"), 0);
    const std::size_t inMinute = r.count("AT$QCSTATUS") - polls;
    EXPECT_GE(inMinute, 20u) << "a poll about every 2 s";
    EXPECT_LE(inMinute, 30u);
    // "AT$QCSMSA=1" and "AT$QCSTATUS" in turn.
    for (std::size_t i = 4; i + 1 < c.size(); i += 2) {
        EXPECT_EQ(c[i - 1], "AT$QCSMSA=1");
        EXPECT_EQ(c[i], "AT$QCSTATUS");
    }
}

TEST(GlobalstarMachine, QueuedItemsDialByUrgencyOrHoldTime) {
    struct Case {
        std::int32_t priority;
        double dialsAfter;  // seconds after queueing (hold time 60 s since the last call)
    } cases[] = {{5, 3}, {7, 60}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        GsRig r;
        r.settings.bufferTime = 60;
        toReady(r);
        r.gs().lastOnline = r.clock.seconds;  // a call just ended
        queue(r, c.priority);
        const double t = r.until([&] { return r.count("ATD#777") == 1; }, 120);
        ASSERT_GT(t, 0);
        EXPECT_LE(t, c.dialsAfter + 3);
        EXPECT_GE(t, c.dialsAfter - 3);
        EXPECT_TRUE(r.logged("Dialling Globalstar modem..."));
        EXPECT_EQ(r.gs().callReason, 0);
    }
}

TEST(GlobalstarMachine, NearlyFullTableDials) {
    GsRig r;
    toReady(r);
    r.gs().lastOnline = r.clock.seconds;  // within the hold time
    // 390 entries of the least urgent priority: ten short of the table's end.
    for (std::size_t i = 0; i < 390; ++i) {
        MsgRecord& e = r.link->msgTable[i];
        e.data = Bytes{4};
        e.length = 1;
        e.priority = 10;
    }
    EXPECT_GT(r.until([&] { return r.count("ATD#777") == 1; }, 10), 0);
    EXPECT_EQ(r.link->queuedUrgent, 0);
}

TEST(GlobalstarMachine, DialFailures) {
    {
        GsRig r;
        r.answers["ATD#777"] = "NO CARRIER";
        toReady(r);
        queue(r, 5);
        ASSERT_GT(r.until([&] { return r.count("ATD#777") == 1; }, 10), 0);
        const double from = r.elapsed;
        ASSERT_GT(r.untilState(GsState::MessageIndication, 30), 0);
        EXPECT_NEAR(r.elapsed - from, 10.2, 0.25);
        EXPECT_TRUE(r.logged("Could not dial Globalstar modem"));
        EXPECT_EQ(r.gs().serviceStatus, 2);
        EXPECT_EQ(r.gs().available, 1) << "availability stays";
    }
    {
        GsRig r;
        r.answers["ATD#777"] = "";
        toReady(r);
        queue(r, 5);
        ASSERT_GT(r.until([&] { return r.count("ATD#777") == 1; }, 10), 0);
        const double from = r.elapsed;
        ASSERT_GT(r.untilState(GsState::Pause, 200), 0);
        EXPECT_NEAR(r.elapsed - from, 155, 0.25);
        EXPECT_TRUE(r.logged("Could not dial Globalstar modem"));
        EXPECT_EQ(r.gs().available, 0);
        // Then a modem reset: "+++" 1.5 s later.
        const std::size_t escapes = r.count("+++");
        r.run(2.0);
        EXPECT_EQ(r.count("+++"), escapes + 1);
    }
    {
        // "CONNECT" with a speed is not a bare "CONNECT".
        GsRig r;
        r.answers["ATD#777"] = "CONNECT 9600";
        toReady(r);
        queue(r, 5);
        ASSERT_GT(r.until([&] { return r.count("ATD#777") == 1; }, 10), 0);
        r.run(30);
        EXPECT_EQ(r.state(), num(GsState::Dialling));
        EXPECT_EQ(r.gs().result, 0);
    }
}

TEST(GlobalstarMachine, CallCarriesTheQueueAndHangsUpWhenItIsEmpty) {
    GsRig r;
    toOnline(r);
    EXPECT_TRUE(r.logged("<COM> Globalstar modem online (IP=10.1.2.3)"));
    EXPECT_EQ(r.gs().connectCount, 1);
    // The report went out in a datagram to the server.
    ASSERT_GT(r.until([&] { return !r.udpPayloads().empty() && r.udpPayloads().back().size() > 1; }, 10), 0);
    // Keep-alives: one byte 00 a second while nothing else goes.
    const std::size_t before = r.udpPayloads().size();
    r.run(3);
    const auto payloads = r.udpPayloads();
    std::size_t keepAlives = 0;
    for (std::size_t i = before; i < payloads.size(); ++i)
        if (payloads[i] == Bytes{0x00}) ++keepAlives;
    EXPECT_GE(keepAlives, 2u);
    EXPECT_LE(keepAlives, 4u);
    // The server acknowledges the report: the queue is empty and the call ends.
    Bytes report;
    for (const Bytes& p : r.udpPayloads())
        if (p.size() > 1) report = p;
    ASSERT_FALSE(report.empty());
    r.serverSends({static_cast<std::uint8_t>((report[0] & ~0x40) | 0x80)});
    ASSERT_GT(r.untilState(GsState::Terminating, 5), 0);
    EXPECT_EQ(r.link->queuedItems, 0);
    EXPECT_EQ(r.gs().connectCount, 0) << "a frame from the server came";
    // The peer answers the Terminate-Request: no escape, "ATH" 3 s later, and the modem is reset.
    ASSERT_GT(r.untilState(GsState::Escape, 5), 0);
    EXPECT_TRUE(r.logged("<COM> Globalstar modem offline"));
    const std::size_t escapes = r.count("+++");
    ASSERT_GT(r.until([&] { return r.count("ATH") == 2; }, 5), 0);
    EXPECT_EQ(r.count("+++"), escapes);
    EXPECT_GT(r.untilState(GsState::Idle, 20), 0);
}

TEST(GlobalstarMachine, HangUpRules) {
    // Calls placed on the network's request (callReason 1) with nothing queued; each second after the link
    // came up the server does what the case says (a filler keeps the bearer answered without counting as
    // data).
    const Bytes poll{0x30, 0x01, 0x02}, filler{0xFF}, marker{0xFD};
    struct Case {
        const char* name;
        std::function<Bytes(int second)> server;
        double earliest, latest;  // seconds from link-up to Terminating
    } cases[] = {
        {"idle time-out after the last data", [&](int s) { return s == 2 ? poll : filler; }, 6.8, 7.6},
        {"idle time-out after link-up", [&](int) { return filler; }, 4.8, 5.6},
        {"marker with nothing queued", [&](int s) { return s == 1 ? marker : filler; }, 0.8, 1.6},
        {"call length cap", [&](int s) { return s % 2 == 0 ? poll : filler; }, 114.8, 115.6},
        {"other bearer", [&](int s) { return s == 1 ? Bytes{} : filler; }, 0.8, 1.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GsRig r;
        toReady(r);
        r.gs().dialRequest = true;
        ASSERT_GT(r.untilState(GsState::Online, 20), 0);
        EXPECT_EQ(r.gs().callReason, 1);
        const double up = r.elapsed;
        int second = 0;
        const double t = r.until(
            [&] {
                if (r.elapsed - up >= second + 1) {
                    const Bytes b = c.server(++second);
                    if (b.empty())
                        r.gs().available = 0, r.link->chooseActive();
                    else
                        r.serverSends(b);
                }
                return r.state() == num(GsState::Terminating);
            },
            200);
        ASSERT_GT(t, 0);
        EXPECT_GE(r.elapsed - up, c.earliest);
        EXPECT_LE(r.elapsed - up, c.latest);
        ASSERT_FALSE(r.window.tx.empty());
        EXPECT_EQ(r.window.tx.back(), (std::pair<bool, std::int32_t>{false, 1}));
    }
}

TEST(GlobalstarMachine, DialRequestByShortMessage) {
    GsRig r;
    r.answers["AT$QCSMSA=1"] = "OK\r\n\r\nSMS";  // arrives while the modem is being set up
    ASSERT_GT(r.untilState(GsState::Dialling, 20), 0);
    EXPECT_EQ(r.count("AT$QCSTATUS"), 1u) << "the call is placed at the first poll";
    ASSERT_GT(r.untilState(GsState::Online, 20), 0);
    EXPECT_EQ(r.gs().callReason, 1);
    EXPECT_EQ(r.link->queuedItems, 0);
    // Nothing queued and nothing from the server: the call ends the idle time-out after the link came up.
    const double up = r.elapsed;
    ASSERT_GT(r.untilState(GsState::Terminating, 20), 0);
    EXPECT_NEAR(r.elapsed - up, 5, 0.5);
}

// A peer that never answers: after ten requests the negotiation gives up, and the bearer is out of the
// choice until the modem, set up again, reports service.
TEST(GlobalstarMachine, AFailedNegotiationTakesTheBearerOutOfTheChoice) {
    GsRig r;
    r.peerSilent = true;
    toReady(r);
    queue(r, 5);
    ASSERT_GT(r.untilState(GsState::Negotiating, 10), 0);
    EXPECT_EQ(r.link->activeModem, bearer::GS);
    ASSERT_GT(r.untilState(GsState::Terminating, 40), 0);
    std::size_t requests = 0;
    for (const Written& w : r.frames(kProtocolLcp))
        requests += w.info[0] == 1;
    EXPECT_EQ(requests, 10u);
    EXPECT_EQ(r.gs().available, 0);
    EXPECT_EQ(r.link->activeModem, bearer::None);
    // The modem is set up again; its status poll brings the bearer back, and the report is still to go.
    ASSERT_GT(r.until([&] { return r.link->activeModem == bearer::GS; }, 30), 0);
    EXPECT_EQ(r.count("ATZ"), 2u);
    EXPECT_EQ(r.link->queuedItems, 1);
}

TEST(GlobalstarMachine, TerminateRequestSentThreeTimes) {
    GsRig r;
    r.peerAnswersTerminate = false;
    toOnline(r);
    r.gs().retries = 0;
    r.gs().connectTime -= 200;  // the cap ends the call
    ASSERT_GT(r.untilState(GsState::Terminating, 2), 0);
    ASSERT_GT(r.untilState(GsState::Pause, 10), 0);
    std::vector<double> at;
    std::size_t n = 0;
    for (const Written& w : r.frames(kProtocolLcp))
        if (w.info[0] == 5) ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_TRUE(r.logged("<COM> Globalstar modem offline"));
    const std::size_t escapes = r.count("+++");
    r.run(1.4);
    EXPECT_EQ(r.count("+++"), escapes);
    r.run(0.6);
    EXPECT_EQ(r.count("+++"), escapes + 1);
}

TEST(GlobalstarMachine, CarrierLossWhileOnline) {
    GsRig r;
    toOnline(r);
    r.gs().callReason = 1;
    r.run(2);
    r.window.tx.clear();
    r.port.cdLine = false;
    r.tick();
    EXPECT_EQ(r.state(), num(GsState::CarrierLost));
    EXPECT_NEAR(r.gs().onlineSeconds, 2.2, 0.3);
    EXPECT_EQ(r.window.tx.front(), (std::pair<bool, std::int32_t>{false, 1}));
    // Nothing is sent while the carrier is away.
    const std::size_t sent = r.udpPayloads().size();
    r.gs().lastRx = r.clock.seconds + 0;  // the server was just heard
    r.run(1);
    r.gs().lastRx = r.clock.seconds;
    EXPECT_EQ(r.udpPayloads().size(), sent);
    r.port.cdLine = true;
    r.tick();
    EXPECT_EQ(r.state(), num(GsState::Online));
    EXPECT_FLOAT_EQ(r.gs().onlineSince, r.clock.seconds);
    // Carrier changes during the negotiation change nothing.
    r.gs().enter(GsState::Negotiating);
    r.port.cdLine = false;
    r.timer11.fire();
    EXPECT_EQ(r.state(), num(GsState::Negotiating));
}

TEST(GlobalstarMachine, FifthCallWithoutTheServerIsNotPlaced) {
    GsRig r;
    toReady(r);
    r.gs().connectCount = 4;
    queue(r, 5);
    ASSERT_GT(r.untilState(GsState::Escape, 10), 0);
    EXPECT_EQ(r.count("ATD#777"), 0u);
    EXPECT_EQ(r.gs().linkOk, num(LinkOk::Failed));
    EXPECT_FLOAT_EQ(r.gs().probeDelay, 600);
    EXPECT_EQ(r.gs().connectCount, 0);
    EXPECT_EQ(r.link->activeModem, bearer::None);
}

TEST(GlobalstarMachine, NetworkStartedPpp) {
    GsRig r;
    toReady(r);
    r.run(0.6);
    // Text and the network's first LCP request in one chunk while idle.
    r.modemSays("abc");
    r.peerSends(kProtocolLcp, cp(1, 7, {}));
    r.tick();
    EXPECT_EQ(r.state(), num(GsState::Negotiating));
    EXPECT_EQ(r.gs().callReason, 1);
    EXPECT_TRUE(r.modem->receiver.lineBuffer().empty()) << "the text before the flag is lost";
    // Our acknowledgement of the peer's request went out.
    bool acked = false;
    for (const Written& w : r.frames(kProtocolLcp))
        acked |= w.info[0] == 2 && w.info[1] == 7;
    EXPECT_TRUE(acked);
    EXPECT_GT(r.untilState(GsState::Online, 20), 0);
}

TEST(GlobalstarReceiver, LinesAcrossTicks) {
    GsRig r(false);
    r.link->initLinks();
    r.timer11.start();
    r.gs().enter(GsState::Reset);
    auto feed = [&](const std::string& s) {
        r.port.queued += s;
        r.timer11.fire();
    };
    feed("\r\nO");
    EXPECT_EQ(r.gs().okSeen, 0);
    feed("K\r\n");
    EXPECT_EQ(r.gs().okSeen, 1);
    // An LF that comes a tick after its CR is no part of the next line.
    r.gs().okSeen = 0;
    feed("\r\nOK\r");
    EXPECT_EQ(r.gs().okSeen, 1);
    r.gs().okSeen = 0;
    feed("\nOK\r");
    EXPECT_EQ(r.gs().okSeen, 1);
    EXPECT_TRUE(r.modem->receiver.lineBuffer().empty());
    r.gs().okSeen = 0;
    feed("\n");
    EXPECT_TRUE(r.modem->receiver.lineBuffer().empty());
    // Numeric codes; "4" is an error.
    feed("0\r4\r");
    EXPECT_EQ(r.gs().okSeen, 1);
    EXPECT_EQ(r.gs().errorSeen, 1);
    // Status lines count only while polling.
    r.gs().enter(GsState::MessageIndication);
    r.gs().serviceStatus = 4;
    feed("SERVICE AVAILABLE: YES\r\nREGISTRATION: YES\r\nRSSI: 3\r\n");
    EXPECT_EQ(r.gs().serviceStatus, 4);
    EXPECT_EQ(r.gs().signal, 0);
    // A line longer than the bound without CR is thrown away, with a line in the log.
    feed(std::string(999, 'x'));
    EXPECT_EQ(r.modem->receiver.lineBuffer().size(), 999u);
    feed("y");
    EXPECT_TRUE(r.modem->receiver.lineBuffer().empty());
    EXPECT_TRUE(r.logged("<RX> Globalstar modem line too long (1000 characters without CR)"));
    feed("OK\r");
    EXPECT_EQ(r.gs().okSeen, 1);
    // A signal value that does not fit is logged and changes nothing; the next line still counts.
    r.gs().enter(GsState::Idle);
    r.gs().okSeen = 0;
    feed("RSSI: 99999999999\r\nOK\r\n");
    EXPECT_TRUE(r.logged("<ERROR> Timer11 (Overflow)"));
    EXPECT_EQ(r.gs().signal, 0);
    EXPECT_EQ(r.gs().okSeen, 1);
}

// A whole call: the modem is set up and polled, dials once, the call carries an urgent report and ends,
// and the modem is set up again.
void wholeCall(GsRig& r) {
    ASSERT_GT(r.until([&] { return r.gs().available == 1 && r.state() == num(GsState::Idle); }, 30), 0);
    EXPECT_EQ(r.gs().serviceStatus, 3);
    EXPECT_EQ(r.gs().signal, 3);
    queue(r, 5);
    ASSERT_GT(r.untilState(GsState::Online, 30), 0);
    ASSERT_GT(r.until([&] { return !r.udpPayloads().empty() && r.udpPayloads().back().size() > 1; }, 10), 0);
    const Bytes report = r.udpPayloads().back();
    r.serverSends({static_cast<std::uint8_t>((report[0] & ~0x40) | 0x80)});
    ASSERT_GT(r.untilState(GsState::Escape, 10), 0);
    ASSERT_GT(r.until([&] { return r.gs().available == 1 && r.state() == num(GsState::Idle); }, 30), 0);
    EXPECT_EQ(r.commands(),
              (std::vector<std::string>{"+++", "ATH", "ATZ", "AT$QCSMSA=1", "AT$QCSTATUS", "ATD#777", "ATH",
                                        "ATZ", "AT$QCSMSA=1", "AT$QCSTATUS"}));
    EXPECT_FALSE(r.logged("Could not dial Globalstar modem"));
    EXPECT_EQ(r.link->queuedItems, 0);
}

// Each answer of the modem in a whole call cut into two reads at every place next to a CR or an LF (every
// time the modem gives it; the rest comes with the next tick's read): the call goes as with whole answers.
TEST(GlobalstarReceiver, AWholeCallWithAnswersCutAtAnyLineEnd) {
    const auto answers = GsRig(false).answers;
    for (const auto& [command, answer] : answers) {
        for (std::size_t at : lineEndCuts("\r\n" + answer + "\r\n")) {
            SCOPED_TRACE(command + " cut after " + std::to_string(at) + " bytes");
            GsRig r;
            r.split = GsRig::Split{command, at};
            wholeCall(r);
        }
    }
}

TEST(GlobalstarReceiver, PppBytesBeforeTheMachineLeavesDiallingAreModemText) {
    GsRig r;
    r.answers["ATD#777"] = "";
    toReady(r);
    queue(r, 5);
    ASSERT_GT(r.until([&] { return r.count("ATD#777") == 1; }, 10), 0);
    // "CONNECT" and the peer's first request in one read: the request is lost as text (the peer repeats it).
    r.modemSays("\r\nCONNECT\r\n");
    r.peerSends(kProtocolLcp, cp(1, 9, {}));
    r.timer11.fire();
    EXPECT_EQ(r.gs().result, 2);
    EXPECT_EQ(r.modem->receiver.lineBuffer().front(), '\x7E');
    r.tick();
    EXPECT_EQ(r.state(), num(GsState::Negotiating));
    for (const Written& w : r.frames(kProtocolLcp))
        EXPECT_NE(w.info[0], 2) << "nothing acknowledged";
    // The peer's repeat is taken.
    r.peerSends(kProtocolLcp, cp(1, 10, {}));
    r.tick();
    bool acked = false;
    for (const Written& w : r.frames(kProtocolLcp))
        acked |= w.info[0] == 2 && w.info[1] == 10;
    EXPECT_TRUE(acked);
}

TEST(GlobalstarReceiver, PortFailureStopsTheTick) {
    GsRig r;
    r.run(1);
    r.port.removed = true;
    r.timer11.fire();
    EXPECT_FALSE(r.timer11.isActive());
    EXPECT_FALSE(r.port.CommIsOpen());
    EXPECT_TRUE(
        r.logged("<ERROR> Globalstar COM port error. Port may have been removed or driver update required"));
    // The machine of a closed port is frozen.
    const std::int32_t s = r.state();
    r.run(5);
    EXPECT_EQ(r.state(), s);
}

}  // namespace
}  // namespace tarvik::test
