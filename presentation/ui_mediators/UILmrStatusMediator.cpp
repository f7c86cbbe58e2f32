/*
 * Keeps cached copies of the Lumora's mic level, mic mute and battery level for the status bar.
 * The level comes from the device model, and mute and battery come from its dynamics model. Each
 * value is refreshed by the matching model signal or by the two ready slots.
 */
#include "UILmrStatusMediator.h"

#include "device_models/LumoraDeviceModel.h"
#include "device_models/LumoraDynamicsModel.h"

namespace UIMediators {

using DeviceModels::LumoraDeviceModel;
using DeviceModels::LumoraDynamicsModel;

// The dynamics model is fetched once here, and its pointer is used for both connections and every
// later read.
UILmrStatusMediator::UILmrStatusMediator(LumoraDeviceModel* model, QObject* parent)
    : QObject(parent), m_model(model), m_dynamics(model->getDynamics())
{
    connect(m_model, &LumoraDeviceModel::sigMicLevelChanged, this, &UILmrStatusMediator::onMicLevelChanged);
    connect(m_dynamics, &LumoraDynamicsModel::sigMicMuteUpdated, this, &UILmrStatusMediator::onMicMuteUpdated);
    connect(m_dynamics, &LumoraDynamicsModel::sigBatteryLevelUpdated, this,
            &UILmrStatusMediator::onBatteryLevelUpdated);
}

UILmrStatusMediator::~UILmrStatusMediator() = default;

void UILmrStatusMediator::onModelReady()
{
    onMicLevelChanged();
}

void UILmrStatusMediator::onDynamicsModelReady()
{
    onMicMuteUpdated();
    onBatteryLevelUpdated();
}

void UILmrStatusMediator::onMicLevelChanged()
{
    // Unlike mute and battery, the level is not compared first, so its signal fires on every call.
    m_micLevel = m_model->getMicLevel();
    emit micLevelChanged();
}

void UILmrStatusMediator::onMicMuteUpdated()
{
    const bool muted = m_dynamics->isMicMuted();
    // Compared against the cache, so repeated updates with the same value emit nothing.
    if (muted == m_micMute)
        return;
    m_micMute = muted;
    emit micMuteChanged();
}

void UILmrStatusMediator::onBatteryLevelUpdated()
{
    const uint32_t level = m_dynamics->getBatteryLevel();
    if (level == m_batteryLevel)
        return;
    m_batteryLevel = level;
    emit batteryPercentageChanged();
}

} // namespace UIMediators
