#include "map/mapfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/inifile.h"
#include "map/json.h"

namespace tarvik::map {
namespace {

constexpr const char* kFormat = "Tarvik map";
constexpr double kVersion = 1;

Json num(double v) {
    return Json{v};
}
Json text(const std::string& s) {
    return Json{s};
}
Json flag(bool b) {
    return Json{b};
}

Json::Object locationFields(const std::string& name, const Location& p) {
    return {{"name", text(name)}, {"latitude", num(p.latitude)}, {"longitude", num(p.longitude)}};
}

// A whole number within [lo, hi].
int whole(const Json& j, const char* what, int lo, int hi) {
    const double v = j.number(what);
    if (v != std::floor(v) || v < lo || v > hi) throw MapFileError(std::string(what) + " out of range");
    return static_cast<int>(v);
}

double ranged(const Json& j, const char* what, double lo, double hi) {
    const double v = j.number(what);
    if (v < lo || v > hi) throw MapFileError(std::string(what) + " out of range");
    return v;
}

const Json::Array& bounded(const Json& j, const char* what, std::size_t most) {
    const Json::Array& a = j.array(what);
    if (a.size() > most) throw MapFileError(std::string("too many ") + what);
    return a;
}

Location readLocation(const Json& j) {
    return {ranged(j.at("latitude"), "latitude", -90, 90), ranged(j.at("longitude"), "longitude", -180, 180),
            0};
}

}  // namespace

std::string mapFileText(const GeoMap& m) {
    Json::Object doc;
    doc.emplace_back("format", text(kFormat));
    doc.emplace_back("version", num(kVersion));
    doc.emplace_back("units", text(m.units() == Units::Kilometres ? "km" : "miles"));
    const Location c = m.centre();
    doc.emplace_back("view", Json{Json::Object{{"latitude", num(c.latitude)},
                                               {"longitude", num(c.longitude)},
                                               {"altitudeKm", num(m.altitudeKm())}}});
    doc.emplace_back("mapStyle", num(m.mapStyle()));
    doc.emplace_back("graticuleDensity", num(m.graticuleDensity()));
    doc.emplace_back("paneState", num(m.paneState));
    doc.emplace_back("itineraryVisible", flag(m.itineraryVisible));
    Json::Array layers;
    for (const MapLayer& l : m.layers())
        layers.push_back(Json{Json::Object{{"name", text(l.name)}, {"visible", flag(l.visible)}}});
    doc.emplace_back("layers", Json{layers});
    Json::Array sets;
    for (const DataSet& s : m.dataSets())
        sets.push_back(Json{Json::Object{{"name", text(s.name)}, {"symbol", num(s.symbol)}}});
    doc.emplace_back("dataSets", Json{sets});
    Json::Array pins;
    for (const Pushpin& p : m.pushpins()) {
        std::size_t set = 0;
        for (std::size_t k = 0; k < m.dataSets().size(); ++k)
            if (m.dataSets()[k].id == p.dataSet) set = k + 1;
        Json::Object o = locationFields(p.name, p.location);
        o.emplace_back("symbol", num(p.symbol));
        o.emplace_back("dataSet", num(double(set)));
        o.emplace_back("balloonState", num(p.balloonState));
        o.emplace_back("highlighted", flag(p.highlighted));
        pins.push_back(Json{o});
    }
    doc.emplace_back("pushpins", Json{pins});
    Json::Array wps;
    for (const RouteWaypoint& w : m.waypoints()) {
        Json::Object o = locationFields(w.name, w.location);
        o.emplace_back("altitude", num(w.location.altitude));
        wps.push_back(Json{o});
    }
    doc.emplace_back("route",
                     Json{Json::Object{{"waypoints", Json{wps}}, {"calculated", flag(m.routeCalculated())}}});
    return Json{doc}.dump();
}

GeoMap parseMapFile(std::string_view input) {
    try {
        const Json doc = Json::parse(input);
        doc.object("the map file");
        if (doc.at("format").string("format") != kFormat) throw MapFileError("not a Tarvik map");
        if (doc.at("version").number("version") != kVersion) throw MapFileError("unknown map file version");
        GeoMap m;
        const std::string& units = doc.at("units").string("units");
        if (units == "km")
            m.setUnits(Units::Kilometres);
        else if (units == "miles")
            m.setUnits(Units::Miles);
        else
            throw MapFileError("unknown units");
        const Json& view = doc.at("view");
        view.object("view");
        m.setCentre(readLocation(view));
        m.setAltitudeKm(ranged(view.at("altitudeKm"), "altitudeKm", GeoMap::kMinAltitudeKm,
                               GeoMap::kMaxAltitudeKm));
        m.setMapStyle(whole(doc.at("mapStyle"), "mapStyle", 0, 1));
        m.setGraticuleDensity(whole(doc.at("graticuleDensity"), "graticuleDensity", 1, 50));
        m.paneState = whole(doc.at("paneState"), "paneState", 0, 3);
        m.itineraryVisible = doc.at("itineraryVisible").boolean("itineraryVisible");
        for (const Json& l : bounded(doc.at("layers"), "layers", 64)) {
            const std::string& name = l.at("name").string("layer name");
            const bool visible = l.at("visible").boolean("layer visibility");
            for (std::size_t k = 0; k < m.layers().size(); ++k)
                if (m.layers()[k].name == name) m.setLayerVisible(k, visible);
        }
        std::vector<DataSetId> sets;
        for (const Json& s : bounded(doc.at("dataSets"), "dataSets", GeoMap::kMaxDataSets)) {
            const DataSetId d = m.addDataSet(s.at("name").string("data set name"));
            m.setDataSetSymbol(d, whole(s.at("symbol"), "symbol", 0, 65535));
            sets.push_back(d);
        }
        for (const Json& p : bounded(doc.at("pushpins"), "pushpins", GeoMap::kMaxPushpins)) {
            const PushpinId id = m.addPushpin(readLocation(p), p.at("name").string("pushpin name"));
            m.setPushpinSymbol(id, whole(p.at("symbol"), "symbol", 0, 65535));
            const int set = whole(p.at("dataSet"), "dataSet", 0, int(sets.size()));
            if (set > 0) m.moveToDataSet(id, sets[std::size_t(set - 1)]);
            m.setPushpinBalloonState(id, whole(p.at("balloonState"), "balloonState", 0, 1));
            m.setPushpinHighlight(id, p.at("highlighted").boolean("highlighted"));
        }
        const Json& route = doc.at("route");
        route.object("route");
        for (const Json& w : bounded(route.at("waypoints"), "waypoints", GeoMap::kMaxWaypoints)) {
            Location l = readLocation(w);
            l.altitude = ranged(w.at("altitude"), "altitude", 0, 1e6);
            m.addWaypoint(l, w.at("name").string("waypoint name"));
        }
        if (route.at("calculated").boolean("calculated")) m.calculateRoute();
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
        if (data.size() > Json::kMaxInput) throw MapFileError("file too large");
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
