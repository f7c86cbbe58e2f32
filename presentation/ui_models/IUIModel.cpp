/*
 * Keeps each headset model object under C++ ownership so the QML engine never deletes it,
 * registers the type so QML can read its enums but not create it, and maps a device proxy's
 * category to a Category code.
 */
#include "IUIModel.h"

#include "DeviceProxy.h"

#include <QQmlEngine>

namespace UIModels {

IUIModel::IUIModel(QObject* parent) : QObject(parent)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

IUIModel::~IUIModel() = default;

void IUIModel::RegisterType()
{
    qmlRegisterUncreatableType<UIModels::IUIModel>("Tessaly.Enums", 1, 0, "UIModel",
                                                   "Error - class IUIModel uncreatable");
}

IUIModel::Category IUIModel::CategoryOf(const Devices::DeviceProxy& proxy)
{
    switch (proxy.getCategory()) {
    case Devices::DeviceCategory::Simulated:
        return Software;
    case Devices::DeviceCategory::Hardware:
        return Hardware;
    // None breaks out of the switch and ends at the Stub return below, like any value outside the
    // cases.
    case Devices::DeviceCategory::None:
        break;
    }
    return Stub;
}

} // namespace UIModels
