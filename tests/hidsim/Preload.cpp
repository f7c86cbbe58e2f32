// Plugs the devices named by QUARNEL_HIDSIM when the preloaded bus is loaded.
#include "HidSim.h"
#include "LumoraSim.h"
#include "VoskAccessorySim.h"
#include "ZephyraSim.h"

#include <cstdio>
#include <cstdlib>

namespace {

uint16_t productIdOr(const std::string& argument, uint16_t fallback)
{
    if (argument.empty())
        return fallback;
    // Parses the argument as hex, with or without a 0x prefix: "4C02" gives 0x4C02. Text that is
    // not hex gives 0, and the cast keeps only the low 16 bits, so "12345" gives 0x2345.
    return static_cast<uint16_t>(std::strtoul(argument.c_str(), nullptr, 16));
}

// Runs as the library loads, before main. The factories must be registered before plugFromList so
// that every name in the list can resolve.
__attribute__((constructor)) void plugFromEnvironment()
{
    auto& bus = HidSim::Bus::instance();
    // Nothing in the program reads the bus's records.
    bus.setRecording(false);
    bus.registerFactory("zephyra-headset", [](const std::string& argument) {
        HidSim::ZephyraSim::Options options;
        options.productId = productIdOr(argument, 0x4B1A);
        return std::make_shared<HidSim::ZephyraSim>(options);
    });
    bus.registerFactory("zephyra-dongle", [](const std::string& argument) {
        HidSim::ZephyraSim::Options options;
        options.productId = productIdOr(argument, 0x4B19);
        return std::make_shared<HidSim::ZephyraSim>(options);
    });
    bus.registerFactory("vosk-accessory", [](const std::string& argument) {
        HidSim::VoskAccessorySim::Options options;
        // The fallback is the Options default, so an empty argument leaves the product id
        // unchanged.
        options.productId = productIdOr(argument, options.productId);
        return std::make_shared<HidSim::VoskAccessorySim>(options);
    });
    bus.registerFactory("lumora", [](const std::string&) {
        auto sim = std::make_shared<HidSim::LumoraSim>(HidSim::LumoraSim::lumoraLayout());
        // The argument is ignored. The new device is recorded as its state's current one, under
        // that state's own mutex.
        std::lock_guard<std::mutex> lock(sim->state().mutex);
        sim->state().current = sim;
        return sim;
    });
    const char* deviceList = std::getenv("QUARNEL_HIDSIM");
    if (deviceList && !bus.plugFromList(deviceList))
        std::fprintf(stderr, "hidsim: unknown device in QUARNEL_HIDSIM=%s\n", deviceList);
}

} // namespace
