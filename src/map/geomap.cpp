#include "map/geomap.h"

#include <algorithm>
#include <cmath>

namespace tarvik::map {
namespace {

constexpr double kKmPerDegree = kEarthRadiusKm * kPi / 180.0;

bool finite(const Location& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.altitude);
}

}  // namespace

GeoMap::GeoMap() : layers_{{"Rivers", true}, {"Glaciers", true}, {"Borders", true}, {"Lakes", true}} {}

GeoMap GeoMap::fromTemplate(MapTemplate t) {
    GeoMap m;
    if (t == MapTemplate::NorthAmerica) {
        m.centreLat_ = 45;
        m.centreLon_ = -98;
        m.altitudeKm_ = 5000;
    } else if (t == MapTemplate::Europe) {
        m.centreLat_ = 52;
        m.centreLon_ = 12;
        m.altitudeKm_ = 4000;
    } else {
        throw MapError("Unknown map template");
    }
    return m;
}

void GeoMap::changed(Change c) {
    ++revision_;
    saved = false;
    if (onChange) onChange(c);
}

void GeoMap::setUnits(Units u) {
    if (u != Units::Kilometres && u != Units::Miles) throw MapError("Invalid units");
    if (u == units_) return;
    units_ = u;
    for (RouteLeg& l : legs_)
        l.distance = distance(l.from, l.to);
    changed(Change::View);  // the scale bar and the itinerary
}

double GeoMap::altitude() const {
    return fromKm(altitudeKm_, units_);
}

void GeoMap::setAltitude(double a) {
    setAltitudeKm(toKm(a, units_));
}

void GeoMap::setAltitudeKm(double km) {
    if (!std::isfinite(km) || km <= 0) throw MapError("Invalid altitude");
    km = std::clamp(km, kMinAltitudeKm, kMaxAltitudeKm);
    if (km == altitudeKm_) return;
    altitudeKm_ = km;
    changed(Change::View);
}

void GeoMap::setCentre(const Location& p) {
    const Location c = checkedLocation(p);
    const double lat = c.latitude, lon = wrapLongitude(c.longitude);
    if (lat == centreLat_ && lon == centreLon_) return;
    centreLat_ = lat;
    centreLon_ = lon;
    changed(Change::View);
}

void GeoMap::goTo(const Location& p) {
    setCentre(p);
    if (p.altitude > 0) setAltitude(p.altitude);
}

void GeoMap::zoomIn() {
    setAltitudeKm(std::max(kMinAltitudeKm, altitudeKm_ / kZoomFactor));
}

void GeoMap::zoomOut() {
    setAltitudeKm(std::min(kMaxAltitudeKm, altitudeKm_ * kZoomFactor));
}

void GeoMap::setSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    changed(Change::View);
}

double GeoMap::pixelsPerDegreeY() const {
    return height_ / (altitudeKm_ / kKmPerDegree);
}

double GeoMap::pixelsPerDegreeX() const {
    // The standard parallel is the view's centre, so the view is true to scale where the vehicle is;
    // beyond 60 degrees it stays at cos 60 so the polar views keep their width.
    const double lat = std::clamp(centreLat_, -60.0, 60.0);
    return pixelsPerDegreeY() * std::cos(lat * kPi / 180);
}

double GeoMap::locationToX(const Location& p) const {
    return width_ / 2.0 + wrapLongitude(p.longitude - centreLon_) * pixelsPerDegreeX();
}

double GeoMap::locationToY(const Location& p) const {
    return height_ / 2.0 - (p.latitude - centreLat_) * pixelsPerDegreeY();
}

std::optional<Location> GeoMap::pointToLocation(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const double lat = centreLat_ + (height_ / 2.0 - y) / pixelsPerDegreeY();
    if (lat > 90 || lat < -90) return std::nullopt;  // off the world
    const double lon = wrapLongitude(centreLon_ + (x - width_ / 2.0) / pixelsPerDegreeX());
    return Location{lat, lon, 0};
}

void GeoMap::setLayerVisible(std::size_t index, bool visible) {
    if (index >= layers_.size()) throw MapError("Subscript out of range");
    if (layers_[index].visible == visible) return;
    layers_[index].visible = visible;
    changed(Change::View);
}

bool GeoMap::layerVisible(const std::string& name) const {
    for (const MapLayer& l : layers_)
        if (l.name == name) return l.visible;
    return false;
}

void GeoMap::setMapStyle(int style) {
    if (style != 0 && style != 1) throw MapError("Invalid map style");
    if (style == mapStyle_) return;
    mapStyle_ = style;
    changed(Change::View);
}

void GeoMap::setGraticuleDensity(int lines) {
    if (lines < 1 || lines > 50) throw MapError("Invalid graticule density");
    if (lines == graticuleDensity_) return;
    graticuleDensity_ = lines;
    changed(Change::View);
}

// ---- data sets ----

std::string GeoMap::checkedName(const std::string& name) {
    if (name.size() > kMaxNameLength) throw MapError("Name too long");
    return name;
}

Location GeoMap::checkedLocation(const Location& p) {
    if (!finite(p) || p.latitude < -90 || p.latitude > 90 || p.longitude < -360 || p.longitude > 360)
        throw MapError("Invalid location");
    return p;
}

const DataSet* GeoMap::findSet(DataSetId d) const {
    for (const DataSet& s : dataSets_)
        if (s.id == d.value) return &s;
    throw MapError("The data set has been deleted");
}

DataSet* GeoMap::findSet(DataSetId d) {
    return const_cast<DataSet*>(static_cast<const GeoMap*>(this)->findSet(d));
}

DataSetId GeoMap::dataSetAt(std::size_t index1) const {
    if (index1 < 1 || index1 > dataSets_.size()) throw MapError("Subscript out of range");
    return {dataSets_[index1 - 1].id};
}

DataSetId GeoMap::addDataSet(const std::string& name) {
    if (dataSets_.size() >= kMaxDataSets) throw MapError("Too many data sets");
    dataSets_.push_back({nextId_++, checkedName(name), 0});
    changed(Change::Objects);
    return {dataSets_.back().id};
}

const std::string& GeoMap::dataSetName(DataSetId d) const {
    return findSet(d)->name;
}

int GeoMap::dataSetSymbol(DataSetId d) const {
    return findSet(d)->symbol;
}

void GeoMap::setDataSetSymbol(DataSetId d, int symbol) {
    DataSet* s = findSet(d);
    if (s->symbol == symbol) return;
    s->symbol = symbol;
    changed(Change::Objects);
}

void GeoMap::deleteDataSet(DataSetId d) {
    findSet(d);
    std::erase_if(pushpins_, [&](const Pushpin& p) { return p.dataSet == d.value; });
    if (selection_ && std::none_of(pushpins_.begin(), pushpins_.end(),
                                   [&](const Pushpin& p) { return p.id == *selection_; }))
        selection_.reset();
    std::erase_if(dataSets_, [&](const DataSet& s) { return s.id == d.value; });
    changed(Change::Objects);
}

// ---- pushpins ----

const Pushpin* GeoMap::findPin(PushpinId p) const {
    for (const Pushpin& pin : pushpins_)
        if (pin.id == p.value) return &pin;
    throw MapError("The pushpin has been deleted");
}

Pushpin* GeoMap::findPin(PushpinId p) {
    return const_cast<Pushpin*>(static_cast<const GeoMap*>(this)->findPin(p));
}

PushpinId GeoMap::addPushpin(const Location& p, const std::string& name) {
    if (pushpins_.size() >= kMaxPushpins) throw MapError("Too many pushpins");
    Pushpin pin;
    pin.id = nextId_++;
    pin.name = checkedName(name);
    pin.location = checkedLocation(p);
    pin.location.longitude = wrapLongitude(pin.location.longitude);
    pushpins_.push_back(pin);
    changed(Change::Objects);
    return {pin.id};
}

const std::string& GeoMap::pushpinName(PushpinId p) const {
    return findPin(p)->name;
}

void GeoMap::setPushpinName(PushpinId p, const std::string& name) {
    Pushpin* pin = findPin(p);
    if (pin->name == name) return;
    pin->name = checkedName(name);
    changed(Change::Objects);
}

Location GeoMap::pushpinLocation(PushpinId p) const {
    return findPin(p)->location;
}

void GeoMap::setPushpinLocation(PushpinId p, const Location& where) {
    Pushpin* pin = findPin(p);
    Location l = checkedLocation(where);
    l.longitude = wrapLongitude(l.longitude);
    if (pin->location == l) return;
    pin->location = l;
    changed(Change::Objects);
}

int GeoMap::pushpinSymbol(PushpinId p) const {
    return findPin(p)->symbol;
}

void GeoMap::setPushpinSymbol(PushpinId p, int symbol) {
    Pushpin* pin = findPin(p);
    if (pin->symbol == symbol) return;
    pin->symbol = symbol;
    changed(Change::Objects);
}

void GeoMap::setPushpinBalloonState(PushpinId p, int state) {
    Pushpin* pin = findPin(p);
    if (state < 0 || state > 1) throw MapError("Invalid balloon state");
    if (pin->balloonState == state) return;
    pin->balloonState = state;
    changed(Change::Objects);
}

void GeoMap::setPushpinHighlight(PushpinId p, bool on) {
    Pushpin* pin = findPin(p);
    if (pin->highlighted == on) return;
    pin->highlighted = on;
    changed(Change::Objects);
}

void GeoMap::selectPushpin(PushpinId p) {
    findPin(p);
    if (selection_ == p.value) return;
    selection_ = p.value;
    changed(Change::Objects);
}

void GeoMap::moveToDataSet(PushpinId p, DataSetId d) {
    Pushpin* pin = findPin(p);
    findSet(d);
    if (pin->dataSet == d.value) return;
    pin->dataSet = d.value;
    changed(Change::Objects);
}

void GeoMap::deletePushpin(PushpinId p) {
    findPin(p);
    std::erase_if(pushpins_, [&](const Pushpin& pin) { return pin.id == p.value; });
    if (selection_ == p.value) selection_.reset();
    changed(Change::Objects);
}

// ---- the active route ----

void GeoMap::clearRoute() {
    if (route_.empty() && legs_.empty() && !calculated_) return;
    route_.clear();
    legs_.clear();
    calculated_ = false;
    changed(Change::Objects);
}

void GeoMap::addWaypoint(const Location& p, const std::string& name) {
    if (route_.size() >= kMaxWaypoints) throw MapError("Too many waypoints");
    route_.push_back({checkedName(name), checkedLocation(p)});
    route_.back().location.longitude = wrapLongitude(route_.back().location.longitude);
    calculated_ = false;
    legs_.clear();
    changed(Change::Objects);
}

Location GeoMap::waypointLocation(std::size_t index1) const {
    if (index1 < 1 || index1 > route_.size()) throw MapError("Subscript out of range");
    return route_[index1 - 1].location;
}

void GeoMap::setWaypointLocation(std::size_t index1, const Location& p) {
    if (index1 < 1 || index1 > route_.size()) throw MapError("Subscript out of range");
    Location l = checkedLocation(p);
    l.longitude = wrapLongitude(l.longitude);
    if (route_[index1 - 1].location == l) return;
    route_[index1 - 1].location = l;
    calculated_ = false;
    legs_.clear();
    changed(Change::Objects);
}

void GeoMap::calculateRoute() {
    if (route_.size() < 2) throw MapError("A route needs a start and a destination");
    legs_.clear();
    for (std::size_t i = 1; i < route_.size(); ++i) {
        const Location& a = route_[i - 1].location;
        const Location& b = route_[i].location;
        legs_.push_back({a, b, distance(a, b), initialBearing(a, b)});
    }
    calculated_ = true;
    changed(Change::Objects);
}

double GeoMap::routeDistance() const {
    double sum = 0;
    for (const RouteLeg& l : legs_)
        sum += l.distance;
    return sum;
}

}  // namespace tarvik::map
