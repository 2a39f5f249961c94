// The engine's hot paths on the real zone database.
#include <benchmark/benchmark.h>

#include "adapters/text/qt_text_service.h"
#include "adapters/tzdata/qt_time_zones.h"
#include "bench_zones.h"
#include "core/store/clock_store.h"
#include "core/time/date_format.h"
#include "core/time/zone_comparison.h"
#include "core/zones/zone_labels.h"
#include "core/zones/zone_search.h"
#include "support/fakes.h"

using namespace kestrelwick;

namespace {

using bench::text;
using bench::zones;

// Times zone search, date formatting, the texts of a clock row and a store tick as separate cases.
// The zone cases share one database, built on first use and kept for the whole run, so each case
// does its lookups and first calls before its timed loop. Inside the loops every result is handed
// to DoNotOptimize, or memory is clobbered, so the compiler cannot drop the work being timed.
const std::vector<std::string> twentyZones = {
    "America/New_York", "America/Chicago", "America/Denver", "America/Los_Angeles", "America/Sao_Paulo",
    "Europe/London", "Europe/Paris", "Europe/Berlin", "Europe/Moscow", "Africa/Cairo",
    "Africa/Lagos", "Asia/Dubai", "Asia/Kolkata", "Asia/Kathmandu", "Asia/Shanghai",
    "Asia/Tokyo", "Australia/Sydney", "Pacific/Auckland", "Pacific/Honolulu", "America/St_Johns"};

void SearchZones(benchmark::State& state, const char* query) {
    const std::vector<std::string> listed = {"America/Los_Angeles"};
    // The result is thrown away: the call is here so that anything its first use sets up stays out
    // of the timing.
    zones().knownZones();
    for (auto _ : state) benchmark::DoNotOptimize(searchZones(query, listed, zones(), text()));
}
BENCHMARK_CAPTURE(SearchZones, a, "a");
BENCHMARK_CAPTURE(SearchZones, new_york, "new york");
BENCHMARK_CAPTURE(SearchZones, est, "est");
BENCHMARK_CAPTURE(SearchZones, nothing, "qqqqzz");

void FormatDateWarm(benchmark::State& state) {
    const TimeZone zone = *zones().zone("America/Los_Angeles");
    Instant t{1767225600};
    // One untimed call with the same pattern and zone, so the loop does not pay for a first use.
    formatDate(t, "h:mm a", zone);
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatDate(t, "h:mm a", zone));
        // Moves one minute on each pass, so the "h:mm a" text changes every time and no pass
        // merely repeats the last.
        t.seconds += 60;
    }
}
BENCHMARK(FormatDateWarm);

// Everything one clock row shows, for twenty zones.
void RowTextsForTwentyZones(benchmark::State& state) {
    std::vector<TimeZone> list;
    // Looked up and stored ahead, so the loop times the texts and not the zone lookups.
    for (const auto& id : twentyZones) list.push_back(*zones().zone(id));
    const TimeZone user = zones().current();
    Instant t{1767225600};
    for (auto _ : state) {
        // One pass covers the whole list, so the reported time is for 20 rows of six calls, 120
        // calls in all, and not for one row.
        for (const TimeZone& zone : list) {
            benchmark::DoNotOptimize(formatDate(t, "h:mm a", zone));
            benchmark::DoNotOptimize(formatDate(t, "EEE, MMM d", zone));
            benchmark::DoNotOptimize(zone.abbreviation(t));
            benchmark::DoNotOptimize(offsetText(zone, t, user));
            benchmark::DoNotOptimize(dayRelation(zone, t, user));
            benchmark::DoNotOptimize(workStatus(zone, t));
        }
        t.seconds += 60;
    }
}
BENCHMARK(RowTextsForTwentyZones);

void TickWithinTheMinute(benchmark::State& state) {
    testing::StoreFixture fixture;
    ClockStore store(fixture.environment());
    for (auto _ : state) {
        store.tick();
        // tick() hands back nothing that is kept here, so this makes its writes to memory count as
        // used.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(TickWithinTheMinute);

}  // namespace

BENCHMARK_MAIN();
