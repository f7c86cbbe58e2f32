#pragma once

#include "IUIModel.h"
#include "ui_mediators/UIFirmwareMediator.h"
#include "ui_mediators/UIHeadMediator.h"
#include "ui_mediators/UIPersonalizationMediator.h"
#include "ui_mediators/UIPollMediator.h"
#include "ui_mediators/UIStatusMediator.h"

#include <memory>

class App;

namespace Devices {
class DeviceProxy;
}

namespace DeviceModels {
class DeviceModel;
}

namespace UIModels {

// The Orvix: its device model and the mediators of its pages. The mediators
// have no Qt parent; this model owns them and deletes them before the device
// model, the later ones first.
class UIModel : public IUIModel
{
    Q_OBJECT
    Q_PROPERTY(UIMediators::UIPersonalizationMediator* personalizationMediator READ getPersonalizationMediator CONSTANT)
    Q_PROPERTY(UIMediators::UIHeadMediator* headMediator READ getHeadMediator CONSTANT)
    Q_PROPERTY(UIMediators::UIStatusMediator* statusMediator READ getStatusMediator CONSTANT)
    Q_PROPERTY(UIMediators::UIFirmwareMediator* firmwareMediator READ getFwMediator CONSTANT)
    Q_PROPERTY(bool wnxValid READ isWnxValid NOTIFY wnxValidChanged)

public:
    UIModel(Devices::DeviceProxy* proxy, App* app, QObject* parent);
    ~UIModel() override;

    Type getType() const override { return Orvix; }
    Category getCategory() const override;

    UIMediators::UIPersonalizationMediator* getPersonalizationMediator() const { return m_personalization.get(); }
    UIMediators::UIHeadMediator* getHeadMediator() const { return m_head.get(); }
    UIMediators::UIStatusMediator* getStatusMediator() const { return m_status.get(); }
    UIMediators::UIFirmwareMediator* getFwMediator() const { return m_firmware.get(); }
    // Whether the DSP records of the current Orvix are usable.
    bool isWnxValid() const;

signals:
    void wnxValidChanged();

public slots:
    void onDeviceReady();
    void onDynamicsModelReady();

private:
    Devices::DeviceProxy* m_proxy;
    std::unique_ptr<DeviceModels::DeviceModel> m_deviceModel;
    // Made in this order, each may use those before it; deleted the other way round.
    std::unique_ptr<UIMediators::UIPollMediator> m_poll;
    std::unique_ptr<UIMediators::UIPersonalizationMediator> m_personalization;
    std::unique_ptr<UIMediators::UIHeadMediator> m_head;
    std::unique_ptr<UIMediators::UIStatusMediator> m_status;
    std::unique_ptr<UIMediators::UIFirmwareMediator> m_firmware;
};

} // namespace UIModels
