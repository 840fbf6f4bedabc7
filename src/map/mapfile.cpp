#include "map/mapfile.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/inifile.h"

namespace tarvik::map {
namespace {

// Objects keep their members in file order, so a map is written with its keys in the order below.
using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "Tarvik map";
constexpr int kVersion = 1;

// What the reader takes beyond the file's size: a map file nests four deep and holds at most about 80,000
// values (10,000 pushpins), names of at most 255 bytes and objects of at most 12 members, so anything far
// beyond that is refused before a document is built.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxValues = 200000;
constexpr std::size_t kMaxString = 4096;
constexpr std::size_t kMaxMembers = 64;

// A first pass over the text, event by event, that refuses what the map file never holds: nesting deeper
// than kMaxDepth, more than kMaxValues values, a text longer than kMaxString bytes, an object with more
// than kMaxMembers members or a key twice, a number too large or too small for a double (other than
// zero), and text that is not JSON. Only a text that passes is then read into a document.
class Limits : public nlohmann::json_sax<Json> {
public:
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t v, const string_t& text) override {
        // The library reads a number below the smallest double as 0; such a number is refused like one
        // above the largest.
        if (v == 0 && mantissaHasDigit(text)) throw MapFileError("number out of range");
        return value();
    }
    bool string(string_t& s) override {
        checkLength(s);
        return value();
    }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        value();
        ++open_;
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        checkLength(k);
        std::vector<string_t>& seen = keys_.back();
        if (seen.size() >= kMaxMembers) throw MapFileError("too many members in an object");
        for (const string_t& s : seen)
            if (s == k) throw MapFileError("duplicate key '" + k + "'");
        seen.push_back(k);
        return true;
    }
    bool end_object() override {
        --open_;
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        value();
        ++open_;
        return true;
    }
    bool end_array() override {
        --open_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
        throw MapFileError(e.what());
    }

private:
    // One more value at the current depth (a value inside n open arrays and objects is at depth n).
    bool value() {
        if (open_ > kMaxDepth) throw MapFileError("nested too deep");
        if (++values_ > kMaxValues) throw MapFileError("too many values");
        return true;
    }
    static void checkLength(const string_t& s) {
        if (s.size() > kMaxString) throw MapFileError("string too long");
    }
    static bool mantissaHasDigit(const string_t& number) {
        for (const char c : number) {
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') return true;
        }
        return false;
    }

    int open_ = 0;
    std::size_t values_ = 0;
    std::vector<std::vector<string_t>> keys_;  // the keys met so far in each open object
};

Json parseJson(std::string_view text) {
    if (text.size() > kMaxMapFileSize) throw MapFileError("file too large");
    // The library passes over a leading byte-order mark; a map file never starts with one.
    if (text.starts_with("\xEF\xBB\xBF")) throw MapFileError("byte-order mark at the start");
    Limits limits;
    Json::sax_parse(text, &limits);
    return Json::parse(text);
}

// A whole number is written without a fraction ("67"); any other number in a form that reads back to the
// same double. A number that is not finite is written as 0.
Json num(double v) {
    constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
    if (!std::isfinite(v)) v = 0;
    if (v == std::floor(v) && std::fabs(v) < kExactIntegers && !(v == 0 && std::signbit(v)))
        return Json(static_cast<std::int64_t>(v));
    return Json(v);
}

Json object(std::initializer_list<std::pair<const char*, Json>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members)
        o[k] = v;
    return o;
}

Json locationFields(const std::string& name, const Location& p) {
    return object({{"name", name}, {"latitude", num(p.latitude)}, {"longitude", num(p.longitude)}});
}

// Typed access; a value of another type or a missing member raises MapFileError naming `what`.
const Json& member(const Json& j, const char* key) {
    if (j.is_object()) {
        const auto it = j.find(key);
        if (it != j.end()) return *it;
    }
    throw MapFileError(std::string("missing '") + key + "'");
}

void requireObject(const Json& j, const char* what) {
    if (!j.is_object()) throw MapFileError(std::string(what) + " is not an object");
}

double number(const Json& j, const char* what) {
    if (!j.is_number()) throw MapFileError(std::string(what) + " is not a number");
    return j.get<double>();
}

const std::string& text(const Json& j, const char* what) {
    if (!j.is_string()) throw MapFileError(std::string(what) + " is not a text");
    return j.get_ref<const std::string&>();
}

bool flag(const Json& j, const char* what) {
    if (!j.is_boolean()) throw MapFileError(std::string(what) + " is not true or false");
    return j.get<bool>();
}

// A whole number within [lo, hi].
int whole(const Json& j, const char* what, int lo, int hi) {
    const double v = number(j, what);
    if (v != std::floor(v) || v < lo || v > hi) throw MapFileError(std::string(what) + " out of range");
    return static_cast<int>(v);
}

double ranged(const Json& j, const char* what, double lo, double hi) {
    const double v = number(j, what);
    if (v < lo || v > hi) throw MapFileError(std::string(what) + " out of range");
    return v;
}

const Json& bounded(const Json& j, const char* what, std::size_t most) {
    if (!j.is_array()) throw MapFileError(std::string(what) + " is not an array");
    if (j.size() > most) throw MapFileError(std::string("too many ") + what);
    return j;
}

Location readLocation(const Json& j) {
    return {ranged(member(j, "latitude"), "latitude", -90, 90),
            ranged(member(j, "longitude"), "longitude", -180, 180), 0};
}

}  // namespace

std::string mapFileText(const GeoMap& m) {
    const Location c = m.centre();
    Json layers = Json::array();
    for (const MapLayer& l : m.layers())
        layers.push_back(object({{"name", l.name}, {"visible", l.visible}}));
    Json sets = Json::array();
    for (const DataSet& s : m.dataSets())
        sets.push_back(object({{"name", s.name}, {"symbol", num(s.symbol)}}));
    Json pins = Json::array();
    for (const Pushpin& p : m.pushpins()) {
        std::size_t set = 0;
        for (std::size_t k = 0; k < m.dataSets().size(); ++k)
            if (m.dataSets()[k].id == p.dataSet) set = k + 1;
        Json o = locationFields(p.name, p.location);
        o["symbol"] = num(p.symbol);
        o["dataSet"] = num(double(set));
        o["balloonState"] = num(p.balloonState);
        o["highlighted"] = p.highlighted;
        pins.push_back(std::move(o));
    }
    Json wps = Json::array();
    for (const RouteWaypoint& w : m.waypoints()) {
        Json o = locationFields(w.name, w.location);
        o["altitude"] = num(w.location.altitude);
        wps.push_back(std::move(o));
    }
    const Json doc = object({
        {"format", kFormat},
        {"version", kVersion},
        {"units", m.units() == Units::Kilometres ? "km" : "miles"},
        {"view", object({{"latitude", num(c.latitude)},
                         {"longitude", num(c.longitude)},
                         {"altitudeKm", num(m.altitudeKm())}})},
        {"mapStyle", num(m.mapStyle())},
        {"graticuleDensity", num(m.graticuleDensity())},
        {"paneState", num(m.paneState)},
        {"itineraryVisible", m.itineraryVisible},
        {"layers", layers},
        {"dataSets", sets},
        {"pushpins", pins},
        {"route", object({{"waypoints", wps}, {"calculated", m.routeCalculated()}})},
    });
    try {
        return doc.dump(2) + '\n';
    } catch (const Json::exception& e) {  // a name that is not UTF-8
        throw MapFileError(e.what());
    }
}

GeoMap parseMapFile(std::string_view input) {
    try {
        const Json doc = parseJson(input);
        requireObject(doc, "the map file");
        if (text(member(doc, "format"), "format") != kFormat) throw MapFileError("not a Tarvik map");
        if (number(member(doc, "version"), "version") != kVersion)
            throw MapFileError("unknown map file version");
        GeoMap m;
        const std::string& units = text(member(doc, "units"), "units");
        if (units == "km")
            m.setUnits(Units::Kilometres);
        else if (units == "miles")
            m.setUnits(Units::Miles);
        else
            throw MapFileError("unknown units");
        const Json& view = member(doc, "view");
        requireObject(view, "view");
        m.setCentre(readLocation(view));
        m.setAltitudeKm(
            ranged(member(view, "altitudeKm"), "altitudeKm", GeoMap::kMinAltitudeKm, GeoMap::kMaxAltitudeKm));
        m.setMapStyle(whole(member(doc, "mapStyle"), "mapStyle", 0, 1));
        m.setGraticuleDensity(whole(member(doc, "graticuleDensity"), "graticuleDensity", 1, 50));
        m.paneState = whole(member(doc, "paneState"), "paneState", 0, 3);
        m.itineraryVisible = flag(member(doc, "itineraryVisible"), "itineraryVisible");
        for (const Json& l : bounded(member(doc, "layers"), "layers", 64)) {
            const std::string& name = text(member(l, "name"), "layer name");
            const bool visible = flag(member(l, "visible"), "layer visibility");
            for (std::size_t k = 0; k < m.layers().size(); ++k)
                if (m.layers()[k].name == name) m.setLayerVisible(k, visible);
        }
        std::vector<DataSetId> sets;
        for (const Json& s : bounded(member(doc, "dataSets"), "dataSets", GeoMap::kMaxDataSets)) {
            const DataSetId d = m.addDataSet(text(member(s, "name"), "data set name"));
            m.setDataSetSymbol(d, whole(member(s, "symbol"), "symbol", 0, 65535));
            sets.push_back(d);
        }
        for (const Json& p : bounded(member(doc, "pushpins"), "pushpins", GeoMap::kMaxPushpins)) {
            const PushpinId id = m.addPushpin(readLocation(p), text(member(p, "name"), "pushpin name"));
            m.setPushpinSymbol(id, whole(member(p, "symbol"), "symbol", 0, 65535));
            const int set = whole(member(p, "dataSet"), "dataSet", 0, int(sets.size()));
            if (set > 0) m.moveToDataSet(id, sets[std::size_t(set - 1)]);
            m.setPushpinBalloonState(id, whole(member(p, "balloonState"), "balloonState", 0, 1));
            m.setPushpinHighlight(id, flag(member(p, "highlighted"), "highlighted"));
        }
        const Json& route = member(doc, "route");
        requireObject(route, "route");
        for (const Json& w : bounded(member(route, "waypoints"), "waypoints", GeoMap::kMaxWaypoints)) {
            Location l = readLocation(w);
            l.altitude = ranged(member(w, "altitude"), "altitude", 0, 1e6);
            m.addWaypoint(l, text(member(w, "name"), "waypoint name"));
        }
        if (flag(member(route, "calculated"), "calculated")) m.calculateRoute();
        m.saved = true;
        m.onChange = nullptr;
        return m;
    } catch (const MapFileError&) {
        throw;
    } catch (const std::exception& e) {
        throw MapFileError(e.what());
    }
}

GeoMap loadMapFile(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw MapFileError(std::strerror(errno));
    std::string data;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        data.append(buf, n);
        if (data.size() > kMaxMapFileSize) throw MapFileError("file too large");
        if (n < sizeof buf) break;
    }
    if (std::ferror(f.get())) throw MapFileError("read error");
    return parseMapFile(data);
}

void saveMapFile(const GeoMap& map, const std::string& path) {
    try {
        replaceFileContents(path, mapFileText(map));
    } catch (const std::exception& e) {
        throw MapFileError(e.what());
    }
}

}  // namespace tarvik::map
