// The Iridium short-burst-data modem over a real Link, the test playing the modem on a serial port held in
// memory, in virtual time: initialisation and registration, the exchange of an outgoing message and what
// it acknowledges, mobile-terminated reads with their checksum, ring alerts and mailbox checks, the
// indicators, and bad input from the modem.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bearers/iridium/sbdmessage.h"
#include "bearers/iridiumrig.h"
#include "support/linecuts.h"

namespace tarvik {
namespace {

using test::IridiumRig;
using S = IridiumState;

std::string bytesText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A server frame set holding one whole text message on `seq`.
Bytes serverText(int seq, const std::string& text, bool alt = false) {
    Bytes payload{0x40};
    payload.insert(payload.end(), text.begin(), text.end());
    Bytes set{static_cast<std::uint8_t>(0x20 | 0x10 | (seq << 2) | (alt ? 0x02 : 0))};
    set.push_back(static_cast<std::uint8_t>(payload.size()));
    set.insert(set.end(), payload.begin(), payload.end());
    return set;
}

// The modem's answer to "AT+SBDRB": length, message, checksum (the given one, or the right one).
std::string mtAnswer(const Bytes& message, int checksum = -1) {
    std::string out;
    out += static_cast<char>(message.size() >> 8);
    out += static_cast<char>(message.size() & 0xFF);
    out += bytesText(message);
    auto sum = sbdChecksum(message);
    if (checksum >= 0) sum = {static_cast<std::uint8_t>(checksum >> 8), static_cast<std::uint8_t>(checksum)};
    out += static_cast<char>(sum[0]);
    out += static_cast<char>(sum[1]);
    return out + "\r\nOK\r\n";
}

std::uint64_t queueText(IridiumRig& rig, const std::string& text) {
    return rig.link.formBlock(msgtype::TextMessage, 0, toBytes(text), 0, 3, GpsFix{}, false, text);
}

// From the moment the link handed the modem a frame set (its "AT+SBDWB=n" written): "READY", the message
// and its checksum, "AT+SBDIX" and the given answer, then the step that acts on it. Returns what was
// written as the message.
std::string runExchange(IridiumRig& rig, const std::string& sbdix) {
    rig.modemSays("\r\nREADY\r\n");
    rig.tick();  // WriteMessage
    rig.tick();  // the message goes out
    const std::string message = rig.lastWrite();
    rig.modemSays("\r\n0\r\n\r\nOK\r\n");
    rig.tick();  // "AT+SBDIX"
    EXPECT_EQ(rig.lastWrite(), "AT+SBDIX\r");
    rig.modemSays("\r\n" + sbdix + "\r\n\r\nOK\r\n");
    rig.tick();
    return message;
}

TEST(IridiumChecksum, ThreeHundredBytesOfFFGive2AD4) {
    const Bytes message(300, 0xFF);
    const auto sum = sbdChecksum(message);  // 76500 = 0x12AD4
    EXPECT_EQ(sum[0], 0x2A);
    EXPECT_EQ(sum[1], 0xD4);

    // The same bytes through the modem: the message, then the two checksum bytes.
    IridiumRig rig;
    rig.bringUp();
    rig.modem.sendIridiumMess(message);
    rig.tick();
    EXPECT_EQ(rig.lastWrite(), "AT+SBDWB=300\r");
    rig.modemSays("READY\r\n");
    rig.tick();
    rig.tick();
    const std::string written = rig.lastWrite();
    ASSERT_EQ(written.size(), 302u);
    EXPECT_EQ(written.substr(0, 300), bytesText(message));
    EXPECT_EQ(static_cast<std::uint8_t>(written[300]), 0x2A);
    EXPECT_EQ(static_cast<std::uint8_t>(written[301]), 0xD4);
}

TEST(IridiumChecksum, NumbersInModemAnswers) {
    struct Case {
        std::string text;
        std::optional<double> value;
    } cases[] = {{"0", 0},
                 {" 12 ", 12},
                 {"-3", -3},
                 {"+4", 4},
                 {"2.5", 2.5},
                 {"1e3", 1000},
                 {"", std::nullopt},
                 {"OK", std::nullopt},
                 {"1,2", std::nullopt},
                 {"inf", std::nullopt},
                 {"--1", std::nullopt},
                 {"0x10", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(sbdNumber(c.text), c.value) << c.text;
}

TEST(IridiumModem, InitialisesAndRegistersAndFromDetachedRegistersFirst) {
    IridiumRig rig;
    const std::vector<std::string> init = {"AT\r",   "ATZ0\r", "AT&F\r", "ATE0&D0&K0\r", "AT+CIER=1,1,1,1\r",
                                           "AT&W0\r"};
    for (std::size_t i = 0; i < init.size(); ++i) {
        rig.tick();
        EXPECT_EQ(rig.written(), std::vector<std::string>{init[i]});
        rig.tick();  // nothing until the answer
        EXPECT_TRUE(rig.written().empty());
        rig.modemSays(i % 2 ? "\r\nOK\r\n" : "0\r");  // verbose or numeric
        rig.tick();
        EXPECT_EQ(rig.r.state, static_cast<std::int32_t>(i + 1));
    }
    EXPECT_EQ(rig.r.result, 255);
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDREG?\r"});
    // Detached: the unit registers and waits for that answer.
    rig.modemSays("\r\n+SBDREG:0\r\n\r\nOK\r\n");
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDREG\r"});
    EXPECT_EQ(rig.r.result, 254);
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Register));
    rig.modemSays("\r\n+SBDREG:2,0\r\n\r\nOK\r\n");
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_EQ(rig.link.activeModem, bearer::None);  // no service reported yet
    rig.modemSays("\r\n+CIEV:1,1\r\n");
    EXPECT_EQ(rig.link.activeModem, bearer::Iridium);
    EXPECT_TRUE(rig.log.lines.empty());
}

// A modem that stays detached: asked to register once per 60 s wait, not at every tick; after the third
// wait without registration it is started again, and once it registers it is used.
TEST(IridiumModem, ADetachedModemIsAskedToRegisterOncePerWait) {
    IridiumRig rig;
    bool attached = false;
    std::vector<float> registrations;
    int queries = 0;
    auto answer = [&] {
        for (const std::string& w : rig.written()) {
            if (w == "AT+SBDREG?\r") {
                ++queries;
                rig.modemSays(attached ? "\r\n+SBDREG:2,0\r\n\r\nOK\r\n" : "\r\n+SBDREG:0,0\r\n\r\nOK\r\n");
            } else if (w == "AT+SBDREG\r") {
                registrations.push_back(rig.clock.seconds);
                rig.modemSays("\r\n+SBDREG:0,17\r\n\r\nOK\r\n");  // the attempt failed
            } else {
                rig.modemSays("\r\nOK\r\n");
            }
        }
    };
    for (int i = 0; i < 50 && !rig.r.in(S::Register); ++i) {
        rig.tick();
        answer();
    }
    ASSERT_TRUE(rig.r.in(S::Register));
    const float start = rig.clock.seconds;
    for (int i = 0; i < 5 * 300 && rig.r.in(S::Register); ++i) {
        rig.tick();
        answer();
    }
    ASSERT_EQ(rig.r.state, num(S::LookForModem));
    EXPECT_NEAR(rig.clock.seconds - start, 181, 1.5);
    EXPECT_EQ(queries, 3);
    ASSERT_EQ(registrations.size(), 3u);
    for (std::size_t i = 1; i < registrations.size(); ++i)
        EXPECT_NEAR(registrations[i] - registrations[i - 1], 60.4, 0.5);
    EXPECT_EQ(rig.link.activeModem, bearer::None);

    // Registered by now: set up again, it is ready and chosen at the first query.
    attached = true;
    for (int i = 0; i < 50 && !rig.r.in(S::Ready); ++i) {
        rig.tick();
        answer();
    }
    ASSERT_TRUE(rig.r.in(S::Ready));
    EXPECT_EQ(queries, 4);
    EXPECT_EQ(registrations.size(), 3u);
    rig.modemSays("\r\n+CIEV:1,1\r\n");
    EXPECT_EQ(rig.link.activeModem, bearer::Iridium);
}

TEST(IridiumModem, CommandTimeOutsInVirtualTime) {
    IridiumRig rig;
    // "AT" unanswered is asked every 5 s without end.
    for (int i = 0; i < 6; ++i) {
        rig.tick();
        EXPECT_EQ(rig.written(), std::vector<std::string>{"AT\r"});
        rig.tick(4.6f);
        EXPECT_TRUE(rig.written().empty());
        rig.tick(0.5f);  // past 5 s: sent again at the next tick
    }
    EXPECT_EQ(rig.r.state, 0);
    EXPECT_EQ(rig.r.cmdRetries, 0);
    // "ATZ0" unanswered three times (15 s each) falls back to "AT".
    rig.tick();
    rig.modemSays("OK\r");
    rig.tick();
    ASSERT_EQ(rig.r.state, num(S::Reset));
    rig.written();
    for (int i = 0; i < 3; ++i) {
        rig.tick();
        EXPECT_EQ(rig.written(), std::vector<std::string>{"ATZ0\r"});
        rig.tick(15.5f);
    }
    EXPECT_EQ(rig.r.state, num(S::LookForModem));
}

TEST(IridiumModem, AnExchangeDeliversTheMessageItCarried) {
    IridiumRig rig;
    rig.bringUp();
    ASSERT_EQ(rig.link.activeModem, bearer::Iridium);
    queueText(rig, "Hello over Iridium");
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::WriteLength));
    const Bytes frameSet = rig.modem.iridiumMessage();
    ASSERT_FALSE(frameSet.empty());
    EXPECT_EQ(rig.lastWrite(), "AT+SBDWB=" + std::to_string(frameSet.size()) + "\r");
    const std::string message = runExchange(rig, "+SBDIX: 0, 21, 0, 0, 0, 0");
    const auto sum = sbdChecksum(frameSet);
    EXPECT_EQ(message, bytesText(frameSet) + static_cast<char>(sum[0]) + static_cast<char>(sum[1]));
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_TRUE(rig.log.contains("<SENT> Message Sent OK"));
    EXPECT_EQ(rig.link.sendSlots[0].fragLength, 0);
    EXPECT_FALSE(rig.window.tx.empty());  // the transmit lamp
}

TEST(IridiumModem, AFailedExchangeAcknowledgesNothingAndTheFramesGoAgain) {
    IridiumRig rig;
    rig.bringUp();
    queueText(rig, "Try again");
    rig.tick();
    runExchange(rig, "+SBDIX: 32, 21, 2, 0, 0, 0");
    EXPECT_EQ(rig.r.state, num(S::Exchange));
    rig.tick(4.6f);
    EXPECT_EQ(rig.r.state, num(S::Exchange));
    rig.tick(0.4f);  // 5 s after the answer
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_GT(rig.link.sendSlots[0].fragLength, 0);
    EXPECT_FALSE(rig.log.contains("<SENT> Message Sent OK"));
    // The scheduler hands the frame again at once (no retransmission time-out on Iridium).
    rig.written();
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::WriteLength));
    runExchange(rig, "+SBDIX: 1, 22, 0, 0, 0, 0");
    EXPECT_TRUE(rig.log.contains("<SENT> Message Sent OK"));
}

TEST(IridiumModem, DataTooLongIsCutTo340) {
    IridiumRig rig;
    rig.bringUp();
    rig.modem.sendIridiumMess(Bytes(341, 0x11));
    EXPECT_TRUE(rig.log.contains("<WARNING> Iridium data too long (341)"));
    rig.tick();
    EXPECT_EQ(rig.lastWrite(), "AT+SBDWB=340\r");
}

// Read literally, any successful exchange acknowledged every slot sent at least once, wherever it went.
TEST(IridiumMendedAcks, AMailboxCheckLeavesAFrameInFlightOnTheInternet) {
    IridiumRig rig;
    rig.bringUp();
    // The Internet comes up and takes the traffic; a message goes out there and awaits its acknowledgement.
    rig.link.internetLink.state = 23;
    rig.link.internetLink.available = 1;
    rig.link.chooseActive();
    ASSERT_EQ(rig.link.activeModem, bearer::Internet);
    queueText(rig, "Over the Internet");
    rig.tick();
    ASSERT_EQ(rig.internet.sent.size(), 1u);
    ASSERT_EQ(rig.link.sendSlots[0].transmissions, 1);
    // A ring alert on the idle Iridium modem: clear the buffer, then a mailbox exchange that succeeds.
    rig.written();
    rig.modemSays("SBDRING\r\n");
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::ClearBuffer));
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDD0\r"});
    rig.modemSays("\r\n0\r\n\r\nOK\r\n");
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDIX\r"});
    rig.modemSays("\r\n+SBDIX: 0, 23, 0, 0, 0, 0\r\n\r\nOK\r\n");
    EXPECT_FALSE(rig.r.dialRequest);  // the gateway has nothing more
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_GT(rig.link.sendSlots[0].fragLength, 0);
    EXPECT_FALSE(rig.log.contains("<SENT> Message Sent OK"));
    EXPECT_TRUE(rig.window.delivered.empty());
}

TEST(IridiumMendedAcks, AMessageCarryingSlotZeroOnlyAcknowledgesSlotZero) {
    IridiumRig rig;
    rig.bringUp();
    queueText(rig, "First, over Iridium");
    rig.tick();
    ASSERT_EQ(rig.r.state, num(S::WriteLength));
    ASSERT_EQ(rig.modem.exchangeFrames().size(), 1u);
    EXPECT_EQ(rig.modem.exchangeFrames()[0].slot, 0);
    // While the exchange runs the Internet comes up: the first message goes again there and a second one
    // enters slot 1.
    rig.link.internetLink.state = 23;
    rig.link.internetLink.available = 1;
    rig.link.chooseActive();
    queueText(rig, "Second, over the Internet");
    rig.modemSays("READY\r\n");
    rig.tick();
    ASSERT_EQ(rig.internet.sent.size(), 1u);
    ASSERT_GT(rig.link.sendSlots[1].fragLength, 0);
    ASSERT_EQ(rig.link.sendSlots[1].transmissions, 1);
    rig.tick();  // the message goes to the modem
    rig.modemSays("0\r\n");
    rig.tick();
    rig.modemSays("+SBDIX: 0, 24, 0, 0, 0, 0\r\n");
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_EQ(rig.link.sendSlots[0].fragLength, 0);  // the first message is delivered
    ASSERT_EQ(rig.window.delivered.size(), 1u);
    EXPECT_EQ(rig.window.delivered[0].second, "First, over Iridium");
    EXPECT_GT(rig.link.sendSlots[1].fragLength, 0);  // the second still awaits the server
}

TEST(IridiumMendedMt, AMessageWaitingWhenAnExchangeStartsFromReadyIsRead) {
    IridiumRig rig;
    rig.bringUp();
    // A mailbox check reports a message; in the same tick that the machine returns to Ready, the link
    // starts an exchange of its own (doSend runs before checkModems).
    rig.modemSays("SBDRING\r\n");
    rig.tick();
    rig.tick();
    rig.modemSays("0\r\n");
    rig.tick();
    rig.modemSays("+SBDIX: 0, 30, 1, 7, 12, 0\r\n");
    EXPECT_TRUE(rig.r.mtWaiting);
    queueText(rig, "Crossing");
    rig.tick();  // back to Ready
    ASSERT_EQ(rig.r.state, num(S::Ready));
    rig.tick();  // the link's frame set leaves Ready before the machine reads
    ASSERT_EQ(rig.r.state, num(S::WriteLength));
    // That exchange brings no new message: the earlier one still waits and is read.
    runExchange(rig, "+SBDIX: 0, 31, 0, 0, 0, 0");
    EXPECT_TRUE(rig.r.mtWaiting);
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::ReadMessage));
    rig.tick();
    EXPECT_EQ(rig.lastWrite(), "AT+SBDRB\r");
    rig.modemSays(mtAnswer(serverText(1, "Waiting")));
    EXPECT_FALSE(rig.r.mtWaiting);
    EXPECT_TRUE(rig.log.contains("<RX> Iridium Text Message"));
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Ready));
}

TEST(IridiumMt, ARingAlertLeadsToAMailboxCheckAndTheMessageIsDispatched) {
    IridiumRig rig;
    rig.bringUp();
    rig.modemSays("SBDRING\r\n");
    rig.tick();
    rig.tick();
    rig.modemSays("0\r\n\r\nOK\r\n");
    rig.tick();
    // Field 5: two more wait at the gateway, so the mailbox is checked again after this read.
    rig.modemSays("+SBDIX: 0, 5, 1, 9, 15, 2\r\n");
    EXPECT_TRUE(rig.r.dialRequest);
    rig.tick();
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.written().back(), "AT+SBDRB\r");
    // The message arrives in three reads: taken only when whole, and the command went once.
    const std::string answer = mtAnswer(serverText(2, "Hello unit"));
    rig.modemSays(answer.substr(0, 1));
    rig.tick();
    rig.modemSays(answer.substr(1, 6));
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::ReadMessage));
    rig.modemSays(answer.substr(7));
    EXPECT_EQ(rig.r.state, num(S::MessageTaken));
    ASSERT_EQ(rig.parser.frameSets.size(), 1u);
    EXPECT_EQ(rig.parser.frameSets[0], serverText(2, "Hello unit"));
    EXPECT_EQ(rig.window.shown.size(), 1u);
    EXPECT_TRUE(rig.written().empty());
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::Ready));
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::ClearBuffer));     // the gateway holds more
    EXPECT_TRUE(rig.link.ackTable[2].ack == false);  // nothing is acknowledged on Iridium
}

TEST(IridiumMt, AChecksumErrorReadsAgainAfterTwelveSeconds) {
    IridiumRig rig;
    rig.bringUp();
    rig.r.mtWaiting = true;
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDRB\r"});
    const Bytes set = serverText(0, "Checked");
    const auto good = sbdChecksum(set);
    rig.modemSays(mtAnswer(set, (good[0] << 8 | good[1]) ^ 0x0100));
    EXPECT_TRUE(rig.log.contains("<WARNING> Iridium Checksum Error"));
    EXPECT_TRUE(rig.parser.frameSets.empty());
    EXPECT_EQ(rig.r.state, num(S::MessageTaken));
    rig.tick(11.5f);
    EXPECT_EQ(rig.r.state, num(S::MessageTaken));
    rig.tick(0.6f);
    EXPECT_EQ(rig.r.state, num(S::ReadMessage));
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDRB\r"});
    rig.modemSays(mtAnswer(set));
    EXPECT_EQ(rig.parser.frameSets.size(), 1u);
    EXPECT_FALSE(rig.r.mtWaiting);
}

TEST(IridiumMt, ASumBeyond65535MatchesOnItsLow16BitsAndAnEmptyBufferEndsTheWait) {
    IridiumRig rig;
    rig.bringUp();
    Bytes set = serverText(3, std::string(250, '\xFF'));
    const Bytes second = serverText(0, std::string(250, '\xFF'));
    set.insert(set.end(), second.begin(), second.end());  // byte sum well over 65535
    rig.r.mtWaiting = true;
    rig.tick();
    rig.tick();
    rig.modemSays(mtAnswer(set));
    ASSERT_EQ(rig.parser.frameSets.size(), 1u);
    // A read that finds the modem's buffer empty: nothing is handed on, nothing waits any more.
    rig.tick();
    rig.r.mtWaiting = true;
    rig.tick();
    rig.tick();
    rig.modemSays(mtAnswer({}));
    EXPECT_FALSE(rig.r.mtWaiting);
    EXPECT_EQ(rig.parser.frameSets.size(), 1u);
}

// The first two bytes after the read command are the length, whatever they are: a line the modem sends
// just before the binary makes a length far beyond what comes, so the read times out and goes again.
TEST(IridiumMt, AnUnsolicitedLineBeforeTheBinaryCostsOneReadTimeOut) {
    IridiumRig rig;
    rig.bringUp();
    rig.r.mtWaiting = true;
    rig.tick();
    rig.tick();
    const Bytes set = serverText(1, "After the noise");
    rig.modemSays("SBDRING\r\n" + mtAnswer(set));
    EXPECT_TRUE(rig.parser.frameSets.empty());
    EXPECT_EQ(rig.r.state, num(S::ReadMessage));
    rig.written();
    rig.tick(60);
    rig.tick();
    EXPECT_EQ(rig.written(), std::vector<std::string>{"AT+SBDRB\r"});
    EXPECT_TRUE(rig.modem.iridiumRxBuffer().empty());
    rig.modemSays(mtAnswer(set));
    ASSERT_EQ(rig.parser.frameSets.size(), 1u);
    EXPECT_EQ(rig.parser.frameSets[0], set);
}

TEST(IridiumMt, AnUnreadableMessageIsGivenUpAfterFourTimeOuts) {
    IridiumRig rig;
    rig.bringUp();
    rig.r.mtWaiting = true;
    rig.tick();
    int reads = 0;
    for (int i = 0; i < 6 && rig.r.state != num(S::Ready); ++i) {
        rig.tick();
        for (const std::string& w : rig.written())
            reads += w == "AT+SBDRB\r";
        rig.tick(60);
    }
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(rig.r.state, num(S::Ready));
    EXPECT_FALSE(rig.r.mtWaiting);
}

// The modem's answers in a whole exchange, each as a verbose modem writes it.
std::map<std::string, std::string> wholeExchangeAnswers() {
    const std::string ok = "\r\nOK\r\n";
    return {
        {"AT", ok},
        {"ATZ0", ok},
        {"AT&F", ok},
        {"ATE0&D0&K0", ok},
        {"AT+CIER=1,1,1,1", ok + "\r\n+CIEV:0,4\r\n\r\n+CIEV:1,1\r\n"},
        {"AT&W0", ok},
        {"AT+SBDREG?", "\r\n+SBDREG:2,0\r\n" + ok},
        {"AT+SBDWB=", "\r\nREADY\r\n"},
        {"message", "\r\n0\r\n" + ok},
        {"AT+SBDIX", "\r\n+SBDIX: 0, 21, 1, 5, 20, 0\r\n" + ok},
        {"AT+SBDRB", mtAnswer(serverText(1, "Hello unit"))},
    };
}

// From the first "AT" to a message delivered by one exchange and the message that exchange reported read,
// with the answer to `cutCommand` cut into two reads `cut` bytes in (the rest comes with the next tick).
void wholeExchange(const std::string& cutCommand, std::size_t cut) {
    const auto answers = wholeExchangeAnswers();
    IridiumRig rig;
    std::map<std::string, int> sent;
    std::string nextRead;
    bool queued = false;
    for (int i = 0; i < 5 * 60; ++i) {
        rig.tick();
        rig.modemSays(std::exchange(nextRead, {}));
        for (const std::string& w : rig.written()) {
            std::string command = "message";
            if (w.starts_with("AT") && w.ends_with("\r"))
                command = w.starts_with("AT+SBDWB=") ? "AT+SBDWB=" : w.substr(0, w.size() - 1);
            ++sent[command];
            const std::string& said = answers.at(command);
            const std::size_t at = command == cutCommand ? cut : said.size();
            rig.modemSays(said.substr(0, at));
            nextRead = said.substr(at);
        }
        if (!queued && rig.link.activeModem == bearer::Iridium) {
            queueText(rig, "Across the cut");
            queued = true;
        }
        if (rig.window.delivered.size() == 1 && !rig.parser.frameSets.empty() && rig.r.in(S::Ready)) break;
    }
    ASSERT_EQ(rig.window.delivered.size(), 1u);
    EXPECT_EQ(rig.window.delivered[0].second, "Across the cut");
    ASSERT_EQ(rig.parser.frameSets.size(), 1u);
    EXPECT_EQ(rig.parser.frameSets[0], serverText(1, "Hello unit"));
    EXPECT_FALSE(rig.r.mtWaiting);
    EXPECT_TRUE(rig.r.in(S::Ready));
    for (const char* once : {"AT", "ATZ0", "AT&F", "ATE0&D0&K0", "AT&W0", "AT+SBDREG?",
                             "AT+SBDWB=", "message", "AT+SBDIX", "AT+SBDRB"})
        EXPECT_EQ(sent[once], 1) << once;
    EXPECT_TRUE(rig.log.contains("<SENT> Message Sent OK"));
    EXPECT_FALSE(rig.log.containsPrefix("<WARNING>") || rig.log.containsPrefix("<ERROR>"));
}

// Each of the modem's answers cut into two reads at every place next to a CR or an LF: the exchange goes as
// with whole answers.
TEST(IridiumModem, AWholeExchangeWithAnswersCutAtAnyLineEnd) {
    for (const auto& [command, answer] : wholeExchangeAnswers()) {
        for (std::size_t cut : test::lineEndCuts(answer)) {
            SCOPED_TRACE(command + " cut after " + std::to_string(cut) + " bytes");
            wholeExchange(command, cut);
        }
    }
}

TEST(IridiumIndicators, ServiceSignalAntennaAndLostIndicatorsRestartTheModem) {
    IridiumRig rig;
    rig.bringUp();
    EXPECT_EQ(rig.r.signal, 4);
    rig.modemSays("+CIEV:0,7\r\n+CIEV:2,1\r\n");
    EXPECT_EQ(rig.r.signal, 5);
    EXPECT_EQ(rig.r.antennaFault, 1);
    rig.modemSays("+CIEV:1,0\r\n");
    EXPECT_EQ(rig.r.available, 0);
    EXPECT_EQ(rig.link.activeModem, bearer::None);
    rig.modemSays("+CIEV:1,1\r\n");
    EXPECT_EQ(rig.link.activeModem, bearer::Iridium);
    rig.modemSays("+CIEV:x,1\r\n+CIEV:1\r\n");
    EXPECT_TRUE(rig.log.contains("<WARNING> Iridium - unknown status (x,1)"));
    EXPECT_TRUE(rig.log.contains("<WARNING> Iridium - unknown status (1,)"));

    // Indicator events stop: re-enabled every 30 s, and the fourth re-enable after three that brought
    // nothing restarts the modem (about 90 s).
    int reenables = 0;
    float waited = 0;
    while (rig.r.state == num(S::Ready) && waited < 200) {
        rig.tick();
        waited += 0.2f;
        for (const std::string& w : rig.written()) {
            reenables += w == "AT+CIER=1,1,1,1\r";
            rig.modemSays("OK\r\n");  // answered, but no event follows
        }
    }
    EXPECT_EQ(reenables, 4);
    EXPECT_NEAR(waited, 90, 1);
    EXPECT_EQ(rig.r.state, num(S::LookForModem));
    EXPECT_EQ(rig.r.available, 0);
    EXPECT_EQ(rig.link.activeModem, bearer::None);
}

TEST(IridiumBadInput, OverflowsLongLinesAndAVanishedPort) {
    IridiumRig rig;
    rig.bringUp();
    // A number too large for 32 bits fails its line; the next line is still read.
    rig.modemSays("+CIEV:0,99999999999\r\n+CIEV:0,2\r\n");
    EXPECT_TRUE(rig.log.contains("<ERROR> Timer10 (Overflow)"));
    EXPECT_EQ(rig.r.signal, 2);
    // Bytes without an end of line are dropped past the bound, with a warning; the line after works.
    rig.modemSays(std::string(IridiumReceiver::kLineLimit + 1, 'x'));
    EXPECT_TRUE(rig.log.containsPrefix("<WARNING> Iridium line too long"));
    EXPECT_TRUE(rig.modem.iridiumRxBuffer().empty());
    rig.modemSays("+CIEV:0,3\r\n");
    EXPECT_EQ(rig.r.signal, 3);
    // The device vanishes: one error line, the tick stops, the port is closed, the bearer not offered.
    rig.port.removed = true;
    rig.modemSays("");
    rig.modem.Timer10_Timer();
    EXPECT_TRUE(rig.log.contains(
        "<ERROR> Iridium COM port error. Port may have been removed or driver update required"));
    EXPECT_FALSE(rig.timer10.active);
    EXPECT_FALSE(rig.port.open);
    EXPECT_EQ(rig.link.activeModem, bearer::None);
}

TEST(IridiumFailureRow, ThreeFrameSetsWithNothingReceivedRestartAHealthyModem) {
    IridiumRig rig;
    rig.bringUp();
    for (int i = 0; i < 3; ++i) {
        queueText(rig, "Report " + std::to_string(i));
        rig.tick();
        ASSERT_EQ(rig.r.state, num(S::WriteLength)) << i;
        runExchange(rig, "+SBDIX: 0, 1, 0, 0, 0, 0");
        ASSERT_EQ(rig.r.state, num(S::Ready));
    }
    EXPECT_EQ(rig.r.unanswered, 3);
    queueText(rig, "Fourth");
    rig.tick();
    EXPECT_EQ(rig.r.state, num(S::LookForModem));
    EXPECT_EQ(rig.r.available, 0);
}

}  // namespace
}  // namespace tarvik
