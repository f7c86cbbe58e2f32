#pragma once

#include "LumoraFirmwareUpdater.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>

namespace Platform {

class HardwareBus;
class KadrelFirmwareApi;

// Writes the four parts of a bundle into the set the headset does not run,
// records the bundle version, switches sets and waits for the headset to
// leave and come back. Lives on the main thread.
class LumoraAllFirmwareUpdater : public LumoraFirmwareUpdater
{
    Q_OBJECT

public:
    // How long the headset may take to leave, and then to come back, after
    // the switch before the update counts as failed.
    static constexpr std::chrono::milliseconds kSwitchTimeout{120000};

    LumoraAllFirmwareUpdater(QByteArray persist, QByteArray params, QByteArray data, QByteArray firmware,
                             const QString& version, HardwareBus* bus);
    ~LumoraAllFirmwareUpdater() override;

    Status getStatus(StatusParams* params) const override;
    bool start(const Devices::SharedDeviceImpl& device) override;

    // a.b.c, each part 0 to 255, as ((a * 256) + b) * 256 + c.
    static unsigned generateVersion(const QString& text, bool& ok);
    // Tests shorten the wait for the headset.
    void setSwitchTimeout(std::chrono::milliseconds timeout) { m_switchTimeout = timeout; }

private slots:
    void onInstallingFwProgress(uint percents);
    void onInstallingFwFinished();
    void onInstallingFwFailed();
    void onDeviceRemoved(Devices::SharedDeviceImpl device);
    void onDeviceArrived(Devices::SharedDeviceImpl device);

private:
    void installFw(LumoraFwType part);
    void processFwInstallingFinished();
    void switchToUpdatedFw();
    void setState(Status s);
    void setProgress(float progress, LumoraFwType part);
    void armSwitchTimeout();

    QHash<uint32_t, QByteArray> m_parts;
    Devices::SharedDeviceImpl m_device;
    HardwareBus* m_bus;
    KadrelFirmwareApi* m_firmware = nullptr;
    unsigned m_bundleVersion = 0;
    StatusParams m_params;
    Status m_status = Failed;
    std::chrono::milliseconds m_switchTimeout = kSwitchTimeout;
    // Bumped on every status change: a pending time-out of an older state
    // does nothing.
    unsigned m_stateSerial = 0;
};

} // namespace Platform
