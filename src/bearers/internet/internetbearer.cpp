/*
 * Exchanges UDP datagrams with the configured server and, during a change of address, with the
 * previous one. Outgoing data gets the device id envelope and, if set, SLIP framing in
 * sendInternet, which keepAlive also uses. Incoming datagrams arrive through the socket callback
 * in IPData, which filters by sender and then hands the parser either a whole marked datagram or
 * the contents of the SLIP frames that decodeFramed finds.
 */
#include "bearers/internet/internetbearer.h"

#include "bearers/envelope.h"
#include "bearers/internet/internetstates.h"
#include "core/deviceid.h"
#include "core/guard.h"

#include <charconv>
#include <string_view>

namespace tarvik {
namespace {

std::string dotted(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(d);
}

// Whether `text` is dotted(a, b, c, d), written into a buffer on the stack: every received datagram is
// checked against the server's and the previous server's address, and building the two strings on the
// heap was most of the receive path.
bool isDotted(std::string_view text, std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    // Four numbers of at most 6 characters and three dots need 27 of the 28 bytes, so to_chars
    // cannot run out of room and its error code is not checked.
    char buffer[4 * 7];  // "-32768." four times, the last dot unused
    char* at = buffer;
    char* const end = buffer + sizeof buffer;
    for (const std::int16_t part : {a, b, c, d}) {
        if (at != buffer) *at++ = '.';
        at = std::to_chars(at, end, part).ptr;
    }
    return text == std::string_view(buffer, static_cast<std::size_t>(at - buffer));
}

constexpr std::uint8_t kTransparentData = 0xFE;
constexpr std::uint8_t kFileTransferReply = 0xFC;

}  // namespace

InternetBearer::InternetBearer(Settings& settings, EventLog& log, TimeHelpers& time, UdpSocket& winsock3,
                               LinkRecord& internetLink, LinkWindow& window, FrameSetSink& parser)
    : settings_(settings),
      log_(log),
      time_(time),
      winsock3_(winsock3),
      internetLink_(internetLink),
      window_(window),
      parser_(parser) {
    // Both callbacks capture this, so the bearer must stay at its address and outlive any call the
    // socket makes to them.
    winsock3_.onDatagram = [this](const Bytes& data, const std::string& sender) { IPData(data, sender); };
    winsock3_.onError = [this](const std::string& description) { socketError(description); };
}

std::string InternetBearer::serverAddress() const {
    const Settings& s = settings_;
    return dotted(s.ipAddress1, s.ipAddress2, s.ipAddress3, s.ipAddress4);
}

std::string InternetBearer::previousAddress() const {
    const Settings& s = settings_;
    return dotted(s.prevAddress1, s.prevAddress2, s.prevAddress3, s.prevAddress4);
}

void InternetBearer::sendInternet(const Bytes& data, bool both) {
    // In any other socket state the data is dropped without a lamp or a warning.
    if (winsock3_.state() != 1) return;
    bool failed = false;
    // Declared outside the try because the copy for the previous server reuses it. It stays empty
    // when the envelope cannot be built, and the copy is then skipped.
    Bytes datagram;
    try {
        datagram = deviceIdEnvelope(settings_.deviceID, data);
        if (settings_.cdpdPacketize) datagram = slipFrame(datagram);
        winsock3_.sendTo(serverAddress(), settings_.cdpdTransmitPort, datagram);
    } catch (...) {
        failed = true;
    }
    // The lamp shows the attempt, whether or not the datagram left.
    try {
        window_.setTX(true, 1);
    } catch (...) {
        failed = true;
    }
    // One warning covers a failure of the send, the lamp or both.
    if (failed) log_.addText1("<WARNING> Can't send using Internet");

    // The copy for the previous server, unreported when it fails; there is none while no previous server
    // is set (first octet 0), which would otherwise address 0.0.0.0.
    const Settings& s = settings_;
    const bool differs = s.prevAddress1 != s.ipAddress1 || s.prevAddress2 != s.ipAddress2 ||
                         s.prevAddress3 != s.ipAddress3 || s.prevAddress4 != s.ipAddress4;
    // This does not depend on failed, so the previous server can still get its copy when the send
    // to the current one raised an error.
    if (both && differs && s.prevAddress1 != 0 && !datagram.empty())
        silently([&] { winsock3_.sendTo(previousAddress(), settings_.cdpdTransmitPort, datagram); });
}

void InternetBearer::IPData(const Bytes& datagram, const std::string& sender) {
    guarded(log_, "IPData", [&] {
        const Settings& s = settings_;
        const bool fromServer = isDotted(sender, s.ipAddress1, s.ipAddress2, s.ipAddress3, s.ipAddress4);
        // When both settings hold the same address, the sender counts as the current server, never
        // as the previous one.
        const bool fromPrevious =
            !fromServer && s.prevAddress1 != 0 &&
            isDotted(sender, s.prevAddress1, s.prevAddress2, s.prevAddress3, s.prevAddress4);
        if (!fromServer && !fromPrevious) return;  // anyone else: dropped without a word

        // The size test guards the read of the id behind the marker byte. A marked datagram that
        // is too short or carries another id is not dropped here but goes on to the SLIP decoder.
        // The parser gets the datagram whole, marker and id included.
        if (datagram.size() >= 4 && (datagram[0] == kTransparentData || datagram[0] == kFileTransferReply) &&
            envelopeId(&datagram[1]) == settings_.deviceID) {
            // Transparent data and file-transfer replies come only from the current server.
            if (fromServer) parser_.parse("Internet", datagram, false);
            return;
        }
        if (datagram.empty()) return;
        decodeFramed(datagram, sender, fromPrevious);
    });
}

// Feeds the bytes one by one to rx_, which is not reset between datagrams; one datagram may
// complete several frames. The sender and fromPrevious used for a frame are those of the datagram
// that brought its last byte.
void InternetBearer::decodeFramed(const Bytes& datagram, const std::string& sender, bool fromPrevious) {
    for (std::uint8_t c : datagram) {
        SlipDecoder::Outcome outcome;
        const Bytes* contents = nullptr;
        if (!rx_.feed(c, outcome, contents)) continue;
        switch (outcome) {
            case SlipDecoder::Outcome::Good: {
                const std::int32_t id = envelopeId(contents->data());
                if (id != settings_.deviceID) {
                    log_.addText1("<RX> Internet [" + sender + "] Incorrect ID (" + IDtostr(id) + ")");
                    break;
                }
                // The parser gets the message without its id, so the contents must be at least
                // kDeviceIdBytes long.
                Bytes payload(contents->begin() + kDeviceIdBytes, contents->end());
                // A guard for each frame, inside the one in IPData, keeps a parser failure from
                // costing the frames that follow in the same datagram.
                guarded(log_, "IPData", [&] { parser_.parse("Internet", payload, fromPrevious); });
                break;
            }
            case SlipDecoder::Outcome::BadChecksum:
                log_.addText1("<RX> Internet [" + sender + "] Bad Checksum");
                break;
            case SlipDecoder::Outcome::Overflow:
                log_.addText1("<RX> Internet [" + sender + "] Frame too long");
                break;
            case SlipDecoder::Outcome::Short:
                break;
        }
    }
}

void InternetBearer::socketError(const std::string& description) {
    log_.addText1("<WARNING> Internet connection (" + description + ")");
}

// Pings the server once the interval since the last ping has passed, and only while the link is
// ready, available and working. Other traffic sent through sendInternet does not postpone the
// ping.
void InternetBearer::keepAlive() {
    LinkRecord& r = internetLink_;
    // An ipCheck of 64800 seconds or more turns the ping off.
    if (!r.in(InternetState::Ready) || r.available != 1 || !r.is(LinkOk::Working) ||
        settings_.ipCheck >= 64800)
        return;
    // With ipCheck at 300, an elapsed 299 s returns and 300 s sends.
    if (time_.elapsedSeconds(r.lastKeepAlive) < static_cast<float>(settings_.ipCheck)) return;
    log_.addText1("<TX> Internet - Keep Alive Ping");
    sendInternet(Bytes{0x00}, false);
    // Stamped whether or not the datagram left, since sendInternet reports no result; after a
    // failure the next try waits a full interval.
    r.lastKeepAlive = time_.clock().secondsSinceMidnight();
}

}  // namespace tarvik
