/*
 * Builds the Zephyra's device model and its status, settings and firmware mediators; on the
 * model's deviceReady it updates each mediator before emitting categoryChanged and modelReady.
 */
#include "UIZephyraModel.h"

#include "App.h"
#include "DeviceProxy.h"
#include "device_models/ZephyraDeviceModel.h"

namespace UIModels {

UIZephyraModel::UIZephyraModel(Devices::DeviceProxy* proxy, App* app, QObject* parent)
    : IUIModel(parent),
      m_proxy(proxy),
      m_deviceModel(std::make_unique<DeviceModels::ZephyraDeviceModel>(proxy)),
      m_status(std::make_unique<UIMediators::UIZphStatusMediator>(m_deviceModel.get(), this)),
      m_settings(std::make_unique<UIMediators::UIZphSettingsMediator>(*m_deviceModel, this)),
      m_firmware(std::make_unique<UIMediators::UIZphFwMediator>(app, m_deviceModel.get(), proxy, this))
{
    connect(m_deviceModel.get(), &DeviceModels::ZephyraDeviceModel::deviceReady, this,
            &UIZephyraModel::onDeviceReady);
}

UIZephyraModel::~UIZephyraModel() = default;

IUIModel::Category UIZephyraModel::getCategory() const
{
    return CategoryOf(*m_proxy);
}

void UIZephyraModel::onDeviceReady()
{
    m_status->onModelReady();
    m_settings->onModelReady();
    m_firmware->onModelReady();
    emit categoryChanged();
    emit modelReady();
}

} // namespace UIModels
