/*
 * Builds the Orvix device model and five mediators in dependency order, then fans the device
 * model's readiness out to them. The poll mediator is handed to the firmware mediator and the head
 * mediator to the status mediator. The animation setting is read from App once, at construction.
 * deviceReady updates every mediator, then emits categoryChanged, wnxValidChanged and modelReady;
 * the dynamics model's deviceReady reaches only the poll and head mediators.
 */
#include "UIModel.h"

#include "App.h"
#include "DeviceProxy.h"
#include "device_models/DeviceDynamicsModel.h"
#include "device_models/DeviceModel.h"

namespace UIModels {

UIModel::UIModel(Devices::DeviceProxy* proxy, App* app, QObject* parent)
    : IUIModel(parent),
      m_proxy(proxy),
      m_deviceModel(std::make_unique<DeviceModels::DeviceModel>(proxy)),
      m_poll(std::make_unique<UIMediators::UIPollMediator>(m_deviceModel.get(), proxy)),
      m_personalization(std::make_unique<UIMediators::UIPersonalizationMediator>(m_deviceModel.get())),
      m_head(std::make_unique<UIMediators::UIHeadMediator>(m_deviceModel.get(), proxy, app->areAnimationsEnabled())),
      m_status(std::make_unique<UIMediators::UIStatusMediator>(m_deviceModel.get(), m_head.get())),
      m_firmware(std::make_unique<UIMediators::UIFirmwareMediator>(m_deviceModel.get(), proxy, app, m_poll.get()))
{
    connect(m_deviceModel.get(), &DeviceModels::DeviceModel::deviceReady, this, &UIModel::onDeviceReady);
    connect(m_deviceModel->getDynamics(), &DeviceModels::DeviceDynamicsModel::deviceReady, this,
            &UIModel::onDynamicsModelReady);
}

UIModel::~UIModel()
{
    // The polls signal from their workers; they end before the mediators go,
    // so no signal is on its way to a mediator being destroyed.
    m_deviceModel->getDynamics()->poll(false);
}

IUIModel::Category UIModel::getCategory() const
{
    return CategoryOf(*m_proxy);
}

bool UIModel::isWnxValid() const
{
    return m_deviceModel->isWnxValid();
}

void UIModel::onDeviceReady()
{
    m_poll->onModelReady();
    m_personalization->onModelReady();
    m_head->onModelReady();
    m_status->onModelReady();
    m_firmware->onModelReady();
    emit categoryChanged();
    // QML re-reads wnxValid only on this signal, which is sent only when a device becomes ready.
    emit wnxValidChanged();
    emit modelReady();
}

void UIModel::onDynamicsModelReady()
{
    m_poll->onDynamicsModelReady();
    m_head->onDynamicsModelReady();
}

} // namespace UIModels
