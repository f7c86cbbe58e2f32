// CPU and frame times of the Orvix page while the head turns at the head
// tracker's 30 Hz, and the frames an idle page draws (frames really drawn:
// each swap of the window). The program's App with
// the simulated Orvix current; the head is turned through the head scene's
// own property, as the page's binding does on each head sample.
//   benchmarks/orvix_page.sh [build folder]
#include "App.h"
#include "MetadataInitializer.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuaternion>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResource>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

QQuickWindow* g_window = nullptr;

// Process-wide CPU time in milliseconds, so it counts the render thread and every other thread as
// well as the GUI thread.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Takes the vector by value so sorting leaves the caller's data alone; for an even count it
// returns the upper of the two middle values, e.g. {1,2,3,4} gives index 2, the value 3; an empty
// vector gives 0.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Needs g_window set; looks the loader up by object name on each call and returns null while the
// loader is missing or has no item loaded yet.
QQuickItem* HeadScene()
{
    auto* loader = g_window->findChild<QQuickItem*>(QStringLiteral("headLoader"));
    return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
}

// Frames as the render thread draws them: from the start of the scene's
// synchronisation to the swap.
class FrameClock
{
public:
    // Both lambdas run on the render thread through direct connections, so m_start and m_frames
    // are guarded by the mutex, and frames() copies under the same lock for the GUI thread; each
    // entry is one frame's time from beforeSynchronizing to frameSwapped, in milliseconds.
    explicit FrameClock(QQuickWindow& window)
    {
        m_timer.start();
        m_connections[0] = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window, [this] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_start = m_timer.nsecsElapsed();
        }, Qt::DirectConnection);
        m_connections[1] = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back((m_timer.nsecsElapsed() - m_start) / 1e6);
        }, Qt::DirectConnection);
    }
    // The window outlives each clock and the lambdas capture this, so without disconnecting, a
    // later frame would write into a destroyed object.
    ~FrameClock()
    {
        for (const QMetaObject::Connection& connection : m_connections)
            QObject::disconnect(connection);
    }
    std::vector<double> frames()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }

private:
    QElapsedTimer m_timer;
    std::mutex m_mutex;
    qint64 m_start = 0;
    std::vector<double> m_frames;
    QMetaObject::Connection m_connections[2];
};

// Runs a nested event loop for the given time so timers, queued events and frame signals are
// processed while the caller waits.
void RunFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_HeadTurningAt30Hz(benchmark::State& state)
{
    QQuickItem* head = HeadScene();
    if (!head) {
        state.SkipWithError("no head scene");
        return;
    }
    constexpr int kSamples = 90; // three seconds of head samples
    std::vector<double> frameMs, cpuPercent;
    double updates = 0, frames = 0, late = 0;
    float yaw = 0;
    for (auto _ : state) {
        FrameClock clock(*g_window);
        QTimer turn;
        turn.setInterval(33);
        int sent = 0;
        QEventLoop loop;
        QObject::connect(&turn, &QTimer::timeout, [&] {
            // Steps 4 degrees per sample up to 80, then jumps back to -80: e.g. 76, 80, -80, -76.
            yaw = yaw >= 80 ? -80 : yaw + 4;
            head->setProperty("headPosition", QVariant::fromValue(QQuaternion::fromEulerAngles(0, yaw, 0)));
            if (++sent == kSamples)
                loop.quit();
        });
        const double cpuStart = ProcessCpuMs();
        QElapsedTimer wall;
        wall.start();
        turn.start();
        loop.exec();
        turn.stop();
        // Share of one core over this window's wall time; it can pass 100 when several threads are
        // busy, e.g. 450 ms of CPU in 3000 ms gives 15.
        cpuPercent.push_back(100.0 * (ProcessCpuMs() - cpuStart) / wall.elapsed());
        const std::vector<double> drawn = clock.frames();
        frameMs.insert(frameMs.end(), drawn.begin(), drawn.end());
        updates += sent;
        frames += drawn.size();
        late += std::count_if(drawn.begin(), drawn.end(), [](double ms) { return ms > 33.0; });
    }
    state.counters["cpu_percent"] = Median(cpuPercent);
    state.counters["frame_ms_median"] = Median(frameMs);
    // Drawn frames per head sample: 90 frames over 90 samples gives 1.0.
    state.counters["frames_per_sample"] = updates > 0 ? frames / updates : 0;
    state.counters["frames_over_33ms"] = late;
}
BENCHMARK(BM_HeadTurningAt30Hz)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_IdlePage(benchmark::State& state)
{
    QQuickItem* head = HeadScene();
    if (!head) {
        state.SkipWithError("no head scene");
        return;
    }
    double frames = 0, cpuPercent = 0;
    for (auto _ : state) {
        // What the last turn left to draw: until the head rests.
        QElapsedTimer settling;
        settling.start();
        // Waits at most 5 s for the head scene's drawing property to turn false, so frames left
        // from the previous benchmark are not counted as idle ones.
        while (head->property("drawing").toBool() && settling.elapsed() < 5000)
            RunFor(10);
        FrameClock clock(*g_window);
        const double cpuStart = ProcessCpuMs();
        RunFor(2000);
        cpuPercent = 100.0 * (ProcessCpuMs() - cpuStart) / 2000.0;
        frames = clock.frames().size();
    }
    state.counters["frames"] = frames;
    state.counters["cpu_percent"] = cpuPercent;
}
BENCHMARK(BM_IdlePage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    MetadataInitializer metadata;
    Utils::SetUpMainThread();
    QCoreApplication::setApplicationName(QStringLiteral("Quarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaly"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.126"));
    App app(argc, argv);
    QResource::registerResource(QStringLiteral(QUARNEL_MODELS_RCC));

    QElapsedTimer waited;
    waited.start();
    // The waited timer is never restarted, so this wait and the next share one 30 s budget, and
    // the 60 s bound further on covers the whole start-up.
    while (!app.getUIModel() && waited.elapsed() < 30000)
        RunFor(50);
    app.selectDevice(1);
    while ((!app.getUIModel() || app.getUIModel()->getType() != UIModels::IUIModel::Orvix) && waited.elapsed() < 30000)
        RunFor(50);

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("App"), &app);
    // The context property has to be set before loading, so main.qml can resolve App when its
    // objects are created.
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    g_window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    // Waits until the head scene exists and its meshStatus reads 2; if that never happens within
    // the 60 s, only a missing head scene stops the run.
    while ((!HeadScene() || HeadScene()->property("meshStatus").toInt() != 2) && waited.elapsed() < 60000)
        RunFor(50);
    if (!HeadScene())
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
