#pragma once

#include "App.h"

#include <QString>

#include <memory>

namespace Platform {
class KadrelApiClient;
class MacHwBus;
class MacR2ClibAPIClient;
class ZephyraHidApiClient;
} // namespace Platform

namespace Testing {

// The platform objects of an App over the simulated buses: the hardware bus
// with the codec client (simulated USB bus), the accessory-link and Zephyra
// HID clients (simulated HID bus), application extensions on a mailbox of
// their own and no system bus. Outlives the App it made them for.
class SimulatedPlatform
{
public:
    // Without a Lumora client of the test's, the real one is used, with the
    // answer to the simulated Lumora's flash-access challenge.
    explicit SimulatedPlatform(Platform::KadrelApiClient* lumoraClient = nullptr);
    ~SimulatedPlatform();

    App::PlatformFactories factories();
    // The bus the App was given; null before.
    Platform::MacHwBus* bus() const { return m_bus; }
    const QString& mailboxKey() const { return m_mailboxKey; }

private:
    std::unique_ptr<Platform::KadrelApiClient> m_ownLumoraClient;
    Platform::KadrelApiClient* const m_lumoraClient;
    std::unique_ptr<Platform::MacR2ClibAPIClient> m_codecClient;
    std::unique_ptr<Platform::ZephyraHidApiClient> m_hidClient;
    Platform::MacHwBus* m_bus = nullptr;
    const QString m_mailboxKey;
};

} // namespace Testing
