/*
 * Turns the dynamics model's head samples into the pose the pages show. Each sample is corrected
 * by the virtual centre when one is set, signalled only when it moved, and passed to the gestures
 * model and the Open Sound Control mediator. centralize prefers the headset's own centring and
 * otherwise sets a virtual centre. A new device, a 3D status change or a toggle of the link
 * discards that centre.
 */
#include "ui_mediators/UIHeadMediator.h"

#include "DeviceProxy.h"
#include "DnsSdImpl.h"
#include "Enumer.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"
#include "ui_mediators/UIOscMediator.h"
#include "ui_models/UIGesturesModel.h"

#include <QQmlEngine>

namespace UIMediators {

UIHeadMediator::UIHeadMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, bool animationsEnabled,
                               QObject* parent, std::unique_ptr<Platform::DnsSdImpl> publisher)
    : QObject(parent), m_model(model), m_dynamics(model->getDynamics()), m_proxy(proxy),
      m_gestures(new UIModels::UIGesturesModel(this)), m_osc(new UIOscMediator(std::move(publisher), this)),
      m_status3D(Enumer<DeviceData::Status3D>::Invalid()), m_animationEnabled(animationsEnabled)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Emitted on the polling threads: queued by the automatic connection.
    connect(m_dynamics, &DeviceModels::DeviceDynamicsModel::sigHeadPositionUpdated, this,
            &UIHeadMediator::onHeadPositionChanged);
    connect(m_dynamics, &DeviceModels::DeviceDynamicsModel::sigStatus3dUpdated, this,
            &UIHeadMediator::onStatus3dUpdated);
}

UIHeadMediator::~UIHeadMediator() = default;

QObject* UIHeadMediator::getGesturesModel() const
{
    return m_gestures;
}

void UIHeadMediator::onModelReady()
{
    // The dynamics model may already have shown the new head through the old
    // centre; show it uncorrected.
    const bool wasCentred = m_virtualCentreActive;
    // Drops the link when the new device is not a real headset.
    setOscEnabled(m_oscEnabled);
    // Cleared even when the link stayed as it was; wasCentred is taken first because setOscEnabled
    // may already have cleared the flag.
    m_virtualCentreActive = false;
    if (wasCentred)
        onHeadPositionChanged();
}

void UIHeadMediator::onDynamicsModelReady()
{
    onHeadPositionChanged();
    // Without head tracking the gesture controls are switched off; nothing here switches them back
    // on.
    if (!m_dynamics->isHeadtrackingAvailable())
        m_gestures->setGesturesEnabled(false);
}

void UIHeadMediator::onStatus3dUpdated()
{
    const DeviceData::Status3D status = m_dynamics->getStatus3D();
    if (status == m_status3D)
        return;
    m_status3D = status;
    // A new 3D status drops the virtual centre; the shown pose changes only with the next sample.
    m_virtualCentreActive = false;
}

void UIHeadMediator::setOscEnabled(bool enabled)
{
    // Only a hardware headset can carry the link; on any other device a request for it leaves it
    // off.
    const bool state = enabled && m_proxy->getCategory() == Devices::DeviceCategory::Hardware;
    if (state == m_oscEnabled)
        return;
    m_oscEnabled = state;
    m_virtualCentreActive = false;
    m_osc->setOscEnabled(state);
    emit oscEnabledChanged();
}

void UIHeadMediator::setAnimationEnabled(bool enabled)
{
    if (enabled == m_animationEnabled)
        return;
    m_animationEnabled = enabled;
    emit animationEnabledChanged();
}

bool UIHeadMediator::centralize()
{
    // With any other 3D status the virtual centre is the fallback, and only while the link is on.
    if (m_status3D == DeviceData::Status3D::Manual || m_status3D == DeviceData::Status3D::Auto)
        return m_model->centralize();
    if (!m_oscEnabled)
        return false;
    virtualCentralize();
    return true;
}

void UIHeadMediator::virtualCentralize()
{
    // The raw orientation, not the one already corrected.
    m_dynamics->getHeadPosition().getEulerAngles(&m_centrePitch, &m_centreYaw, &m_centreRoll);
    // Nothing is emitted here; the next sample is shown relative to this centre.
    m_virtualCentreActive = true;
}

void UIHeadMediator::onHeadPositionChanged()
{
    const QQuaternion shown = m_head;
    const float angles[] = {m_pitch, m_yaw, m_roll};
    m_head = m_dynamics->getHeadPosition();
    m_head.getEulerAngles(&m_pitch, &m_yaw, &m_roll);
    if (m_virtualCentreActive) {
        // Angles are corrected one by one: a raw yaw of 30 with a centre yaw of 10 shows as 20,
        // and the quaternion is rebuilt from the corrected angles.
        m_pitch -= m_centrePitch;
        m_yaw -= m_centreYaw;
        m_roll -= m_centreRoll;
        m_head = QQuaternion::fromEulerAngles(m_pitch, m_yaw, m_roll);
    }
    // A head at rest is sampled 30 times a second: the pages hear only of
    // a pose that moved.
    if (m_head != shown || m_pitch != angles[0] || m_yaw != angles[1] || m_roll != angles[2])
        emit headPositionChanged();
    // The gestures model and the link get every sample, moved or not.
    m_gestures->setEulerAngles(m_pitch, m_yaw, m_roll);
    m_osc->updateHeadPosition(m_head);
}

} // namespace UIMediators
