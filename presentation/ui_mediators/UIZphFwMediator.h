/*
 * Declares the firmware-page mediator that QML uses through properties, invokable commands and
 * registered enums. Version strings and the dongle and firmware-only flags share the modelReady
 * signal, so a single onModelReady refreshes them together. The update itself runs in an
 * UpdateFlow built through a factory that takes the firmware path and hardware bus. A different
 * factory can be passed in place of the platform's. Driver removal uses a lazily created
 * uninstaller whose status is mirrored into DrStatus.
 */
#pragma once

#include "FirmwareUpdateFlow.h"
#include "IZephyraFwUpdater.h"
#include "PlatformFactories.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <memory>

class App;

namespace DeviceModels {
class ZephyraDeviceModel;
}

namespace Devices {
class DeviceProxy;
}

namespace Platform {
class HardwareBus;
class IZephyraDriversUninstaller;
class NetworkUpdater;
} // namespace Platform

namespace UIMediators {

// The Zephyra's firmware and device-information pages: installed and offered
// versions, the update itself, the rollback choice, the headset/dongle
// mismatch, factory reset, dongle pairing and the log report.
class UIZphFwMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DrStatus drStatus READ getDrStatus NOTIFY drStatusChanged)
    Q_PROPERTY(Status status READ getStatus NOTIFY statusChanged)
    Q_PROPERTY(float progress READ getProgress NOTIFY progressChanged)
    Q_PROPERTY(QString fwVer READ getFwVer NOTIFY modelReady)
    Q_PROPERTY(QString dongleFwVer READ getDongleFwVer NOTIFY modelReady)
    Q_PROPERTY(QString availableFw READ getAvailableFw NOTIFY availableFwChanged)
    Q_PROPERTY(bool hasFwUpdate READ hasFwUpdate NOTIFY hasFwUpdateChanged)
    Q_PROPERTY(bool isDongle READ isDongle NOTIFY modelReady)
    Q_PROPERTY(bool isFwOnly READ isFwOnly NOTIFY modelReady)
    Q_PROPERTY(bool isRollback READ isRollback NOTIFY isRollbackChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool fwMismatch READ isFwMismatch NOTIFY fwMismatchChanged)
    Q_PROPERTY(bool canRemoveDriver READ canRemoveDriver CONSTANT)

public:
    enum Status
    {
        Starting = 0,
        Updating = 1,
        Applying = 2,
        Success = 3,
        Failed = 4,
        // Initial value only; ToPageStatus never produces it, so once an update runs the page sees
        // Starting through Failed.
        NotStarted = 5,
    };
    Q_ENUM(Status)

    enum StartStatus
    {
        // Returned by installFw; StartFailed covers both refusals and failures to create or start
        // the updater.
        Started = 0,
        StartFailed = 1,
    };
    Q_ENUM(StartStatus)

    enum DrStatus
    {
        // Mirrors the uninstaller's status by numeric cast, so the order here must match it.
        DrNotStarted = 0,
        DrUninstalling = 1,
        DrSuccess = 2,
        DrDeviceConnected = 3,
        DrAccessDenied = 4,
        DrFailed = 5,
    };
    Q_ENUM(DrStatus)

    using UpdateFlow = FirmwareUpdateFlow<Platform::IZephyraFwUpdater, const QString&, Platform::HardwareBus&>;
    using UpdaterFactory = UpdateFlow::Factory;

    // The platform's updater by default.
    UIZphFwMediator(App* app, DeviceModels::ZephyraDeviceModel* model, const Devices::DeviceProxy* proxy,
                    QObject* parent, UpdaterFactory factory = Platform::CreateZephyraFwUpdater);
    ~UIZphFwMediator() override;

    static void RegisterType();

    // Getters return cached copies; only hasFwUpdate, isDongle, isFwOnly and canRemoveDriver are
    // computed on each read.
    DrStatus getDrStatus() const { return m_drStatus; }
    Status getStatus() const { return m_status; }
    float getProgress() const { return m_progress; }
    QString getFwVer() const { return m_fwVersion; }
    QString getDongleFwVer() const { return m_dongleFwVersion; }
    QString getAvailableFw() const { return m_availableVersion; }
    bool hasFwUpdate() const;
    bool isDongle() const;
    bool isFwOnly() const;
    bool isRollback() const { return m_isRollback; }
    bool isChecking() const { return m_isChecking; }
    bool isFwMismatch() const { return m_fwMismatch; }
    bool canRemoveDriver() const;

    Q_INVOKABLE StartStatus installFw();
    Q_INVOKABLE bool factoryReset();
    Q_INVOKABLE void pairing();
    Q_INVOKABLE void forceAllowUpdate();
    Q_INVOKABLE QStringList getRollbackFwVersions();
    Q_INVOKABLE void setRollbackFwIndex(int index);
    Q_INVOKABLE void uninstallDrivers();
    Q_INVOKABLE bool isAnyZephyraConnected() const;
    Q_INVOKABLE bool saveLogsToFile(const QUrl& file_url);

public slots:
    void onModelReady();

signals:
    void statusChanged();
    void progressChanged();
    void availableFwChanged();
    void hasFwUpdateChanged();
    void modelReady();
    void isRollbackChanged();
    void isCheckingChanged();
    void fwMismatchChanged();
    void drStatusChanged();

private slots:
    void onFwUpdateStatusChanged();
    void onStatusChanged();
    void onProgressChanged();
    void onDrStatusChanged();

private:
    // A firmware update or factory reset leaves the headset switching off
    // after 5 minutes; it is moved to an hour.
    void resetAutoPowerOff();
    // True when the proxy reports a hardware category, checked at the moment an update ends.
    bool isRealDevice() const;

    App* m_app;
    DeviceModels::ZephyraDeviceModel* m_model;
    const Devices::DeviceProxy* m_proxy;
    Platform::NetworkUpdater* m_networkUpdater;
    // Owns the updater for the current run; running() guards against a second start.
    UpdateFlow m_update;
    std::unique_ptr<Platform::IZephyraDriversUninstaller> m_uninstaller;
    QString m_fwVersion;
    QString m_dongleFwVersion;
    QString m_availableVersion;
    // 0 old, 1 new film; 2 until a real headset was seen.
    uint32_t m_revision = 2;
    // Number of rollback names last listed; an index equal to it selects the latest firmware.
    int32_t m_rollbackCount = 0;
    // Makes hasFwUpdate true even when versions match; cleared once an update starts.
    bool m_forceAllow = false;
    bool m_isRollback = false;
    bool m_isChecking = false;
    bool m_fwMismatch = false;
    // Set by a factory reset or an update that ended without a real device; consumed by
    // onModelReady for a real headset.
    bool m_powerOffFixPending = false;
    // Whether the last update started while the model was a dongle; a dongle update never leaves
    // the power-off fix pending.
    bool m_updatedDongle = false;
    // Page-facing update state, only changed while the update flow is running.
    Status m_status = NotStarted;
    float m_progress = 0;
    DrStatus m_drStatus = DrNotStarted;
};

} // namespace UIMediators
