// A fixture for tests over the simulated HID bus: a fresh bus, a Zephyra HID
// client whose read pauses are counted instead of slept, and helpers to plug
// a simulated headset or dongle and open it.
#pragma once

#include "ZephyraSim.h"
#include "zephyra/ZephyraHidApiClient.h"
#include "zephyra/ZephyraTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

class ZephyraBusFixture : public ::testing::Test
{
protected:
    static constexpr uint16_t kPsHeadset = 0x4B1A;
    static constexpr uint16_t kPsDongle = 0x4B19;
    static constexpr uint16_t kXboxHeadset = 0x4B1E;
    static constexpr uint16_t kXboxDongle = 0x4B18;

    void SetUp() override
    {
        HidSim::Bus::instance().reset();
        client = std::make_unique<Platform::ZephyraHidApiClient>();
        client->setSleepFunction([this](std::chrono::milliseconds delay) {
            ++sleeps;
            lastSleepMs = static_cast<int>(delay.count());
        });
    }

    void TearDown() override
    {
        client.reset();
        HidSim::Bus::instance().reset();
    }

    std::shared_ptr<HidSim::ZephyraSim> plug(uint16_t productId)
    {
        return HidSim::ZephyraSim::plug(HidSim::ZephyraSim::Options{productId});
    }

    // Plugs a device and opens it through the client.
    std::shared_ptr<HidSim::ZephyraSim> plugAndOpen(HidSim::ZephyraSim::Options options)
    {
        auto sim = HidSim::ZephyraSim::plug(options);
        EXPECT_NE(client->openDevice(), nullptr);
        return sim;
    }

    std::shared_ptr<HidSim::ZephyraSim> plugAndOpen(uint16_t productId)
    {
        return plugAndOpen(HidSim::ZephyraSim::Options{productId});
    }

    std::unique_ptr<Platform::ZephyraHidApiClient> client;
    std::atomic<int> sleeps{0};
    std::atomic<int> lastSleepMs{0};
};

// The fixture plus a transport over the opened device.
class ZephyraTransportFixture : public ZephyraBusFixture
{
protected:
    void TearDown() override
    {
        transport.reset();
        ZephyraBusFixture::TearDown();
    }

    std::shared_ptr<HidSim::ZephyraSim> start(HidSim::ZephyraSim::Options options = {})
    {
        auto sim = plugAndOpen(options);
        transport = std::make_unique<Devices::ZephyraTransport>(*client);
        return sim;
    }

    std::shared_ptr<HidSim::ZephyraSim> start(uint16_t productId)
    {
        return start(HidSim::ZephyraSim::Options{productId});
    }

    std::unique_ptr<Devices::ZephyraTransport> transport;
};

// Names table cases by their `name` field.
struct CaseName
{
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const
    {
        return info.param.name;
    }
};
