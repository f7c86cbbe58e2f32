#pragma once

#include "DeviceData.h"
#include "DnsSdImpl.h"
#include "PlatformFactories.h"

#include <QObject>
#include <QQuaternion>

#include <memory>

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class DeviceModel;
class DeviceDynamicsModel;
} // namespace DeviceModels

namespace UIModels {
class UIGesturesModel;
}

namespace UIMediators {

class UIOscMediator;

// The Orvix head as the pages show and send it: orientation and angles,
// a virtual centre the user can set when the headset's own centring is off,
// and the orientation link to Open Sound Control subscribers. GUI thread only.
class UIHeadMediator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuaternion headPosition READ getHeadPosition NOTIFY headPositionChanged)
    Q_PROPERTY(float pitch READ getPitch NOTIFY headPositionChanged)
    Q_PROPERTY(float yaw READ getYaw NOTIFY headPositionChanged)
    Q_PROPERTY(float roll READ getRoll NOTIFY headPositionChanged)
    Q_PROPERTY(bool oscEnabled READ isOscEnabled WRITE setOscEnabled NOTIFY oscEnabledChanged)
    Q_PROPERTY(bool animationEnabled READ isAnimationEnabled WRITE setAnimationEnabled NOTIFY animationEnabledChanged)
    Q_PROPERTY(QObject* gesturesModel READ getGesturesModel CONSTANT)

public:
    // animationsEnabled is the application's setting at start. The publisher
    // advertises the orientation link; the platform's by default.
    UIHeadMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, bool animationsEnabled,
                   QObject* parent = nullptr,
                   std::unique_ptr<Platform::DnsSdImpl> publisher = Platform::CreateDnsSdImpl());
    ~UIHeadMediator() override;

    QQuaternion getHeadPosition() const { return m_head; }
    float getPitch() const { return m_pitch; }
    float getYaw() const { return m_yaw; }
    float getRoll() const { return m_roll; }
    bool isOscEnabled() const { return m_oscEnabled; }
    void setOscEnabled(bool enabled);
    bool isAnimationEnabled() const { return m_animationEnabled; }
    void setAnimationEnabled(bool enabled);
    QObject* getGesturesModel() const;
    UIOscMediator* getOscMediator() const { return m_osc; }

    Q_INVOKABLE bool centralize();
    Q_INVOKABLE void virtualCentralize();

    void onModelReady();
    void onDynamicsModelReady();

signals:
    void headPositionChanged();
    void oscEnabledChanged();
    void animationEnabledChanged();
    // The head-gesture controls are inert; nothing emits these.
    void gesturesEnabledChanged();
    void pitchTwitchEnabledChanged();
    void yawTwitchEnabledChanged();
    void rollTwitchEnabledChanged();

public slots:
    void onHeadPositionChanged();
    void onStatus3dUpdated();

private:
    DeviceModels::DeviceModel* m_model;
    DeviceModels::DeviceDynamicsModel* m_dynamics;
    Devices::DeviceProxy* m_proxy;
    UIModels::UIGesturesModel* m_gestures;
    UIOscMediator* m_osc;
    QQuaternion m_head;
    DeviceData::Status3D m_status3D;
    float m_pitch = 0;
    float m_yaw = 0;
    float m_roll = 0;
    float m_centrePitch = 0;
    float m_centreYaw = 0;
    float m_centreRoll = 0;
    bool m_oscEnabled = false;
    bool m_animationEnabled;
    bool m_virtualCentreActive = false;
};

} // namespace UIMediators
