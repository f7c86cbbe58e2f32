#pragma once

#include "lumora/LumoraFwType.h"

#include <QObject>

#include <vector>

namespace Platform {

class KadrelApiClient;

// The Lumora firmware updater's access to the client's firmware operations.
// Its signals are re-emitted directly on the client's thread, so receivers
// that need the GUI thread connect queued.
class KadrelFirmwareApi : public QObject
{
    Q_OBJECT

public:
    explicit KadrelFirmwareApi(KadrelApiClient* client);

    bool installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion);
    bool setFwBundleVersion(unsigned version);
    bool switchFw();
    // An updater pauses the polling during an installation.
    bool pollDynamics(bool on);

signals:
    void installingFwFinished();
    void installingFwFailed();
    void installingFwProgress(uint percents);

private:
    KadrelApiClient* m_client;
};

} // namespace Platform
