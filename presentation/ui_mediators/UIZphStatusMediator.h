/*
 * Declares a read-only status view over the device model: three properties, each with a getter and
 * a change signal, plus onModelReady to refresh them all.
 */
#pragma once

#include <QObject>

namespace DeviceModels {
class ZephyraDeviceModel;
}

namespace UIMediators {

// The Zephyra's status-bar values, read straight from the device model.
class UIZphStatusMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int batteryPercentage READ getBatteryPercentage NOTIFY batteryPercentageChanged)
    Q_PROPERTY(bool micMute READ isMicMuted NOTIFY micMuteChanged)
    Q_PROPERTY(bool poweredOn READ isPoweredOn NOTIFY poweredOnChanged)

public:
    // The pointer is stored, not owned, and must stay valid for the mediator's life.
    UIZphStatusMediator(DeviceModels::ZephyraDeviceModel* model, QObject* parent);
    ~UIZphStatusMediator() override;

    int getBatteryPercentage() const;
    bool isMicMuted() const;
    bool isPoweredOn() const;

public slots:
    void onModelReady();

signals:
    void batteryPercentageChanged();
    void micMuteChanged();
    void poweredOnChanged();

private:
    // Not owned; every getter reads through it.
    DeviceModels::ZephyraDeviceModel* m_model;
};

} // namespace UIMediators
