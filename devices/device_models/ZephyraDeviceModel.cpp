/*
 * Keeps the GUI-side copy of a Zephyra headset's settings and sends most writes to the headset
 * from a worker thread. Most setters cache the value, signal at once and hand it to Buffer, which
 * queues one key per parameter (one per equalizer for bands) while a worker tick sends one key per
 * run and records refused writes as failed keys. On the GUI thread a 100 ms publish timer copies
 * what the worker's status and battery polls read, reloads each failed key from the headset and,
 * while no tick runs, refreshes a few settings. onDeviceReady loads everything and starts the
 * polls only for hardware that is not firmware-only; onDeviceLost stops the polls and detaches the
 * buffer before releasing the device.
 */
#include "device_models/ZephyraDeviceModel.h"

#include "DeviceProxy.h"
#include "GlobalLogger.h"
#include "IZephyraDeviceMain.h"
#include "SpinFlag.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace DeviceModels {

using Devices::IZephyraDeviceMain;
using Utils::TimersThread;

namespace {

// Period of the GUI publish timer that copies polled values and failed keys into the cache.
constexpr int kPublishIntervalMs = 100;
// Write tick period; the tick runs in FromRunEnd mode, so the period counts from the end of the
// previous run.
constexpr unsigned kTickMs = 10;
constexpr unsigned kStatusPollMs = 1000;
constexpr unsigned kBatteryPollMs = 30000;
// Start delay of the battery poll; the status poll starts with 0.
constexpr unsigned kBatteryPollDelayMs = 200;
// setCurrentEqIndex tries each pending band write up to 10 times with a 20 ms pause after every
// try, so about 200 ms per equalizer before giving up.
constexpr int kEqBandsAttempts = 10;
constexpr std::chrono::milliseconds kEqBandsRetryPause(20);

// Inclusive bounds checked by the setters and by correctOutOfRange: game/chat mix 0..20, VP level
// 0..15, earcup balance 122..134.
constexpr unsigned char kMaxGameChatMix = 20;
constexpr unsigned char kMaxVpLevel = 15;
constexpr unsigned char kMinEarcupBalance = 122;
constexpr unsigned char kMaxEarcupBalance = 134;

void LogDebug(const char* text)
{
    GlobalLogger::Instance().message(QtDebugMsg, "%s", text);
}

// Inclusive check against the model's equalizer gain bounds; also used as the predicate in
// setEqBandsGains.
bool GainInRange(int gain)
{
    return gain >= ZephyraDeviceModel::kMinEqGain && gain <= ZephyraDeviceModel::kMaxEqGain;
}

} // namespace

// The write queue. Values and key lists are shared between the GUI thread
// (setters) and the worker (the tick); the tick state is shared the same way.
// Lock order: value flag, then tick flag; neither is held while the device
// is called.
class ZephyraDeviceModel::Buffer
{
public:
    using Key = uint16_t;
    // Low byte of a Key; only EqBandsParam keys carry an equalizer index in the high byte, all
    // other keys have 0 there.
    enum Param : uint8_t
    {
        GameChatMix = 0,
        VpLevel = 1,
        EarcupBalance = 2,
        AmpGain = 3,
        SidetoneLevel = 4,
        Sidetone = 5,
        AutoPowerOff = 6,
        // Never queued through store: it appears only as a failed key reported by
        // setCurrentEqIndex, which writes on the caller's thread.
        EqIndex = 7,
        EqBandsParam = 8,
    };

    // Example: equalizer 3 gives 8 + (3 << 8) = 0x0308, for which ParamOf returns 8 and EqIndexOf
    // returns 3.
    static Key BandsKey(uint8_t eqIndex) { return static_cast<Key>(EqBandsParam + (eqIndex << 8)); }
    static uint8_t ParamOf(Key key) { return static_cast<uint8_t>(key & 0xFF); }
    static uint8_t EqIndexOf(Key key) { return static_cast<uint8_t>(key >> 8); }

    explicit Buffer(TimersThread& worker)
        : m_worker(worker)
    {
        m_pendingKeys.reserve(10);
    }

    ~Buffer() { stopTimer(); }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Stops the tick, waiting for a run in progress, before swapping the device, and drops every
    // queued, failed and band write so none meant for the old device reaches the new one; m_values
    // is kept.
    void setDevMain(IZephyraDeviceMain* device)
    {
        stopTimer();
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        m_pendingKeys.clear();
        m_failedKeys.clear();
        m_pendingEqBands.clear();
        m_device = device;
    }

    // Each setter stores under the value flag and queues its key once; the tick sends whatever
    // m_values holds when it takes the key, so several quick changes become one write.
    void setGameChatMix(uint8_t v) { store(GameChatMix, [&] { m_values.gameChatMix = v; }); }
    void setVpLevel(uint8_t v) { store(VpLevel, [&] { m_values.vpLevel = v; }); }
    void setEarcupBalance(uint8_t v) { store(EarcupBalance, [&] { m_values.earcupBalance = v; }); }
    void setAmpGain(uint8_t v) { store(AmpGain, [&] { m_values.ampGain = v; }); }
    void setSidetoneLevel(uint8_t v) { store(SidetoneLevel, [&] { m_values.sidetoneLevel = v; }); }
    void setSidetoneEnabled(bool on) { store(Sidetone, [&] { m_values.sidetone = on; }); }
    void setAutoPowerOff(uint16_t seconds) { store(AutoPowerOff, [&] { m_values.autoPowerOff = seconds; }); }
    // Bands wait per equalizer: two edited equalizers never share a record.
    void setEqBands(uint8_t eqIndex, const EqBands& bands)
    {
        // A later edit of the same equalizer replaces the stored bands while its key stays queued
        // only once.
        store(BandsKey(eqIndex), [&] { m_pendingEqBands[eqIndex] = bands; });
    }

    // Caller's thread; waits for the headset. Pending bands go first so the
    // headset switches to the equalizer the user just edited.
    void setCurrentEqIndex(uint8_t index)
    {
        // Paused makes process() and both polls skip the headset while this thread writes; Resume
        // clears the flag on every return path.
        m_paused = true;
        struct Resume
        {
            std::atomic<bool>& paused;
            ~Resume() { paused = false; }
        } resume{m_paused};

        // Drains band writes one equalizer at a time; each is taken out of the queue under the
        // value flag and sent with no flag held.
        for (;;) {
            Key key = 0;
            EqBands bands;
            IZephyraDeviceMain* device = nullptr;
            if (!takePendingBands(key, bands, device))
                break;
            LogDebug("Needed to set EQ bands before the EQ index.");
            bool sent = false;
            for (int attempt = 0; attempt < kEqBandsAttempts && !sent; ++attempt) {
                // No device, or a key whose bands were already taken, counts as a failed try; the
                // 20 ms pause follows every try, successful or not.
                sent = device && !bands.empty() && device->setEqBands(EqIndexOf(key), bands);
                std::this_thread::sleep_for(kEqBandsRetryPause);
                if (!sent)
                    LogDebug("EQ bands command failed, try again...");
            }
            // On giving up the index is not written and both the index and this equalizer's band
            // key are reported as failed; band keys not yet taken stay queued for the tick.
            if (!sent) {
                LogDebug("EQ bands command failed several times, eq index isn't set.");
                addFailedKey(EqIndex);
                addFailedKey(key);
                return;
            }
        }
        // The device is read again under the flag after the band loop, since setDevMain may have
        // swapped it meanwhile.
        IZephyraDeviceMain* device = currentDevice();
        if (!device || !device->setEqIndex(index))
            addFailedKey(EqIndex);
    }

    // Swapping under the flag hands each failed key over exactly once and leaves the list empty.
    std::vector<Key> readFailedKeys()
    {
        std::vector<Key> keys;
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        keys.swap(m_failedKeys);
        return keys;
    }

    void addFailedKey(Key key)
    {
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        m_failedKeys.push_back(key);
    }

    // True when no write tick runs; the polls and the publish refresh check this so they do not
    // read while writes are queued.
    bool isFree()
    {
        std::lock_guard<Devices::SpinFlag> guard(m_tickFlag);
        return !m_tickRunning;
    }

    // The id is copied under the tick flag, but the worker is asked with no flag held.
    bool isTickQueued()
    {
        TimersThread::TimerId id;
        {
            std::lock_guard<Devices::SpinFlag> guard(m_tickFlag);
            id = m_tickId;
        }
        return m_worker.isActive(id);
    }

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

    // Clearing m_tickRunning first lets the next store start a new timer.
    void stopTimer()
    {
        TimersThread::TimerId id;
        {
            std::lock_guard<Devices::SpinFlag> guard(m_tickFlag);
            m_tickRunning = false;
            id = m_tickId;
        }
        // Waits for a tick in progress: the device it uses may go next.
        m_worker.stopTimer(id);
    }

    // Caller holds the value flag.
    void startTimer()
    {
        // Already running: the new key is picked up by the current timer.
        std::lock_guard<Devices::SpinFlag> guard(m_tickFlag);
        if (m_tickRunning)
            return;
        TimersThread::StartParams params;
        // FromRunEnd with a 0 ms delay: first run at once, later runs 10 ms after each run ends.
        params.mode = TimersThread::FromRunEnd;
        params.hasDelay = true;
        params.delayMs = 0;
        params.id = m_tickId;
        TimersThread::TimerId id = m_worker.startTimer(0, kTickMs, [this] { process(); }, params);
        // The previous tick may still be finishing the run that stopped it.
        if (id == TimersThread::InvalidId && params.id != TimersThread::InvalidId) {
            params.id = TimersThread::InvalidId;
            id = m_worker.startTimer(0, kTickMs, [this] { process(); }, params);
        }
        // If neither start succeeds, m_tickRunning stays false and the key stays queued, so the
        // next store tries again.
        if (id == TimersThread::InvalidId)
            return;
        m_tickId = id;
        m_tickRunning = true;
    }

    // Worker thread: one queued write per tick.
    void process()
    {
        // While paused the timer keeps running and each run returns, so keys wait until
        // setCurrentEqIndex or loadEqBands finishes.
        if (m_paused)
            return;
        Key key = 0;
        Values values;
        EqBands bands;
        IZephyraDeviceMain* device = nullptr;
        {
            std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
            // An empty queue ends the tick from inside its own run: both flags are taken in the
            // class's lock order, and the no-wait stop is used because the waiting one would wait
            // for this very run.
            if (m_pendingKeys.empty()) {
                std::lock_guard<Devices::SpinFlag> tickGuard(m_tickFlag);
                m_tickRunning = false;
                TimersThread::TimerId id = m_tickId;
                m_worker.stopTimerNoWait(id);
                return;
            }
            // Keys leave in the order they were first queued.
            key = m_pendingKeys.front();
            m_pendingKeys.erase(m_pendingKeys.begin());
            // A band key whose bands setCurrentEqIndex already took leaves bands empty, which
            // write treats as done.
            if (ParamOf(key) == EqBandsParam) {
                auto it = m_pendingEqBands.find(EqIndexOf(key));
                if (it != m_pendingEqBands.end()) {
                    bands = std::move(it->second);
                    m_pendingEqBands.erase(it);
                }
            }
            // Values and device are copied so the headset is called with no flag held.
            values = m_values;
            device = m_device;
        }
        // With no device the key is dropped rather than recorded as failed.
        if (!device)
            return;
        if (!write(*device, key, values, bands))
            addFailedKey(key);
    }

private:
    // Latest value of each scalar parameter; bands are held per equalizer in m_pendingEqBands
    // instead.
    struct Values
    {
        uint16_t autoPowerOff = 0;
        uint8_t gameChatMix = 0;
        uint8_t vpLevel = 0;
        uint8_t earcupBalance = 0;
        uint8_t ampGain = 0;
        uint8_t sidetoneLevel = 0;
        bool sidetone = false;
    };

    template <typename Store>
    void store(Key key, Store&& storeValue)
    {
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        storeValue();
        checkParamAndStartUnsafe(key);
    }

    // Caller holds the value flag. A pending key already sends the latest value.
    void checkParamAndStartUnsafe(Key key)
    {
        // A scalar key matches any queued key of the same parameter; a band key matches only the
        // same equalizer, so 0x0108 and 0x0208 can wait side by side.
        const bool queued = std::any_of(m_pendingKeys.begin(), m_pendingKeys.end(), [key](Key pending) {
            return ParamOf(pending) == ParamOf(key) && (ParamOf(key) != EqBandsParam || pending == key);
        });
        if (queued)
            return;
        m_pendingKeys.push_back(key);
        // startTimer takes the tick flag while the value flag is held, the order the class
        // requires.
        startTimer();
    }

    // Takes the first queued band key, its bands and the device under one hold of the value flag;
    // false when no band key waits.
    bool takePendingBands(Key& key, EqBands& bands, IZephyraDeviceMain*& device)
    {
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        auto it = std::find_if(m_pendingKeys.begin(), m_pendingKeys.end(),
                               [](Key pending) { return ParamOf(pending) == EqBandsParam; });
        if (it == m_pendingKeys.end())
            return false;
        key = *it;
        m_pendingKeys.erase(it);
        auto found = m_pendingEqBands.find(EqIndexOf(key));
        if (found != m_pendingEqBands.end()) {
            bands = std::move(found->second);
            m_pendingEqBands.erase(found);
        }
        device = m_device;
        return true;
    }

    IZephyraDeviceMain* currentDevice()
    {
        std::lock_guard<Devices::SpinFlag> guard(m_valueFlag);
        return m_device;
    }

    // Runs with no flag held. Empty bands count as success, and keys outside the switch, EqIndex
    // included, return true.
    static bool write(IZephyraDeviceMain& device, Key key, const Values& values, const EqBands& bands)
    {
        switch (ParamOf(key)) {
        case GameChatMix:
            return device.setGameChatMix(values.gameChatMix);
        case VpLevel:
            return device.setVpLevel(values.vpLevel);
        case EarcupBalance:
            return device.setEarcupBalance(values.earcupBalance);
        case AmpGain:
            return device.setAmpGain(values.ampGain);
        case SidetoneLevel:
            return device.setSidetoneLevel(values.sidetoneLevel);
        case Sidetone:
            return device.setSidetone(values.sidetone);
        case AutoPowerOff:
            return device.setAutoPowerOff(values.autoPowerOff);
        case EqBandsParam:
            return bands.empty() || device.setEqBands(EqIndexOf(key), bands);
        default:
            return true;
        }
    }

    IZephyraDeviceMain* m_device = nullptr;
    TimersThread& m_worker;
    // Kept after the tick stops so startTimer can pass the previous id back to the worker.
    TimersThread::TimerId m_tickId = TimersThread::InvalidId;
    // Guarded by m_tickFlag.
    bool m_tickRunning = false;
    // Guarded by m_valueFlag, as are m_values, both key lists and m_device.
    std::unordered_map<uint8_t, EqBands> m_pendingEqBands;
    Values m_values;
    std::vector<Key> m_pendingKeys;
    std::vector<Key> m_failedKeys;
    Devices::SpinFlag m_tickFlag;
    Devices::SpinFlag m_valueFlag;
    // Atomic because the GUI thread sets it while the tick and the polls read it with no flag.
    std::atomic<bool> m_paused{false};
};

ZephyraDeviceModel::ZephyraDeviceModel(Devices::DeviceProxy* proxy)
    : ZephyraDeviceModel(proxy, TimersThread::RawClock())
{
}

ZephyraDeviceModel::ZephyraDeviceModel(Devices::DeviceProxy* proxy, TimersThread::RawClock clock)
    : QObject(nullptr)
    , m_proxy(proxy)
    , m_device(proxy->getDevice())
    , m_main(m_device ? m_device->getZephyraDevice() : nullptr)
    , m_publishTimer(this)
    , m_worker(std::make_unique<TimersThread>(4, std::move(clock)))
    , m_buffer(std::make_unique<Buffer>(*m_worker))
{
    m_publishTimer.setInterval(kPublishIntervalMs);
    // Binds the buffer to the initial device; polls are started only by onDeviceReady.
    m_buffer->setDevMain(m_main);
    connect(&m_publishTimer, &QTimer::timeout, this, &ZephyraDeviceModel::onTimeout);
    connect(m_proxy, &Devices::DeviceProxy::deviceReady, this, &ZephyraDeviceModel::onDeviceReady);
    connect(m_proxy, &Devices::DeviceProxy::deviceLost, this, &ZephyraDeviceModel::onDeviceLost);
}

// Polls stop first, then the buffer goes, its destructor stopping the tick, then the worker that
// ran both and whose callbacks capture this.
ZephyraDeviceModel::~ZephyraDeviceModel()
{
    stopPolls();
    m_buffer.reset();
    m_worker.reset();
}

namespace {

// Stores a changed value; true when the cache changed.
template <typename T>
bool TakeValue(T& cache, T value)
{
    if (cache == value)
        return false;
    cache = value;
    return true;
}

// Reloads a cached value from the device; true when it changed.
template <typename T>
bool ReloadValue(IZephyraDeviceMain& main, T& cache, bool (IZephyraDeviceMain::*load)(T&))
{
    // A failed load returns false and leaves the cache untouched.
    T value{};
    return (main.*load)(value) && TakeValue(cache, value);
}

} // namespace

// A value out of range returns false with nothing queued. An accepted change is cached, signalled
// and queued, so true comes back before the headset answers; a refusal is reverted later by
// reloadFailed.
bool ZephyraDeviceModel::setGameChatMix(unsigned char value)
{
    if (value > kMaxGameChatMix)
        return false;
    if (TakeValue(m_gameChatMix, value)) {
        m_buffer->setGameChatMix(value);
        emit sigGameChatMixChanged();
    }
    return true;
}

bool ZephyraDeviceModel::setVpLevel(unsigned char value)
{
    if (value > kMaxVpLevel)
        return false;
    if (TakeValue(m_vpLevel, value)) {
        m_buffer->setVpLevel(value);
        emit sigVpLevelChanged();
    }
    return true;
}

// Unlike the queued setters, the balance is written at once on this thread; cache and signal
// follow only a successful write, and a refusal returns false.
bool ZephyraDeviceModel::setEarcupBalance(unsigned char value)
{
    if (value < kMinEarcupBalance || value > kMaxEarcupBalance)
        return false;
    if (value == m_earcupBalance)
        return true;
    if (!m_main || !m_main->setEarcupBalance(value))
        return false;
    m_earcupBalance = value;
    emit sigEarcupBalanceChanged();
    return true;
}

// No range check: any byte is cached and queued.
bool ZephyraDeviceModel::setAmpGain(unsigned char value)
{
    if (TakeValue(m_ampGain, value)) {
        m_buffer->setAmpGain(value);
        emit sigAmpGainChanged();
    }
    return true;
}

// Blocks while the buffer sends pending bands and then the index.
bool ZephyraDeviceModel::setCurrentEqIndex(unsigned char index)
{
    if (index == m_eqIndex)
        return true;
    m_buffer->setCurrentEqIndex(index);
    // Shown whatever the headset said: a failure reverts at the next publish.
    m_eqIndex = index;
    emit sigCurrentEqIndexChanged();
    return true;
}

bool ZephyraDeviceModel::setSidetoneLevel(unsigned char level)
{
    if (TakeValue(m_sidetoneLevel, level)) {
        m_buffer->setSidetoneLevel(level);
        emit sigSidetoneLevelChanged();
    }
    return true;
}

bool ZephyraDeviceModel::setAutoPowerOff(unsigned short seconds)
{
    if (TakeValue(m_autoPowerOff, seconds)) {
        m_buffer->setAutoPowerOff(seconds);
        emit sigAutoPowerOffChanged();
    }
    return true;
}

bool ZephyraDeviceModel::setSidetone(bool on)
{
    if (TakeValue(m_sidetoneOn, on)) {
        m_buffer->setSidetoneEnabled(on);
        emit sigSidetoneChanged();
    }
    return true;
}

bool ZephyraDeviceModel::loadEqBands(unsigned char index, EqBands& out)
{
    // Keeps the tick and the polls off the headset while this thread reads it.
    m_buffer->setPaused(true);
    struct Resume
    {
        Buffer& buffer;
        ~Resume() { buffer.setPaused(false); }
    } resume{*m_buffer};

    // A cached equalizer is returned as is, including edits not yet sent; the headset is read only
    // on the first load of an index.
    auto cached = m_eqBands.find(index);
    if (cached != m_eqBands.end()) {
        out = cached->second;
        return true;
    }
    EqBands bands;
    if (!m_main || !m_main->loadEqBands(index, bands))
        return false;
    // Gains outside the model's range are clamped before caching.
    for (DeviceData::ZephyraEqBandParams& band : bands)
        band.setGain(std::clamp(band.getGain(), kMinEqGain, kMaxEqGain));
    // Only loadData clears this cache, and setEqBandGain and setEqBandsGains work only on an index
    // loaded here.
    m_eqBands[index] = bands;
    out = std::move(bands);
    return true;
}

bool ZephyraDeviceModel::loadEqBands(EqBands& out)
{
    return loadEqBands(m_eqIndex, out);
}

// False for a gain out of range, an equalizer not loaded or a band past its end; an equal gain
// returns true with nothing queued.
bool ZephyraDeviceModel::setEqBandGain(unsigned char index, size_t band, int gain)
{
    if (!GainInRange(gain))
        return false;
    auto cached = m_eqBands.find(index);
    if (cached == m_eqBands.end() || band >= cached->second.size())
        return false;
    if (cached->second[band].getGain() == gain)
        return true;
    cached->second[band].setGain(gain);
    // The whole band set of that equalizer is queued, not the single band.
    queueEqBands(index);
    emit sigEqBandChanged(index, band);
    return true;
}

bool ZephyraDeviceModel::setEqBandGain(size_t band, int gain)
{
    return setEqBandGain(m_eqIndex, band, gain);
}

bool ZephyraDeviceModel::setEqBandsGains(unsigned char index, const std::vector<int>& gains)
{
    auto cached = m_eqBands.find(index);
    // All or nothing: a size mismatch or any gain out of range rejects the call before a band
    // changes.
    if (cached == m_eqBands.end() || gains.size() != cached->second.size()
        || !std::all_of(gains.begin(), gains.end(), GainInRange))
        return false;
    std::vector<size_t> changed;
    for (size_t band = 0; band < gains.size(); ++band) {
        if (cached->second[band].getGain() != gains[band]) {
            cached->second[band].setGain(gains[band]);
            changed.push_back(band);
        }
    }
    if (changed.empty())
        return true;
    // One queued write carries every changed band, then one signal follows per changed band.
    queueEqBands(index);
    for (size_t band : changed)
        emit sigEqBandChanged(index, band);
    return true;
}

bool ZephyraDeviceModel::setEqBandsGains(const std::vector<int>& gains)
{
    return setEqBandsGains(m_eqIndex, gains);
}

int ZephyraDeviceModel::getEqBandGain(unsigned char index, size_t band) const
{
    auto cached = m_eqBands.find(index);
    // Gives 0 for an unloaded equalizer or a band past its end, which cannot be told apart from a
    // real gain of 0.
    if (cached == m_eqBands.end() || band >= cached->second.size())
        return 0;
    return cached->second[band].getGain();
}

int ZephyraDeviceModel::getEqBandGain(size_t band) const
{
    return getEqBandGain(m_eqIndex, band);
}

bool ZephyraDeviceModel::factoryReset()
{
    return m_main && m_main->factoryReset();
}

void ZephyraDeviceModel::queueEqBands(unsigned char index)
{
    // Copies the current cached set into the buffer, replacing any set still waiting for that
    // equalizer.
    m_buffer->setEqBands(index, m_eqBands[index]);
}

void ZephyraDeviceModel::onDeviceReady()
{
    // Polls of the previous device stop before the polled values are zeroed, so none can overwrite
    // the reset.
    stopPolls();
    m_batteryLevel = 0;
    m_micMute = false;
    m_polledBatteryLevel = 0;
    m_polledMicMute = false;

    m_device = m_proxy->getDevice();
    m_main = m_device ? m_device->getZephyraDevice() : nullptr;
    // setDevMain also drops writes queued for the previous device.
    m_buffer->setDevMain(m_main);
    if (!m_main) {
        m_publishTimer.stop();
        m_device.reset();
        return;
    }

    loadData();
    m_hardware = m_device->getCategory() == Devices::DeviceCategory::Hardware;
    // Polls and publishing run only for hardware that is not firmware-only; otherwise the cache
    // holds the loaded or default values.
    if (m_hardware && !m_fwOnly) {
        GlobalLogger::Instance().message(QtDebugMsg, "Zephyra %s detected with FW %s.", m_isNewFilm ? "ID0A" : "ID00",
                                         m_fwVersion.toUtf8().constData());
        if (m_dongle)
            GlobalLogger::Instance().message(QtDebugMsg, "Dongle FW is %s.", m_dongleFwVersion.toUtf8().constData());
        m_publishTimer.start();

        // A dongle answers slowly: count its periods from the end of a poll.
        TimersThread::StartParams status;
        status.mode = m_dongle ? TimersThread::FromRunEnd : TimersThread::FromRunStart;
        status.hasDelay = true;
        status.delayMs = 0;
        // Same mode as the status poll, with only the 200 ms start delay added.
        TimersThread::StartParams battery = status;
        battery.delayMs = kBatteryPollDelayMs;
        // The polls hold the device, so it outlives them whatever the proxy does.
        Devices::SharedDeviceImpl device = m_device;
        IZephyraDeviceMain* main = m_main;
        m_statusPollId = m_worker->startTimer(
            0, kStatusPollMs, [this, device, main] {
                statusPoll(main);
                // Counters of finished poll runs, incremented on the worker.
                ++m_statusPollsHandled;
            },
            status);
        m_batteryPollId = m_worker->startTimer(
            0, kBatteryPollMs, [this, device, main] {
                batteryPoll(main);
                ++m_batteryPollsHandled;
            },
            battery);
    } else {
        m_publishTimer.stop();
    }
    emit deviceReady();
}

void ZephyraDeviceModel::onDeviceLost()
{
    stopPolls();
    m_publishTimer.stop();
    // Detached before the device is released: a tick in progress still uses it.
    m_buffer->setDevMain(nullptr);
    m_main = nullptr;
    m_device.reset();
}

void ZephyraDeviceModel::stopPolls()
{
    m_worker->stopTimer(m_statusPollId);
    m_worker->stopTimer(m_batteryPollId);
}

void ZephyraDeviceModel::loadData()
{
    // m_main is non-null here: onDeviceReady returns before loadData when it is null.
    m_dongle = m_main->isDongle();
    m_fwOnly = m_main->isFwOnly();
    // Band caches are dropped so each equalizer is read again on its next loadEqBands.
    m_eqBands.clear();

    if (m_fwOnly) {
        // What the pages show for a headset that only takes a firmware update.
        m_gameChatMix = 10;
        m_vpLevel = 7;
        m_earcupBalance = 128;
        m_ampGain = 136;
        m_eqIndex = 1;
        m_sidetoneLevel = 0;
        m_maxSidetoneLevel = 25;
        m_poweredOn = false;
        m_sidetoneOn = false;
        m_autoPowerOff = 300;
        // Only one firmware version is kept: the dongle's for a dongle, the headset's otherwise.
        if (m_dongle) {
            m_main->loadDongleFwVersion(m_dongleFwVersion);
            m_fwVersion.clear();
        } else {
            m_main->loadFwVersion(m_fwVersion);
            m_dongleFwVersion.clear();
        }
        return;
    }

    // A failed load keeps what was there.
    m_main->loadIsNewFilm(m_isNewFilm);
    m_main->loadPoweredOn(m_poweredOn);
    m_main->loadSidetone(m_sidetoneOn);
    m_main->loadGameChatMix(m_gameChatMix);
    m_main->loadVpLevel(m_vpLevel);
    m_main->loadEarcupBalance(m_earcupBalance);
    m_main->loadAmpGain(m_ampGain);
    m_main->loadEqIndex(m_eqIndex);
    m_main->loadMaxSidetoneLevel(m_maxSidetoneLevel);
    m_main->loadSidetoneLevel(m_sidetoneLevel);
    m_main->loadAutoPowerOff(m_autoPowerOff);
    m_main->loadFwVersion(m_fwVersion);
    if (m_dongle)
        m_main->loadDongleFwVersion(m_dongleFwVersion);
    else
        m_dongleFwVersion.clear();
    // Loaded values outside the setters' ranges are clamped and written back.
    correctOutOfRange();
}

void ZephyraDeviceModel::correctOutOfRange()
{
    // Mix and VP level go through the queue; the balance is written at once, as setEarcupBalance
    // does.
    if (m_gameChatMix > kMaxGameChatMix) {
        m_gameChatMix = kMaxGameChatMix;
        m_buffer->setGameChatMix(m_gameChatMix);
        emit sigGameChatMixChanged();
    }
    if (m_vpLevel > kMaxVpLevel) {
        m_vpLevel = kMaxVpLevel;
        m_buffer->setVpLevel(m_vpLevel);
        emit sigVpLevelChanged();
    }
    if (m_earcupBalance < kMinEarcupBalance)
        writeEarcupBalanceNow(kMinEarcupBalance);
    else if (m_earcupBalance > kMaxEarcupBalance)
        writeEarcupBalanceNow(kMaxEarcupBalance);
}

void ZephyraDeviceModel::writeEarcupBalanceNow(unsigned char value)
{
    // The cache follows only a successful write, so a refused clamp leaves the loaded value in
    // place.
    if (!m_main->setEarcupBalance(value))
        return;
    m_earcupBalance = value;
    emit sigEarcupBalanceChanged();
}

bool ZephyraDeviceModel::awaitWorker()
{
    // Callbacks run one at a time: this one runs after the current one.
    return m_worker->performAwaitNow([] {});
}

bool ZephyraDeviceModel::awaitDueWork()
{
    // Runs an empty task through performAwaitDue and returns its result.
    return m_worker->performAwaitDue([] {});
}

bool ZephyraDeviceModel::isWriteTickQueued() const
{
    return m_buffer->isTickQueued();
}

// Worker thread. Skips while a write tick runs or the buffer is paused, so reads never interleave
// with writes.
void ZephyraDeviceModel::statusPoll(IZephyraDeviceMain* main)
{
    if (!m_buffer->isFree() || m_buffer->isPaused())
        return;
    bool muted = false;
    // Only mic mute is kept, in an atomic that onTimeout reads on the GUI thread.
    if (main->readMicMute(muted))
        m_polledMicMute = muted;
    // These refresh what the device's load operations answer.
    unsigned char value = 0;
    bool on = false;
    // The values read are discarded; one scratch byte takes each in turn.
    main->readEqIndex(value);
    main->readGameChatMix(value);
    main->readSidetoneLevel(value);
    main->readSidetone(on);
}

void ZephyraDeviceModel::batteryPoll(IZephyraDeviceMain* main)
{
    if (!m_buffer->isFree() || m_buffer->isPaused())
        return;
    // A failed read keeps the last polled level.
    unsigned char level = 0;
    if (main->readBatteryLevel(level))
        m_polledBatteryLevel = level;
}

// GUI thread, every 100 ms: publishes polled values, reverts refused writes, then refreshes while
// no tick runs.
void ZephyraDeviceModel::onTimeout()
{
    // onDeviceLost clears m_main, so a timeout still queued after it does nothing.
    if (!m_main)
        return;
    if (TakeValue(m_batteryLevel, m_polledBatteryLevel.load()))
        emit sigBatteryLevelChanged();
    if (TakeValue(m_micMute, m_polledMicMute.load()))
        emit sigMicMuteChanged();

    // Failed keys are handled before the refresh, both reading the headset through m_main.
    for (Buffer::Key key : m_buffer->readFailedKeys())
        reloadFailed(key);

    // Skipped while writes are queued, so a value just set is not replaced by the headset's older
    // one.
    if (m_buffer->isFree() && !m_buffer->isPaused())
        refreshFromDevice();
}

// Shows the headset's last confirmed value in place of one it refused.
void ZephyraDeviceModel::reloadFailed(uint16_t key)
{
    // Non-null here: onTimeout returns earlier when m_main is null.
    IZephyraDeviceMain& main = *m_main;
    switch (Buffer::ParamOf(key)) {
    case Buffer::GameChatMix:
        if (ReloadValue(main, m_gameChatMix, &IZephyraDeviceMain::loadGameChatMix))
            emit sigGameChatMixChanged();
        break;
    case Buffer::VpLevel:
        if (ReloadValue(main, m_vpLevel, &IZephyraDeviceMain::loadVpLevel))
            emit sigVpLevelChanged();
        break;
    case Buffer::EarcupBalance:
        if (ReloadValue(main, m_earcupBalance, &IZephyraDeviceMain::loadEarcupBalance))
            emit sigEarcupBalanceChanged();
        break;
    case Buffer::AmpGain:
        if (ReloadValue(main, m_ampGain, &IZephyraDeviceMain::loadAmpGain))
            emit sigAmpGainChanged();
        break;
    case Buffer::SidetoneLevel:
        if (ReloadValue(main, m_sidetoneLevel, &IZephyraDeviceMain::loadSidetoneLevel))
            emit sigSidetoneLevelChanged();
        break;
    case Buffer::Sidetone:
        if (ReloadValue(main, m_sidetoneOn, &IZephyraDeviceMain::loadSidetone))
            emit sigSidetoneChanged();
        break;
    case Buffer::AutoPowerOff:
        if (ReloadValue(main, m_autoPowerOff, &IZephyraDeviceMain::loadAutoPowerOff))
            emit sigAutoPowerOffChanged();
        break;
    case Buffer::EqIndex:
        if (ReloadValue(main, m_eqIndex, &IZephyraDeviceMain::loadEqIndex))
            emit sigCurrentEqIndexChanged();
        break;
    case Buffer::EqBandsParam: {
        // Bands are what the user made; they are sent again, not reverted.
        LogDebug("EQ bands command failed, try again...");
        const uint8_t index = Buffer::EqIndexOf(key);
        // Re-queued only if that equalizer is still cached; after loadData cleared the cache the
        // failure is dropped.
        if (m_eqBands.count(index))
            queueEqBands(index);
        break;
    }
    default:
        break;
    }
}

// Reloads only the four settings the status poll reads, each signalling only when its value
// changed.
void ZephyraDeviceModel::refreshFromDevice()
{
    IZephyraDeviceMain& main = *m_main;
    if (ReloadValue(main, m_eqIndex, &IZephyraDeviceMain::loadEqIndex))
        emit sigCurrentEqIndexChanged();
    if (ReloadValue(main, m_gameChatMix, &IZephyraDeviceMain::loadGameChatMix))
        emit sigGameChatMixChanged();
    if (ReloadValue(main, m_sidetoneLevel, &IZephyraDeviceMain::loadSidetoneLevel))
        emit sigSidetoneLevelChanged();
    if (ReloadValue(main, m_sidetoneOn, &IZephyraDeviceMain::loadSidetone))
        emit sigSidetoneChanged();
}

} // namespace DeviceModels
