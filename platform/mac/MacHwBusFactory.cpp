// The bus over the process-wide clients. Apart from MacHwBus.cpp so that a
// bus made over other clients (tests) does not pull in the real ones.
#include "mac/MacHwBus.h"

#include "PlatformFactories.h"
#include "mac/MacKadrelApiClient.h"
#include "mac/MacR2ClibAPIClient.h"
#include "zephyra/ZephyraHidApiClient.h"

namespace Platform {

// Building the accessory-link client here also sets up its bridge.
MacHwBus::MacHwBus()
    : MacHwBus(MacR2ClibAPIClient::GetMacR2ClibAPIClient(), MacKadrelApiClient::GetMacKadrelApiClient(),
               ZephyraHidApiClient::GetZephyraHidApiClient())
{
}

std::unique_ptr<HardwareBus> CreateHardwareBus()
{
    return std::make_unique<MacHwBus>();
}

} // namespace Platform
