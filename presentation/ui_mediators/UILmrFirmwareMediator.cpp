/*
 * Drives the Lumora firmware page. It mirrors the installed version from the device model and the
 * version the network updater offers. It runs an install through a FirmwareUpdateFlow that builds
 * an updater from the downloaded parts. installFw works through a chain of checks, reporting each
 * refusal to the flow, then makes, follows and starts the updater. The flow's callbacks land in
 * onStatusChanged and onProgressChanged, and onModelReady handles the headset reappearing during
 * or after an update, with m_cameBack and m_sidetoneOff carrying the sidetone switch-off across
 * that arrival.
 */
#include "UILmrFirmwareMediator.h"

#include "App.h"
#include "DeviceProxy.h"
#include "LumoraAllFirmwareUpdater.h"
#include "NetworkUpdater.h"
#include "device_models/LumoraDeviceModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::LumoraDeviceModel;
using Updater = Platform::LumoraFirmwareUpdater;

namespace {
// Switching sets and waiting for the headset are still updating to the page.
UILmrFirmwareMediator::Status ToPageStatus(Updater::Status status)
{
    // Failed falls out of the switch to the shared return, so any value outside the listed cases
    // also reads as Failed on the page.
    switch (status) {
    case Updater::ReadyToStart:
        return UILmrFirmwareMediator::Starting;
    case Updater::Installing:
    case Updater::WaitingForRemoval:
    case Updater::WaitingForArrival:
        return UILmrFirmwareMediator::Updating;
    case Updater::Succeeded:
        return UILmrFirmwareMediator::Success;
    case Updater::SwitchRefused:
        return UILmrFirmwareMediator::FailedSwitch;
    case Updater::Failed:
        break;
    }
    return UILmrFirmwareMediator::Failed;
}
} // namespace

// The network updater is fetched once from the app, so the connection below and every later check
// use the same instance.
UILmrFirmwareMediator::UILmrFirmwareMediator(App* app, LumoraDeviceModel* model, const Devices::DeviceProxy* proxy,
                                             QObject* parent, UpdaterFactory factory)
    : QObject(parent), m_app(app), m_model(model), m_proxy(proxy), m_networkUpdater(app->getNetworkUpdater()),
      m_update("Lumora", app, std::move(factory), Updater::ReadyToStart, Refusal::BundleRefused)
{
    // Each firmware status change from the network updater re-reads the offered version.
    connect(m_networkUpdater, &Platform::NetworkUpdater::sigLumoraFwStatusChanged, this,
            &UILmrFirmwareMediator::updateNetworkFwVersion);
}

UILmrFirmwareMediator::~UILmrFirmwareMediator() = default;

// Default factory: the four parts are moved into the all-parts updater, which is returned through
// the base updater pointer that the flow expects.
std::unique_ptr<Updater> UILmrFirmwareMediator::CreateUpdater(QByteArray persist, QByteArray params, QByteArray data,
                                                              QByteArray firmware, const QString& version,
                                                              Platform::HardwareBus* bus)
{
    return std::make_unique<Platform::LumoraAllFirmwareUpdater>(std::move(persist), std::move(params), std::move(data),
                                                                std::move(firmware), version, bus);
}

void UILmrFirmwareMediator::RegisterType()
{
    // Uncreatable registration lets QML read the Status and StartStatus enums under Tessaly.Enums
    // 1.0 without constructing the mediator.
    qmlRegisterUncreatableType<UILmrFirmwareMediator>("Tessaly.Enums", 1, 0, "UILmrFirmwareMediator",
                                                      "Error - class UILmrFirmwareMediator uncreatable");
}

bool UILmrFirmwareMediator::hasFwUpdate() const
{
    // An update is offered only when the network updater has one and its version differs from the
    // installed one. For example, both being "1.2" gives false even with a download present.
    return m_networkUpdater->hasLumoraFwUpdate() && m_availableVersion != m_fwVersion;
}

void UILmrFirmwareMediator::setFwFile(const QUrl& file_url)
{
    m_networkUpdater->overrideLumoraFwUrl(file_url);
}

void UILmrFirmwareMediator::updateNetworkFwVersion()
{
    // A failed read clears the offered version rather than keeping a stale one. Both signals fire
    // either way, because hasFwUpdate depends on that version.
    if (!m_networkUpdater->readLumoraFwVersion(m_availableVersion))
        m_availableVersion.clear();
    emit availableFwChanged();
    emit hasFwUpdateChanged();
}

void UILmrFirmwareMediator::onModelReady()
{
    // The installed version is stored before the network refresh, so the hasFwUpdateChanged
    // emitted inside compares against the new value.
    m_fwVersion = QString::fromStdString(m_model->getFwVersion());
    updateNetworkFwVersion();
    emit fwVerChanged();
    // Only a real hardware headset takes part in the reconnect and sidetone handling below.
    if (m_proxy->getCategory() != Devices::DeviceCategory::Hardware)
        return;
    // During an update the arrival is only recorded, for onStatusChanged to act on at success.
    // After a success, the pending sidetone switch-off runs once here on the next arrival.
    if (m_status == Updating) {
        m_cameBack = true;
    } else if (m_sidetoneOff) {
        m_sidetoneOff = false;
        m_model->setSidetone(false);
    }
}

UILmrFirmwareMediator::StartStatus UILmrFirmwareMediator::installFw()
{
    // Each failed check is reported to the flow with its reason and becomes StartFailed for the
    // page.
    const auto refuse = [this](Refusal reason) {
        m_update.refuse(reason);
        return StartFailed;
    };
    if (m_update.running())
        return refuse(Refusal::UpdateRunning);
    if (!m_networkUpdater->hasLumoraFwUpdate())
        return refuse(Refusal::NoUpdateReady);
    // The shared handle keeps the device alive until the start call below, whose lambda captures
    // it by reference.
    const Devices::SharedDeviceImpl device = m_proxy->getDevice();
    if (device->getCategory() != Devices::DeviceCategory::Hardware)
        return refuse(Refusal::NotRealHeadset);
    if (device->getDeviceType() != DeviceType::Lumora)
        return refuse(Refusal::OtherHeadset);
    QString version;
    Platform::NetworkUpdater::LumoraParts parts;
    // Both the version and the parts must be readable; if either fails there is no usable
    // download.
    if (!m_networkUpdater->readLumoraFwVersion(version) || !m_networkUpdater->readLumoraFw(parts))
        return refuse(Refusal::NoDownloadedFirmware);
    // A part missing from the download is passed on as an empty byte array rather than failing
    // here.
    const auto part = [&parts](LumoraFwType type) {
        const auto it = parts.find(type);
        return it == parts.end() ? QByteArray() : it->second;
    };
    // If the flow cannot make the updater, StartFailed is returned without a refusal from this
    // method.
    if (!m_update.make(part(LumoraFwType::Persist), part(LumoraFwType::Params), part(LumoraFwType::Data),
                       part(LumoraFwType::Firmware), version, m_app->getHwBus()))
        return StartFailed;
    // The flags are reset before following, so state from an earlier run cannot switch sidetone
    // off during this one.
    m_sidetoneOff = false;
    m_cameBack = false;
    m_update.follow(this, &UILmrFirmwareMediator::onStatusChanged, &UILmrFirmwareMediator::onProgressChanged);
    // The lambda runs inside start, while device is still in scope.
    if (!m_update.start([&device](Updater& updater) { return updater.start(device); }))
        return StartFailed;
    return Started;
}

void UILmrFirmwareMediator::onStatusChanged()
{
    // Callbacks are ignored while the flow reports it is not running, so m_status keeps the value
    // set before finish.
    if (!m_update.running())
        return;
    m_status = ToPageStatus(m_update.status());
    // Success, Failed and FailedSwitch are terminal, so the flow is finished.
    if (m_status == Success || m_status == Failed || m_status == FailedSwitch) {
        m_update.finish();
        if (m_status == Success) {
            // On success the Lumora is selected again. If the headset already came back during the
            // update, sidetone goes off now. m_sidetoneOff is also set, so the next onModelReady
            // switches it off once more.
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
    // takeProgress reports whether it stored a new value in m_progress, and the signal fires only
    // then.
    if (m_update.takeProgress(m_progress))
        emit progressChanged();
}

} // namespace UIMediators
