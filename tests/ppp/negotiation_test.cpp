/*
 * Drives PppNegotiation with literal LCP and IPCP packets and checks what comes back: the packets
 * it sends, the acknowledgement flags it keeps, the shared link record, the link events and the
 * log. The tables put one packet through a chosen starting state per row, while the later tests
 * run the negotiation step against a fake clock, so time-outs and limits pass without waiting. One
 * fixture serves a whole test, so rows and rounds in the same test must reset what the previous
 * one left behind. Packets are written as hex text and replies are compared as text in the same
 * form.
 */
#include "bearers/globalstar/ppp/negotiation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "pppfixture.h"
#include "support/fakes.h"

namespace tarvik {
namespace {

using test::hex;
using test::hexOf;

// Holds one negotiation object together with the doubles it works on. The tests reach into the
// flags and the link record directly, both to set up a state and to see what a packet did to it.
class Negotiation : public ::testing::Test {
protected:
    // replies() expects each packet to go out with a map that escapes all control characters, and
    // the value-initialized map would escape none.
    Negotiation() { lcpAccm.fill(true); }

    // A call in the given machine state with LCP and IPCP where the row says.
    void given(GsState state, CpState lcp, CpState ipcp = CpState::RequestSent) {
        // pppStart comes first because the lines below overwrite parts of the state it starts
        // from. It also puts the identifiers back to 1, which the Acks, Naks and Rejects in the
        // tables depend on: "02 01 ..." would be stale after a row that had moved the identifier
        // to 2.
        ppp.pppStart();
        gsLink.state = static_cast<std::int32_t>(state);
        // The state is not stored but follows from two flags per protocol: neither set is
        // RequestSent, both set is Opened. AckSent, for example, leaves the local flag false and
        // sets the peer flag, meaning we have acknowledged the peer but it has not yet
        // acknowledged us.
        flags.lcpLocalAcked = lcp == CpState::AckReceived || lcp == CpState::Opened;
        flags.lcpPeerAcked = lcp == CpState::AckSent || lcp == CpState::Opened;
        flags.ipcpLocalAcked = ipcp == CpState::AckReceived || ipcp == CpState::Opened;
        flags.ipcpPeerAcked = ipcp == CpState::AckSent || ipcp == CpState::Opened;
        // Cleared last, so that a change or a packet seen afterwards comes from the packet under
        // test and not from this setup or an earlier row.
        gsLink.changed = false;
        out.sent.clear();
    }

    // Each packet sent as "protocol: bytes"; every one escaped with the LCP map.
    std::vector<std::string> replies() const {
        std::vector<std::string> r;
        for (const auto& s : out.sent) {
            char p[8];
            std::snprintf(p, sizeof p, "%04X", unsigned(s.protocol));
            r.push_back(std::string(p) + ": " + hexOf(s.payload));
            // An EXPECT is needed here, since the ASSERT forms return without a value and do not
            // compile in a function that returns one.
            EXPECT_TRUE(s.allEscaped) << r.back();
        }
        return r;
    }

    test::RecordingOutput out;
    EscapeMap lcpAccm{};
    EscapeMap ipAccm{};
    PppFlags flags;
    LinkRecord gsLink;
    test::RecordingEvents events;
    test::RecordingLog log;
    test::FakeClock clock;
    // Declared last because members are built in order of declaration and this one is given the
    // others. The tests read its effects straight from them.
    PppNegotiation ppp{out, lcpAccm, ipAccm, flags, gsLink, events, log, clock};
};

// One packet and its full outcome. `before` and `after` are states of the protocol the table is
// about, and `events` defaults to empty so that rows which raise none can leave it out.
struct Row {
    const char* what;
    GsState state;
    CpState before;
    const char* packet;
    std::vector<std::string> replies;
    CpState after;
    GsState stateAfter;
    std::vector<std::string> events = {};
};

constexpr auto Neg = GsState::Negotiating;
constexpr auto On = GsState::Online;
constexpr auto Term = GsState::Terminating;
constexpr auto Lost = GsState::CarrierLost;
constexpr auto Req = CpState::RequestSent;
constexpr auto AckR = CpState::AckReceived;
constexpr auto AckS = CpState::AckSent;
constexpr auto Open = CpState::Opened;
// The comparison is on the whole list, so the order counts: transmission is switched off before
// the bearer is chosen anew.
const std::vector<std::string> kEnded{"setTX(false)", "chooseActive"};

TEST_F(Negotiation, LcpPacketsFromThePeer) {
    // A packet is code, identifier, a two-byte length that counts these four bytes too, then the
    // options. In the first row 00 18 is 24: 4 for the header and 4 + 6 + 6 + 2 + 2 for the five
    // options. A Reject carries only the refused options, so dropping the 4-byte authentication
    // option from the 16-byte request gives a length of 00 0C.
    const Row rows[] = {
        {"MRU, ACCM, magic, PFC and ACFC acknowledged verbatim",
         Neg,
         Req,
         "01 05 00 18 01 04 05 DC 02 06 00 0A 00 00 05 06 12 34 56 78 07 02 08 02",
         {"C021: 02 05 00 18 01 04 05 DC 02 06 00 0A 00 00 05 06 12 34 56 78 07 02 08 02"},
         AckS,
         Neg},
        {"padding after the length is not echoed",
         Neg,
         AckR,
         "01 06 00 08 01 04 05 DC FF FF",
         {"C021: 02 06 00 08 01 04 05 DC"},
         Open,
         Neg},
        {"a request after both directions were open starts over",
         Neg,
         Open,
         "01 07 00 04",
         {"C021: 02 07 00 04"},
         AckS,
         Neg},
        {"Quality-Protocol rejected, the Nak for the authentication dropped",
         Neg,
         Req,
         "01 08 00 10 03 04 C0 27 04 08 C0 25 00 00 00 64",
         {"C021: 04 08 00 0C 04 08 C0 25 00 00 00 64"},
         Req,
         Neg},
        {"... and not started once a Reject list exists",
         Neg,
         Req,
         "01 08 00 10 04 08 C0 25 00 00 00 64 03 04 C0 27",
         {"C021: 04 08 00 0C 04 08 C0 25 00 00 00 64"},
         Req,
         Neg},
        {"CHAP with algorithm 0x80 is Nak'd unchanged",
         Neg,
         Req,
         "01 09 00 09 03 05 C2 23 80",
         {"C021: 03 09 00 09 03 05 C2 23 80"},
         Req,
         Neg},
        {"CHAP without an algorithm byte is no MD5 either",
         Neg,
         Req,
         "01 09 00 08 03 04 C2 23",
         {"C021: 03 09 00 08 03 04 C2 23"},
         Req,
         Neg},
        {"PAP is acknowledged",
         Neg,
         Req,
         "01 0A 00 08 03 04 C0 23",
         {"C021: 02 0A 00 08 03 04 C0 23"},
         AckS,
         Neg},
        {"an ACCM too short for its map is rejected",
         Neg,
         Req,
         "01 0B 00 08 02 04 00 00",
         {"C021: 04 0B 00 08 02 04 00 00"},
         Req,
         Neg},
        {"an authentication option too short for a protocol is rejected",
         Neg,
         Req,
         "01 0B 00 07 03 03 C0",
         {"C021: 04 0B 00 07 03 03 C0"},
         Req,
         Neg},
        {"a request while online ends the call unanswered", On, Open, "01 0C 00 04", {}, Open, Term, kEnded},
        {"a request while the carrier is lost is ignored", Lost, Open, "01 0C 00 04", {}, Open, Lost},
        {"a request while terminating is ignored", Term, Open, "01 0C 00 04", {}, Open, Term},
        {"our request acknowledged", Neg, Req, "02 01 00 0A 02 06 00 00 00 00", {}, AckR, Neg},
        {"both directions acknowledged", Neg, AckS, "02 01 00 0A 02 06 00 00 00 00", {}, Open, Neg},
        {"an Ack with a stale identifier", Neg, Req, "02 09 00 0A 02 06 00 00 00 00", {}, Req, Neg},
        {"an Ack while online", On, AckS, "02 01 00 0A 02 06 00 00 00 00", {}, AckS, On},
        // A Nak or Reject of our request: the next request goes out at once with the next identifier.
        {"a Nak: its ACCM asked for next",
         Neg,
         Req,
         "03 01 00 0A 02 06 FF FF FF FF",
         {"C021: 01 02 00 0A 02 06 FF FF FF FF"},
         Req,
         Neg},
        {"a Reject: the ACCM left out",
         Neg,
         Req,
         "04 01 00 0A 02 06 00 00 00 00",
         {"C021: 01 02 00 04"},
         Req,
         Neg},
        {"a Nak of options never asked for changes nothing else",
         Neg,
         Req,
         "03 01 00 0C 01 04 05 DC 03 04 C0 23",
         {"C021: 01 02 00 0A 02 06 00 00 00 00"},
         Req,
         Neg},
        {"a Nak's ACCM too short for a map: left out",
         Neg,
         Req,
         "03 01 00 08 02 04 00 00",
         {"C021: 01 02 00 04"},
         Req,
         Neg},
        {"a Nak after the peer acknowledged ours",
         Neg,
         AckS,
         "03 01 00 0A 02 06 00 0A 00 00",
         {"C021: 01 02 00 0A 02 06 00 0A 00 00"},
         AckS,
         Neg},
        {"a stale Nak", Neg, Req, "03 07 00 0A 02 06 FF FF FF FF", {}, Req, Neg},
        {"a stale Reject", Neg, Req, "04 07 00 0A 02 06 00 00 00 00", {}, Req, Neg},
        {"a Nak while online", On, Open, "03 01 00 0A 02 06 FF FF FF FF", {}, Open, On},
        {"a malformed Reject", Neg, Req, "04 01 00 07 02 06 00", {}, Req, Neg},
        {"Terminate-Request", On, Open, "05 0D 00 06 AB CD", {"C021: 06 0D 00 06 AB CD"}, Open, Term, kEnded},
        {"Echo-Request answered with magic number 0",
         On,
         Open,
         "09 0E 00 0C 11 22 33 44 61 62 63 64",
         {"C021: 0A 0E 00 0C 00 00 00 00 61 62 63 64"},
         Open,
         On},
        {"an Echo-Request without room for a magic number", On, Open, "09 0E 00 06 11 22", {}, Open, On},
        {"Code-Reject, Echo-Reply and Discard-Request are ignored", On, Open, "07 01 00 04", {}, Open, On},
        {"", On, Open, "0A 01 00 08 00 00 00 00", {}, Open, On},
        {"", On, Open, "0B 01 00 08 00 00 00 00", {}, Open, On},
        {"code 8 is answered with a Code-Reject holding all of it",
         On,
         Open,
         "08 03 00 06 00 57",
         {"C021: 07 01 00 0A 08 03 00 06 00 57"},
         Open,
         On},
        {"code 0", On, Open, "00 04 00 04", {"C021: 07 01 00 08 00 04 00 04"}, Open, On},
        {"code 12", On, Open, "0C 05 00 05 99 77", {"C021: 07 01 00 09 0C 05 00 05 99"}, Open, On},
        // Malformed packets change nothing and are not answered.
        {"length field below 4", Neg, Req, "01 01 00 02 01 04 05 DC", {}, Req, Neg},
        {"shorter than its length field", Neg, Req, "01 01 00 10 01 04 05 DC", {}, Req, Neg},
        {"fewer than four bytes", Neg, Req, "01 01 00", {}, Req, Neg},
        {"an option of length 0", Neg, Req, "01 01 00 08 01 00 05 DC", {}, Req, Neg},
        {"an option of length 1", Neg, Req, "01 01 00 07 07 01 08", {}, Req, Neg},
        {"an option running past the packet", Neg, Req, "01 01 00 08 01 06 05 DC", {}, Req, Neg},
        {"an odd byte left after the options", Neg, Req, "01 01 00 07 07 02 08", {}, Req, Neg},
        {"a malformed request while online does not end the call",
         On,
         Open,
         "01 01 00 06 01 00",
         {},
         Open,
         On},
        {"a malformed Ack", Neg, Req, "02 01 00 07 02 06 00", {}, Req, Neg},
        {"a Code-Reject's copy never past the length field",
         On,
         Open,
         "00 04 00 04 EE EE",
         {"C021: 07 01 00 08 00 04 00 04"},
         Open,
         On},
    };
    for (const Row& row : rows) {
        given(row.state, row.before);
        events.calls.clear();
        // The counter is advanced before use, so starting at 0 makes each Code-Reject in the table
        // carry identifier 1, whatever the rows before it sent.
        ppp.codeRejectId = 0;
        ppp.lcpPacket(hex(row.packet));
        // The packet is printed as well because some rows have an empty description and could not
        // be told apart by it.
        EXPECT_EQ(replies(), row.replies) << row.what << " | " << row.packet;
        EXPECT_EQ(ppp.lcpState(), row.after) << row.what;
        EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(row.stateAfter)) << row.what;
        EXPECT_EQ(events.calls, row.events) << row.what;
        // Only a row that moves the state demands the changed mark; the others make no statement
        // about it.
        if (row.after != row.before) {
            EXPECT_TRUE(gsLink.changed) << row.what;
        }
        // Applies to rows that enter Terminating, not to those that start there. The call must
        // then no longer wait for an answer, nor be offered as a bearer.
        if (row.stateAfter == Term && row.state != Term) {
            EXPECT_EQ(gsLink.available, 0) << row.what;
            EXPECT_FALSE(gsLink.awaiting) << row.what;
        }
    }
}

TEST_F(Negotiation, ThePeersAccmDecidesWhichControlCharactersIpFramesEscape) {
    given(Neg, Req);
    // The start of a call has to leave this map escaping everything; otherwise the cleared entries
    // checked below would prove nothing.
    ASSERT_TRUE(std::all_of(ipAccm.begin(), ipAccm.end(), [](bool b) { return b; }));
    // The map is a big-endian 32-bit number whose bit n stands for control character n: 00 0A 00
    // 00 has bits 17 and 19 set.
    ppp.lcpPacket(hex("01 05 00 0A 02 06 00 0A 00 00"));
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(ipAccm[i], i == 17 || i == 19) << i;
    // A Reject for another option does not undo what the walk set; a short ACCM is not read at all.
    ppp.lcpPacket(hex("01 06 00 0E 02 06 80 00 00 01 04 04 C0 25"));
    // The Reject names only option 4, although the request also held an ACCM. That ACCM, 80 00 00
    // 01, still takes effect: bits 31 and 0 are now set and 17 is clear, so a new map replaces the
    // old one instead of being merged with it.
    EXPECT_EQ(replies().back(), "C021: 04 06 00 08 04 04 C0 25");
    EXPECT_TRUE(ipAccm[31] && ipAccm[0] && !ipAccm[17]);
    ppp.lcpPacket(hex("01 07 00 08 02 04 00 00"));
    EXPECT_TRUE(ipAccm[31] && ipAccm[0] && !ipAccm[17]);
}

TEST_F(Negotiation, AuthenticationIsFlaggedAndNeverRun) {
    // The two requests name PAP (C0 23) and then CHAP with MD5 (C2 23 05). Both are acknowledged
    // and set a flag saying what the peer wants, but the flags for a finished authentication stay
    // false.
    given(Neg, Req);
    ppp.lcpPacket(hex("01 01 00 08 03 04 C0 23"));
    EXPECT_TRUE(flags.papRequired);
    EXPECT_FALSE(flags.chapRequired);
    ppp.lcpPacket(hex("01 02 00 09 03 05 C2 23 05"));
    EXPECT_EQ(replies().back(), "C021: 02 02 00 09 03 05 C2 23 05");
    EXPECT_FALSE(flags.papRequired);  // each request names the method afresh
    EXPECT_TRUE(flags.chapRequired);
    EXPECT_FALSE(flags.papDone || flags.chapDone);
    // PAP packets themselves are an unknown protocol to the unit.
    ppp.otherProtocol(kProtocolPap, hex("01 01 00 06 00 00"));
    // 49187 is 0xC023 in decimal; the log prints protocol numbers that way.
    EXPECT_EQ(log.lines.front(), "<RX> Unknown Protocol=49187\r\n");
}

TEST_F(Negotiation, TerminateAckTakesTheModemBackWithoutAnEscapeSequence) {
    given(Term, Open);
    // The values set here differ from those expected afterwards, so the checks show that the
    // packet itself restarted the command timer at 500 and cleared the retry count and the
    // availability. Unlike the Terminate-Request rows, no setTX(false) is expected here.
    clock.seconds = 500;
    gsLink.retries = 2;
    gsLink.available = 1;
    ppp.lcpPacket(hex("06 63 00 04"));  // any identifier
    EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(GsState::Escape));
    EXPECT_TRUE(gsLink.awaiting);
    EXPECT_EQ(gsLink.commandTime, 500);
    EXPECT_EQ(gsLink.retries, 0);
    EXPECT_EQ(gsLink.available, 0);
    EXPECT_TRUE(gsLink.changed);
    EXPECT_EQ(log.lines, std::vector<std::string>{"<COM> Globalstar modem offline"});
    EXPECT_EQ(events.calls, std::vector<std::string>{"chooseActive"});
    EXPECT_TRUE(replies().empty());
}

TEST_F(Negotiation, IpcpPacketsFromThePeer) {
    // Several rows pin down where IPCP differs from LCP: a request while online is answered and
    // the call goes on, a Terminate-Ack has no effect, and unknown codes get no Code-Reject. After
    // a Reject of both DNS options the next request shrinks from 22 bytes to 10, the header plus
    // the one address option.
    const Row rows[] = {
        {"the peer's address acknowledged",
         Neg,
         Req,
         "01 01 00 0A 03 06 0A 00 00 01",
         {"8021: 02 01 00 0A 03 06 0A 00 00 01"},
         AckS,
         Neg},
        {"compression and the old addresses option accepted",
         Neg,
         AckR,
         "01 02 00 14 02 06 00 2D 0F 01 01 0A 0A 00 00 01 0A 00 00 05",
         {"8021: 02 02 00 14 02 06 00 2D 0F 01 01 0A 0A 00 00 01 0A 00 00 05"},
         Open,
         Neg},
        {"DNS options accepted",
         Neg,
         Req,
         "01 03 00 10 81 06 00 00 00 00 83 06 00 00 00 00",
         {"8021: 02 03 00 10 81 06 00 00 00 00 83 06 00 00 00 00"},
         AckS,
         Neg},
        {"an unknown option rejected alone",
         Neg,
         Req,
         "01 04 00 10 03 06 0A 00 00 01 90 06 01 02 03 04",
         {"8021: 04 04 00 0A 90 06 01 02 03 04"},
         Req,
         Neg},
        {"a request while online is still answered",
         On,
         Open,
         "01 05 00 04",
         {"8021: 02 05 00 04"},
         Open,
         On},
        {"our request acknowledged", Neg, Req, "02 01 00 0A 03 06 0A 00 00 05", {}, AckR, Neg},
        {"an Ack with a stale identifier", Neg, Req, "02 07 00 0A 03 06 0A 00 00 05", {}, Req, Neg},
        {"an Ack outside negotiation", On, AckS, "02 01 00 0A 03 06 0A 00 00 05", {}, AckS, On},
        {"a Nak: exactly its options asked for next",
         Neg,
         Req,
         "03 01 00 0A 03 06 0A 01 02 03",
         {"8021: 01 02 00 0A 03 06 0A 01 02 03"},
         Req,
         Neg},
        {"a stale Nak", Neg, Req, "03 05 00 0A 03 06 0A 01 02 03", {}, Req, Neg},
        {"a Reject: the next request leaves the rejected options out",
         Neg,
         Req,
         "04 01 00 10 81 06 00 00 00 00 83 06 00 00 00 00",
         {"8021: 01 02 00 0A 03 06 00 00 00 00"},
         Req,
         Neg},
        {"a stale Reject", Neg, Req, "04 03 00 0A 81 06 00 00 00 00", {}, Req, Neg},
        {"Terminate-Request", On, Open, "05 09 00 04", {"8021: 06 09 00 04"}, Open, Term, kEnded},
        {"Terminate-Ack ignored", On, Open, "06 09 00 04", {}, Open, On},
        {"Code-Reject ignored, no Code-Reject of IPCP", On, Open, "07 09 00 04", {}, Open, On},
        {"unknown codes ignored", On, Open, "0C 09 00 04", {}, Open, On},
        {"a request with an option of length 0", Neg, Req, "01 01 00 08 03 00 0A 00", {}, Req, Neg},
        {"a Nak running past the packet", Neg, Req, "03 01 00 08 03 06 0A 01", {}, Req, Neg},
        {"length field below 4", Neg, Req, "01 01 00 03 00", {}, Req, Neg},
    };
    for (const Row& row : rows) {
        // LCP is Opened in each row, and the row's state goes to IPCP instead.
        given(row.state, CpState::Opened, row.before);
        events.calls.clear();
        ppp.ipcpPacket(hex(row.packet));
        EXPECT_EQ(replies(), row.replies) << row.what << " | " << row.packet;
        EXPECT_EQ(ppp.ipcpState(), row.after) << row.what;
        EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(row.stateAfter)) << row.what;
        EXPECT_EQ(events.calls, row.events) << row.what;
    }
}

TEST_F(Negotiation, TheConfigureAckGivesTheAddresses) {
    // The addresses are the dotted form of the four option bytes, so C0 A8 00 01 reads as
    // 192.168.0.1. The last row is well formed as a packet, but its options have lengths 4 and 2
    // where an address needs 6. It also follows a row that set both DNS addresses, so values
    // carried over would show up.
    struct AckRow {
        const char* packet;
        const char* local;
        const char* dns1;
        const char* dns2;
    } rows[] = {
        {"02 01 00 0A 03 06 0A 01 02 03", "10.1.2.3", "0.0.0.0", "0.0.0.0"},
        {"02 01 00 16 03 06 0A 00 00 05 81 06 C0 A8 00 01 83 06 C0 A8 00 02", "10.0.0.5", "192.168.0.1",
         "192.168.0.2"},
        {"02 01 00 0A 03 04 0A 01 81 02", "0.0.0.0", "0.0.0.0", "0.0.0.0"},  // too short to hold an address
    };
    for (const AckRow& row : rows) {
        given(Neg, Open);
        ppp.localIP = {9, 9, 9, 9};  // from an earlier call
        ppp.ipcpPacket(hex(row.packet));
        EXPECT_EQ(dottedAddress(ppp.localIP), row.local) << row.packet;
        EXPECT_EQ(dottedAddress(ppp.dnsPrimary), row.dns1) << row.packet;
        EXPECT_EQ(dottedAddress(ppp.dnsSecondary), row.dns2) << row.packet;
        // The accepted Ack had identifier 1 and moved the counter on, so a repeat of the same Ack
        // would count as stale.
        EXPECT_EQ(ppp.ipcpId, 2);
    }
}

TEST_F(Negotiation, OtherProtocolsAreLoggedAndRejectedOnceLcpIsOpen) {
    given(On, Open);
    ppp.otherProtocol(0x0057, hex("60 00 00 00"));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"<RX> Unknown Protocol=87\r\n", "<TX> LCP Protocol Reject\r\n"}));
    // The length 00 0A is 4 for the header, 2 for the rejected protocol number and 4 for the
    // copied data. With no data, as in the next call, it is 6.
    EXPECT_EQ(replies(), std::vector<std::string>{"C021: 08 01 00 0A 00 57 60 00 00 00"});
    ppp.otherProtocol(0x0057, {});
    EXPECT_EQ(replies().back(), "C021: 08 02 00 06 00 57");  // its own identifier counter

    // given() clears the recorded packets but not the log.
    log.lines.clear();
    // LCP is only half open here, so the packet is logged but gets no Protocol-Reject.
    given(Neg, AckS);
    ppp.otherProtocol(0x0057, hex("60"));
    EXPECT_EQ(log.lines, std::vector<std::string>{"<RX> Unknown Protocol=87\r\n"});
    EXPECT_TRUE(replies().empty());
}

TEST_F(Negotiation, RejectCopiesStayWithinWhatThePeerTakes) {
    given(On, Open);
    ppp.otherProtocol(0x80FD, Bytes(3000, 0xAA));
    Bytes huge = hex("0D 01 0B B8");  // an unknown code with a length of 3000
    // Filled up to the length it declares, since a packet shorter than its length field is dropped
    // without an answer.
    huge.resize(3000, 0xBB);
    ppp.lcpPacket(huge);
    ASSERT_EQ(out.sent.size(), 2u);
    for (const auto& s : out.sent) {
        // Both copies are cut so that the whole reply is 1500 bytes: 4 + 2 + 1494 for the
        // Protocol-Reject and 4 + 1496 for the Code-Reject. The length field has to give the cut
        // size, not that of the packet received.
        EXPECT_EQ(s.payload.size(), PppNegotiation::kMaxRejectPacket);
        EXPECT_EQ(s.payload[2] * 256 + s.payload[3], 1500);
    }
    EXPECT_EQ(hexOf(std::span(out.sent[0].payload).first(6)), "08 01 05 DC 80 FD");
    // The copied header still says 0B B8, 3000, because the rejected packet is quoted as it came;
    // only the outer length is adapted.
    EXPECT_EQ(hexOf(std::span(out.sent[1].payload).first(8)), "07 01 05 DC 0D 01 0B B8");
}

TEST_F(Negotiation, IdentifiersRunFrom1To255) {
    // The counter wraps from 255 to 1, so 0 is skipped.
    std::int32_t id = 254;
    PppNegotiation::advance(id);
    EXPECT_EQ(id, 255);
    PppNegotiation::advance(id);
    EXPECT_EQ(id, 1);
    given(Term, Open);
    // A Terminate-Request takes a new identifier from the LCP counter before it is sent, hence 2
    // on the wire.
    ppp.lcpId = 1;
    ppp.sendTerminateRequest();
    EXPECT_EQ(replies(), std::vector<std::string>{"C021: 05 02 00 04"});
}

// The negotiation step in virtual time, from CONNECT to link-up, with a peer that acts like pppd without
// DNS addresses to give.
TEST_F(Negotiation, StepsFromConnectToLinkUp) {
    ppp.pppStart();
    gsLink.state = static_cast<std::int32_t>(Neg);
    clock.seconds = 1000;
    gsLink.connectTime = 1000;
    gsLink.retries = 0;

    ppp.negotiationStep();
    EXPECT_EQ(replies(), std::vector<std::string>{"C021: 01 01 00 0A 02 06 00 00 00 00"});
    EXPECT_TRUE(gsLink.awaiting);
    EXPECT_EQ(gsLink.commandTime, 1000);

    clock.advance(2.8);
    ppp.negotiationStep();  // still waiting
    EXPECT_EQ(out.sent.size(), 1u);
    // This makes 3.0 s since the request, where 2.8 s was still too early. The step that notices
    // the time-out only clears the wait and counts a retry; the request is repeated by the step
    // after it.
    clock.advance(0.2);
    ppp.negotiationStep();  // the time-out
    EXPECT_FALSE(gsLink.awaiting);
    EXPECT_EQ(gsLink.retries, 1);
    EXPECT_EQ(out.sent.size(), 1u);  // nothing else on that tick
    ppp.negotiationStep();
    EXPECT_EQ(replies().back(), "C021: 01 01 00 0A 02 06 00 00 00 00");  // repeated, same identifier

    ppp.lcpPacket(hex("02 01 00 0A 02 06 00 00 00 00"));
    EXPECT_EQ(gsLink.retries, 0);
    EXPECT_TRUE(gsLink.awaiting);  // the peer's request is still to come
    // With our request already acknowledged, acknowledging the peer's opens LCP and ends the wait,
    // which lets the next step begin IPCP.
    ppp.lcpPacket(hex("01 01 00 10 02 06 00 00 00 00 05 06 5A 5A 5A 5A"));
    EXPECT_EQ(ppp.lcpState(), CpState::Opened);
    EXPECT_FALSE(gsLink.awaiting);

    ppp.negotiationStep();
    EXPECT_EQ(replies().back(), "8021: 01 01 00 16 03 06 00 00 00 00 81 06 00 00 00 00 83 06 00 00 00 00");
    ppp.ipcpPacket(hex("01 01 00 0A 03 06 0A 00 00 01"));  // the peer's own address
    // The answer to a Reject or a matching Nak goes out from within the packet call, without a
    // step in between, and uses the next identifier.
    ppp.ipcpPacket(hex("04 01 00 10 81 06 00 00 00 00 83 06 00 00 00 00"));
    EXPECT_EQ(replies().back(), "8021: 01 02 00 0A 03 06 00 00 00 00");
    // Two steps again: the first registers the time-out, the second repeats the request with
    // identifier 2 unchanged.
    clock.advance(3);
    ppp.negotiationStep();  // the repeat after a time-out leaves them out as well
    ppp.negotiationStep();
    EXPECT_EQ(replies().back(), "8021: 01 02 00 0A 03 06 00 00 00 00");
    ppp.ipcpPacket(hex("03 02 00 0A 03 06 0A 00 00 05"));
    EXPECT_EQ(replies().back(), "8021: 01 03 00 0A 03 06 0A 00 00 05");
    ppp.ipcpPacket(hex("02 03 00 0A 03 06 0A 00 00 05"));
    EXPECT_EQ(ppp.ipcpState(), CpState::Opened);
    EXPECT_FALSE(gsLink.awaiting);

    clock.advance(0.2);
    // Both protocols are open, so this step declares the link up. connectTime, until now the start
    // of the negotiation, is moved to this moment along with the other times.
    ppp.negotiationStep();
    EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(GsState::Online));
    EXPECT_EQ(log.lines.back(), "<COM> Globalstar modem online (IP=10.0.0.5)");
    EXPECT_EQ(gsLink.connectTime, clock.seconds);
    EXPECT_EQ(gsLink.lastRx, clock.seconds);
    EXPECT_EQ(gsLink.lastOnline, clock.seconds);
    EXPECT_EQ(gsLink.onlineSince, clock.seconds);
    EXPECT_EQ(gsLink.onlineSeconds, 0);

    // The next call asks for the DNS addresses again.
    ppp.pppStart();
    // pppStart has forgotten the Reject of the last call: both DNS options are back and the
    // identifier is 1 again.
    EXPECT_EQ(hexOf(ppp.ipcpConfigureRequest()),
              "01 01 00 16 03 06 00 00 00 00 81 06 00 00 00 00 83 06 00 00 00 00");
}

TEST_F(Negotiation, GivesUpAfterTenTimeOutsOr120Seconds) {
    ppp.pppStart();
    gsLink.state = static_cast<std::int32_t>(Neg);
    // 86390 is 10 s short of the 86400 s of a day, and ten waits of 3 s run past that, so the
    // elapsed time has to come out right over the wrap.
    gsLink.connectTime = clock.seconds = 86390;  // across midnight
    int requests = 0;
    // The tick limit, 200 s of virtual time, only keeps a negotiation that never gives up from
    // looping forever.
    for (int tick = 0; tick < 1000 && gsLink.state == static_cast<std::int32_t>(Neg); ++tick) {
        const std::size_t before = out.sent.size();
        ppp.negotiationStep();
        // Counts whatever was sent during the tick, including the one that gives up. A total of 10
        // therefore also shows that the tenth time-out sends neither an eleventh request nor a
        // Terminate-Request.
        requests += static_cast<int>(out.sent.size() - before);
        clock.advance(0.2);
    }
    EXPECT_EQ(gsLink.state, static_cast<std::int32_t>(Term));
    EXPECT_EQ(requests, 10);
    EXPECT_EQ(gsLink.retries, 10);
    EXPECT_FALSE(gsLink.awaiting);
    // Giving up takes the bearer out of the choice until the modem reports service again.
    EXPECT_EQ(gsLink.available, 0);
    EXPECT_EQ(events.calls, std::vector<std::string>{"chooseActive"});

    // A peer that keeps acknowledging nothing but our LCP request, and one that Naks every request at once:
    // the 120 s limit.
    const std::function<void()> peers[] = {
        [&] {
            // This peer never sends a Configure-Request of its own, so LCP cannot open. It answers
            // only while we wait and our request is not yet acknowledged.
            if (gsLink.awaiting && ppp.lcpState() != CpState::AckReceived)
                ppp.lcpPacket(hex("02 01 00 0A 02 06 00 00 00 00"));
        },
        [&] {
            const Bytes nak = hex("03 00 00 0A 02 06 00 0A 00 00");
            Bytes withId = nak;
            // Each matching Nak moves our identifier on, so the reply has to copy the current one;
            // with a fixed byte it would be ignored as stale from the second round on.
            withId[1] = static_cast<std::uint8_t>(ppp.lcpId);
            ppp.lcpPacket(withId);
        },
    };
    for (const auto& peer : peers) {
        ppp.pppStart();
        gsLink.state = static_cast<std::int32_t>(Neg);
        gsLink.retries = 0;
        // Set to 1 so that the drop to 0 on giving up can be seen in each round.
        gsLink.available = 1;
        events.calls.clear();
        gsLink.connectTime = clock.seconds;
        // Stays negative if the negotiation never ends within the 400 s of ticks, and then the
        // lower bound below fails.
        float ended = -1;
        for (int tick = 0; tick < 2000 && ended < 0; ++tick) {
            ppp.negotiationStep();
            peer();
            if (gsLink.state == static_cast<std::int32_t>(Term))
                ended = elapsedBetween(gsLink.connectTime, clock.seconds);
            clock.advance(0.2);
        }
        EXPECT_GE(ended, 120.0f);
        // Steps come every 0.2 s, so the limit may be noticed slightly after 120 s but not half a
        // second late.
        EXPECT_LT(ended, 120.5f);
        EXPECT_EQ(gsLink.available, 0);
        EXPECT_EQ(events.calls, std::vector<std::string>{"chooseActive"});
    }
}

// A peer that rejects the ACCM (pppd with default-asyncmap) and one that Naks it with a map of its own
// (pppd with an asyncmap): our next request leaves the option out or carries the peer's map, is repeated
// so after a time-out, and LCP opens; the next call asks for an ACCM of zero again.
TEST_F(Negotiation, OurLcpRequestFollowsTheNakOrReject) {
    struct Case {
        const char* answer;   // to our first request (identifier 1)
        const char* request;  // our next one
    } cases[] = {
        {"04 01 00 0A 02 06 00 00 00 00", "01 02 00 04"},
        {"03 01 00 0A 02 06 00 0A 00 00", "01 02 00 0A 02 06 00 0A 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ppp.pppStart();
        out.sent.clear();
        gsLink.state = static_cast<std::int32_t>(Neg);
        gsLink.connectTime = clock.seconds;
        gsLink.retries = 0;
        gsLink.awaiting = false;
        // Sends the request with identifier 1 that the prepared answer refers to.
        ppp.negotiationStep();
        ppp.lcpPacket(hex(c.answer));
        EXPECT_EQ(replies().back(), std::string("C021: ") + c.request);
        // The changed request starts a wait of its own, timed from now, so it can time out and be
        // repeated like the first.
        EXPECT_TRUE(gsLink.awaiting);
        EXPECT_EQ(gsLink.commandTime, clock.seconds);
        clock.advance(3);
        ppp.negotiationStep();
        ppp.negotiationStep();
        EXPECT_EQ(replies().back(), std::string("C021: ") + c.request) << "repeated unchanged";
        // The original request, the changed one and its repeat; the step that saw the time-out
        // sent nothing.
        EXPECT_EQ(out.sent.size(), 3u);
        Bytes ack = hex(c.request);
        // Turning the code from 1 into 2 makes the request its own acknowledgement, with
        // identifier and options as they were sent.
        ack[0] = 2;
        ppp.lcpPacket(ack);
        ppp.lcpPacket(hex("01 01 00 04"));
        EXPECT_EQ(ppp.lcpState(), CpState::Opened);
        // The time-out above had counted one retry, which the Ack cleared.
        EXPECT_EQ(gsLink.retries, 0);
    }
    ppp.pppStart();
    EXPECT_EQ(hexOf(ppp.lcpConfigureRequest()), "01 01 00 0A 02 06 00 00 00 00");
}

}  // namespace
}  // namespace tarvik
