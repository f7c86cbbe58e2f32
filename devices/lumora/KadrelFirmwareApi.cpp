/*
 * Forwards firmware installation, bundle version, switching and dynamics polling to the client,
 * and re-emits the client's installation signals. With a null client, each call returns false and
 * no signal is connected.
 */
#include "lumora/KadrelFirmwareApi.h"

#include "lumora/KadrelApiClient.h"

namespace Platform {

// No parent: its owner holds it by unique_ptr, as LumoraDeviceImpl does.
KadrelFirmwareApi::KadrelFirmwareApi(KadrelApiClient* client) : QObject(nullptr), m_client(client)
{
    if (!m_client)
        return;
    // Signal-to-signal, direct: each re-emit runs on whatever thread the client emitted from.
    connect(m_client, &KadrelApiClient::installingFwFinished, this, &KadrelFirmwareApi::installingFwFinished,
            Qt::DirectConnection);
    connect(m_client, &KadrelApiClient::installingFwFailed, this, &KadrelFirmwareApi::installingFwFailed,
            Qt::DirectConnection);
    connect(m_client, &KadrelApiClient::installingFwProgress, this, &KadrelFirmwareApi::installingFwProgress,
            Qt::DirectConnection);
}

bool KadrelFirmwareApi::installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion)
{
    // Short-circuit: a null client returns false without calling anything.
    return m_client && m_client->installFw(part, image, bundleVersion);
}

bool KadrelFirmwareApi::setFwBundleVersion(unsigned version)
{
    return m_client && m_client->setFwBundleVersion(version);
}

bool KadrelFirmwareApi::switchFw()
{
    return m_client && m_client->switchFw();
}

bool KadrelFirmwareApi::pollDynamics(bool on)
{
    return m_client && m_client->pollDynamics(on);
}

} // namespace Platform
