// A fixture for tests over the simulated HID bus: a fresh bus, a Zephyra HID
// client whose read pauses are counted instead of slept, and helpers to plug
// a simulated headset or dongle and open it.
#pragma once

#include "ZephyraSim.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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
        HidSim::ZephyraSim::Options options;
        options.productId = productId;
        return HidSim::ZephyraSim::plug(options);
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
        HidSim::ZephyraSim::Options options;
        options.productId = productId;
        return plugAndOpen(options);
    }

    std::unique_ptr<Platform::ZephyraHidApiClient> client;
    std::atomic<int> sleeps{0};
    std::atomic<int> lastSleepMs{0};
};
