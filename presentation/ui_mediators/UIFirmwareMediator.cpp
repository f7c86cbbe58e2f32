#include "ui_mediators/UIFirmwareMediator.h"
#include "DropUpdater.h"
#include "UpdateRefused.h"

#include "App.h"
#include "DeviceProxy.h"
#include "Enumer.h"
#include "Utils.h"
#include "device_models/DeviceModel.h"
#include "orvix/DeviceImpl.h"
#include "ui_mediators/UIPollMediator.h"

#include <QQmlEngine>

#include <algorithm>

namespace UIMediators {

using FwType = Platform::FirmwareUpdater::FwType;
using UpdaterStatus = Platform::FirmwareUpdater::Status;

UIFirmwareMediator::UIFirmwareMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, App* app,
                                       UIPollMediator* poll, QObject* parent, UpdaterFactory factory)
    : QObject(parent), m_model(model), m_proxy(proxy), m_app(app), m_poll(poll), m_factory(std::move(factory))
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

UIFirmwareMediator::~UIFirmwareMediator() = default;

void UIFirmwareMediator::RegisterType()
{
    qmlRegisterUncreatableType<UIMediators::UIFirmwareMediator>("Tessaly.Enums", 1, 0, "UIFirmwareMediator",
                                                                "Error - class UIFirmwareMediator uncreatable");
}

QString UIFirmwareMediator::fwVersionToQString(FwType type, unsigned version)
{
    if (type == FwType::Gd32)
        return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100);
    return QString::number(version);
}

QString UIFirmwareMediator::getFwType() const
{
    return Enumer<FwType>::TranslationOrDefault(m_fwType, Utils::GetDummyQString());
}

QString UIFirmwareMediator::getAlc4042FwVer() const
{
    return fwVersionToQString(FwType::Alc4042, m_alc4042);
}

QString UIFirmwareMediator::getGd32FwVer() const
{
    return fwVersionToQString(FwType::Gd32, m_gd32);
}

QString UIFirmwareMediator::getWnx7000FwVer() const
{
    return fwVersionToQString(FwType::Wnx7000, m_wnx7000);
}

void UIFirmwareMediator::onModelReady()
{
    unsigned alc4042 = 0, gd32 = 0, wnx7000 = 0;
    m_model->getFwVersion(alc4042, gd32, wnx7000);
    if (alc4042 != m_alc4042) {
        m_alc4042 = alc4042;
        emit alc4042FwVerChanged();
    }
    if (gd32 != m_gd32) {
        m_gd32 = gd32;
        emit gd32FwVerChanged();
    }
    if (wnx7000 != m_wnx7000) {
        m_wnx7000 = wnx7000;
        emit wnx7000FwVerChanged();
    }
}

bool UIFirmwareMediator::isRealHeadset() const
{
    return m_proxy->getCategory() == Devices::DeviceCategory::Hardware;
}

bool UIFirmwareMediator::startRecalibration()
{
    if (!isRealHeadset())
        return false;
    // Held here: selecting the simulated Orvix releases every other reference.
    const Devices::SharedDeviceImpl device = m_proxy->getDevice();
    m_app->setOrvixSimulationDevice();
    auto* orvix = dynamic_cast<Devices::DeviceImpl*>(device.get());
    return orvix && orvix->startRecalibration();
}

bool UIFirmwareMediator::createUpdater(const QString& file)
{
    dropUpdater();
    m_updater = m_factory(file, m_app, m_proxy);
    if (!m_updater) {
        LogUpdateRefused("Orvix", QStringLiteral("the updater could not be made"));
        return false;
    }
    const int status = static_cast<int>(m_updater->getStatus(nullptr));
    if (status == static_cast<int>(UpdaterStatus::WaitStart))
        return true;
    LogUpdateRefused("Orvix", QStringLiteral("the updater is not ready (status %1)").arg(status));
    dropUpdater();
    return false;
}

void UIFirmwareMediator::connectUpdater()
{
    onStatusChanged();
    connect(m_updater.get(), &Platform::FirmwareUpdater::sigStatusChanged, this, &UIFirmwareMediator::onStatusChanged);
    connect(m_updater.get(), &Platform::FirmwareUpdater::sigProgressChanged, this,
            &UIFirmwareMediator::onProgressChanged);
}

void UIFirmwareMediator::dropUpdater(bool inItsSignal)
{
    if (inItsSignal) {
        DropUpdaterLater(m_updater, this);
        return;
    }
    if (m_updater)
        m_updater->disconnect(this);
    m_updater.reset();
}

UIFirmwareMediator::StartStatus UIFirmwareMediator::installFw(const QUrl& file_url)
{
    if (!isRealHeadset()) {
        LogUpdateRefused("Orvix", QStringLiteral("the current headset is not a real one"));
        return StartFailed;
    }
    if (!createUpdater(file_url.toLocalFile()))
        return StartFailed;
    if (!m_updater->prepare(m_alc4042, m_gd32, m_wnx7000)) {
        updateInstallationInfo();
        dropUpdater();
        return AlreadyUpdated;
    }
    connectUpdater();
    m_poll->setPollingEnabled(false);
    if (m_updater && m_updater->start(m_proxy->getDevice())) {
        m_app->beginActivity();
        return Started;
    }
    dropUpdater();
    m_poll->setPollingEnabled(true);
    LogUpdateRefused("Orvix", QStringLiteral("the updater refused to start"));
    return StartFailed;
}

bool UIFirmwareMediator::recoverFw()
{
    if (!isRealHeadset()) {
        LogUpdateRefused("Orvix", QStringLiteral("the current headset is not a real one"));
        return false;
    }
    if (!createUpdater(QStringLiteral("resources/recovery.mfw")))
        return false;
    connectUpdater();
    if (m_updater && m_updater->recover()) {
        m_app->beginActivity();
        return true;
    }
    dropUpdater();
    LogUpdateRefused("Orvix", QStringLiteral("the updater refused to start"));
    return false;
}

void UIFirmwareMediator::onStatusChanged()
{
    if (!m_updater)
        return;
    m_status = Status(m_updater->getStatus(nullptr));
    if (m_status == Success || m_status == SuccessPending)
        updateInstallationInfo();
    if (m_status >= Success && m_status <= FailedWaitDfu) {
        m_app->endActivity();
        dropUpdater(true);
        m_poll->setPollingEnabled(true);
    }
    emit statusChanged();
}

void UIFirmwareMediator::onProgressChanged()
{
    if (!m_updater)
        return;
    Platform::FirmwareUpdater::StatusParams params{};
    m_updater->getStatus(&params);
    if (params.progress != m_progress) {
        m_progress = params.progress;
        emit progressChanged();
    }
    if (params.fwType != m_fwType) {
        m_fwType = params.fwType;
        emit fwTypeChanged();
    }
}

void UIFirmwareMediator::updateInstallationInfo()
{
    const std::vector<Platform::FirmwareUpdater::PartInfo> parts = m_updater->getPartsInfo();
    m_installationText.clear();
    if (m_status == SuccessPending) {
        m_installationText = tr("Please unplug Orvix,\nwait 3 seconds\nand Power On again and\ninitiate firmware update "
                                "again\n to complete the upgrade.\n");
    } else if (m_status == Success) {
        const bool installedBeyondCodec = std::any_of(parts.begin(), parts.end(), [](const auto& p) {
            return p.state == Platform::FirmwareUpdater::PartInstalled && p.type != FwType::Alc4042;
        });
        if (installedBeyondCodec)
            m_installationText = tr("Please unplug Orvix,\nwait 3 seconds\nand Power On again.\n");
    }
    for (const auto& part : parts) {
        if (!m_installationText.isEmpty())
            m_installationText += '\n';
        m_installationText += Enumer<FwType>::TranslationOrDefault(part.type, Utils::GetDummyQString());
        m_installationText += QStringLiteral(" - ");
        if (part.state == Platform::FirmwareUpdater::PartPending)
            m_installationText += tr("update pending");
        else if (part.state == Platform::FirmwareUpdater::PartUpToDate)
            m_installationText += tr("up-to-date");
        else
            m_installationText += tr("update installed");
        if (part.version != 0 && part.state != Platform::FirmwareUpdater::PartPending)
            m_installationText += QStringLiteral(" (ver. %1)").arg(fwVersionToQString(part.type, part.version));
    }
}

} // namespace UIMediators
