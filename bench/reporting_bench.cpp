// One simulated day of the reporting pass: 86,400 passes with a vehicle that drives, turns and stops,
// its $GPRMC and $GPGGA sentences parsed each second, every rule on and a full table of 200 waypoints.
#include <benchmark/benchmark.h>

#include "position/reporting_rig.h"

namespace tarvik {
namespace {

void BM_ReportingDay(benchmark::State& state) {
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
        test::ScriptedVehicle v(47.0, 8.0);
        for (int second = 0; second < 86400; ++second) {
            // 20-minute cycles: 15 minutes driving (city, highway, a turn every 2.5 minutes), 5 standing.
            const int t = second % 1200;
            v.speed = t < 900 ? (t < 450 ? 25 : 70) : 0;
            if (t % 150 == 0) v.course = (v.course + 75) > 360 ? v.course + 75 - 360 : v.course + 75;
            r.feed(v);
        }
        reports += r.queue.reports.size();
        benchmark::DoNotOptimize(r.queue.reports.data());
    }
    state.counters["reports_per_day"] = double(reports) / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 86400);
}
BENCHMARK(BM_ReportingDay)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik
