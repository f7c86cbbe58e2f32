/*
 * Drives the Orvix firmware page through an update flow. installFw and recoverFw check for a real
 * headset, make an updater, attach its signals to onStatusChanged and onProgressChanged, and start
 * it. At an end status the installation text is built while the updater still exists, the flow is
 * finished and polling comes back. Chip versions come from the device model through onModelReady.
 */
#include "ui_mediators/UIFirmwareMediator.h"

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

using Updater = Platform::FirmwareUpdater;
using FwType = Updater::FwType;

namespace {
// Failed, and any updater status not listed, show as Failed on the page.
UIFirmwareMediator::Status ToPageStatus(Updater::Status status)
{
    switch (status) {
    case Updater::Status::WaitStart:
        return UIFirmwareMediator::Starting;
    case Updater::Status::WaitDfu:
        return UIFirmwareMediator::WaitingDfu;
    case Updater::Status::UpdateInProgress:
        return UIFirmwareMediator::Updating;
    case Updater::Status::Succeeded:
        return UIFirmwareMediator::Success;
    case Updater::Status::SucceededPending:
        return UIFirmwareMediator::SuccessPending;
    case Updater::Status::FailedWaitDfu:
        return UIFirmwareMediator::FailedWaitDfu;
    case Updater::Status::Failed:
        break;
    }
    return UIFirmwareMediator::Failed;
}
} // namespace

UIFirmwareMediator::UIFirmwareMediator(DeviceModels::DeviceModel* model, Devices::DeviceProxy* proxy, App* app,
                                       UIPollMediator* poll, QObject* parent, UpdaterFactory factory)
    : QObject(parent), m_model(model), m_proxy(proxy), m_app(app), m_poll(poll),
      m_update("Orvix", app, std::move(factory), Updater::Status::WaitStart)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

UIFirmwareMediator::~UIFirmwareMediator() = default;

void UIFirmwareMediator::RegisterType()
{
    // QML can read the Status and StartStatus values through this type but cannot create one.
    qmlRegisterUncreatableType<UIMediators::UIFirmwareMediator>("Tessaly.Enums", 1, 0, "UIFirmwareMediator",
                                                                "Error - class UIFirmwareMediator uncreatable");
}

QString UIFirmwareMediator::fwVersionToQString(FwType type, unsigned version)
{
    // The Gd32 version counts hundredths, so 123 reads "1.23"; the other chips show the plain
    // number.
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
    // Each version is signalled only when it changed, so a reload with the same firmware stays
    // quiet.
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
    // False when the held device is not an Orvix implementation or refuses to recalibrate.
    return orvix && orvix->startRecalibration();
}

bool UIFirmwareMediator::refuseUnlessRealHeadset() const
{
    // refuse logs the reason and returns false, so this is false exactly when the headset is not
    // real.
    return isRealHeadset() || m_update.refuse(Refusal::NotRealHeadset);
}

UIFirmwareMediator::StartStatus UIFirmwareMediator::installFw(const QUrl& file_url)
{
    if (!refuseUnlessRealHeadset() || !m_update.make(file_url.toLocalFile(), m_app, m_proxy))
        return StartFailed;
    // A false prepare means no part needs installing: the parts text is built and the updater
    // dropped before any signal is relayed.
    if (!m_update.updater()->prepare(m_alc4042, m_gd32, m_wnx7000)) {
        updateInstallationInfo();
        m_update.drop();
        return AlreadyUpdated;
    }
    m_update.follow(this, &UIFirmwareMediator::onStatusChanged, &UIFirmwareMediator::onProgressChanged);
    // Polling stops before the start so it stays off the headset during the update. It comes back
    // here only on a refused start; otherwise onStatusChanged turns it on at an end status.
    m_poll->setPollingEnabled(false);
    // On a refused start the flow has already dropped the updater and logged the reason.
    if (m_update.start([this](Updater& updater) { return updater.start(m_proxy->getDevice()); }))
        return Started;
    m_poll->setPollingEnabled(true);
    return StartFailed;
}

bool UIFirmwareMediator::recoverFw()
{
    if (!refuseUnlessRealHeadset() || !m_update.make(QStringLiteral("resources/recovery.mfw"), m_app, m_proxy))
        return false;
    m_update.follow(this, &UIFirmwareMediator::onStatusChanged, &UIFirmwareMediator::onProgressChanged);
    return m_update.start([](Updater& updater) { return updater.recover(); });
}

void UIFirmwareMediator::onStatusChanged()
{
    // Nothing to read once finish or drop has let the updater go.
    if (!m_update.running())
        return;
    m_status = ToPageStatus(m_update.status());
    if (m_status == Success || m_status == SuccessPending)
        updateInstallationInfo();
    if (m_status == Success || m_status == SuccessPending || m_status == Failed || m_status == FailedWaitDfu) {
        // Called from inside the updater's own signal, so the updater is deleted only after that
        // emit returns.
        m_update.finish();
        m_poll->setPollingEnabled(true);
    }
    emit statusChanged();
}

void UIFirmwareMediator::onProgressChanged()
{
    Updater::StatusParams params{};
    // False when no update runs; the page keeps its last progress and type.
    if (!m_update.readProgress(params))
        return;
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
    // Needs a live updater; both callers reach here before it is released.
    const std::vector<Updater::PartInfo> parts = m_update.updater()->getPartsInfo();
    m_installationText.clear();
    // The header follows m_status at call time; from installFw, that is the status left by any
    // earlier update.
    if (m_status == SuccessPending) {
        m_installationText = tr("Please unplug Orvix,\nwait 3 seconds\nand Power On again and\ninitiate firmware update "
                                "again\n to complete the upgrade.\n");
    } else if (m_status == Success) {
        // The restart note is added only when a part other than the Alc4042 was installed.
        const bool installedBeyondCodec = std::any_of(parts.begin(), parts.end(), [](const auto& p) {
            return p.state == Updater::PartInstalled && p.type != FwType::Alc4042;
        });
        if (installedBeyondCodec)
            m_installationText = tr("Please unplug Orvix,\nwait 3 seconds\nand Power On again.\n");
    }
    for (const auto& part : parts) {
        if (!m_installationText.isEmpty())
            m_installationText += '\n';
        // One line per part, such as "<type> - update installed (ver. 1.23)" for a Gd32 part at
        // version 123.
        m_installationText += Enumer<FwType>::TranslationOrDefault(part.type, Utils::GetDummyQString());
        m_installationText += QStringLiteral(" - ");
        if (part.state == Updater::PartPending)
            m_installationText += tr("update pending");
        else if (part.state == Updater::PartUpToDate)
            m_installationText += tr("up-to-date");
        else
            m_installationText += tr("update installed");
        // No version is shown for a pending part or for one that reports 0.
        if (part.version != 0 && part.state != Updater::PartPending)
            m_installationText += QStringLiteral(" (ver. %1)").arg(fwVersionToQString(part.type, part.version));
    }
}

} // namespace UIMediators
