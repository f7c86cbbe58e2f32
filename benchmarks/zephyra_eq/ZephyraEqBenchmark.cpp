#include "zephyra/ZephyraConverters.h"

#include <benchmark/benchmark.h>

namespace {

// One custom equalizer write: a ten-band design at all four sample rates.
void BM_CoefficientRecordTenBands(benchmark::State& state)
{
    const int centres[] = { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
    const int gains[] = { 6, 5, 3, 0, -2, -3, -1, 2, 5, 6 };
    Devices::ZephyraEq eq;
    for (int i = 0; i < 10; ++i) {
        Devices::ZephyraEqBand b;
        b.frequency = centres[i] * 100;
        b.gain = gains[i] * 100;
        b.bandwidth = centres[i] * 100 * 10 / 14;
        eq.bands.push_back(b);
    }
    // The work area and the rate tables are built once per process.
    benchmark::DoNotOptimize(Devices::ZephyraConverters::GetCoefBytes(eq));
    for (auto _ : state)
        benchmark::DoNotOptimize(Devices::ZephyraConverters::GetCoefBytes(eq));
}

} // namespace

BENCHMARK(BM_CoefficientRecordTenBands)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
