// The map file: a map written and read back is the same map; damaged, foreign or oversized files are
// refused whole.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "map/mapfile.h"

namespace tarvik::map {
namespace {

GeoMap sampleMap() {
    GeoMap m = GeoMap::fromTemplate(MapTemplate::Europe);
    m.setUnits(Units::Miles);
    m.setCentre({60.1699, 24.9384});
    m.setAltitude(12.5);
    m.setLayerVisible(0, false);
    m.setGraticuleDensity(3);
    m.paneState = 3;
    m.itineraryVisible = true;
    const DataSetId d = m.addDataSet("My Location");
    m.setDataSetSymbol(d, 67);
    m.addDataSet("Depots \"north\"\n\\ ÄÖ");
    const PushpinId p = m.addPushpin({60.1, 24.9}, "My Location");
    m.moveToDataSet(p, d);
    m.setPushpinSymbol(p, 130);
    m.setPushpinBalloonState(p, 1);
    m.setPushpinHighlight(p, true);
    m.addPushpin({-33.8688, 151.2093}, "Loose");
    m.addWaypoint({60.1, 24.9, 10}, "Start");
    m.addWaypoint({59.3293, 18.0686, 10}, "Destination");
    m.calculateRoute();
    return m;
}

TEST(MapFileTest, RoundTripKeepsEverything) {
    const GeoMap m = sampleMap();
    const std::string text = mapFileText(m);
    const GeoMap back = parseMapFile(text);
    EXPECT_EQ(mapFileText(back), text);
    EXPECT_EQ(back.units(), Units::Miles);
    EXPECT_EQ(back.centre().latitude, 60.1699);  // numbers written exactly
    EXPECT_EQ(back.altitudeKm(), m.altitudeKm());
    EXPECT_FALSE(back.layers()[0].visible);
    EXPECT_TRUE(back.layers()[1].visible);
    ASSERT_EQ(back.dataSetCount(), 2u);
    EXPECT_EQ(back.dataSetName(back.dataSetAt(2)), "Depots \"north\"\n\\ ÄÖ");
    ASSERT_EQ(back.pushpins().size(), 2u);
    const Pushpin& vehicle = back.pushpins()[0];
    EXPECT_EQ(vehicle.dataSet, back.dataSetAt(1).value);
    EXPECT_EQ(vehicle.symbol, 130);
    EXPECT_EQ(vehicle.balloonState, 1);
    EXPECT_TRUE(vehicle.highlighted);
    EXPECT_EQ(back.pushpins()[1].dataSet, 0u);
    EXPECT_TRUE(back.routeCalculated());
    EXPECT_EQ(back.waypoints()[1].location.altitude, 10);
    EXPECT_DOUBLE_EQ(back.routeDistance(), m.routeDistance());
    EXPECT_TRUE(back.itineraryVisible);
    EXPECT_TRUE(back.saved);
}

// A map file as the program has written it, kept in tests/data (the sample map above): it reads as the same
// map, and writing that map again gives the same text, apart from a line break in a name: written "\n"
// where the file has "\u000a" (both read the same).
TEST(MapFileTest, StoredFileReadsUnchanged) {
    const std::string path = std::string(TARVIK_TESTDATA_DIR) + "/map/Tarvik.ptm";
    std::ifstream in(path, std::ios::binary);
    std::stringstream stored;
    stored << in.rdbuf();
    const GeoMap m = loadMapFile(path);
    EXPECT_EQ(m.dataSetName(m.dataSetAt(2)), "Depots \"north\"\n\\ ÄÖ");
    EXPECT_EQ(mapFileText(m), mapFileText(sampleMap()));
    std::string expected = stored.str();
    const std::size_t at = expected.find("\\u000a");
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, 6, "\\n");
    EXPECT_EQ(mapFileText(m), expected);
}

TEST(MapFileTest, FileRoundTripAndFailures) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("Tarvik.ptm")).toStdString();
    saveMapFile(sampleMap(), path);
    EXPECT_EQ(mapFileText(loadMapFile(path)), mapFileText(sampleMap()));
    // A name that is not UTF-8 is not written (the reader would refuse it); the file keeps what it had.
    GeoMap odd = sampleMap();
    odd.addDataSet("Dep\xf6t");
    EXPECT_THROW(saveMapFile(odd, path), MapFileError);
    EXPECT_EQ(mapFileText(loadMapFile(path)), mapFileText(sampleMap()));
    EXPECT_THROW(loadMapFile(path + ".missing"), MapFileError);
    // A folder that is a file: the save fails and says why.
    EXPECT_THROW(saveMapFile(sampleMap(), path + "/inside.ptm"), MapFileError);
    // Larger than the reader takes.
    {
        std::ofstream big(path, std::ios::binary | std::ios::trunc);
        big << std::string(kMaxMapFileSize + 1, ' ');
    }
    try {
        loadMapFile(path);
        FAIL() << "an oversized file was read";
    } catch (const MapFileError& e) {
        EXPECT_STREQ(e.what(), "file too large");
    }
}

TEST(MapFileTest, BadFilesAreRefusedWhole) {
    const std::string good = mapFileText(sampleMap());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    std::string manyPins = "[";
    for (std::size_t i = 0; i <= GeoMap::kMaxPushpins; ++i)
        manyPins += std::string(i ? "," : "") +
                    R"({"name":"p","latitude":0,"longitude":0,"symbol":0,"dataSet":0,"balloonState":0,"highlighted":false})";
    manyPins += "]";
    // An extra member with the reader's limits at and just beyond their edge.
    auto extra = [&](const std::string& value) {
        return replaced("\"mapStyle\": 0", "\"mapStyle\": 0, \"x\": " + value);
    };
    auto nested = [](int depth) {
        return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
    };
    auto members = [](int n) {
        std::string o = "{";
        for (int i = 0; i < n; ++i)
            o += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return o + "}";
    };
    std::string zeros = "[0";
    for (int i = 0; i < 200000; ++i)
        zeros += ",0";
    zeros += "]";
    const std::string cases[] = {
        "",
        "not json",
        "{}",
        "[1,2,3]",
        good + "x",                                    // data after the end
        good.substr(0, good.size() / 2),               // cut short
        replaced("\"Tarvik map\"", "\"Other map\""),   // another format
        replaced("\"version\": 1", "\"version\": 2"),  // another version
        replaced("\"units\": \"miles\"", "\"units\": \"leagues\""),
        replaced("\"latitude\": 60.1699", "\"latitude\": 91"),     // off the world
        replaced("\"latitude\": 60.1699", "\"latitude\": 1e999"),  // not a finite number
        replaced("\"latitude\": 60.1699", "\"latitude\": \"60\""),
        replaced("\"symbol\": 130", "\"symbol\": 1.5"),
        replaced("\"dataSet\": 1", "\"dataSet\": 3"),                     // no such data set
        replaced("\"mapStyle\": 0", "\"mapStyle\": 0, \"mapStyle\": 1"),  // duplicate key
        replaced("\"Start\"", "\"" + std::string(300, 'x') + "\""),       // name too long
        replaced("\"Start\"", "\"" + std::string(5000, 'x') + "\""),      // string too long for the reader
        replaced("\"Start\"", "\"St\\ud800art\""),                        // lone surrogate
        replaced("\"Start\"", "\"St\x01rt\""),                            // control character
        replaced("\"pushpins\": [", "\"pushpins\": " + manyPins + ", \"x\": ["),
        std::string(200, '[') + std::string(200, ']'),  // nested too deep
        replaced("\"calculated\": true", "\"calculated\": 1"),
        "\xEF\xBB\xBF" + good,                                      // a byte-order mark
        replaced("\"latitude\": 60.1699", "\"latitude\": 1e-400"),  // below the smallest double
        replaced("\"Start\"", "\"St\xffrt\""),                      // not UTF-8
        replaced("\"mapStyle\": 0",
                 "\"" + std::string(5000, 'k') + "\": 0, \"mapStyle\": 0"),  // key too long
        extra(nested(17)),                                                   // an array 17 deep
        extra(members(65)),
        extra(zeros),  // too many values
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(c.substr(0, 80));
        EXPECT_THROW(parseMapFile(c), MapFileError);
    }
    // Unknown members are passed over; escapes are read.
    EXPECT_NO_THROW(
        parseMapFile(replaced("\"mapStyle\": 0", "\"mapStyle\": 0, \"future\": {\"a\": [null]}")));
    EXPECT_NO_THROW(parseMapFile(extra(nested(16))));  // an array 16 deep
    EXPECT_NO_THROW(parseMapFile(extra(members(64))));
    EXPECT_NO_THROW(parseMapFile(replaced("\"latitude\": 60.1699", "\"latitude\": 0e-400")));
    EXPECT_EQ(parseMapFile(replaced("\"Start\"", "\"\\u00c4\\ud83d\\ude97\\/\"")).waypoints()[0].name,
              "\xc3\x84\xf0\x9f\x9a\x97/");
}

}  // namespace
}  // namespace tarvik::map
