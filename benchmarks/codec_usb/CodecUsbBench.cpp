// Codec accesses through the real client and codec library over the simulated
// USB bus: each one enumerates, opens, reads the device id, sends its
// requests and closes, as with a real headset. The head-position read is the
// whole traffic of one 33 ms orientation poll.
#include "OrvixCodecSim.h"
#include "mac/MacR2ClibAPIClient.h"
#include "orvix/DeviceImpl.h"

#include <QCoreApplication>
#include <QQuaternion>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Rig
{
    Rig()
    {
        UsbSim::Bus::instance().reset();
        codec = UsbSim::OrvixCodecSim::plug();
        client.openDevice();
    }
    ~Rig() { UsbSim::Bus::instance().reset(); }

    // The simulated codec keeps a record of every transfer; drop it between
    // batches so memory stays flat.
    void trim()
    {
        if (++accesses % 1024 == 0)
            codec->clearTransfers();
    }

    std::shared_ptr<UsbSim::OrvixCodecSim> codec;
    Platform::MacR2ClibAPIClient client;
    unsigned accesses = 0;
};

void BM_DspRead(benchmark::State& state)
{
    Rig rig;
    unsigned value = 0;
    for (auto _ : state) {
        if (!rig.client.readRegisterDsp(0x5A, 0x1800C1FC, value, 4))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
        rig.trim();
    }
}
BENCHMARK(BM_DspRead);

void BM_DspWrite(benchmark::State& state)
{
    Rig rig;
    unsigned value = 0;
    for (auto _ : state) {
        if (!rig.client.writeRegisterDsp(0x5A, 0x20003000, ++value, 4))
            state.SkipWithError("write failed");
        rig.trim();
    }
}
BENCHMARK(BM_DspWrite);

void BM_HeadPositionRead(benchmark::State& state)
{
    Rig rig;
    rig.codec->headset().setHeadPosition(0.9, 0.1, 0.2, 0.3);
    Devices::DeviceImpl device(&rig.client, true);
    if (!device.isValid()) {
        state.SkipWithError("the Orvix did not initialise");
        return;
    }
    QQuaternion q;
    for (auto _ : state) {
        if (!device.readHeadPosition(q))
            state.SkipWithError("head read failed");
        benchmark::DoNotOptimize(q);
        rig.trim();
    }
}
BENCHMARK(BM_HeadPositionRead);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
