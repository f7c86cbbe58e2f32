// Setting writes of the Zephyra device model over the simulated HID bus with
// zero device latency: the real client, transport and device underneath.
#include "DeviceProxy.h"
#include "ZephyraSim.h"
#include "device_models/ZephyraDeviceModel.h"
#include "zephyra/ZephyraDeviceImpl.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Rig
{
    // Starts from an empty bus and plugs the simulated headset with its starting settings before
    // openDevice, so the client finds it when it enumerates.
    Rig()
    {
        HidSim::Bus::instance().reset();
        HidSim::ZephyraSim::Options options;
        options.productId = 0x4B1A;
        sim = HidSim::ZephyraSim::plug(options);
        sim->update([](HidSim::ZephyraSim::Settings& s) {
            s.gameChatMix = 10;
            s.earcupBalance = 128;
        });
        // A no-op sleep removes the client's own waits from the timings, matching the simulator's
        // zero latency.
        client.setSleepFunction([](std::chrono::milliseconds) {});
        client.openDevice();
        unsigned short vid = 0;
        unsigned short pid = 0;
        client.getOpenedVidPid(vid, pid);
        // The device is built from the ids and type the opened client reports, not from the
        // simulator's options.
        device = std::make_shared<Devices::ZephyraDeviceImpl>(client, vid, pid, client.getOpenedType(), false);
        model = std::make_unique<DeviceModels::ZephyraDeviceModel>(&proxy);
        proxy.setDevice(device);
    }

    ~Rig()
    {
        // Torn down in the reverse order of building: the model first, then the proxy drops its
        // handle for the null device, then the device, the client and the bus.
        model.reset();
        proxy.resetImpl();
        device.reset();
        client.closeDevice();
        HidSim::Bus::instance().reset();
    }

    // Spins with yield and no timeout, so a value the headset never holds stalls the benchmark.
    template <typename Done>
    static void waitUntil(Done done)
    {
        while (!done())
            std::this_thread::yield();
    }

    std::shared_ptr<HidSim::ZephyraSim> sim;
    Platform::ZephyraHidApiClient client;
    Devices::SharedDeviceImpl device;
    Devices::DeviceProxy proxy;
    std::unique_ptr<DeviceModels::ZephyraDeviceModel> model;
};

// From the setter on the GUI thread to the headset holding the value. The
// write tick has stopped before each setter, as after a pause in the user's
// input.
void BM_SetterToOutputReport(benchmark::State& state)
{
    Rig rig;
    std::vector<double> latencies;
    unsigned char value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Cycles 1 to 20: after 20 it wraps to 1, so each setter asks for a value different from
        // the last.
        value = static_cast<unsigned char>(value % 20 + 1);
        // The 25 ms pause is outside the timed part, so only the setter and the wait for the
        // headset are measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        state.ResumeTiming();
        const auto start = Clock::now();
        rig.model->setGameChatMix(value);
        Rig::waitUntil([&] { return rig.sim->settings().gameChatMix == value; });
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Upper median: with 100 iterations it is entry 50 of the sorted latencies.
    if (!latencies.empty())
        state.counters["median_us"] = latencies[latencies.size() / 2];
}
BENCHMARK(BM_SetterToOutputReport)->Unit(benchmark::kMicrosecond)->Iterations(100);

// Six different settings changed at once, until the headset holds all six.
void BM_SettingsWriteThroughput(benchmark::State& state)
{
    Rig rig;
    std::vector<double> perWrite;
    unsigned char step = 0;
    for (auto _ : state) {
        // Cycles 1 to 10, so autoPowerOff goes from 60 to 600 and sidetone alternates between off
        // and on.
        step = static_cast<unsigned char>(step % 10 + 1);
        const auto start = Clock::now();
        rig.model->setGameChatMix(step);
        rig.model->setVpLevel(step);
        rig.model->setAmpGain(step);
        rig.model->setSidetoneLevel(step);
        rig.model->setAutoPowerOff(static_cast<unsigned short>(step * 60));
        rig.model->setSidetone(step % 2 == 0);
        Rig::waitUntil([&] {
            const auto s = rig.sim->settings();
            return s.gameChatMix == step && s.vpLevel == step && s.ampGain == step && s.sidetoneLevel == step
                && s.autoPowerOff == step * 60 && s.sidetone == (step % 2 == 0);
        });
        // The batch time is split evenly over the six settings to give a per-write figure.
        perWrite.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 6);
    }
    // Six settings per iteration, so the reported item rate counts settings, not batches.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 6);
    std::sort(perWrite.begin(), perWrite.end());
    if (!perWrite.empty())
        state.counters["median_ms_per_write"] = perWrite[perWrite.size() / 2];
}
BENCHMARK(BM_SettingsWriteThroughput)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
