// What one log line costs now that each reaches the file as it is logged,
// and what share of a core that is at the busiest rate the program logs at:
// the Zephyra model's equalizer retries, one debug line every 20 ms
// (50 lines a second), for as long as the headset refuses the bands. The
// folder is on the same disk as the build, like the user's data folder.
#include "GlobalLogger.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include <time.h>

namespace {

constexpr double kBusiestLinesPerSecond = 50;

std::unique_ptr<QTemporaryDir> g_folder;
std::unique_ptr<GlobalLogger> g_logger;

void SetUp(const benchmark::State&)
{
    g_folder = std::make_unique<QTemporaryDir>(QDir::current().filePath(QStringLiteral("logger-XXXXXX")));
    g_logger = std::make_unique<GlobalLogger>(g_folder->path());
}

void TearDown(const benchmark::State&)
{
    g_logger.reset();
    g_folder.reset();
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A line as the call sites write them: a short format with an argument. The
// counters give the share of one core, in percent, that the lines take at
// the busiest rate and at twenty times that, from this thread's CPU time
// (user and kernel: the write into the file included).
void BM_LogLine(benchmark::State& state)
{
    int i = 0;
    const double start = ThreadCpuSeconds();
    for (auto _ : state)
        g_logger->message(QtDebugMsg, "EQ bands command failed, try again... %d", ++i);
    const double perLine = (ThreadCpuSeconds() - start) / double(state.iterations());
    state.counters["core_pct_at_50_per_s"] = 100 * perLine * kBusiestLinesPerSecond;
    state.counters["core_pct_at_1000_per_s"] = 100 * perLine * 1000;
}
BENCHMARK(BM_LogLine)->Setup(SetUp)->Teardown(TearDown)->Unit(benchmark::kMicrosecond);

// Four worker threads logging at once: a line waits while another is written.
void BM_LogLineFromThreads(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        g_logger->message(QtWarningMsg, "Status isn't Success for command %s, %d", "SideTone", ++i);
}
BENCHMARK(BM_LogLineFromThreads)
    ->Setup(SetUp)
    ->Teardown(TearDown)
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
