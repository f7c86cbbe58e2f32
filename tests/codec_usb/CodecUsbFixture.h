// A fresh simulated USB bus and the codec library's built-in device pool for
// every test, with nothing left open.
#pragma once

#include "OrvixCodecSim.h"
#include "RvcUsb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class CodecUsbFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UsbSim::Bus::instance().reset();
        std::memcpy(m_pool, g_pidvidCouple, sizeof m_pool);
    }

    void TearDown() override
    {
        RH_Close();
        std::memcpy(g_pidvidCouple, m_pool, sizeof m_pool);
        UsbSim::Bus::instance().reset();
        EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
    }

    static UsbSim::Setup setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
    {
        UsbSim::Setup s;
        s.requestType = type;
        s.request = request;
        s.value = value;
        s.index = index;
        s.length = length;
        return s;
    }

    // The transfers after the open's device-id read.
    static std::vector<UsbSim::Transfer> accessTransfers(const UsbSim::Device& device)
    {
        std::vector<UsbSim::Transfer> out;
        for (const auto& t : device.transfers())
            if (!(t.setup.request == 0x25 && t.setup.index == 0xFE21))
                out.push_back(t);
        return out;
    }

private:
    uint16_t m_pool[kRvcPoolSize][4];
};

// A device that answers every request: device-to-host requests get bytes
// counting up from the low byte of wValue.
class EchoDevice : public UsbSim::Device
{
public:
    EchoDevice(uint16_t vendorId, uint16_t productId) : Device(vendorId, productId) {}

protected:
    int onControl(const UsbSim::Setup& setup, uint8_t* data) override
    {
        if (setup.isIn())
            for (uint16_t i = 0; i < setup.length; ++i)
                data[i] = static_cast<uint8_t>(setup.value + i);
        return setup.length;
    }
};
