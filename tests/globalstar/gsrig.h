#pragma once

// The Globalstar modem in virtual time: the real link protocol, bearer, data path, machine and receive tick
// over a serial port held in memory, with a scripted modem on its far side (AT answers, modem lines) and,
// once it has connected, a scripted network PPP peer (LCP and IPCP written here from the RFCs, frames
// checked with the tests' own bitwise FCS).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bearers/globalstar/globalstarbearer.h"
#include "bearers/globalstar/globalstarmodem.h"
#include "bearers/globalstar/ppp/ipudp.h"
#include "bearers/modemsupervision.h"
#include "dispatch/framing.h"
#include "link/link.h"
#include "link/linkfixture.h"
#include "ppp/pppfixture.h"
#include "support/fake_serial_port.h"
#include "support/fakelink.h"
#include "support/fakes.h"

namespace tarvik::test {

// A port with the two modem lines the Globalstar modem drives; the lines are seen as of the last poll.
class ModemPort : public FakeSerialPort {
public:
    bool ctsLine = true;
    bool cdLine = false;
    std::int32_t CommGetLine(bool& changed) override {
        if (ctsSeen_ != ctsLine || cdSeen_ != cdLine) changed = true;
        ctsSeen_ = ctsLine;
        cdSeen_ = cdLine;
        return 0;
    }
    bool CommCTS() const override { return ctsSeen_; }
    bool CommCD() const override { return cdSeen_; }

private:
    bool ctsSeen_ = false;
    bool cdSeen_ = false;
};

class NoPager : public PagerPort {
public:
    bool gpsPortOpen() override { return false; }
    void writeGpsPort(const Bytes&) override {}
};

class ParserSink : public FrameSetSink {
public:
    explicit ParserSink(Link*& link) : link_(link) {}
    std::vector<Bytes> frameSets;
    void parse(std::string_view bearer, const Bytes& data, bool fromBackup) override {
        frameSets.push_back(data);
        link_->parse(bearer, data, fromBackup);
    }

private:
    Link*& link_;
};

// One thing the unit wrote to the modem: an AT command (without CR and LF), "+++", or a PPP frame
// (protocol and information, FCS checked).
struct Written {
    std::string command;  // empty for a frame
    std::int32_t protocol = 0;
    Bytes info;
    bool fcsOk = false;
    static Written of(std::string command) {
        Written w;
        w.command = std::move(command);
        return w;
    }
};

// A control-protocol packet.
inline Bytes cp(std::uint8_t code, std::uint8_t id, const Bytes& data = {}) {
    Bytes p{code, id, static_cast<std::uint8_t>((data.size() + 4) >> 8),
            static_cast<std::uint8_t>((data.size() + 4) & 0xFF)};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

inline std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

struct GsRig {
    TempFolder folder;
    Settings settings;
    FakeClock clock;
    FixedZone zone{TimeZoneRecord{}};
    RecordingLog log;
    TimeHelpers time{clock, zone, log};
    FixedRandom random{0.5};
    WaypointTable waypoints;
    NoPager pager;
    RecordingWindow window;
    RecordingPositioning positioning;
    Link* linkPtr = nullptr;
    ParserSink parser{linkPtr};
    ModemPort port;
    ManualTimer timer4, timer11;
    std::unique_ptr<Link> link;
    std::unique_ptr<GlobalstarModem> modem;
    std::unique_ptr<GlobalstarBearer> bearer;
    ModemSupervision modems{log, nullptr};

    // The scripted modem: the answer to each command (CR LF around each line), none when missing.
    std::map<std::string, std::string> answers{
        {"ATH", "OK"},
        {"ATZ", "OK"},
        {"AT$QCSMSA=1", "OK"},
        {"AT$QCSTATUS", "SERVICE AVAILABLE: YES\r\n\r\nREGISTRATION: YES\r\n\r\nRSSI: 3\r\n\r\nOK"},
        {"ATD#777", "CONNECT"},
    };
    // An answer the modem sends in two reads: `command`'s text (CR LF, the answer, CR LF) cut `at` bytes
    // in; the rest comes with the next tick's read.
    struct Split {
        std::string command;
        std::size_t at = 0;
    };
    std::optional<Split> split;
    std::string nextRead;
    // The network's PPP peer.
    bool peerSilent = false;
    bool peerAnswersTerminate = true;
    Ipv4Address peerGives{10, 1, 2, 3};
    std::vector<Bytes> datagramsOut;  // IPv4 datagrams from the unit
    std::vector<Written> written;
    std::size_t wireAt = 0;
    std::string wire;

    explicit GsRig(bool start = true) {
        settings.appFolder = folder.path.string() + "/";
        settings.iniFile = settings.appFolder + "Tarvik.ini";
        settings.deviceID = 1 * 65536 + 2 * 256 + 3;
        settings.gsActive = true;
        settings.gsAddress1 = 192, settings.gsAddress2 = 0, settings.gsAddress3 = 2, settings.gsAddress4 = 10;
        settings.gsReceivePort = 4004;
        settings.gsTransmitPort = 4005;
        settings.gsPPPTimeout = 5;
        settings.bufferTime = 3600;
        clock.seconds = 12 * 3600;
        link = std::make_unique<Link>(settings, time, random, log, waypoints, pager, window, positioning);
        linkPtr = link.get();
        modem = std::make_unique<GlobalstarModem>(
            GlobalstarModem::Parts{settings, time, log, *link, window, parser, port, timer4, timer11});
        bearer = std::make_unique<GlobalstarBearer>(settings, modem->path);
        link->addBearer(*bearer);
        modems.addMachine(modem->machine);
        modem->state.resetPppEscapeMap();
        if (!start) return;
        link->initLinks();  // no start-up Device Reset: the table starts empty
        // What the port opener does: the machine from its first state, the receive tick running.
        gs().enter(GsState::WaitForModem);
        gs().set(LinkOk::Working);
        timer11.start();
    }

    LinkRecord& gs() { return link->gsLink; }
    std::int32_t state() { return link->gsLink.state; }

    // One 200 ms step: the receive tick, then the main tick's scheduler, the outbox count and the
    // supervision tick; then the far side answers what was written.
    void tick() {
        const float before = clock.seconds;
        clock.advance(0.2);
        timer11.fire();
        port.queued += nextRead;
        nextRead.clear();
        link->doSend();
        link->countOutbox();
        modems.checkModems();
        elapsed += elapsedBetween(before, clock.seconds);  // the float clock's own steps
        traceState();
        far();
    }
    // The states the machine went through, with the virtual seconds since the rig started.
    std::vector<std::pair<double, std::int32_t>> trace;
    double elapsed = 0;
    void traceState() {
        if (trace.empty() || trace.back().second != state()) trace.emplace_back(elapsed, state());
    }
    void run(double seconds) {
        for (int i = 0; i < int(seconds * 5 + 0.5); ++i)
            tick();
    }
    // Ticks until `done` holds; the seconds it took, or -1 after `limit` seconds.
    double until(const std::function<bool()>& done, double limit = 300) {
        const double start = elapsed;
        for (int i = 1; i <= int(limit * 5); ++i) {
            tick();
            if (done()) return elapsed - start;
        }
        return -1;
    }
    double untilState(GsState s, double limit = 300) {
        return until([&] { return state() == num(s); }, limit);
    }

    // What the unit wrote since the last look, cut into commands and frames.
    void readWire() {
        for (const std::string& w : port.writes)
            wire += w;
        port.writes.clear();
        while (wireAt < wire.size()) {
            if (wire.compare(wireAt, 3, "+++") == 0) {
                written.push_back(Written::of("+++"));
                wireAt += 3;
            } else if (wire.compare(wireAt, 2, "\r\n") == 0) {
                const std::size_t cr = wire.find('\r', wireAt + 2);
                if (cr == std::string::npos) return;
                written.push_back(Written::of(wire.substr(wireAt + 2, cr - wireAt - 2)));
                wireAt = cr + 1;
            } else if (std::uint8_t(wire[wireAt]) == 0x7E) {
                const std::size_t end = wire.find('\x7E', wireAt + 1);
                if (end == std::string::npos) return;
                written.push_back(frameOf(wire.substr(wireAt + 1, end - wireAt - 1)));
                wireAt = end + 1;
            } else {
                written.push_back(Written::of(std::string("?") + wire[wireAt]));
                ++wireAt;
            }
        }
    }

    static Written frameOf(const std::string& stuffed) {
        Bytes plain;
        for (std::size_t i = 0; i < stuffed.size(); ++i) {
            std::uint8_t c = std::uint8_t(stuffed[i]);
            if (c == 0x7D && i + 1 < stuffed.size()) c = std::uint8_t(stuffed[++i]) ^ 0x20;
            plain.push_back(c);
        }
        Written w;
        if (plain.size() < 6) return w;
        const Bytes content(plain.begin(), plain.end() - 2);
        const std::uint16_t fcs = std::uint16_t(plain[plain.size() - 2] | plain.back() << 8);
        w.fcsOk = bitwiseFcs(content) == fcs && content[0] == 0xFF && content[1] == 0x03;
        std::size_t at = 2;
        w.protocol = content[at++];
        if ((w.protocol & 1) == 0) w.protocol = w.protocol << 8 | content[at++];
        w.info.assign(content.begin() + std::ptrdiff_t(at), content.end());
        return w;
    }

    std::vector<std::string> commands() {
        readWire();
        std::vector<std::string> out;
        for (const auto& w : written)
            if (!w.command.empty()) out.push_back(w.command);
        return out;
    }
    std::vector<Written> frames(std::int32_t protocol) {
        readWire();
        std::vector<Written> out;
        for (const auto& w : written)
            if (w.command.empty() && w.protocol == protocol) out.push_back(w);
        return out;
    }
    std::size_t count(const std::string& command) {
        const auto c = commands();
        return std::size_t(std::count(c.begin(), c.end(), command));
    }

    void modemSays(const std::string& textLines) { port.queued += textLines; }
    void peerSends(std::int32_t protocol, const Bytes& packet) {
        const Bytes f = peerFrame(withHeader(protocol, packet));
        port.queued += std::string(f.begin(), f.end());
    }
    // A frame set from `from` (the server unless told) to the unit's receive port: framed with its CRC by
    // the dispatch simulator's codec, in UDP and IPv4 inside PPP.
    void serverSends(const Bytes& frameSet, Ipv4Address from = {192, 0, 2, 10}) {
        const Bytes payload = dispatchsim::frameWithCrc(dispatchsim::envelope(0x010203, frameSet));
        const Bytes d = udpDatagram(from, peerGives, 4005, 4004, 77, payload);
        const Bytes f = peerFrame([&] {
            Bytes c{0xFF, 0x03, 0x21};
            c.insert(c.end(), d.begin(), d.end());
            return c;
        }());
        port.queued += std::string(f.begin(), f.end());
    }

    // The far side: the modem answers each new command, the network's peer each new frame.
    void far() {
        const std::size_t before = written.size();
        readWire();
        for (std::size_t i = before; i < written.size(); ++i) {
            const Written& w = written[i];
            if (!w.command.empty()) {
                const auto a = answers.find(w.command);
                if (a != answers.end() && !a->second.empty()) {
                    const std::string said = "\r\n" + a->second + "\r\n";
                    const std::size_t cut = split && split->command == w.command ? split->at : said.size();
                    modemSays(said.substr(0, cut));
                    nextRead += said.substr(cut);
                }
                if (w.command == "ATD#777" && a != answers.end() && a->second == "CONNECT")
                    port.cdLine = true;
                if (w.command == "ATH" || w.command == "ATZ") port.cdLine = false;
            } else if (w.fcsOk) {
                peer(w);
            }
        }
    }

    void peer(const Written& w) {
        if (peerSilent || w.info.size() < 4) return;
        const std::uint8_t code = w.info[0], id = w.info[1];
        const Bytes data(w.info.begin() + 4, w.info.end());
        if (w.protocol == kProtocolLcp) {
            if (code == 1) {
                peerSends(kProtocolLcp, cp(2, id, data));
                if (!lcpRequested_) peerSends(kProtocolLcp, cp(1, 1, {}));
                lcpRequested_ = true;
            } else if (code == 5 && peerAnswersTerminate) {
                peerSends(kProtocolLcp, cp(6, id));
            }
        } else if (w.protocol == kProtocolIpcp) {
            if (code == 1) {
                if (!ipcpRequested_) peerSends(kProtocolIpcp, cp(1, 1, {3, 6, 10, 0, 0, 1}));
                ipcpRequested_ = true;
                const bool zero = data.size() >= 6 && data[0] == 3 && data[2] == 0 && data[3] == 0 &&
                                  data[4] == 0 && data[5] == 0;
                if (zero)
                    peerSends(kProtocolIpcp,
                              cp(3, id, {3, 6, peerGives[0], peerGives[1], peerGives[2], peerGives[3]}));
                else
                    peerSends(kProtocolIpcp, cp(2, id, data));
            }
        } else if (w.protocol == kProtocolIp) {
            datagramsOut.push_back(w.info);
        }
    }
    void newCall() { lcpRequested_ = ipcpRequested_ = false; }

    // The UDP payloads the unit sent to the server (after the device ID).
    std::vector<Bytes> udpPayloads() {
        frames(kProtocolIp);
        std::vector<Bytes> out;
        for (const Bytes& d : datagramsOut) {
            const UdpView v = checkUdpDatagram(d);
            if (v.check == DatagramCheck::Ok && v.payload.size() >= 3)
                out.emplace_back(v.payload.begin() + 3, v.payload.end());
        }
        return out;
    }

    bool logged(const std::string& line) {
        for (const auto& l : log.lines)
            if (l == line) return true;
        return false;
    }

private:
    bool lcpRequested_ = false;
    bool ipcpRequested_ = false;
};

}  // namespace tarvik::test
