/*
 * Builds the platform objects an App is started with in tests: a codec client, a HID client and a
 * Lumora client, which is either the test's own or one made here with the simulated headset's
 * challenge answer. factories() hands out two lambdas that capture this, so the object must
 * outlive every call to them. The hardware-bus factory lends the bus raw pointers to the clients
 * held here and records the bus for bus(). The HID client and each bus get a sleep function that
 * returns at once, so their retries cost no time.
 */
#include "SimulatedPlatform.h"

#include "VoskFirmwareSim.h"
#include "mac/MacAppExtensions.h"
#include "mac/MacHwBus.h"
#include "mac/MacKadrelApiClient.h"
#include "mac/MacR2ClibAPIClient.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <QDBusConnection>
#include <QUuid>

namespace Testing {

namespace {

// The real client, answering the simulated Lumora's flash-access challenge
// as that headset expects, so firmware can be installed into it.
std::unique_ptr<Platform::KadrelApiClient> SimulatedLumoraClient()
{
    Platform::MacKadrelApiClient::Options options;
    // Only the challenge responder is set here; the client is otherwise made from the options as
    // they come.
    options.challengeResponder = &HidSim::VoskFirmwareSim::testChallengeAnswer;
    return std::make_unique<Platform::MacKadrelApiClient>(std::move(options));
}

} // namespace

// m_ownLumoraClient is declared before m_lumoraClient, so it already exists when its address is
// taken; with a client passed in, nothing is owned here. The mailbox key gets a fresh UUID, so no
// two platforms share a mailbox.
SimulatedPlatform::SimulatedPlatform(Platform::KadrelApiClient* lumoraClient)
    : m_ownLumoraClient(lumoraClient ? nullptr : SimulatedLumoraClient()),
      m_lumoraClient(lumoraClient ? lumoraClient : m_ownLumoraClient.get()),
      m_codecClient(std::make_unique<Platform::MacR2ClibAPIClient>()),
      m_hidClient(std::make_unique<Platform::ZephyraHidApiClient>()),
      m_mailboxKey(QStringLiteral("QUARNEL_TEST_APP_") + QUuid::createUuid().toString(QUuid::Id128))
{
    // The client's pauses between retries stand for the headset's; the
    // simulated one needs none.
    m_hidClient->setSleepFunction([](std::chrono::milliseconds) {});
}

SimulatedPlatform::~SimulatedPlatform() = default;

App::PlatformFactories SimulatedPlatform::factories()
{
    App::PlatformFactories factories;
    factories.appExtensions = [this]() -> std::unique_ptr<Platform::AppExtensions> {
        // The connection named "no-bus" is never opened, so the extensions get a bus that is not
        // connected.
        return std::make_unique<Platform::MacAppExtensions>(m_mailboxKey, QDBusConnection(QStringLiteral("no-bus")));
    };
    factories.hardwareBus = [this]() -> std::unique_ptr<Platform::HardwareBus> {
        auto bus = std::make_unique<Platform::MacHwBus>(m_codecClient.get(), m_lumoraClient, m_hidClient.get());
        bus->setSleepFunction([](std::chrono::milliseconds) {});
        // Each call of the factory replaces the recorded bus with the newest one; the App owns it.
        m_bus = bus.get();
        return bus;
    };
    return factories;
}

} // namespace Testing
