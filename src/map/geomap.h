#pragma once

// The moving map's model: one open map with its view (centre, altitude as the vertical ground extent,
// pixel size), an equirectangular projection, data sets holding named pushpins with symbols, and an active
// route of waypoints calculated as great-circle legs. Plain C++: the map widget draws it, the main window
// drives it. Objects are reached by handles; a handle whose object was deleted fails (MapError) on use.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/geo.h"

namespace tarvik::map {

// A failed map operation: a deleted object, an index out of range, a bad value.
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DataSetId {
    std::uint32_t value = 0;
    bool operator==(const DataSetId&) const = default;
};
struct PushpinId {
    std::uint32_t value = 0;
    bool operator==(const PushpinId&) const = default;
};

struct DataSet {
    std::uint32_t id = 0;
    std::string name;
    int symbol = 0;
};

struct Pushpin {
    std::uint32_t id = 0;
    std::string name;
    Location location;
    int symbol = 0;
    std::uint32_t dataSet = 0;  // 0: on the map, in no data set
    int balloonState = 0;       // 0 just the pin, 1 its name beside it
    bool highlighted = false;   // drawn with a halo
};

// One leg of a calculated route.
struct RouteLeg {
    Location from, to;
    double distance = 0;  // in the map's unit
    double bearing = 0;   // initial, degrees
};

struct RouteWaypoint {
    std::string name;
    Location location;
};

// Named layers of background detail; each can be switched off.
struct MapLayer {
    std::string name;
    bool visible = true;
};

// Template views for a new map.
enum class MapTemplate { NorthAmerica = 1, Europe = 2 };

class GeoMap {
public:
    static constexpr double kMinAltitudeKm = 0.5;
    static constexpr double kMaxAltitudeKm = 20000;  // the whole height of the world
    static constexpr double kZoomFactor = 2;
    static constexpr std::size_t kMaxDataSets = 256;
    static constexpr std::size_t kMaxPushpins = 10000;
    static constexpr std::size_t kMaxWaypoints = 50;
    static constexpr std::size_t kMaxNameLength = 255;

    GeoMap();
    static GeoMap fromTemplate(MapTemplate t);

    // What a change touches: the view (everything is drawn again) or the objects on it.
    enum class Change { View, Objects };
    // Called after every change that alters what the map shows (never for a write of the same value).
    std::function<void(Change)> onChange;
    std::uint64_t revision() const { return revision_; }

    // ---- units ----
    Units units() const { return units_; }
    void setUnits(Units u);

    // ---- view ----
    Location centre() const { return {centreLat_, centreLon_, altitude()}; }
    double altitude() const;  // the map's unit
    void setAltitude(double a);
    double altitudeKm() const { return altitudeKm_; }
    void setAltitudeKm(double km);
    void setCentre(const Location& p);  // keeps the altitude
    void goTo(const Location& p);       // centres there; an altitude above 0 becomes the view's
    void zoomIn();
    void zoomOut();
    int width() const { return width_; }
    int height() const { return height_; }
    void setSize(int width, int height);

    // ---- projection (pixels of the map window) ----
    double pixelsPerDegreeY() const;
    double pixelsPerDegreeX() const;
    double locationToX(const Location& p) const;
    double locationToY(const Location& p) const;
    std::optional<Location> pointToLocation(double x, double y) const;
    double distance(const Location& a, const Location& b) const { return surfaceDistance(a, b, units_); }

    // ---- background ----
    std::vector<MapLayer>& layers() { return layers_; }
    const std::vector<MapLayer>& layers() const { return layers_; }
    void setLayerVisible(std::size_t index, bool visible);
    bool layerVisible(const std::string& name) const;
    int mapStyle() const { return mapStyle_; }  // 0 colour, 1 grey
    void setMapStyle(int style);
    int graticuleDensity() const { return graticuleDensity_; }  // lines aimed at across the view's height
    void setGraticuleDensity(int lines);
    bool saved = false;  // the map need not be saved again before it closes

    // ---- data sets ----
    std::size_t dataSetCount() const { return dataSets_.size(); }
    DataSetId dataSetAt(std::size_t index1) const;  // 1-based
    DataSetId addDataSet(const std::string& name);
    const std::string& dataSetName(DataSetId d) const;
    int dataSetSymbol(DataSetId d) const;
    void setDataSetSymbol(DataSetId d, int symbol);
    void deleteDataSet(DataSetId d);  // and every pushpin in it
    const std::vector<DataSet>& dataSets() const { return dataSets_; }

    // ---- pushpins ----
    PushpinId addPushpin(const Location& p, const std::string& name);
    const std::string& pushpinName(PushpinId p) const;
    void setPushpinName(PushpinId p, const std::string& name);
    Location pushpinLocation(PushpinId p) const;
    void setPushpinLocation(PushpinId p, const Location& where);
    int pushpinSymbol(PushpinId p) const;
    void setPushpinSymbol(PushpinId p, int symbol);
    void setPushpinBalloonState(PushpinId p, int state);
    void setPushpinHighlight(PushpinId p, bool on);
    void selectPushpin(PushpinId p);  // the map's selection
    void moveToDataSet(PushpinId p, DataSetId d);
    void deletePushpin(PushpinId p);
    std::optional<std::uint32_t> selection() const { return selection_; }
    const std::vector<Pushpin>& pushpins() const { return pushpins_; }
    const Pushpin& pushpin(PushpinId p) const { return *findPin(p); }

    // ---- the active route ----
    void clearRoute();
    std::size_t waypointCount() const { return route_.size(); }
    void addWaypoint(const Location& p, const std::string& name);
    Location waypointLocation(std::size_t index1) const;
    void setWaypointLocation(std::size_t index1, const Location& p);
    const std::vector<RouteWaypoint>& waypoints() const { return route_; }
    // Calculates the legs between consecutive waypoints (at least two are needed).
    void calculateRoute();
    bool routeCalculated() const { return calculated_; }
    const std::vector<RouteLeg>& legs() const { return legs_; }
    double routeDistance() const;  // the sum of the legs, map unit
    bool itineraryVisible = false;
    int paneState = 0;  // 3: no side pane

private:
    void changed(Change c);
    const Pushpin* findPin(PushpinId p) const;
    Pushpin* findPin(PushpinId p);
    const DataSet* findSet(DataSetId d) const;
    DataSet* findSet(DataSetId d);
    static std::string checkedName(const std::string& name);
    static Location checkedLocation(const Location& p);

    Units units_ = Units::Kilometres;
    double centreLat_ = 0, centreLon_ = 0, altitudeKm_ = 10000;
    int width_ = 640, height_ = 480;
    std::vector<MapLayer> layers_;
    int mapStyle_ = 0;
    int graticuleDensity_ = 6;
    std::vector<DataSet> dataSets_;
    std::vector<Pushpin> pushpins_;
    std::optional<std::uint32_t> selection_;
    std::vector<RouteWaypoint> route_;
    std::vector<RouteLeg> legs_;
    bool calculated_ = false;
    std::uint32_t nextId_ = 1;
    std::uint64_t revision_ = 0;

    friend class MapFileReader;
};

}  // namespace tarvik::map
