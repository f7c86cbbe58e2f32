// A 1 MiB firmware image written through the public manager interface over
// the simulated HID bus: authorization, erase, 256-byte writes with CRC
// verification and commit, as a client sees them. Once with a device that
// answers at once (the library's own cost) and once with 1 ms per report
// exchange (a full-speed device).
//
// Counters: `exchanges` per image; with latency, `wire_s` is the time the
// device's latency alone took per image (on a loaded machine a 1 ms sleep
// takes longer), and `wire_share` that time over the wall time: what is
// left is the host's own share.
#include "AccessoryManager.h"
#include "VoskFirmwareSim.h"
#include "platform/SystemLog.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace VoskLink;
using HidSim::VoskFirmwareSim;

constexpr uint32_t kAddress = 0x100000;
constexpr size_t kImageSize = 1u << 20;

class QuietLog : public Sys::SystemLog {
public:
    void write(const std::string&) override {}
};

// Waits for the identification and for the end of each update.
class Client : public Vosk2Protocol {
public:
    void adminEvent(AdminEvent event, const Value& value) override
    {
        if (event != AdminEvent::AccessoryReady && event != AdminEvent::AccessoryNotReady)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        accessory = value.toAccessoryInfo();
        changed.notify_all();
    }
    void receivedResponse(const std::string&, const NamedValues&, Status) override {}
    void receivedStatus(StatusEvent event, const Value&) override
    {
        if (event == StatusEvent::Message || event == StatusEvent::EraseProgress || event == StatusEvent::UpdateProgress)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        last = event;
        ++ends;
        changed.notify_all();
    }
    void receivedPushNotification(Action, const std::string&, const NamedValues&, Status) override {}

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<AccessoryInfo> accessory;
    StatusEvent last = StatusEvent::Message;
    int ends = 0;
};

bool isEnd(StatusEvent e)
{
    return e == StatusEvent::ImageUpdateFinalize || e == StatusEvent::ImageWriteError
           || e == StatusEvent::ImageUpdateError || e == StatusEvent::Error
           || e == StatusEvent::PrepImageUpdateFailed;
}

// One manager and one accessory for the whole run: the USB side is
// process-wide, as in the application.
struct Rig {
    Rig()
    {
        Sys::setSystemLog(std::make_shared<QuietLog>());
        Sys::setConsoleSink([](const std::string&) {});
        HidSim::Bus::instance().reset();
        client = std::make_shared<Client>();
        manager = std::make_unique<AccessoryManager>();
        manager->setDelegate(client);
        manager->initManager();
        manager->setChallengeResponder(&VoskFirmwareSim::testChallengeAnswer);
        VoskFirmwareSim::Options options;
        options.startInApp = false;
        sim = VoskFirmwareSim::plug(options);
        std::unique_lock<std::mutex> lock(client->mutex);
        ready = client->changed.wait_for(lock, std::chrono::seconds(20), [&] { return client->accessory != nullptr; });
        if (ready)
            manager->setCurrent(client->accessory->accessoryId);
        image.resize(kImageSize);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 31 + (i >> 12));
    }

    static Rig& instance()
    {
        static Rig rig;
        return rig;
    }

    std::shared_ptr<Client> client;
    std::unique_ptr<AccessoryManager> manager;
    std::shared_ptr<VoskFirmwareSim> sim;
    Bytes image;
    bool ready = false;
};

void writeImage(benchmark::State& state, std::chrono::microseconds latency)
{
    Rig& rig = Rig::instance();
    if (!rig.ready) {
        state.SkipWithError("the simulated accessory was not identified");
        return;
    }
    rig.sim->setExchangeLatency(latency);
    const auto before = rig.sim->exchangeStats();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> lock(rig.client->mutex);
            rig.client->last = StatusEvent::Message;
        }
        rig.manager->sendCommand("UpdateImage", kAddress, rig.image, 0x010203, ImageType::Firmware, false, 0, 0);
        std::unique_lock<std::mutex> lock(rig.client->mutex);
        // A request that never ends is reported, not waited on for good.
        if (!rig.client->changed.wait_for(lock, std::chrono::minutes(2), [&] { return isEnd(rig.client->last); })) {
            state.SkipWithError("the update got no outcome");
            break;
        }
        if (rig.client->last != StatusEvent::ImageUpdateFinalize) {
            state.SkipWithError("the update did not complete");
            break;
        }
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const auto after = rig.sim->exchangeStats();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
    state.counters["exchanges"] =
        benchmark::Counter(after.exchanges - before.exchanges, benchmark::Counter::kAvgIterations);
    if (latency.count() > 0 && wall.count() > 0) {
        const std::chrono::duration<double> wire = after.latency - before.latency;
        state.counters["wire_s"] = benchmark::Counter(wire.count(), benchmark::Counter::kAvgIterations);
        state.counters["wire_share"] = wire.count() / wall.count();
    }
}

void BM_WriteImageNoLatency(benchmark::State& state)
{
    writeImage(state, std::chrono::microseconds(0));
}

void BM_WriteImage1msPerExchange(benchmark::State& state)
{
    writeImage(state, std::chrono::milliseconds(1));
}

BENCHMARK(BM_WriteImageNoLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteImage1msPerExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
