/*
 * Declares the Orvix firmware page's mediator: the properties QML binds to, the status and
 * start-result enumerations it reads, and the update flow it runs through. The flow's factory
 * defaults to the platform's updater and can be replaced, for example in tests. State lives in
 * plain fields that the slots and onModelReady refresh and the getters return.
 */
#pragma once

#include "FirmwareUpdateFlow.h"
#include "FirmwareUpdater.h"
#include "PlatformFactories.h"

#include <QObject>
#include <QString>
#include <QUrl>

class App;

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class DeviceModel;
}

namespace UIMediators {

class UIPollMediator;

// The Orvix firmware page: the three chips' versions, installing a chosen
// firmware file or the recovery image, the updater's progress and the text
// that tells the user what was installed. GUI thread only.
class UIFirmwareMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Status status READ getStatus NOTIFY statusChanged)
    Q_PROPERTY(float progress READ getProgress NOTIFY progressChanged)
    Q_PROPERTY(QString fwType READ getFwType NOTIFY fwTypeChanged)
    Q_PROPERTY(QString alc4042FwVer READ getAlc4042FwVer NOTIFY alc4042FwVerChanged)
    Q_PROPERTY(QString gd32FwVer READ getGd32FwVer NOTIFY gd32FwVerChanged)
    Q_PROPERTY(QString wnx7000FwVer READ getWnx7000FwVer NOTIFY wnx7000FwVerChanged)

public:
    // Page statuses. Every value but NotStarted is mapped from an updater status, and the last one
    // stays after the update ends.
    enum Status
    {
        Starting = 0,
        WaitingDfu = 1,
        Updating = 2,
        Success = 3,
        SuccessPending = 4,
        Failed = 5,
        FailedWaitDfu = 6,
        NotStarted = 7,
    };
    Q_ENUM(Status)

    enum StartStatus
    {
        Started = 0,
        StartFailed = 1,
        // The updater's prepare found nothing to install; the parts text is still built.
        AlreadyUpdated = 2,
    };
    Q_ENUM(StartStatus)

    using UpdateFlow = FirmwareUpdateFlow<Platform::FirmwareUpdater, const QString&, App*, Devices::DeviceProxy*>;
    using UpdaterFactory = UpdateFlow::Factory;

    // The platform's updater by default.
    UIFirmwareMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, App* app, UIPollMediator* poll,
                       QObject* parent = nullptr, UpdaterFactory factory = Platform::CreateAllFwUpdater);
    ~UIFirmwareMediator() override;

    static void RegisterType();
    static QString fwVersionToQString(Platform::FirmwareUpdater::FwType type, unsigned version);

    Status getStatus() const { return m_status; }
    float getProgress() const { return m_progress; }
    QString getFwType() const;
    QString getAlc4042FwVer() const;
    QString getGd32FwVer() const;
    QString getWnx7000FwVer() const;

    Q_INVOKABLE bool startRecalibration();
    Q_INVOKABLE StartStatus installFw(const QUrl& file_url);
    Q_INVOKABLE bool recoverFw();
    // Not a property and not signalled: the page reads it when it needs the text.
    Q_INVOKABLE QString getInstallationInfo() const { return m_installationText; }

    // Rereads the three chip versions from the model.
    void onModelReady();

signals:
    void statusChanged();
    void progressChanged();
    void fwTypeChanged();
    void alc4042FwVerChanged();
    void gd32FwVerChanged();
    void wnx7000FwVerChanged();

public slots:
    void onStatusChanged();
    void onProgressChanged();

private:
    bool refuseUnlessRealHeadset() const;
    void updateInstallationInfo();
    bool isRealHeadset() const;

    DeviceModels::DeviceModel* const m_model;
    Devices::DeviceProxy* const m_proxy;
    App* const m_app;
    UIPollMediator* const m_poll;
    // Owns the running updater, if any, and its signal relays.
    UpdateFlow m_update;
    Status m_status = NotStarted;
    float m_progress = 0;
    // The part being written, taken from the updater's progress record.
    Platform::FirmwareUpdater::FwType m_fwType = Platform::FirmwareUpdater::FwType::None;
    // Raw versions from the model, 0 until it first reports; shown through fwVersionToQString.
    unsigned m_alc4042 = 0;
    unsigned m_gd32 = 0;
    unsigned m_wnx7000 = 0;
    QString m_installationText;
};

} // namespace UIMediators
