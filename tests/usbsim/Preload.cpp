// Plugs the devices named by QUARNEL_USBSIM when the preloaded bus is loaded.
#include "OrvixCodecSim.h"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void plugFromEnvironment()
{
    auto& bus = UsbSim::Bus::instance();
    bus.registerFactory("orvix", [](const std::string& argument) -> std::shared_ptr<UsbSim::Device> {
        UsbSim::OrvixCodecSim::Options options;
        if (!argument.empty()) {
            char* end = nullptr;
            const unsigned long productId = std::strtoul(argument.c_str(), &end, 16);
            if (!end || *end || productId > 0xFFFF)
                return nullptr;
            options.productId = static_cast<uint16_t>(productId);
        }
        return std::make_shared<UsbSim::OrvixCodecSim>(options);
    });
    const char* deviceList = std::getenv("QUARNEL_USBSIM");
    if (deviceList && !bus.plugFromList(deviceList))
        std::fprintf(stderr, "usbsim: unknown device in QUARNEL_USBSIM=%s\n", deviceList);
}

} // namespace
