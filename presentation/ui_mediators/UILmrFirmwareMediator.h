/*
 * Declares the Lumora firmware page mediator. It exposes read-only QML properties for status,
 * progress and both versions, and two invokables to choose a firmware file and start the install.
 * Its injectable updater factory defaults to the all-parts updater. The UpdateFlow alias fixes the
 * factory signature to the four byte-array parts, version and bus that CreateUpdater takes.
 */
#pragma once

#include "FirmwareUpdateFlow.h"
#include "LumoraFirmwareUpdater.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class App;

namespace DeviceModels {
class LumoraDeviceModel;
}

namespace Devices {
class DeviceProxy;
}

namespace Platform {
class HardwareBus;
class NetworkUpdater;
} // namespace Platform

namespace UIMediators {

// The Lumora's firmware page: installed and offered versions and the update
// with the bundle the network updater downloaded.
class UILmrFirmwareMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ getStatus NOTIFY statusChanged)
    Q_PROPERTY(float progress READ getProgress NOTIFY progressChanged)
    Q_PROPERTY(QString fwVer READ getFwVer NOTIFY fwVerChanged)
    Q_PROPERTY(QString availableFw READ getAvailableFw NOTIFY availableFwChanged)
    Q_PROPERTY(bool hasFwUpdate READ hasFwUpdate NOTIFY hasFwUpdateChanged)

public:
    // Page statuses with explicitly fixed values; NotStarted is the state before the first status
    // callback of any install.
    enum Status
    {
        Starting = 0,
        Updating = 1,
        Success = 4,
        Failed = 5,
        FailedSwitch = 6,
        NotStarted = 7,
    };
    Q_ENUM(Status)

    enum StartStatus
    {
        Started = 0,
        StartFailed = 1,
    };
    Q_ENUM(StartStatus)

    // The bundle's parts persist, params, data and firmware, its version and
    // the hardware bus.
    using UpdateFlow = FirmwareUpdateFlow<Platform::LumoraFirmwareUpdater, QByteArray, QByteArray, QByteArray,
                                          QByteArray, const QString&, Platform::HardwareBus*>;
    using UpdaterFactory = UpdateFlow::Factory;

    // The platform's updater by default.
    UILmrFirmwareMediator(App* app, DeviceModels::LumoraDeviceModel* model, const Devices::DeviceProxy* proxy,
                          QObject* parent, UpdaterFactory factory = CreateUpdater);
    ~UILmrFirmwareMediator() override;

    static void RegisterType();

    // The getters return cached copies, which change only through the status, progress,
    // model-ready and network-version slots.
    Status getStatus() const { return m_status; }
    float getProgress() const { return m_progress; }
    QString getFwVer() const { return m_fwVersion; }
    QString getAvailableFw() const { return m_availableVersion; }
    bool hasFwUpdate() const;

    // Returns Started only when the updater was made and started; every earlier check yields
    // StartFailed.
    Q_INVOKABLE StartStatus installFw();
    // Only redirects the network updater's firmware URL. The offered version changes when that
    // updater signals a status change.
    Q_INVOKABLE void setFwFile(const QUrl& file_url);

public slots:
    // Call on each arrival of the headset model. It refreshes both versions and handles an arrival
    // during or after an update.
    void onModelReady();

signals:
    void statusChanged();
    void progressChanged();
    void fwVerChanged();
    void availableFwChanged();
    void hasFwUpdateChanged();

private slots:
    void updateNetworkFwVersion();
    void onStatusChanged();
    void onProgressChanged();

private:
    // Must keep the UpdaterFactory signature, since it is the constructor's default factory.
    static std::unique_ptr<Platform::LumoraFirmwareUpdater> CreateUpdater(QByteArray persist, QByteArray params,
                                                                          QByteArray data, QByteArray firmware,
                                                                          const QString& version,
                                                                          Platform::HardwareBus* bus);

    // Stored without ownership and used without null checks, so all four must outlive the
    // mediator.
    App* m_app;
    DeviceModels::LumoraDeviceModel* m_model;
    const Devices::DeviceProxy* m_proxy;
    Platform::NetworkUpdater* m_networkUpdater;
    UpdateFlow m_update;
    QString m_fwVersion;
    QString m_availableVersion;
    // Stays NotStarted until onStatusChanged maps the first status of a running update.
    Status m_status = NotStarted;
    float m_progress = 0;
    // Switch the sidetone off when the updated headset is back.
    bool m_sidetoneOff = false;
    // The headset came back while the update still ran.
    bool m_cameBack = false;
};

} // namespace UIMediators
