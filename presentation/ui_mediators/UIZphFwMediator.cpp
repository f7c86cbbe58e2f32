#include "UIZphFwMediator.h"
#include "DropUpdater.h"
#include "UpdateRefused.h"

#include "App.h"
#include "DeviceProxy.h"
#include "GlobalLogger.h"
#include "HardwareBus.h"
#include "IZephyraDeviceMain.h"
#include "FilesHelper.h"
#include "IZephyraFwUpdater.h"
#include "NetworkUpdater.h"
#include "PlatformFactories.h"
#include "ZephyraDriversUninstaller.h"
#include "device_models/ZephyraDeviceModel.h"

#include <QtQml>

namespace UIMediators {

using DeviceModels::ZephyraDeviceModel;

namespace {
constexpr unsigned short kResetPowerOffSeconds = 300;
constexpr unsigned short kFixedPowerOffSeconds = 3600;
constexpr unsigned kFeedBusy = 1;
} // namespace

UIZphFwMediator::UIZphFwMediator(App* app, ZephyraDeviceModel* model, const Devices::DeviceProxy* proxy, QObject* parent)
    : QObject(parent), m_app(app), m_model(model), m_proxy(proxy), m_networkUpdater(app->getNetworkUpdater())
{
    connect(m_networkUpdater, &Platform::NetworkUpdater::sigZephyraFwStatusChanged, this,
            &UIZphFwMediator::onFwUpdateStatusChanged);
}

// A running update is abandoned with its updater.
UIZphFwMediator::~UIZphFwMediator() = default;

void UIZphFwMediator::RegisterType()
{
    qmlRegisterUncreatableType<UIZphFwMediator>("Tessaly.Enums", 1, 0, "UIZphFwMediator",
                                                "Error - class UIZphFwMediator uncreatable");
}

bool UIZphFwMediator::hasFwUpdate() const
{
    if (!m_networkUpdater->hasZephyraFwUpdate())
        return false;
    if (m_forceAllow || m_isRollback)
        return true;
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
    m_powerOffFixPending = true;
    return m_model->factoryReset();
}

void UIZphFwMediator::pairing()
{
    m_app->getHwBus()->tryPairZephyraDongle();
}

void UIZphFwMediator::uninstallDrivers()
{
    if (!m_uninstaller) {
        m_uninstaller = Platform::CreateZephyraDriversUninstaller();
        connect(m_uninstaller.get(), &Platform::IZephyraDriversUninstaller::sigStatusChanged, this,
                &UIZphFwMediator::onDrStatusChanged);
    }
    m_uninstaller->start();
}

void UIZphFwMediator::onDrStatusChanged()
{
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
    if (path.isEmpty() || !GlobalLogger::Instance().saveLogs(path))
        return false;
    Platform::FilesHelper::ShowFileInFolder(path);
    return true;
}

void UIZphFwMediator::onModelReady()
{
    const bool real = m_model->isHw() && !m_model->isFwOnly();
    if (real) {
        const uint32_t revision = m_model->isNewFilm() ? 1 : 0;
        if (revision != m_revision && m_isRollback) {
            m_networkUpdater->setZephyraRollbackIndex(-1);
            m_isRollback = false;
            emit hasFwUpdateChanged();
            emit isRollbackChanged();
        }
        m_revision = revision;
    }
    m_networkUpdater->checkForZephyraRollbackFws(static_cast<Platform::ZephyraRevision>(m_revision));
    m_fwVersion = m_model->getFwVersion();
    m_dongleFwVersion = m_model->isDongle() ? m_model->getDongleFwVersion() : QString();
    emit modelReady();
    onFwUpdateStatusChanged();
    if (real && m_powerOffFixPending) {
        m_powerOffFixPending = false;
        resetAutoPowerOff();
    }
}

void UIZphFwMediator::onFwUpdateStatusChanged()
{
    QString available;
    if (!m_networkUpdater->readZephyraFwVersion(available))
        available.clear();
    if (available != m_availableVersion) {
        m_availableVersion = available;
        emit availableFwChanged();
        emit hasFwUpdateChanged();
    }

    const bool checking = m_networkUpdater->getZephyraFwStatus() == kFeedBusy;
    if (checking != m_isChecking) {
        m_isChecking = checking;
        emit isCheckingChanged();
    }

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
    const auto refuse = [](const QString& reason) {
        LogUpdateRefused("Zephyra", reason);
        return StartFailed;
    };
    if (m_updater)
        return refuse(QStringLiteral("an update is running"));
    m_powerOffFixPending = false;
    m_updatedDongle = m_model->isDongle();
    if (!m_networkUpdater->hasZephyraFwUpdate())
        return refuse(QStringLiteral("no firmware update is ready"));
    const Devices::SharedDeviceImpl device = m_proxy->getDevice();
    if (device->getCategory() != Devices::DeviceCategory::Hardware)
        return refuse(QStringLiteral("the current headset is not a real one"));
    Devices::IZephyraDeviceMain* main = device->getZephyraDevice();
    if (device->getDeviceType() != DeviceType::Zephyra || !main)
        return refuse(QStringLiteral("the current headset is not a Zephyra"));
    QString version;
    QString path;
    if (!m_networkUpdater->readZephyraFwVersion(version) || !m_networkUpdater->readZephyraFw(main->getHwType(), path))
        return refuse(QStringLiteral("no saved firmware for this headset"));

    m_updater = Platform::CreateZephyraFwUpdater(path, *m_app->getHwBus());
    if (!m_updater)
        return refuse(QStringLiteral("the updater could not be made"));
    const int status = static_cast<int>(m_updater->getStatus(nullptr));
    if (status != 0) {
        m_updater.reset();
        return refuse(QStringLiteral("the updater is not ready (status %1)").arg(status));
    }
    onStatusChanged();
    onProgressChanged();
    connect(m_updater.get(), &Platform::IZephyraFwUpdater::sigStatusChanged, this, &UIZphFwMediator::onStatusChanged);
    connect(m_updater.get(), &Platform::IZephyraFwUpdater::sigProgressChanged, this,
            &UIZphFwMediator::onProgressChanged);
    if (!m_updater->start(device)) {
        dropUpdater();
        return refuse(QStringLiteral("the updater refused to start"));
    }
    m_app->beginActivity();
    m_forceAllow = false;
    emit hasFwUpdateChanged();
    return Started;
}

void UIZphFwMediator::dropUpdater()
{
    // Possibly inside one of the updater's own signals.
    DropUpdaterLater(m_updater, this);
}

void UIZphFwMediator::onStatusChanged()
{
    if (!m_updater)
        return;
    m_status = static_cast<Status>(m_updater->getStatus(nullptr));
    if (m_status == Success || m_status == Failed) {
        m_app->endActivity();
        dropUpdater();
        if (isRealDevice())
            resetAutoPowerOff();
        else if (!m_updatedDongle)
            m_powerOffFixPending = true;
        if (m_status == Success)
            m_app->selectDevice(static_cast<int>(DeviceType::Zephyra));
    }
    emit statusChanged();
}

void UIZphFwMediator::onProgressChanged()
{
    if (!m_updater)
        return;
    Platform::IZephyraFwUpdater::StatusParams params{};
    m_updater->getStatus(&params);
    if (params.progress == m_progress)
        return;
    m_progress = params.progress;
    emit progressChanged();
}

void UIZphFwMediator::resetAutoPowerOff()
{
    if (m_model->getAutoPowerOff() == kResetPowerOffSeconds)
        m_model->setAutoPowerOff(kFixedPowerOffSeconds);
}

QStringList UIZphFwMediator::getRollbackFwVersions()
{
    QStringList names = m_networkUpdater->getAvailableZephyraFwNames();
    if (names.isEmpty()) {
        m_networkUpdater->checkForZephyraRollbackFws(static_cast<Platform::ZephyraRevision>(m_revision));
        return {};
    }
    m_rollbackCount = names.size();
    names.append(tr("the latest firmware"));
    return names;
}

void UIZphFwMediator::setRollbackFwIndex(int index)
{
    const int chosen = index < 0 || index == m_rollbackCount ? -1 : index;
    m_networkUpdater->setZephyraRollbackIndex(chosen);
    m_isRollback = chosen != -1;
    emit hasFwUpdateChanged();
    emit isRollbackChanged();
}

} // namespace UIMediators
