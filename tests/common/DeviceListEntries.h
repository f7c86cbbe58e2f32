// Parses the device lists of the simulated buses' environment variables:
// comma-separated "kind" or "kind:argument" entries, empty ones skipped.
#pragma once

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

} // namespace TestSupport
