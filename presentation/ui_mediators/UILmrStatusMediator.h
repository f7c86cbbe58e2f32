/*
 * Declares the status-bar mediator. It has three read-only QML properties backed by cached values,
 * and two ready slots that fill them from the device and dynamics models.
 */
#pragma once

#include <QObject>

#include <cstdint>

namespace DeviceModels {
class LumoraDeviceModel;
class LumoraDynamicsModel;
} // namespace DeviceModels

namespace UIMediators {

// The Lumora's status-bar values: mic level and mute, battery.
class UILmrStatusMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool micMute READ isMicMuted NOTIFY micMuteChanged)
    Q_PROPERTY(int micLevel READ getMicLevel NOTIFY micLevelChanged)
    Q_PROPERTY(int batteryPercentage READ getBatteryPercentage NOTIFY batteryPercentageChanged)

public:
    UILmrStatusMediator(DeviceModels::LumoraDeviceModel* model, QObject* parent);
    ~UILmrStatusMediator() override;

    bool isMicMuted() const { return m_micMute; }
    // Cached unsigned values are cast to int for QML; both read 0 until their ready slot has run.
    int getMicLevel() const { return static_cast<int>(m_micLevel); }
    int getBatteryPercentage() const { return static_cast<int>(m_batteryLevel); }

public slots:
    // onModelReady fills the mic level and onDynamicsModelReady fills mute and battery, so both
    // must be called for a full initial state.
    void onModelReady();
    void onDynamicsModelReady();

signals:
    void micLevelChanged();
    void micMuteChanged();
    void batteryPercentageChanged();

private slots:
    void onMicLevelChanged();
    void onMicMuteUpdated();
    void onBatteryLevelUpdated();

private:
    DeviceModels::LumoraDeviceModel* m_model;
    DeviceModels::LumoraDynamicsModel* m_dynamics;
    uint32_t m_batteryLevel = 0;
    uint32_t m_micLevel = 0;
    bool m_micMute = false;
};

} // namespace UIMediators
