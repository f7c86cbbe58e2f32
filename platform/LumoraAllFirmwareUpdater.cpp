/*
 * Installs a four-part Lumora bundle as a chain of asynchronous steps on the main thread. The
 * constructor checks the parts and the a.b.c version, and only then sets ReadyToStart. start hooks
 * the firmware API's and the bus's signals and, after a 500 ms delay, installs Persist. Each
 * finished part schedules the next one, in the order Params, Data, Firmware. The bundle version is
 * then recorded and the set switch asked for, and the headset's removal and return complete the
 * update. After construction the status changes only through setState. setState bumps a serial
 * that voids stale time-outs and, in any end state, disconnects everything and drops the device.
 */
#include "LumoraAllFirmwareUpdater.h"

#include "GlobalLogger.h"
#include "HardwareBus.h"
#include "ILumoraDeviceMain.h"
#include "lumora/KadrelFirmwareApi.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace Platform {

namespace {

constexpr int kStepDelayMs = 500;

// The share of the overall 0 to 1 progress given to one part.
struct Band
{
    double lower;
    double upper;
};

Band bandOf(LumoraFwType part)
{
    switch (part) {
    case LumoraFwType::Persist:
        return {0.0, 0.03};
    case LumoraFwType::Params:
        return {0.03, 0.05};
    case LumoraFwType::Data:
        return {0.05, 0.40};
    case LumoraFwType::Firmware:
        return {0.40, 0.95};
    default:
        return {0.0, 0.0};
    }
}

const char* nameOf(LumoraFwType part)
{
    switch (part) {
    case LumoraFwType::None:
        return "none";
    case LumoraFwType::Persist:
        return "persist";
    case LumoraFwType::Params:
        return "params";
    case LumoraFwType::Data:
        return "data";
    case LumoraFwType::Firmware:
        return "firmware";
    }
    // Reached only for a value outside the enum.
    return "";
}

// m_parts is keyed by the raw enum value.
uint32_t key(LumoraFwType part)
{
    return static_cast<uint32_t>(part);
}

template <class... Args>
void log(QtMsgType level, const char* format, Args... args)
{
    GlobalLogger::Instance().message(level, format, args...);
}

} // namespace

LumoraAllFirmwareUpdater::LumoraAllFirmwareUpdater(QByteArray persist, QByteArray params, QByteArray data,
                                                   QByteArray firmware, const QString& version, HardwareBus* bus)
    : LumoraFirmwareUpdater(nullptr)
    , m_bus(bus)
{
    log(QtDebugMsg, "Creating Lumora FW updater");
    // On either early return the status keeps its default, Failed, so start refuses this updater.
    if (persist.isEmpty() || params.isEmpty() || data.isEmpty() || firmware.isEmpty()) {
        log(QtCriticalMsg, "Empty Lumora FW part");
        return;
    }
    bool ok = false;
    // For example, "1.2.3" gives (1 * 256 + 2) * 256 + 3 = 66051.
    const unsigned bundle = generateVersion(version, ok);
    if (!ok) {
        log(QtCriticalMsg, "Invalid version string.");
        return;
    }
    m_parts.insert(key(LumoraFwType::Persist), persist);
    m_parts.insert(key(LumoraFwType::Params), params);
    m_parts.insert(key(LumoraFwType::Data), data);
    m_parts.insert(key(LumoraFwType::Firmware), firmware);
    m_bundleVersion = bundle;
    m_status = ReadyToStart;
    log(QtDebugMsg, "Updater valid.");
}

LumoraAllFirmwareUpdater::~LumoraAllFirmwareUpdater() = default;

unsigned LumoraAllFirmwareUpdater::generateVersion(const QString& text, bool& ok)
{
    ok = false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return 0;
    unsigned result = 0;
    for (const QString& p : parts) {
        bool good = false;
        const unsigned v = p.toUInt(&good, 10);
        // Each part is one byte of the version the headset keeps.
        if (!good || v > 255)
            return 0;
        result = result * 256 + v;
    }
    ok = true;
    return result;
}

LumoraFirmwareUpdater::Status LumoraAllFirmwareUpdater::getStatus(StatusParams* params) const
{
    if (params)
        *params = m_params;
    return m_status;
}

bool LumoraAllFirmwareUpdater::start(const Devices::SharedDeviceImpl& device)
{
    log(QtDebugMsg, "Starting update...");
    // Only a ReadyToStart updater starts, and no step ever sets ReadyToStart again. A second start
    // on the same object therefore fails.
    if (!device || !device->getLumoraDevice() || m_status != ReadyToStart)
        return false;
    m_device = device;
    m_firmware = device->getLumoraDevice()->getFirmwareApi();
    // Without a firmware API the device is dropped and the status stays ReadyToStart, so start may
    // be tried again.
    if (!m_firmware) {
        m_device.reset();
        return false;
    }
    setState(Installing);
    if (m_bus) {
        connect(m_bus, &HardwareBus::deviceRemoved, this, &LumoraAllFirmwareUpdater::onDeviceRemoved,
                Qt::QueuedConnection);
        connect(m_bus, &HardwareBus::deviceArrived, this, &LumoraAllFirmwareUpdater::onDeviceArrived,
                Qt::QueuedConnection);
    }
    // Polling is off during the update. setState turns it back on only for Failed and
    // SwitchRefused, not for Succeeded.
    m_firmware->pollDynamics(false);
    connect(m_firmware, &KadrelFirmwareApi::installingFwFinished, this,
            &LumoraAllFirmwareUpdater::onInstallingFwFinished, Qt::QueuedConnection);
    connect(m_firmware, &KadrelFirmwareApi::installingFwFailed, this, &LumoraAllFirmwareUpdater::onInstallingFwFailed,
            Qt::QueuedConnection);
    connect(m_firmware, &KadrelFirmwareApi::installingFwProgress, this,
            &LumoraAllFirmwareUpdater::onInstallingFwProgress, Qt::QueuedConnection);
    // The first part is deferred, and the status check skips it when the update failed meanwhile,
    // for example because the device was removed.
    QTimer::singleShot(kStepDelayMs, this, [this] {
        if (m_status == Installing)
            installFw(LumoraFwType::Persist);
    });
    return true;
}

void LumoraAllFirmwareUpdater::installFw(LumoraFwType part)
{
    // value() gives an empty array for a missing key. The bytes are copied into the vector the API
    // takes.
    const QByteArray bytes = m_parts.value(key(part));
    const std::vector<unsigned char> image(bytes.begin(), bytes.end());
    log(QtDebugMsg, "Installing part %s, %d bytes.", nameOf(part), static_cast<int>(image.size()));
    if (!m_firmware || !m_firmware->installFw(part, image, m_bundleVersion)) {
        setState(Failed);
        return;
    }
    // setState returns at once when the status is already Installing, so no status signal goes out
    // between parts.
    setState(Installing);
    // Progress jumps to the lower edge of the part's band; Data starts at 0.05.
    setProgress(static_cast<float>(bandOf(part).lower), part);
}

void LumoraAllFirmwareUpdater::setProgress(float progress, LumoraFwType part)
{
    m_params.progress = progress;
    m_params.part = part;
    emit sigProgressChanged();
}

void LumoraAllFirmwareUpdater::onInstallingFwProgress(uint percents)
{
    if (m_status != Installing)
        return;
    const Band band = bandOf(m_params.part);
    // Example: 50 % of Data gives f = 0.5, so p = 0.05 + 0.35 * 0.5 = 0.225. Values above 100 are
    // held at the band's upper edge.
    const float f = std::min(1.0f, static_cast<float>(percents) * 0.01f);
    const double p = std::clamp(band.lower + (band.upper - band.lower) * f, band.lower, band.upper);
    setProgress(static_cast<float>(p), m_params.part);
}

void LumoraAllFirmwareUpdater::onInstallingFwFinished()
{
    log(QtDebugMsg, "Installing part %s finished.", nameOf(m_params.part));
    // The next step is delayed, and processFwInstallingFinished checks the status again before
    // acting.
    QTimer::singleShot(kStepDelayMs, this, &LumoraAllFirmwareUpdater::processFwInstallingFinished);
}

void LumoraAllFirmwareUpdater::onInstallingFwFailed()
{
    log(QtWarningMsg, "Installing part %s failed.", nameOf(m_params.part));
    setState(Failed);
}

void LumoraAllFirmwareUpdater::processFwInstallingFinished()
{
    if (m_status != Installing)
        return;
    // m_params.part is the part installFw last started, so it selects the next one.
    switch (m_params.part) {
    case LumoraFwType::Persist:
        installFw(LumoraFwType::Params);
        return;
    case LumoraFwType::Params:
        installFw(LumoraFwType::Data);
        return;
    case LumoraFwType::Data:
        installFw(LumoraFwType::Firmware);
        return;
    case LumoraFwType::Firmware:
        // Only after all four parts are in is the bundle version written; a refusal fails the
        // update.
        if (!m_firmware->setFwBundleVersion(m_bundleVersion)) {
            setState(Failed);
            return;
        }
        setProgress(0.96f, LumoraFwType::None);
        QTimer::singleShot(kStepDelayMs, this, &LumoraAllFirmwareUpdater::switchToUpdatedFw);
        return;
    default:
        return;
    }
}

void LumoraAllFirmwareUpdater::switchToUpdatedFw()
{
    if (m_status != Installing)
        return;
    // WaitingForRemoval is set before switchFw, so the removal the switch causes is already
    // expected. Entering that state arms the time-out. A refused switch ends in SwitchRefused, and
    // that status change voids the time-out.
    setState(WaitingForRemoval);
    if (m_firmware->switchFw())
        setProgress(0.97f, LumoraFwType::None);
    else
        setState(SwitchRefused);
}

// Captures the serial in effect now, so any later status change turns this time-out into a no-op.
// WaitingForRemoval and WaitingForArrival each arm a fresh timer on entry, so each gets the full
// m_switchTimeout.
void LumoraAllFirmwareUpdater::armSwitchTimeout()
{
    const unsigned serial = m_stateSerial;
    QTimer::singleShot(static_cast<int>(m_switchTimeout.count()), this, [this, serial] {
        if (m_stateSerial != serial)
            return;
        log(QtWarningMsg, "Lumora did not come back after the switch to its new firmware.");
        setState(Failed);
    });
}

void LumoraAllFirmwareUpdater::onDeviceRemoved(Devices::SharedDeviceImpl device)
{
    // Other devices' removals are ignored, and so are all removals once an end state has cleared
    // m_device.
    if (!m_device || device != m_device)
        return;
    if (m_status == WaitingForRemoval) {
        setProgress(0.98f, LumoraFwType::None);
        setState(WaitingForArrival);
        return;
    }
    // A removal in any state but WaitingForRemoval, for example while parts are installed, fails
    // the update.
    setState(Failed);
}

void LumoraAllFirmwareUpdater::onDeviceArrived(Devices::SharedDeviceImpl device)
{
    // Any arriving Lumora counts; it need not be the same object as m_device.
    if (!device || device->getDeviceType() != DeviceType::Lumora || m_status != WaitingForArrival)
        return;
    setProgress(1.0f, LumoraFwType::None);
    setState(Succeeded);
}

void LumoraAllFirmwareUpdater::setState(Status s)
{
    if (m_status == s)
        return;
    m_status = s;
    ++m_stateSerial;
    if (s == WaitingForRemoval || s == WaitingForArrival)
        armSwitchTimeout();
    // ReadyToStart through WaitingForArrival are not end states and only notify. Succeeded, Failed
    // and SwitchRefused go on to the cleanup below.
    if (s <= WaitingForArrival) {
        emit sigStatusChanged();
        return;
    }
    if (s == Succeeded) {
        log(QtDebugMsg, "Updating succeeded.");
    } else {
        if (m_firmware)
            m_firmware->pollDynamics(true);
        log(QtDebugMsg, "Updating failed.");
    }
    // Cutting every connection from the bus and the firmware API means late progress, finish or
    // device signals no longer reach this updater. The status signal goes out last, after cleanup.
    if (m_bus)
        disconnect(m_bus, nullptr, this, nullptr);
    if (m_firmware)
        disconnect(m_firmware, nullptr, this, nullptr);
    m_device.reset();
    m_firmware = nullptr;
    emit sigStatusChanged();
}

} // namespace Platform
