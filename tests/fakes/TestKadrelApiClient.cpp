/*
 * Fakes the accessory-link client for tests. Every operation first logs itself through record(),
 * which also reports whether a test has made that operation fail, and only then reads or writes
 * the shared State. Reads return false while the requested optional is still empty, so a test can
 * script a headset that has not reported a field yet. One mutex guards the state, the failure set
 * and the call log, and it is never held while a signal is emitted. The worker-thread helpers join
 * their thread before returning, so every emission has finished when they return.
 */
#include "TestKadrelApiClient.h"

#include <algorithm>
#include <thread>

// Fills every optional field. Preset p gets ten gains p - b, so preset 0 reads 0..-9 and preset 4
// reads 4..-5, and each preset has its own checkable curve; micLevelStep stays 1.
TestKadrelApiClient::State TestKadrelApiClient::FullState()
{
    State s;
    s.hasDevice = true;
    s.micMute = false;
    s.sidetone = true;
    s.micLevel = 40;
    s.batteryLevel = 80;
    s.currentEqPreset = 2;
    s.gameVoiceMix = 30;
    s.wirelessBtMix = 5;
    s.autoShutdownMinutes = 15;
    for (int p = 0; p < 5; ++p) {
        std::vector<int> gains;
        for (int b = 0; b < 10; ++b)
            gains.push_back(p - b);
        s.presets[p] = gains;
    }
    s.firmwareVersion = "1.2.3";
    return s;
}

TestKadrelApiClient::State TestKadrelApiClient::state() const
{
    // Returns a copy taken under the lock, so the caller's snapshot cannot change under later
    // writes from a worker thread.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state;
}

void TestKadrelApiClient::setState(const State& state)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_state = state;
}

// The callback runs while m_lock is held, so the change is atomic against other calls. It must not
// call this object's locking methods, because std::mutex is not recursive.
void TestKadrelApiClient::modify(const std::function<void(State&)>& change)
{
    std::lock_guard<std::mutex> lock(m_lock);
    change(m_state);
}

// Names are matched exactly against the name passed to record(). Marking a name twice, or clearing
// one that was never marked, has no further effect.
void TestKadrelApiClient::failOperation(const std::string& name, bool fail)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (fail)
        m_failing.insert(name);
    else
        m_failing.erase(name);
}

std::vector<std::string> TestKadrelApiClient::calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

// A call counts if it equals name or starts with name plus a space. countCalls("setEqBand") counts
// "setEqBand 1 2 -3", but countCalls("set") does not count "setSidetone 1", because the prefix
// must be followed by a space.
int TestKadrelApiClient::countCalls(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [&name](const std::string& call) {
        return call == name || call.rfind(name + " ", 0) == 0;
    }));
}

void TestKadrelApiClient::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
}

// An empty change skips modify(). The lock is released before dynamicDataUpdated() is emitted, and
// join() blocks until the emit has returned.
void TestKadrelApiClient::pollFromWorkerThread(const std::function<void(State&)>& change)
{
    std::thread worker([this, change] {
        if (change)
            modify(change);
        // The lock is not held across the emit, as in the real client.
        emit dynamicDataUpdated();
    });
    worker.join();
}

// Emits progress, finished and failed, in that order, on one thread. id is captured by reference
// and is read only after join(), once the thread has written it.
std::thread::id TestKadrelApiClient::emitFirmwareSignalsFromWorkerThread(uint percents)
{
    std::thread::id id;
    std::thread worker([this, percents, &id] {
        id = std::this_thread::get_id();
        emit installingFwProgress(percents);
        emit installingFwFinished();
        emit installingFwFailed();
    });
    worker.join();
    return id;
}

// The call is logged even when the operation is set to fail, so tests can count failed attempts.
// The entry is "name" with no arguments, otherwise "name args".
bool TestKadrelApiClient::record(const std::string& name, const std::string& args)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(args.empty() ? name : name + " " + args);
    return m_failing.count(name) == 0;
}

// Shared path for the read operations. out is left untouched when the operation fails or the field
// is still empty.
template <typename T>
bool TestKadrelApiClient::readValue(const char* name, const std::optional<T> State::*field, T& out)
{
    // record() takes and releases m_lock itself, so the lock here can only be taken after it
    // returns; locking first would deadlock on the non-recursive mutex.
    if (!record(name))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    const std::optional<T>& value = m_state.*field;
    if (!value)
        return false;
    out = *value;
    return true;
}

// Logs the value through std::to_string. A bool is promoted to int, so setSidetone(true) is logged
// as "setSidetone 1". A failed write leaves the state unchanged.
template <typename T>
bool TestKadrelApiClient::writeValue(const char* name, std::optional<T> State::*field, T value)
{
    if (!record(name, std::to_string(value)))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_state.*field = value;
    return true;
}

// Neither logged nor subject to failure injection; it only reports the scripted flag.
bool TestKadrelApiClient::hasDevice() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_state.hasDevice;
}

// Only logs "pollDynamics 1" or "pollDynamics 0"; no state changes.
bool TestKadrelApiClient::pollDynamics(bool on)
{
    return record("pollDynamics", on ? "1" : "0");
}

bool TestKadrelApiClient::loadAutoShutdownMinutes(unsigned& minutes)
{
    return readValue("loadAutoShutdownMinutes", &State::autoShutdownMinutes, minutes);
}

bool TestKadrelApiClient::loadEqPresetBands(unsigned preset, std::vector<int>& gains)
{
    // Short-circuit order: the call is logged before the index is checked, so an out-of-range
    // preset such as 5 still shows up in calls() and then returns false.
    if (!record("loadEqPresetBands", std::to_string(preset)) || preset >= 5)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // A preset that was never reported fails the read and leaves gains untouched.
    if (!m_state.presets[preset])
        return false;
    gains = *m_state.presets[preset];
    return true;
}

bool TestKadrelApiClient::loadFirmwareVersion(std::string& version)
{
    return readValue("loadFirmwareVersion", &State::firmwareVersion, version);
}

bool TestKadrelApiClient::setSidetone(bool on)
{
    return writeValue("setSidetone", &State::sidetone, on);
}

bool TestKadrelApiClient::setGameVoiceMix(unsigned mix)
{
    return writeValue("setGameVoiceMix", &State::gameVoiceMix, mix);
}

bool TestKadrelApiClient::setWirelessBtMix(unsigned mix)
{
    return writeValue("setWirelessBtMix", &State::wirelessBtMix, mix);
}

bool TestKadrelApiClient::setAutoShutdownMinutes(unsigned minutes)
{
    return writeValue("setAutoShutdownMinutes", &State::autoShutdownMinutes, minutes);
}

bool TestKadrelApiClient::setCurrentEqPreset(unsigned preset)
{
    return writeValue("setCurrentEqPreset", &State::currentEqPreset, preset);
}

bool TestKadrelApiClient::setEqBand(unsigned preset, unsigned band, int gain)
{
    // All three arguments are logged, for example "setEqBand 1 2 -3".
    if (!record("setEqBand", std::to_string(preset) + " " + std::to_string(band) + " " + std::to_string(gain)))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // The index checks keep the write inside the array and the band vector. If any check fails the
    // write is skipped, but the call still returns true.
    if (preset < 5 && m_state.presets[preset] && band < m_state.presets[preset]->size())
        (*m_state.presets[preset])[band] = gain;
    return true;
}

bool TestKadrelApiClient::setMicLevel(unsigned level)
{
    if (!record("setMicLevel", std::to_string(level)))
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // max() keeps a zero step from dividing by zero.
    const unsigned step = std::max(1u, m_state.micLevelStep);
    // Rounds to the nearest multiple of step, with halves rounding up. With step 5, level 42 gives
    // (42+2)/5*5 = 40, and level 43 gives 45/5*5 = 45.
    m_state.micLevel = (level + step / 2) / step * step;
    return true;
}

bool TestKadrelApiClient::readMicMute(bool& muted)
{
    return readValue("readMicMute", &State::micMute, muted);
}

bool TestKadrelApiClient::readSidetone(bool& on)
{
    return readValue("readSidetone", &State::sidetone, on);
}

bool TestKadrelApiClient::readMicLevel(unsigned& level)
{
    return readValue("readMicLevel", &State::micLevel, level);
}

bool TestKadrelApiClient::readBatteryLevel(unsigned& level)
{
    return readValue("readBatteryLevel", &State::batteryLevel, level);
}

bool TestKadrelApiClient::readCurrentEqPreset(unsigned& preset)
{
    return readValue("readCurrentEqPreset", &State::currentEqPreset, preset);
}

bool TestKadrelApiClient::readGameVoiceMix(unsigned& mix)
{
    return readValue("readGameVoiceMix", &State::gameVoiceMix, mix);
}

bool TestKadrelApiClient::readWirelessBtMix(unsigned& mix)
{
    return readValue("readWirelessBtMix", &State::wirelessBtMix, mix);
}

bool TestKadrelApiClient::installFw(LumoraFwType part, const std::vector<unsigned char>& image, unsigned bundleVersion)
{
    // Logs the part as a number and the image's size rather than its bytes; no state changes.
    return record("installFw", std::to_string(static_cast<unsigned>(part)) + " " + std::to_string(image.size()) + " " +
                                   std::to_string(bundleVersion));
}

bool TestKadrelApiClient::setFwBundleVersion(unsigned version)
{
    return record("setFwBundleVersion", std::to_string(version));
}

bool TestKadrelApiClient::switchFw()
{
    // Logged as the bare name "switchFw".
    return record("switchFw");
}
