// Plugs the devices named by QUARNEL_USBSIM when the preloaded bus is loaded.
//   orvix           an Orvix codec, the head at rest
//   orvix:4042      the same under another product id
//   orvix:turning   the head turns about its vertical axis, a new pose every
//                   33 ms, back and forth between -80 and 80 degrees
#include "OrvixCodecSim.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace {

void KeepTurning(std::weak_ptr<UsbSim::OrvixCodecSim> weak)
{
    std::thread turning([weak] {
        double yaw = 0;
        double step = 4;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            const auto codec = weak.lock();
            if (!codec)
                return;
            if (std::abs(yaw + step) > 80)
                step = -step;
            yaw += step;
            const double half = yaw * M_PI / 360.0;
            codec->headset().setHeadPosition(std::cos(half), 0, std::sin(half), 0);
        }
    });
    // Tells the headset's own work apart from the program's.
    pthread_setname_np(turning.native_handle(), "usbsim-turning");
    turning.detach();
}

__attribute__((constructor)) void plugFromEnvironment()
{
    auto& bus = UsbSim::Bus::instance();
    // Nothing in the program reads the bus's records.
    bus.setRecording(false);
    bus.registerFactory("orvix", [](const std::string& argument) -> std::shared_ptr<UsbSim::Device> {
        UsbSim::OrvixCodecSim::Options options;
        const bool turning = argument == "turning";
        if (!argument.empty() && !turning) {
            char* end = nullptr;
            const unsigned long productId = std::strtoul(argument.c_str(), &end, 16);
            if (!end || *end || productId > 0xFFFF)
                return nullptr;
            options.productId = static_cast<uint16_t>(productId);
        }
        auto codec = std::make_shared<UsbSim::OrvixCodecSim>(options);
        if (turning)
            KeepTurning(codec);
        return codec;
    });
    const char* deviceList = std::getenv("QUARNEL_USBSIM");
    if (deviceList && !bus.plugFromList(deviceList))
        std::fprintf(stderr, "usbsim: unknown device in QUARNEL_USBSIM=%s\n", deviceList);
}

} // namespace
