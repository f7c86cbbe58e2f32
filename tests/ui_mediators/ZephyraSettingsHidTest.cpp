// The settings mediator over the real Zephyra client, transport and device on
// the simulated HID bus: an equalizer file goes out of and into the headset's
// stored custom equalizer.
#include "FileBytes.h"
#include "ModelTestSupport.h"

#include "DeviceProxy.h"
#include "ZephyraSim.h"
#include "device_models/ZephyraDeviceModel.h"
#include "ui_mediators/UIZphSettingsMediator.h"
#include "ui_models/UIZphEqBandsModel.h"
#include "zephyra/ZephyraConverters.h"
#include "zephyra/ZephyraDeviceImpl.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

namespace {

constexpr uint16_t kPsHeadset = 0x4B1A;
constexpr uint16_t kCustomEq0Key = 0xEF00;

// Decodes the custom equalizer record from the sim's stored settings and lists its band gains. A
// missing or undecodable record gives an empty list, which never matches the expected gains, so a
// waiting caller keeps polling.
std::vector<int32_t> StoredGains(const HidSim::ZephyraSim& sim)
{
    const auto settings = sim.settings();
    const auto it = settings.nvRecords.find(kCustomEq0Key);
    Devices::ZephyraEq eq;
    if (it == settings.nvRecords.end() ||
        !Devices::ZephyraConverters::BytesToEq(it->second.data(), it->second.size(), eq))
        return {};
    std::vector<int32_t> out;
    for (const auto& band : eq.bands)
        out.push_back(band.gain);
    return out;
}

TEST(ZephyraSettingsHidTest, EqualizerFileLeavesAndEntersTheStoredCustomEqualizer)
{
    // Registered so Qt can carry size_t values in queued signals between threads.
    qRegisterMetaType<size_t>("size_t");
    // Clears devices left on the simulated bus by earlier tests before this one plugs its own.
    HidSim::Bus::instance().reset();
    Platform::ZephyraHidApiClient client;
    // A no-op sleep keeps the client's waits from slowing the test.
    client.setSleepFunction([](std::chrono::milliseconds) {});
    HidSim::ZephyraSim::Options options;
    options.productId = kPsHeadset;
    auto sim = HidSim::ZephyraSim::plug(options);
    // Seeds the headset with preset 7, a 300-second power-off and a three-band custom equalizer
    // under kCustomEq0Key.
    sim->update([](HidSim::ZephyraSim::Settings& s) {
        s.eqIndex = 7;
        s.autoPowerOff = 300;
        Devices::ZephyraEq eq;
        eq.bands = {{3200, 1299, 2000, 7, 1, 2}, {100000, -399, 50000, 0, 1, 3}, {800000, 0, 400000, 0, 1, 4}};
        s.nvRecords[kCustomEq0Key] = Devices::ZephyraConverters::GetEqBytes(eq);
    });
    ASSERT_NE(client.openDevice(), nullptr);
    // Constructed off the GUI thread, as the hardware bus does it.
    Devices::SharedDeviceImpl device = std::async(std::launch::async, [&client]() -> Devices::SharedDeviceImpl {
                                           return std::make_shared<Devices::ZephyraDeviceImpl>(
                                               client, 0x3329, kPsHeadset, ZephyraHwType::PsHeadset, false);
                                       }).get();
    ASSERT_TRUE(device->isValid());

    Devices::DeviceProxy proxy;
    {
        DeviceModels::ZephyraDeviceModel model(&proxy);
        UIMediators::UIZphSettingsMediator mediator(model, nullptr);
        ASSERT_TRUE(proxy.setDevice(device));
        mediator.onModelReady();
        // 300 seconds falls exactly on the five-minute step.
        EXPECT_EQ(mediator.getShutdownTime(), UIMediators::UIZphSettingsMediator::Minutes_5);
        ASSERT_EQ(mediator.getEqBandsModel()->rowCount(), 3);

        QTemporaryDir dir;
        const QUrl url = QUrl::fromLocalFile(dir.filePath("custom.lmreq"));
        ASSERT_TRUE(mediator.saveEqToFile(url));
        // The stored gains 1299, -399 and 0 leave as the signed bytes 12, -3 and 0, so the
        // hundredths are dropped toward zero.
        EXPECT_EQ(ReadAll(url.toLocalFile()), QByteArray::fromHex("0CFD00"));
        WriteAll(url.toLocalFile(), QByteArray::fromHex("F4000C"));
        ASSERT_TRUE(mediator.loadEqFromFile(url));
        // The file's gains -12, 0 and 12 return in hundredths as -1200, 0 and 1200. The write
        // reaches the sim later, hence the wait.
        EXPECT_TRUE(ZephyraTest::WaitFor(
            [&] { return StoredGains(*sim) == std::vector<int32_t>{-1200, 0, 1200}; }));
        // Detaches the device while the model and mediator still exist.
        proxy.resetImpl();
    }
    // The device was built on client, so it is released before the client closes and the bus is
    // cleared.
    device.reset();
    client.closeDevice();
    HidSim::Bus::instance().reset();
}

} // namespace
