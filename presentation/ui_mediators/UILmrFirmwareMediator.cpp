#include "UILmrFirmwareMediator.h"
#include "DropUpdater.h"
#include "UpdateRefused.h"

#include "App.h"
#include "DeviceProxy.h"
#include "LumoraAllFirmwareUpdater.h"
#include "NetworkUpdater.h"
#include "device_models/LumoraDeviceModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::LumoraDeviceModel;

namespace {
constexpr int kSwitching = 2;
constexpr int kWaitingForHeadset = 3;
} // namespace

UILmrFirmwareMediator::UILmrFirmwareMediator(App* app, LumoraDeviceModel* model, const Devices::DeviceProxy* proxy,
                                             QObject* parent)
    : QObject(parent), m_app(app), m_model(model), m_proxy(proxy), m_networkUpdater(app->getNetworkUpdater())
{
    connect(m_networkUpdater, &Platform::NetworkUpdater::sigLumoraFwStatusChanged, this,
            &UILmrFirmwareMediator::updateNetworkFwVersion);
}

UILmrFirmwareMediator::~UILmrFirmwareMediator() = default;

void UILmrFirmwareMediator::RegisterType()
{
    qmlRegisterUncreatableType<UILmrFirmwareMediator>("Tessaly.Enums", 1, 0, "UILmrFirmwareMediator",
                                                      "Error - class UILmrFirmwareMediator uncreatable");
}

bool UILmrFirmwareMediator::hasFwUpdate() const
{
    return m_networkUpdater->hasLumoraFwUpdate() && m_availableVersion != m_fwVersion;
}

void UILmrFirmwareMediator::setFwFile(const QUrl& file_url)
{
    m_networkUpdater->overrideLumoraFwUrl(file_url);
}

void UILmrFirmwareMediator::updateNetworkFwVersion()
{
    if (!m_networkUpdater->readLumoraFwVersion(m_availableVersion))
        m_availableVersion.clear();
    emit availableFwChanged();
    emit hasFwUpdateChanged();
}

void UILmrFirmwareMediator::onModelReady()
{
    m_fwVersion = QString::fromStdString(m_model->getFwVersion());
    updateNetworkFwVersion();
    emit fwVerChanged();
    if (m_proxy->getCategory() != Devices::DeviceCategory::Hardware)
        return;
    if (m_status == Updating) {
        m_cameBack = true;
    } else if (m_sidetoneOff) {
        m_sidetoneOff = false;
        m_model->setSidetone(false);
    }
}

UILmrFirmwareMediator::StartStatus UILmrFirmwareMediator::installFw()
{
    const auto refuse = [](const QString& reason) {
        LogUpdateRefused("Lumora", reason);
        return StartFailed;
    };
    if (m_updater)
        return refuse(QStringLiteral("an update is running"));
    if (!m_networkUpdater->hasLumoraFwUpdate())
        return refuse(QStringLiteral("no firmware update is ready"));
    const Devices::SharedDeviceImpl device = m_proxy->getDevice();
    if (device->getCategory() != Devices::DeviceCategory::Hardware)
        return refuse(QStringLiteral("the current headset is not a real one"));
    if (device->getDeviceType() != DeviceType::Lumora)
        return refuse(QStringLiteral("the current headset is not a Lumora"));
    QString version;
    Platform::NetworkUpdater::LumoraParts parts;
    if (!m_networkUpdater->readLumoraFwVersion(version) || !m_networkUpdater->readLumoraFw(parts))
        return refuse(QStringLiteral("no downloaded firmware"));
    const auto part = [&parts](LumoraFwType type) {
        const auto it = parts.find(type);
        return it == parts.end() ? QByteArray() : it->second;
    };
    m_updater = std::make_unique<Platform::LumoraAllFirmwareUpdater>(
        part(LumoraFwType::Persist), part(LumoraFwType::Params), part(LumoraFwType::Data),
        part(LumoraFwType::Firmware), version, m_app->getHwBus());
    const int status = static_cast<int>(m_updater->getStatus(nullptr));
    if (status != 0) {
        m_updater.reset();
        return refuse(QStringLiteral("the updater refused the bundle (status %1)").arg(status));
    }
    m_sidetoneOff = false;
    m_cameBack = false;
    onStatusChanged();
    connect(m_updater.get(), &Platform::LumoraFirmwareUpdater::sigStatusChanged, this,
            &UILmrFirmwareMediator::onStatusChanged);
    connect(m_updater.get(), &Platform::LumoraFirmwareUpdater::sigProgressChanged, this,
            &UILmrFirmwareMediator::onProgressChanged);
    if (!m_updater->start(device)) {
        dropUpdater();
        return refuse(QStringLiteral("the updater refused to start"));
    }
    m_app->beginActivity();
    return Started;
}

void UILmrFirmwareMediator::dropUpdater()
{
    // Possibly inside one of the updater's own signals.
    DropUpdaterLater(m_updater, this);
}

void UILmrFirmwareMediator::onStatusChanged()
{
    if (!m_updater)
        return;
    const int status = static_cast<int>(m_updater->getStatus(nullptr));
    m_status = status == kSwitching || status == kWaitingForHeadset ? Updating : static_cast<Status>(status);
    if (m_status == Success || m_status == Failed || m_status == FailedSwitch) {
        m_app->endActivity();
        dropUpdater();
        if (m_status == Success) {
            m_app->selectDevice(static_cast<int>(DeviceType::Lumora));
            if (m_cameBack)
                m_model->setSidetone(false);
            m_sidetoneOff = true;
        }
    }
    emit statusChanged();
}

void UILmrFirmwareMediator::onProgressChanged()
{
    if (!m_updater)
        return;
    Platform::LumoraFirmwareUpdater::StatusParams params{};
    m_updater->getStatus(&params);
    if (params.progress == m_progress)
        return;
    m_progress = params.progress;
    emit progressChanged();
}

} // namespace UIMediators
