/*
 * Declares the status-bar mediator whose read-only properties QML binds to, each paired with a
 * change signal that the .cpp emits only on a real change. The dynamics model's update slots fill
 * the cached fields. The invokable methods hand the user's button presses straight to the device
 * model or head mediator and return their result. The two static helpers hold the display rules
 * for microphone level and battery, so they can be called without an instance.
 */
#pragma once

#include "DeviceData.h"

#include <QObject>
#include <QString>

namespace DeviceModels {
class DeviceModel;
class DeviceDynamicsModel;
} // namespace DeviceModels

namespace UIMediators {

class UIHeadMediator;

// The Orvix status bar: 3-D mode, microphone, battery, head tracking and
// sound mode, and the commands behind its buttons. GUI thread only.
class UIStatusMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int status3D READ getStatus3d NOTIFY status3dChanged)
    Q_PROPERTY(int micLevel READ getMicLevel NOTIFY micLevelChanged)
    Q_PROPERTY(bool micMute READ isMicMuted NOTIFY micMuteChanged)
    Q_PROPERTY(int batteryPercentage READ getBatteryPercentage NOTIFY batteryPercentageChanged)
    Q_PROPERTY(QString soundMode READ getSoundMode NOTIFY soundModeChanged)
    Q_PROPERTY(bool soundModeAvailable READ isSoundModeAvailable NOTIFY soundModeAvailableChanged)
    Q_PROPERTY(bool readingBattery READ isReadingBattery NOTIFY readingBatteryChanged)
    Q_PROPERTY(bool hasHeadtracking READ hasHeadtracking NOTIFY hasHeadtrackingChanged)

public:
    // Exposed to QML through Q_ENUM and RegisterType. status3D is stored as the dynamics model's
    // raw value cast to unsigned, so these numbers must match that value's numbering.
    enum Status3D
    {
        Off = 0,
        Manual = 1,
        Auto = 2,
        On = 3,
    };
    Q_ENUM(Status3D)

    UIStatusMediator(DeviceModels::DeviceModel* model, UIHeadMediator* head, QObject* parent = nullptr);

    static void RegisterType();

    // Fields are unsigned but QML properties are int, so the getters cast; the display helpers
    // keep battery within 0..100.
    int getStatus3d() const { return int(m_status3D); }
    int getMicLevel() const { return int(m_micLevel); }
    bool isMicMuted() const { return m_micMute; }
    int getBatteryPercentage() const { return int(m_batteryPercentage); }
    QString getSoundMode() const;
    bool isSoundModeAvailable() const { return m_soundModeAvailable; }
    bool isReadingBattery() const { return m_readingBattery; }
    bool hasHeadtracking() const { return m_hasHeadtracking; }

    // Each command returns the model's or head mediator's own success flag unchanged; the mediator
    // keeps no state for them.
    Q_INVOKABLE bool isChargingDisabled();
    Q_INVOKABLE bool switch3dMode();
    Q_INVOKABLE bool centralize();
    Q_INVOKABLE bool switchSoundMode();

    // Not a slot; whoever owns the mediator calls it when the device model is ready.
    void onModelReady();

    // How the page shows the headset's values.
    static unsigned ShownMicLevel(unsigned level);
    static unsigned ShownBatteryPercentage(double percent);

signals:
    void status3dChanged();
    void micLevelChanged();
    void micMuteChanged();
    void batteryPercentageChanged();
    void soundModeChanged();
    void soundModeAvailableChanged();
    void readingBatteryChanged();
    void hasHeadtrackingChanged();

public slots:
    void onStatus3dUpdated();
    void onMicLevelUpdated();
    void onMicMuteUpdated();
    void onBatteryPercentageUpdated();
    void onReadingBatteryUpdated();
    void onDynamicsModelReady();
    void onSoundModeChanged();

private:
    // Stores value and emits signal when it differs from copy.
    template <typename T>
    void update(T& copy, T value, void (UIStatusMediator::*signal)());

    DeviceModels::DeviceModel* m_model;
    DeviceModels::DeviceDynamicsModel* m_dynamics;
    UIHeadMediator* m_head;
    // Last values shown to QML. They start at zero or false until the first ready or update
    // signal, and update compares against them to decide whether to emit.
    unsigned m_batteryPercentage = 0;
    unsigned m_status3D = 0;
    // Placeholder until onModelReady stores a mode the model reports as available.
    DeviceData::SoundMode m_soundMode = DeviceData::SoundMode(0);
    unsigned m_micLevel = 0;
    bool m_micMute = false;
    bool m_soundModeAvailable = false;
    bool m_readingBattery = false;
    bool m_hasHeadtracking = false;
};

} // namespace UIMediators
