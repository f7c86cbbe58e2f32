/*
 * Runs one Zephyra firmware update on a headset or dongle through the vendor SDK, holding the
 * device's hardware bus stopped until the update ends. start() checks the device, then chains
 * startTask, startUpdatingFw, configureSdkTask and startTransferTask on timers. SDK results reach
 * the single live instance through the static UpdateResultCallback and land in the m_thread*
 * fields, which g_spin_lock guards. pollStatus copies those fields into m_status and m_progress,
 * emits the signals, enforces the silence timeout and closes the session on success or failure.
 */
#include "ZephyraFwUpdater.h"

#include "GlobalLogger.h"
#include "HardwareBus.h"
#include "IZephyraDeviceMain.h"

#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Platform {

// The one updater SDK callbacks are routed to; a second instance made while one exists starts out
// Failed.
ZephyraFwUpdater* ZephyraFwUpdater::g_current = nullptr;
std::mutex ZephyraFwUpdater::g_currentMutex;
// Signalled after each callback leaves onResult, so the destructor can wait for m_callbacksRunning
// to reach zero.
std::condition_variable ZephyraFwUpdater::g_callbacksDone;
Devices::SpinFlag ZephyraFwUpdater::g_spin_lock;

namespace {

// Applied in setThreadStatus before the new status is stored, and in pollStatus before the SDK is
// closed.
constexpr auto kSettleDelay = std::chrono::milliseconds(100);
constexpr float kConfiguredProgress = 0.006f;
constexpr int kDfuMode = 0;
constexpr int kPingTimerFlag = 0;
constexpr int kApplyBatteryLevel = 20;

// Default silence clock, in milliseconds from the monotonic steady clock, so wall-clock changes do
// not affect the timeout.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

ZephyraFwUpdater::ZephyraFwUpdater(QString file, HardwareBus& bus)
    : m_file(std::move(file))
    , m_bus(bus)
    , m_pollTimer(new QTimer(this))
    , m_clock(steadyMs)
{
    {
        std::lock_guard<std::mutex> guard(g_currentMutex);
        if (g_current) {
            m_status = Failed;
            return;
        }
        g_current = this;
    }
    // A Failed status makes start() refuse, because start() only proceeds from NotStarted.
    if (!QFileInfo::exists(m_file)) {
        m_status = Failed;
        return;
    }
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &ZephyraFwUpdater::pollStatus);
}

ZephyraFwUpdater::~ZephyraFwUpdater()
{
    {
        // A callback already under way still uses this object: let it end.
        std::unique_lock<std::mutex> guard(g_currentMutex);
        if (g_current == this)
            g_current = nullptr;
        // Clearing g_current first stops new callbacks from entering; the wait then lets any
        // callback already inside onResult finish before members are destroyed.
        g_callbacksDone.wait(guard, [this] { return m_callbacksRunning == 0; });
    }
    // Disconnecting before stopping ensures no pending timeout runs pollStatus during destruction.
    m_pollTimer->disconnect(this);
    m_pollTimer->stop();
    // The bus is left alone: at exit it goes next.
    if (m_sessionOpen)
        closeSdk();
}

// pollStatus and restartSilence both read this clock, so replacing it moves the whole silence
// timeout onto another time source.
void ZephyraFwUpdater::setSilenceClock(Clock clock)
{
    m_clock = std::move(clock);
}

IZephyraFwUpdater::Status ZephyraFwUpdater::getStatus(StatusParams* params) const
{
    if (params)
        params->progress = m_progress;
    return m_status;
}

bool ZephyraFwUpdater::start(const Devices::SharedDeviceImpl& device)
{
    if (m_status != NotStarted || !device)
        return false;
    Devices::IZephyraDeviceMain* zephyra = device->getZephyraDevice();
    if (!zephyra)
        return false;
    m_dongle = zephyra->isDongle();
    if (!m_dongle) {
        unsigned char level = 0;
        // A failed read is tried once more before giving up; dongles skip the battery check
        // entirely.
        if (!zephyra->readBatteryLevel(level) && !zephyra->readBatteryLevel(level)) {
            GlobalLogger::Instance().message(QtCriticalMsg, "Failed to read battery level.");
            return false;
        }
        if (level < kMinBatteryLevel) {
            GlobalLogger::Instance().message(QtWarningMsg, "Battery level shold be at least %d%%.",
                                             static_cast<int>(kMinBatteryLevel));
            return false;
        }
    }
    if (!zephyra->getVidPid(m_vid, m_pid))
        return false;

    // The bus stays stopped for the whole update and is only restarted by pollStatus once the
    // status becomes Succeeded or Failed.
    m_bus.stopBus(true);
    g_spin_lock.lock();
    m_threadStatus = Started;
    g_spin_lock.unlock();
    m_status = Started;
    emit sigStatusChanged();
    GlobalLogger::Instance().message(QtDebugMsg, "Starting Zephyra %s FW update...", m_dongle ? "dongle" : "headset");
    // Deferring to the event loop lets start() return and sigStatusChanged be handled before the
    // SDK work begins.
    QTimer::singleShot(0, this, &ZephyraFwUpdater::startTask);
    return true;
}

void ZephyraFwUpdater::startTask()
{
    startUpdatingFw(m_vid, m_pid, m_recipient);
    restartSilence();
    m_pollTimer->start();
}

void ZephyraFwUpdater::startUpdatingFw(unsigned short vid, unsigned short pid, SdkCmdRecipient recipient)
{
    m_recipient = recipient;
    if (!prepareLocalFile(m_file)) {
        GlobalLogger::Instance().message(QtCriticalMsg, "Failed obtaining local file.");
        setThreadStatus(Failed);
        return;
    }
    const int result = initializeSdk(vid, pid);
    // Only a result of 1 counts as connected; any other value is logged with the VID and PID and
    // fails the update.
    if (result != 1) {
        GlobalLogger::Instance().message(QtCriticalMsg, "Connect fail(%d). 0x%04X:0x%04X\n", result, vid, pid);
        setThreadStatus(Failed);
        return;
    }
    m_sessionOpen = true;
    QTimer::singleShot(kStepDelayMs, this, &ZephyraFwUpdater::configureSdkTask);
}

void ZephyraFwUpdater::configureSdkTask()
{
    setThreadProgress(kConfiguredProgress);
    m_progress = kConfiguredProgress;
    emit sigProgressChanged();

    setTargetDevice(m_recipient);
    // From here on, the SDK's results reach onResult through the static callback and g_current.
    registerUpdateResultCallback(&ZephyraFwUpdater::UpdateResultCallback);
    requestDFUInfo();
    setDfuMode(kDfuMode);
    setBatteryLevel(static_cast<int>(kMinBatteryLevel));
    setDfuAgentFilepath(m_localFilePath.c_str());
    restartSilence();
    setPingTimerFlag(kPingTimerFlag);
    QTimer::singleShot(kStepDelayMs, this, &ZephyraFwUpdater::startTransferTask);
}

void ZephyraFwUpdater::startTransferTask()
{
    g_spin_lock.lock();
    // A failure reported by a callback during the step delay leaves the thread status off Started,
    // so no transfer is begun.
    const bool transfer = m_threadStatus == Started;
    g_spin_lock.unlock();
    if (transfer)
        startDataTransfer();
}

// Every SDK result and setup step calls this; pollStatus fails the update once the gap since the
// last call exceeds kSilenceLimitMs.
void ZephyraFwUpdater::restartSilence()
{
    const qint64 now = m_clock();
    g_spin_lock.lock();
    m_silenceStart = now;
    g_spin_lock.unlock();
}

void ZephyraFwUpdater::setThreadProgress(float progress)
{
    g_spin_lock.lock();
    m_threadProgress = progress;
    m_progressChanged = true;
    g_spin_lock.unlock();
}

void ZephyraFwUpdater::setThreadStatus(Status status)
{
    std::this_thread::sleep_for(kSettleDelay);
    g_spin_lock.lock();
    m_threadStatus = status;
    g_spin_lock.unlock();
    GlobalLogger::Instance().message(QtDebugMsg, status == Succeeded ? "Updating Zephyra FW succeeded."
                                                                     : "Updating Zephyra FW failed.");
}

// Maps the SDK's percent onto 0.01..0.95, leaving room below for the configured step and above for
// success at 1.0. For example, 50 gives 0.01 + 0.94 * 0.5 = 0.48, and -5 or 150 clamp to 0.01 and
// 0.95.
float ZephyraFwUpdater::GenerateProgress(int percent)
{
    const float share = std::min(1.0f, std::max(0.0f, static_cast<float>(percent) * 0.01f));
    const float scaled = 0.94f * share;
    const double progress = 0.01 + static_cast<double>(scaled);
    return static_cast<float>(std::min(0.95, std::max(0.01, progress)));
}

void ZephyraFwUpdater::UpdateResultCallback(unsigned int code, unsigned int msgId, const char* msg)
{
    ZephyraFwUpdater* updater = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_currentMutex);
        updater = g_current;
        if (!updater)
            return;
        // The counter is raised under the mutex, so the destructor cannot finish while this call
        // is still using the updater.
        ++updater->m_callbacksRunning;
    }
    updater->onResult(code, msgId, msg);
    {
        std::lock_guard<std::mutex> guard(g_currentMutex);
        --updater->m_callbacksRunning;
    }
    g_callbacksDone.notify_all();
}

void ZephyraFwUpdater::onResult(unsigned int code, unsigned int msgId, const char* msg)
{
    restartSilence();
    switch (code) {
    case CORELIB_RESULT_SUCCEEDED:
        setThreadProgress(1.0f);
        setThreadStatus(Succeeded);
        break;
    case CORELIB_RESULT_DISCONNECTED:
        GlobalLogger::Instance().message(QtCriticalMsg, "Error: SPP is disconnected, stop DFU.");
        setThreadStatus(Failed);
        break;
    // Applying is not a terminal state; the update ends with a later success result or with the
    // silence timeout.
    case CORELIB_RESULT_APPLY:
        applyNewFirmware(kApplyBatteryLevel);
        g_spin_lock.lock();
        m_threadStatus = Applying;
        g_spin_lock.unlock();
        GlobalLogger::Instance().message(QtDebugMsg, "applyNewFirmware...");
        break;
    case CORELIB_RESULT_ERROR:
        GlobalLogger::Instance().message(QtCriticalMsg, "[DFU] status=%d, msgID=%d, msg=%s\n", static_cast<int>(code),
                                         static_cast<int>(msgId), msg ? msg : "");
        setThreadStatus(Failed);
        break;
    case CORELIB_RESULT_MESSAGE:
        if (msgId == CORELIB_MSG_PROGRESS && msg) {
            bool ok = false;
            // The progress message is decimal text; text that does not parse is ignored.
            const int percent = QString::fromLatin1(msg).toInt(&ok, 10);
            if (ok)
                setThreadProgress(GenerateProgress(percent));
        }
        break;
    default:
        break;
    }
}

void ZephyraFwUpdater::pollStatus()
{
    const qint64 now = m_clock();
    bool timedOut = false;
    bool dongleSpared = false;
    g_spin_lock.lock();
    if (now - m_silenceStart > kSilenceLimitMs) {
        timedOut = true;
        // After a dongle has reached Applying, silence is taken as success rather than failure; a
        // headset in any state fails.
        dongleSpared = m_dongle && m_threadStatus == Applying;
        m_threadStatus = dongleSpared ? Succeeded : Failed;
    }
    // Values are copied under the lock so the signals below are emitted without holding it.
    const Status threadStatus = m_threadStatus;
    const bool progressChanged = m_progressChanged;
    const float threadProgress = m_threadProgress;
    m_progressChanged = false;
    g_spin_lock.unlock();

    if (timedOut) {
        GlobalLogger::Instance().message(QtCriticalMsg, "Zephyra FW update timeout.");
        if (dongleSpared)
            GlobalLogger::Instance().message(QtWarningMsg, "Let's hope the dongle is updated.");
    }
    const bool statusChanged = threadStatus != m_status;
    m_status = threadStatus;
    if (progressChanged) {
        m_progress = threadProgress;
        emit sigProgressChanged();
    }
    // Terminal transitions happen only once, because the timer is stopped here; the session is
    // closed and the bus handed back before listeners hear of the change.
    if (statusChanged && (m_status == Succeeded || m_status == Failed)) {
        m_pollTimer->stop();
        std::this_thread::sleep_for(kSettleDelay);
        closeSdk();
        m_sessionOpen = false;
        m_bus.runBus();
    }
    if (statusChanged)
        emit sigStatusChanged();
}

} // namespace Platform
