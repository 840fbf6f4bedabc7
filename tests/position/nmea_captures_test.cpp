// Real receiver output: every capture of the shared test data goes through the serial reader and the
// parser as the receiver sent it; then, with the capture's lines ended by CR LF as on the wire, every
// $GPRMC with status A and a good checksum must give the position of the independent reference decoding
// (the "TPV" reports of the matching .chk file, matched by time).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gps_rig.h"
#include "position/gpsinputs.h"
#include "position/nmea.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

fs::path captureFolder() {
    return fs::path(TARVIK_SHARED_DIR) / "testdata" / "nmea";
}

std::vector<fs::path> captures() {
    std::vector<fs::path> out;
    if (!fs::is_directory(captureFolder())) return out;
    for (const auto& e : fs::directory_iterator(captureFolder()))
        if (e.path().extension() == ".log") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// The text of a JSON string member ("name":"...") or number member ("name":123.4) of a one-line object.
bool jsonString(const std::string& obj, const std::string& name, std::string& out) {
    const std::string key = "\"" + name + "\":\"";
    const std::size_t at = obj.find(key);
    if (at == std::string::npos) return false;
    const std::size_t end = obj.find('"', at + key.size());
    if (end == std::string::npos) return false;
    out = obj.substr(at + key.size(), end - at - key.size());
    return true;
}

// A decimal number at the start of a text (locale-independent).
bool leadingNumber(std::string_view text, double& out) {
    return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc();
}

bool jsonNumber(const std::string& obj, const std::string& name, double& out) {
    const std::string key = "\"" + name + "\":";
    const std::size_t at = obj.find(key);
    if (at == std::string::npos) return false;
    return leadingNumber(std::string_view(obj).substr(at + key.size()), out);
}

struct LatLon {
    double lat, lon;
};

// The reference positions by time ("2001-06-06T22:53:08.000Z").
std::multimap<std::string, LatLon> referenceFixes(const fs::path& chk) {
    std::multimap<std::string, LatLon> out;
    std::ifstream in(chk);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("{\"class\":\"TPV\"", 0) != 0) continue;
        std::string time;
        LatLon p{};
        if (jsonString(line, "time", time) && jsonNumber(line, "lat", p.lat) &&
            jsonNumber(line, "lon", p.lon))
            out.emplace(time, p);
    }
    return out;
}

// The test's own reading of a sentence: a good checksum in upper-case hex, and its comma fields.
bool goodChecksum(const std::string& s) {
    const std::size_t star = s.find('*');
    if (star == std::string::npos || s.size() < star + 3) return false;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(s[i]);
    static const char* hex = "0123456789ABCDEF";
    return s[star + 1] == hex[sum >> 4] && s[star + 2] == hex[sum & 15];
}

double degrees(const std::string& value, const std::string& hemisphere) {
    double v = 0;
    leadingNumber(value, v);
    const double d = std::floor(v / 100);
    const double r = d + (v - d * 100) / 60;
    return hemisphere == "S" || hemisphere == "W" ? -r : r;
}

// hhmmss(.fff) and ddmmyy to the reference's time text.
std::string referenceTime(const std::string& t, const std::string& d) {
    if (t.size() < 6 || d.size() < 6) return {};
    std::string ms = t.size() > 7 ? t.substr(7) : "";
    ms = (ms + "000").substr(0, 3);
    return "20" + d.substr(4, 2) + "-" + d.substr(2, 2) + "-" + d.substr(0, 2) + "T" + t.substr(0, 2) + ":" +
           t.substr(2, 2) + ":" + t.substr(4, 2) + "." + ms + "Z";
}

TEST(NmeaCaptures, EveryCaptureGoesThroughTheSerialReaderInChunks) {
    const auto files = captures();
    ASSERT_GT(files.size(), 50u) << "no captures in " << captureFolder();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        GpsRig r;
        r.settings.gpsActive = true;
        ManualTimer timer5;
        GpsSerialReader reader(r.port, timer5, r.settings, r.log, r.gps);
        reader.start();
        const std::string bytes = readFile(file);
        std::size_t at = 0;
        for (std::size_t n = 1; at < bytes.size(); n = n % 97 + 1) {
            r.port.queued += bytes.substr(at, n);
            at += n;
            timer5.fire();
            ASSERT_LE(reader.pending().size(), NmeaLineSplitter::kMaxPending);
            ASSERT_EQ(reader.pending().find('\r'), std::string::npos);
        }
        EXPECT_TRUE(timer5.isActive());
        const GpsFix& f = r.gps.currentFix;
        if (f.valid) {
            EXPECT_LE(std::fabs(f.latitude), 90.0);
            EXPECT_LE(std::fabs(f.longitude), 180.0);
        }
        for (const std::string& line : r.log.lines)
            EXPECT_TRUE(line == "<GPS> Checksum Error" || line == "<GPS> Parse Error") << line;
    }
}

TEST(NmeaCaptures, RmcPositionsAgreeWithTheReferenceDecoding) {
    const auto files = captures();
    ASSERT_GT(files.size(), 50u) << "no captures in " << captureFolder();
    int compared = 0, withoutReference = 0, referenceFromGga = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const fs::path chk = fs::path(file.string() + ".chk");
        if (!fs::exists(chk)) continue;
        const auto reference = referenceFixes(chk);

        // Lines as the receiver put them on the wire: each ended by CR LF.
        std::string wire;
        std::map<std::string, LatLon> ggaByTime;
        for (std::string line : split(readFile(file), '\n')) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            wire += line + "\r\n";
            const std::size_t dollar = line.find('$');
            if (dollar == std::string::npos || line.compare(dollar, 7, "$GPGGA,") != 0) continue;
            const auto f = split(line.substr(dollar), ',');
            if (f.size() > 5) ggaByTime[f[1]] = {degrees(f[2], f[3]), degrees(f[4], f[5])};
        }

        GpsRig r;
        r.settings.gpsActive = true;
        NmeaLineSplitter splitter;
        splitter.feed(wire, [&](std::string_view view) {
            const std::string line(view);
            r.gps.parseGPS(line);
            if (line.rfind("$GPRMC,", 0) != 0 || !goodChecksum(line)) return;
            const auto f = split(line.substr(0, line.find('*')), ',');
            if (f.size() < 11 || f[2] != "A") return;
            const auto range = reference.equal_range(referenceTime(f[1], f[9]));
            if (range.first == range.second) {
                ++withoutReference;
                return;
            }
            SCOPED_TRACE(line);
            const double lat = degrees(f[3], f[4]), lon = degrees(f[5], f[6]);
            const LatLon* agreeing = nullptr;
            bool fromGga = false;
            for (auto it = range.first; it != range.second; ++it) {
                const LatLon& ref = it->second;
                if (std::fabs(ref.lat - lat) <= 1e-6 && std::fabs(ref.lon - lon) <= 1e-6) agreeing = &ref;
                // The reference reports one position per time; where the receiver's own GGA of that
                // time gave another one, the reference holds the GGA's.
                const auto gga = ggaByTime.find(f[1]);
                if (gga != ggaByTime.end() && std::fabs(ref.lat - gga->second.lat) <= 1e-6 &&
                    std::fabs(ref.lon - gga->second.lon) <= 1e-6)
                    fromGga = true;
            }
            if (agreeing == nullptr && fromGga) {
                ++referenceFromGga;
                return;
            }
            ASSERT_NE(agreeing, nullptr) << "the sentence itself disagrees with its reference";
            const GpsFix& fix = r.gps.currentFix;
            ASSERT_TRUE(fix.valid);
            EXPECT_NEAR(fix.latitude, agreeing->lat, 1e-6);
            EXPECT_NEAR(fix.longitude, agreeing->lon, 1e-6);
            ++compared;
        });
    }
    std::printf("compared %d RMC positions; %d without a reference report, %d whose reference is the GGA's\n",
                compared, withoutReference, referenceFromGga);
    EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace tarvik::test
