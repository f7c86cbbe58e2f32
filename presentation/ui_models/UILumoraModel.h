/*
 * Declares the Lumora UI model. The device model is held by unique_ptr, while the three mediators
 * are plain pointers whose lifetime comes from Qt parentage and which are exposed to QML as
 * constant properties. The type is fixed at Lumora, and the category is read from the proxy on
 * each call.
 */
#pragma once

#include "IUIModel.h"
#include "ui_mediators/UILmrFirmwareMediator.h"
#include "ui_mediators/UILmrMixAmpMediator.h"
#include "ui_mediators/UILmrStatusMediator.h"

#include <memory>

class App;

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class LumoraDeviceModel;
}

namespace UIModels {

// The Lumora: its device model and the mediators of its pages, which are Qt
// children of this model.
class UILumoraModel : public IUIModel
{
    Q_OBJECT
    Q_PROPERTY(UIMediators::UILmrMixAmpMediator* mixAmpMediator READ getMixAmpMediator CONSTANT)
    Q_PROPERTY(UIMediators::UILmrStatusMediator* statusMediator READ getStatusMediator CONSTANT)
    Q_PROPERTY(UIMediators::UILmrFirmwareMediator* firmwareMediator READ getFwMediator CONSTANT)

public:
    // proxy is kept and dereferenced by getCategory, so it must stay valid as long as this model.
    UILumoraModel(Devices::DeviceProxy* proxy, App* app, QObject* parent);
    ~UILumoraModel() override;

    Type getType() const override { return Lumora; }
    Category getCategory() const override;

    UIMediators::UILmrMixAmpMediator* getMixAmpMediator() const { return m_mixAmp; }
    UIMediators::UILmrStatusMediator* getStatusMediator() const { return m_status; }
    UIMediators::UILmrFirmwareMediator* getFwMediator() const { return m_firmware; }

public slots:
    void onDeviceReady();
    void onDynamicsModelReady();

private:
    // Not owned; read on every getCategory call.
    Devices::DeviceProxy* m_proxy;
    std::unique_ptr<DeviceModels::LumoraDeviceModel> m_deviceModel;
    // These pointers do not delete their mediators; the Qt parent does.
    UIMediators::UILmrMixAmpMediator* m_mixAmp;
    UIMediators::UILmrStatusMediator* m_status;
    UIMediators::UILmrFirmwareMediator* m_firmware;
};

} // namespace UIModels
