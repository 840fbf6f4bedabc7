#pragma once

// The five bearers as recorders, for the link protocol's tests and fuzz targets (no Qt, no gtest): every
// frame set handed to a bearer, with what its sender was given. The Internet and Globalstar bearers are
// the real link sides over recording senders, so the copy to the previous server and the Globalstar
// addresses are theirs.

#include <array>
#include <cstdint>
#include <vector>

#include "bearers/globalstar/globalstarbearer.h"
#include "bearers/internet/internetlinkbearer.h"
#include "bearers/iridium/iridiumbearer.h"
#include "bearers/rf/rfbearer.h"
#include "bearers/satellite/satbearer.h"
#include "core/settings.h"
#include "link/link.h"

namespace tarvik::test {

class RecordingSenders : public PagerPort {
public:
    struct Sent {
        std::int32_t bearer = 0;
        Bytes frameSet;
        bool both = false;                      // sendInternet's copy to the previous server
        std::array<std::int16_t, 4> address{};  // SendGlobalstar's server address
        std::int32_t sourcePort = 0, destinationPort = 0;
    };
    std::vector<Sent> sent;
    bool open = true;                               // every port
    std::array<bool, 6> openFor{1, 1, 1, 1, 1, 1};  // by bearer number
    bool gpsOpen = false;
    std::vector<Bytes> gpsWritten;

    explicit RecordingSenders(Settings& settings)
        : internet_(settings, internetSender_), globalstar_(settings, globalstarPath_) {}

    // Adds the five bearers to the link.
    void attach(Link& link) {
        for (Bearer* b : std::array<Bearer*, 5>{&sat_, &internet_, &rf_, &globalstar_, &iridium_})
            link.addBearer(*b);
    }

    bool portOpen(std::int32_t b) const { return open && b >= 0 && b < 6 && openFor[b]; }
    bool gpsPortOpen() override { return gpsOpen; }
    void writeGpsPort(const Bytes& b) override { gpsWritten.push_back(b); }

    // The frame sets sent since the last call, and forgets them.
    std::vector<Sent> take() {
        std::vector<Sent> v;
        v.swap(sent);
        return v;
    }

private:
    // A serial bearer's sender: records the frame set.
    class Plain : public Bearer {
    public:
        Plain(const BearerProfile& profile, RecordingSenders& r) : Bearer(profile), r_(r) {}
        bool portOpen() override { return r_.portOpen(number()); }
        void send(const Bytes& b, bool) override { r_.sent.push_back({number(), b}); }

    private:
        RecordingSenders& r_;
    };
    class InternetRecorder : public InternetSender {
    public:
        explicit InternetRecorder(RecordingSenders& r) : r_(r) {}
        bool socketBound() override { return r_.portOpen(bearer::Internet); }
        void sendInternet(const Bytes& b, bool both) override { r_.sent.push_back({bearer::Internet, b, both}); }

    private:
        RecordingSenders& r_;
    };
    class GlobalstarRecorder : public GlobalstarDataPath {
    public:
        explicit GlobalstarRecorder(RecordingSenders& r) : r_(r) {}
        bool portOpen() override { return r_.portOpen(bearer::GS); }
        void SendGlobalstar(const Bytes& b, const std::array<std::int16_t, 4>& address, std::int32_t source,
                            std::int32_t destination) override {
            r_.sent.push_back({bearer::GS, b, false, address, source, destination});
        }

    private:
        RecordingSenders& r_;
    };

    Plain sat_{kSatProfile, *this}, rf_{kRfProfile, *this}, iridium_{kIridiumProfile, *this};
    InternetRecorder internetSender_{*this};
    GlobalstarRecorder globalstarPath_{*this};
    InternetLinkBearer internet_;
    GlobalstarBearer globalstar_;
};

}  // namespace tarvik::test
