/*
 * Turns the dynamics model's polling on only while polling is enabled and the proxy reports a
 * hardware device. Both setPollingEnabled and onDynamicsModelReady lead to updatePolling, and
 * destruction turns polling off.
 */
#include "ui_mediators/UIPollMediator.h"

#include "DeviceProxy.h"
#include "GlobalLogger.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"

namespace UIMediators {

UIPollMediator::UIPollMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, QObject* parent)
    : QObject(parent), m_model(model), m_dynamics(model->getDynamics()), m_proxy(proxy)
{
}

UIPollMediator::~UIPollMediator()
{
    m_dynamics->poll(false);
}

void UIPollMediator::onModelReady()
{
}

void UIPollMediator::onDynamicsModelReady()
{
    // Until the dynamics model is ready, m_hardware stays false, so nothing is polled even though
    // polling starts enabled.
    m_hardware = m_proxy->getCategory() == Devices::DeviceCategory::Hardware;
    updatePolling();
}

void UIPollMediator::setPollingEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    GlobalLogger::Instance().message(QtDebugMsg, "Polling %s", enabled ? "enabled" : "disabled");
    updatePolling();
}

void UIPollMediator::updatePolling()
{
    m_dynamics->poll(m_enabled && m_hardware);
}

} // namespace UIMediators
