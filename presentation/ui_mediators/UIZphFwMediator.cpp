/*
 * Drives the firmware and device-information pages for one headset model. It tracks the installed,
 * dongle and offered firmware versions from the network updater, runs the update through an update
 * flow, and handles rollback, the headset/dongle version mismatch, driver removal, factory reset
 * and log saving. onModelReady caches versions and re-evaluates rollback. onFwUpdateStatusChanged
 * recomputes the offered version, the checking flag and the mismatch. A pending power-off fix, set
 * by a factory reset or an update that ended away from a real device, is carried out on the next
 * onModelReady for a real headset.
 */
#include "UIZphFwMediator.h"

#include "App.h"
#include "DeviceProxy.h"
#include "GlobalLogger.h"
#include "HardwareBus.h"
#include "IZephyraDeviceMain.h"
#include "FilesHelper.h"
#include "NetworkUpdater.h"
#include "ZephyraDriversUninstaller.h"
#include "device_models/ZephyraDeviceModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::ZephyraDeviceModel;
using Updater = Platform::IZephyraFwUpdater;

namespace {
// Power-off values are in seconds; only a headset set to exactly this value is moved to the fixed
// value.
constexpr unsigned short kResetPowerOffSeconds = 300;
constexpr unsigned short kFixedPowerOffSeconds = 3600;

// Maps the platform updater's states onto the page's Status; Failed and any state not listed end
// up as Failed.
UIZphFwMediator::Status ToPageStatus(Updater::Status status)
{
    switch (status) {
    case Updater::NotStarted:
        return UIZphFwMediator::Starting;
    case Updater::Started:
        return UIZphFwMediator::Updating;
    case Updater::Applying:
        return UIZphFwMediator::Applying;
    case Updater::Succeeded:
        return UIZphFwMediator::Success;
    case Updater::Failed:
        break;
    }
    return UIZphFwMediator::Failed;
}
} // namespace

UIZphFwMediator::UIZphFwMediator(App* app, ZephyraDeviceModel* model, const Devices::DeviceProxy* proxy,
                                 QObject* parent, UpdaterFactory factory)
    : QObject(parent), m_app(app), m_model(model), m_proxy(proxy), m_networkUpdater(app->getNetworkUpdater()),
      m_update("Zephyra", app, std::move(factory), Updater::NotStarted)
{
    connect(m_networkUpdater, &Platform::NetworkUpdater::sigZephyraFwStatusChanged, this,
            &UIZphFwMediator::onFwUpdateStatusChanged);
}

UIZphFwMediator::~UIZphFwMediator() = default;

void UIZphFwMediator::RegisterType()
{
    qmlRegisterUncreatableType<UIZphFwMediator>("Tessaly.Enums", 1, 0, "UIZphFwMediator",
                                                "Error - class UIZphFwMediator uncreatable");
}

// The update is offered only when the network updater has a firmware. It is then offered either
// because the user forced it or chose a rollback, or because the offered version differs from the
// installed one.
bool UIZphFwMediator::hasFwUpdate() const
{
    if (!m_networkUpdater->hasZephyraFwUpdate())
        return false;
    if (m_forceAllow || m_isRollback)
        return true;
    // A dongle's firmware is compared against the dongle version, so a headset with an up-to-date
    // dongle shows no update.
    const QString& installed = m_model->isDongle() ? m_dongleFwVersion : m_fwVersion;
    return m_availableVersion != installed;
}

bool UIZphFwMediator::isDongle() const
{
    return m_model->isDongle();
}

bool UIZphFwMediator::isFwOnly() const
{
    return m_model->isFwOnly();
}

bool UIZphFwMediator::canRemoveDriver() const
{
    return Platform::IZephyraDriversUninstaller::IsSupported();
}

bool UIZphFwMediator::isRealDevice() const
{
    return m_proxy->getCategory() == Devices::DeviceCategory::Hardware;
}

void UIZphFwMediator::forceAllowUpdate()
{
    m_forceAllow = true;
    emit hasFwUpdateChanged();
}

bool UIZphFwMediator::factoryReset()
{
    // Set before the reset, so the next onModelReady from a real headset moves the 5-minute
    // power-off to an hour.
    m_powerOffFixPending = true;
    return m_model->factoryReset();
}

void UIZphFwMediator::pairing()
{
    m_app->getHwBus()->tryPairZephyraDongle();
}

void UIZphFwMediator::uninstallDrivers()
{
    // Created and connected once, so repeated clicks restart the same uninstaller without adding
    // duplicate connections.
    if (!m_uninstaller) {
        m_uninstaller = Platform::CreateZephyraDriversUninstaller();
        connect(m_uninstaller.get(), &Platform::IZephyraDriversUninstaller::sigStatusChanged, this,
                &UIZphFwMediator::onDrStatusChanged);
    }
    m_uninstaller->start();
}

void UIZphFwMediator::onDrStatusChanged()
{
    // The cast relies on the uninstaller's status values having the same numbering as DrStatus.
    m_drStatus = static_cast<DrStatus>(m_uninstaller->getStatus());
    emit drStatusChanged();
}

bool UIZphFwMediator::isAnyZephyraConnected() const
{
    return Platform::ZephyraDriversHelper::IsAnyZephyraConnected();
}

bool UIZphFwMediator::saveLogsToFile(const QUrl& file_url)
{
    const QString path = file_url.toLocalFile();
    // A URL that is not a local file yields an empty path and is refused before anything is
    // written.
    if (path.isEmpty() || !GlobalLogger::Instance().saveLogs(path))
        return false;
    Platform::FilesHelper::ShowFileInFolder(path);
    return true;
}

void UIZphFwMediator::onModelReady()
{
    // Only a hardware headset that is not in firmware-only mode tells the true film revision;
    // otherwise m_revision keeps its last value, which is 2 if no real headset has been seen yet.
    const bool real = m_model->isHw() && !m_model->isFwOnly();
    if (real) {
        const uint32_t revision = m_model->isNewFilm() ? 1 : 0;
        // A chosen rollback belongs to the old revision's firmware list, so it is dropped when a
        // headset of another revision appears.
        if (revision != m_revision && m_isRollback) {
            m_networkUpdater->setZephyraRollbackIndex(-1);
            m_isRollback = false;
            emit hasFwUpdateChanged();
            emit isRollbackChanged();
        }
        m_revision = revision;
    }
    // Requests the rollback list for the current revision; the result is read later by
    // getRollbackFwVersions.
    m_networkUpdater->checkForZephyraRollbackFws(static_cast<Platform::ZephyraRevision>(m_revision));
    m_fwVersion = m_model->getFwVersion();
    m_dongleFwVersion = m_model->isDongle() ? m_model->getDongleFwVersion() : QString();
    emit modelReady();
    onFwUpdateStatusChanged();
    // Deferred until a real headset is present, because the power-off write must reach an actual
    // device.
    if (real && m_powerOffFixPending) {
        m_powerOffFixPending = false;
        resetAutoPowerOff();
    }
}

void UIZphFwMediator::onFwUpdateStatusChanged()
{
    QString available;
    // A failed read counts as no offered version, so the page shows none and hasFwUpdate compares
    // against an empty string.
    if (!m_networkUpdater->readZephyraFwVersion(available))
        available.clear();
    if (available != m_availableVersion) {
        m_availableVersion = available;
        emit availableFwChanged();
        emit hasFwUpdateChanged();
    }

    const bool checking = m_networkUpdater->getZephyraFwStatus() == Platform::NetworkUpdater::Checking;
    if (checking != m_isChecking) {
        m_isChecking = checking;
        emit isCheckingChanged();
    }

    // Mismatch is computed only for a real, non-firmware-only dongle setup once an offered version
    // is known; otherwise it resets to false.
    bool mismatch = false;
    if (!m_availableVersion.isEmpty() && m_model->isHw() && m_model->isDongle() && !m_model->isFwOnly())
        mismatch = m_model->getFwVersion() != m_model->getDongleFwVersion();
    if (mismatch != m_fwMismatch) {
        m_fwMismatch = mismatch;
        emit fwMismatchChanged();
    }
}

UIZphFwMediator::StartStatus UIZphFwMediator::installFw()
{
    const auto refuse = [this](Refusal reason) {
        m_update.refuse(reason);
        return StartFailed;
    };
    // Each refusal goes through the update flow's refuse with a reason, and the page receives
    // StartFailed.
    if (m_update.running())
        return refuse(Refusal::UpdateRunning);
    // A new attempt cancels any power-off fix pending from before; onStatusChanged decides again
    // when this update ends.
    m_powerOffFixPending = false;
    // Recorded before the checks, so onStatusChanged knows whether the dongle was the target even
    // if the device changes meanwhile.
    m_updatedDongle = m_model->isDongle();
    if (!m_networkUpdater->hasZephyraFwUpdate())
        return refuse(Refusal::NoUpdateReady);
    const Devices::SharedDeviceImpl device = m_proxy->getDevice();
    if (device->getCategory() != Devices::DeviceCategory::Hardware)
        return refuse(Refusal::NotRealHeadset);
    Devices::IZephyraDeviceMain* main = device->getZephyraDevice();
    if (device->getDeviceType() != DeviceType::Zephyra || !main)
        return refuse(Refusal::OtherHeadset);
    QString version;
    QString path;
    if (!m_networkUpdater->readZephyraFwVersion(version) || !m_networkUpdater->readZephyraFw(main->getHwType(), path))
        return refuse(Refusal::NoSavedFirmware);

    // The updater is built from the saved firmware path and the hardware bus; a failure here
    // returns without a refusal reason.
    if (!m_update.make(path, *m_app->getHwBus()))
        return StartFailed;
    // Status and progress callbacks are connected before start, so no early change is missed.
    m_update.follow(this, &UIZphFwMediator::onStatusChanged, &UIZphFwMediator::onProgressChanged);
    // Pulls the initial progress so the page does not show a stale value from a previous run.
    onProgressChanged();
    if (!m_update.start([&device](Updater& updater) { return updater.start(device); }))
        return StartFailed;
    // A forced offer lasts for one started update only.
    m_forceAllow = false;
    emit hasFwUpdateChanged();
    return Started;
}

void UIZphFwMediator::onStatusChanged()
{
    // Status changes arriving after finish, or before any update ran, are ignored.
    if (!m_update.running())
        return;
    m_status = ToPageStatus(m_update.status());
    if (m_status == Success || m_status == Failed) {
        m_update.finish();
        // If the proxy still shows a real device, the fix is applied now. Otherwise a headset (not
        // dongle) update marks it pending for the next onModelReady.
        if (isRealDevice())
            resetAutoPowerOff();
        else if (!m_updatedDongle)
            m_powerOffFixPending = true;
        // Only a successful update reselects the device type; a failure leaves the selection as it
        // was.
        if (m_status == Success)
            m_app->selectDevice(static_cast<int>(DeviceType::Zephyra));
    }
    emit statusChanged();
}

void UIZphFwMediator::onProgressChanged()
{
    if (m_update.takeProgress(m_progress))
        emit progressChanged();
}

void UIZphFwMediator::resetAutoPowerOff()
{
    // Any other user-chosen value is left alone; only the exact reset value is replaced.
    if (m_model->getAutoPowerOff() == kResetPowerOffSeconds)
        m_model->setAutoPowerOff(kFixedPowerOffSeconds);
}

QStringList UIZphFwMediator::getRollbackFwVersions()
{
    QStringList names = m_networkUpdater->getAvailableZephyraFwNames();
    // An empty list starts a fetch and returns nothing; the page must ask again after the updater
    // has names.
    if (names.isEmpty()) {
        m_networkUpdater->checkForZephyraRollbackFws(static_cast<Platform::ZephyraRevision>(m_revision));
        return {};
    }
    // The count is remembered so setRollbackFwIndex can recognise the appended last entry. With 3
    // names the list has 4 entries, and index 3 means the latest firmware.
    m_rollbackCount = names.size();
    names.append(tr("the latest firmware"));
    return names;
}

void UIZphFwMediator::setRollbackFwIndex(int index)
{
    // A negative index or the appended entry both map to -1, which selects the latest firmware and
    // clears rollback mode.
    const int chosen = index < 0 || index == m_rollbackCount ? -1 : index;
    m_networkUpdater->setZephyraRollbackIndex(chosen);
    m_isRollback = chosen != -1;
    emit hasFwUpdateChanged();
    emit isRollbackChanged();
}

} // namespace UIMediators
