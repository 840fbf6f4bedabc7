// One simulated day of the reporting pass: 86,400 passes with a vehicle that drives, turns and stops, its
// $GPRMC and $GPGGA sentences parsed each second, every rule on and a full table of 200 waypoints, the
// reports recorded with their encoded report fields.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "support/reporting_rig.h"

namespace tarvik {
namespace {

// The day's sentences, made once: 20-minute cycles of 15 minutes driving (city, then highway speed, a turn
// every 2.5 minutes) and 5 standing.
const std::vector<std::pair<std::string, std::string>>& daySentences() {
    static const std::vector<std::pair<std::string, std::string>> day = [] {
        std::vector<std::pair<std::string, std::string>> out;
        test::ScriptedVehicle v(47.0, 8.0);
        for (int second = 0; second < 86400; ++second) {
            const int t = second % 1200;
            v.speed = t < 900 ? (t < 450 ? 25 : 70) : 0;
            if (t % 150 == 0) v.course = v.course + 75 >= 360 ? v.course + 75 - 360 : v.course + 75;
            out.emplace_back(v.rmc(), v.gga());
            v.step();
        }
        return out;
    }();
    return day;
}

void BM_ReportingDay(benchmark::State& state) {
    const auto& day = daySentences();
    std::size_t reports = 0;
    for (auto _ : state) {
        test::PassRig r;
        Settings& s = r.settings;
        s.useCityTime = s.useCityDistance = s.useHighwayTime = s.useHighwayDistance = true;
        s.cityMaxTime = 300;
        s.cityDist = 1000;
        s.highwayMaxTime = 600;
        s.highwayDist = 5000;
        s.useOverspeed = s.useStarts = s.useStops = s.useWaypoints = s.sendInactivity = true;
        s.goSpeed = 100;
        s.startTime = 5;
        s.stopTime = 60;
        s.headChange = 30;
        s.headTime = 5;
        for (int i = 1; i <= WaypointTable::kMaxWaypoints; ++i) {
            const std::int32_t index = r.waypoints.addWaypoint(i);
            WaypointRecord& w = r.waypoints.wayPoints[static_cast<std::size_t>(index)];
            w.latitude = 47.0 + (i % 20) * 0.01;
            w.longitude = 8.0 + (i / 20) * 0.01;
            w.innerRadius = 100;
            w.outerRadius = 200;
        }
        for (const auto& [rmc, gga] : day) {
            r.positioning.parseGPS(rmc);
            r.positioning.parseGPS(gga);
            r.second();
        }
        reports += r.queue.reports.size();
        benchmark::DoNotOptimize(r.queue.reports.data());
    }
    if (reports == 0) {
        state.SkipWithError("no report was queued: the rules did not run");
        return;
    }
    state.counters["reports_per_day"] = double(reports) / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 86400);
}
BENCHMARK(BM_ReportingDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik
