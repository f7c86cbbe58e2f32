// Parses the device lists of the simulated buses' environment variables:
// comma-separated "kind" or "kind:argument" entries, empty ones skipped.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace TestSupport {

// Calls visit(kind, argument) for every entry; false when a visit was.
template <typename Visit>
bool ForEachDeviceListEntry(const std::string& deviceList, Visit visit)
{
    std::stringstream entries(deviceList);
    std::string entry;
    bool ok = true;
    while (std::getline(entries, entry, ',')) {
        if (entry.empty())
            continue;
        const auto colon = entry.find(':');
        const std::string argument = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
        if (!visit(entry.substr(0, colon), argument))
            ok = false;
    }
    return ok;
}

// The kinds of device a simulated bus plugs by name, each made by its factory.
template <typename Device>
class DeviceKinds
{
public:
    using Factory = std::function<std::shared_ptr<Device>(const std::string& argument)>;

    void add(const std::string& kind, Factory factory)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        factories_[kind] = std::move(factory);
    }

    // Makes the device of each entry and hands it to plug; false when an
    // entry names no known kind or its factory refused.
    template <typename Plug>
    bool plugFromList(const std::string& deviceList, Plug plug) const
    {
        return ForEachDeviceListEntry(deviceList, [&](const std::string& kind, const std::string& argument) {
            Factory factory;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const auto it = factories_.find(kind);
                if (it != factories_.end())
                    factory = it->second;
            }
            const std::shared_ptr<Device> device = factory ? factory(argument) : nullptr;
            if (device)
                plug(device);
            return device != nullptr;
        });
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};

} // namespace TestSupport
