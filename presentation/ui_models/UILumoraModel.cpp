/*
 * Builds the Lumora's device model and its three page mediators, and relays the model's readiness
 * to them before telling QML. The device model's deviceReady updates every mediator and then emits
 * categoryChanged and modelReady. The dynamics model's deviceReady reaches only the status
 * mediator.
 */
#include "UILumoraModel.h"

#include "App.h"
#include "DeviceProxy.h"
#include "device_models/LumoraDeviceModel.h"
#include "device_models/LumoraDynamicsModel.h"

namespace UIModels {

UILumoraModel::UILumoraModel(Devices::DeviceProxy* proxy, App* app, QObject* parent)
    : IUIModel(parent),
      m_proxy(proxy),
      m_deviceModel(std::make_unique<DeviceModels::LumoraDeviceModel>(proxy)),
      m_mixAmp(new UIMediators::UILmrMixAmpMediator(m_deviceModel.get(), this)),
      m_status(new UIMediators::UILmrStatusMediator(m_deviceModel.get(), this)),
      m_firmware(new UIMediators::UILmrFirmwareMediator(app, m_deviceModel.get(), proxy, this))
{
    connect(m_deviceModel.get(), &DeviceModels::LumoraDeviceModel::deviceReady, this, &UILumoraModel::onDeviceReady);
    connect(m_deviceModel->getDynamics(), &DeviceModels::LumoraDynamicsModel::deviceReady, this,
            &UILumoraModel::onDynamicsModelReady);
}

// The device model goes first; the mediators follow as Qt children.
UILumoraModel::~UILumoraModel()
{
    m_deviceModel.reset();
}

IUIModel::Category UILumoraModel::getCategory() const
{
    return CategoryOf(*m_proxy);
}

void UILumoraModel::onDeviceReady()
{
    m_mixAmp->onModelReady();
    m_status->onModelReady();
    m_firmware->onModelReady();
    // Mediators are updated before these signals, so QML reacting to modelReady reads the new
    // device's state.
    emit categoryChanged();
    emit modelReady();
}

void UILumoraModel::onDynamicsModelReady()
{
    m_status->onDynamicsModelReady();
}

} // namespace UIModels
