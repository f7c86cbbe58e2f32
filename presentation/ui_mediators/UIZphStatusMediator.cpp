/*
 * Forwards the Zephyra's battery level, microphone mute and power state from the device model to
 * the page, relaying the model's change signals as its own.
 */
#include "UIZphStatusMediator.h"

#include "device_models/ZephyraDeviceModel.h"

namespace UIMediators {

using DeviceModels::ZephyraDeviceModel;

// Battery and mute signals are chained straight to the mediator's own signals; poweredOnChanged
// has no model connection here and fires only from onModelReady.
UIZphStatusMediator::UIZphStatusMediator(ZephyraDeviceModel* model, QObject* parent) : QObject(parent), m_model(model)
{
    connect(m_model, &ZephyraDeviceModel::sigBatteryLevelChanged, this,
            &UIZphStatusMediator::batteryPercentageChanged);
    connect(m_model, &ZephyraDeviceModel::sigMicMuteChanged, this, &UIZphStatusMediator::micMuteChanged);
}

UIZphStatusMediator::~UIZphStatusMediator() = default;

int UIZphStatusMediator::getBatteryPercentage() const
{
    return m_model->getBatteryLevel();
}

bool UIZphStatusMediator::isMicMuted() const
{
    return m_model->getMicMute();
}

bool UIZphStatusMediator::isPoweredOn() const
{
    return m_model->isPoweredOn();
}

// Fires all three signals so every binding reads the ready model at once.
void UIZphStatusMediator::onModelReady()
{
    emit batteryPercentageChanged();
    emit micMuteChanged();
    emit poweredOnChanged();
}

} // namespace UIMediators
