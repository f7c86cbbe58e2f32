#pragma once

#include "IUIModel.h"
#include "ui_mediators/UIZphFwMediator.h"
#include "ui_mediators/UIZphSettingsMediator.h"
#include "ui_mediators/UIZphStatusMediator.h"

#include <memory>

class App;

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class ZephyraDeviceModel;
}

namespace UIModels {

// The Zephyra: its device model and the mediators of its pages. The mediators
// are Qt children, but this model deletes them itself, the later ones first,
// before the device model.
class UIZephyraModel : public IUIModel
{
    Q_OBJECT
    Q_PROPERTY(UIMediators::UIZphStatusMediator* statusMediator READ getStatusMediator CONSTANT)
    Q_PROPERTY(UIMediators::UIZphSettingsMediator* settingsMediator READ getSettingsMediator CONSTANT)
    Q_PROPERTY(UIMediators::UIZphFwMediator* fwMediator READ getFwMediator CONSTANT)

public:
    UIZephyraModel(Devices::DeviceProxy* proxy, App* app, QObject* parent);
    ~UIZephyraModel() override;

    Type getType() const override { return Zephyra; }
    Category getCategory() const override;

    UIMediators::UIZphStatusMediator* getStatusMediator() const { return m_status.get(); }
    UIMediators::UIZphSettingsMediator* getSettingsMediator() const { return m_settings.get(); }
    UIMediators::UIZphFwMediator* getFwMediator() const { return m_firmware.get(); }

public slots:
    void onDeviceReady();

private:
    Devices::DeviceProxy* m_proxy;
    std::unique_ptr<DeviceModels::ZephyraDeviceModel> m_deviceModel;
    std::unique_ptr<UIMediators::UIZphStatusMediator> m_status;
    std::unique_ptr<UIMediators::UIZphSettingsMediator> m_settings;
    std::unique_ptr<UIMediators::UIZphFwMediator> m_firmware;
};

} // namespace UIModels
