#pragma once

#include <QObject>

namespace Devices {
class DeviceProxy;
}

namespace UIModels {

// The QML face of one headset model: its type, the category of the current
// device, and modelReady once every mediator has taken a new device. Owned by
// the program, never by the QML engine that receives it through a property.
class IUIModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Type type READ getType CONSTANT)
    Q_PROPERTY(Category category READ getCategory NOTIFY categoryChanged)

public:
    // The codes of DeviceType.
    enum Type
    {
        Unknown = 0,
        Orvix = 1,
        Lumora = 2,
        Zephyra = 3,
    };
    Q_ENUM(Type)

    // The codes of the device categories: null, simulated and real device.
    enum Category
    {
        Stub = 0,
        Software = 1,
        Hardware = 2,
    };
    Q_ENUM(Category)

    explicit IUIModel(QObject* parent);
    ~IUIModel() override;

    static void RegisterType();

signals:
    void modelReady();
    void categoryChanged();

public slots:
    virtual Type getType() const = 0;
    virtual Category getCategory() const = 0;

protected:
    // Whatever the current device's type.
    static Category CategoryOf(const Devices::DeviceProxy& proxy);
};

} // namespace UIModels
