// A Zephyra device whose answers a test scripts: values it holds, operations
// that fail, and a gate that holds one write operation until released. It
// records every set/read call, so a test sees exactly what reached the device.
#pragma once

#include "IDeviceImpl.h"
#include "IZephyraDeviceMain.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZephyraTest {

// Keeps the whole device state in one State behind m_mutex. Each set, load, read and reset call
// appends a Call before any failure check, so a call that fails still shows up in calls(). Set
// calls, including setEqBands, can also be held, which blocks them while the lock is released
// until the test calls release().
class ScriptedZephyraDevice : public Devices::IDeviceImpl, public Devices::IZephyraDeviceMain
{
public:
    using Bands = std::vector<DeviceData::ZephyraEqBandParams>;

    // The values a new device reports. eqBands starts empty, so loadEqBands fails for every index
    // until a test adds bands.
    struct State
    {
        unsigned short autoPowerOff = 600;
        unsigned char gameChatMix = 8;
        unsigned char vpLevel = 4;
        unsigned char earcupBalance = 128;
        unsigned char ampGain = 2;
        unsigned char eqIndex = 7;
        unsigned char sidetoneLevel = 3;
        unsigned char maxSidetoneLevel = 10;
        unsigned char battery = 55;
        bool sidetone = true;
        bool poweredOn = true;
        bool isNewFilm = true;
        bool micMute = false;
        QString fw = "1.2.3";
        QString dongleFw = "4.5.6";
        std::map<unsigned char, Bands> eqBands;
    };

    // One recorded call. value is the set argument cast to int, or 0 for reads. eqIndex and bands
    // are filled only for the equalizer calls.
    struct Call
    {
        std::string op;
        int value = 0;
        unsigned char eqIndex = 0;
        Bands bands;
    };

    // Defaults to a full headset, neither a dongle nor firmware-only.
    explicit ScriptedZephyraDevice(Devices::DeviceCategory category = Devices::DeviceCategory::Hardware,
                                   bool dongle = false, bool fwOnly = false)
        : m_category(category), m_dongle(dongle), m_fwOnly(fwOnly)
    {
    }

    // --- scripting -----------------------------------------------------
    template <typename F>
    void update(F&& change)
    {
        // change runs while m_mutex is held. Calling another member of this class from it would
        // try to lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> guard(m_mutex);
        change(m_state);
    }
    State state() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_state;
    }
    // A failing op still records its Call. A failing set leaves State unchanged.
    void fail(const std::string& op, bool failing = true)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (failing)
            m_failing.insert(op);
        else
            m_failing.erase(op);
    }
    // Calls of `op` wait until it is released; several ops may be held.
    void hold(const std::string& op)
    {
        // Clearing m_holding makes waitHeld wait for a call that arrives after this hold, not for
        // one that waited under an earlier hold.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held.insert(op);
        m_holding.erase(op);
        m_lastHeld = op;
    }
    // Until a call of `op` (by default the op held last) waits.
    bool waitHeld(std::string op = {})
    {
        // With no name given, it waits on the op held most recently. It returns false if no such
        // call has waited within 5 seconds.
        std::unique_lock<std::mutex> guard(m_mutex);
        if (op.empty())
            op = m_lastHeld;
        return m_cond.wait_for(guard, std::chrono::seconds(5), [&] { return m_holding.count(op) > 0; });
    }
    // Lets `op` go, by default every held op.
    void release(const std::string& op = {})
    {
        // Waking every waiter lets each held call re-check whether its own op is still held.
        // m_holding is kept, so waitHeld for a released op keeps returning true until hold is
        // called again.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (op.empty())
            m_held.clear();
        else
            m_held.erase(op);
        m_cond.notify_all();
    }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    std::vector<Call> calls(const std::string& op) const
    {
        // Takes one locked copy through calls(), then filters it without the lock.
        std::vector<Call> out;
        for (const Call& c : calls())
            if (c.op == op)
                out.push_back(c);
        return out;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.clear();
    }

    // --- IDeviceImpl ----------------------------------------------------
    bool isValid() const override { return true; }
    Devices::DeviceCategory getCategory() const override { return m_category; }
    DeviceType getDeviceType() const override { return DeviceType::Zephyra; }
    Devices::IZephyraDeviceMain* getZephyraDevice() override { return this; }

    // --- IZephyraDeviceMain ----------------------------------------------
    bool isDongle() const override { return m_dongle; }
    bool isFwOnly() const override { return m_fwOnly; }
    ZephyraHwType getHwType() const override { return ZephyraHwType::PsHeadset; }
    // Always succeeds with these fixed ids.
    bool getVidPid(unsigned short& vid, unsigned short& pid) const override
    {
        vid = 0x3329;
        pid = 0x4B1A;
        return true;
    }

    bool setGameChatMix(unsigned char v) override { return set("setGameChatMix", v, &State::gameChatMix); }
    bool setVpLevel(unsigned char v) override { return set("setVpLevel", v, &State::vpLevel); }
    bool setEarcupBalance(unsigned char v) override { return set("setEarcupBalance", v, &State::earcupBalance); }
    bool setAmpGain(unsigned char v) override { return set("setAmpGain", v, &State::ampGain); }
    bool setAutoPowerOff(unsigned short v) override { return set("setAutoPowerOff", v, &State::autoPowerOff); }
    bool setSidetone(bool v) override { return set("setSidetone", v, &State::sidetone); }
    bool setSidetoneLevel(unsigned char v) override { return set("setSidetoneLevel", v, &State::sidetoneLevel); }
    bool setEqIndex(unsigned char v) override { return set("setEqIndex", v, &State::eqIndex); }
    // Same order as set: record the call, wait if held, fail if scripted to, then store the bands
    // under eqIndex, replacing any earlier ones.
    bool setEqBands(unsigned char eqIndex, const Bands& bands) override
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_calls.push_back({"setEqBands", 0, eqIndex, bands});
        waitIfHeldUnsafe(guard, "setEqBands");
        if (m_failing.count("setEqBands"))
            return false;
        m_state.eqBands[eqIndex] = bands;
        return true;
    }

    bool loadGameChatMix(unsigned char& v) override { return get("loadGameChatMix", v, &State::gameChatMix); }
    bool loadVpLevel(unsigned char& v) override { return get("loadVpLevel", v, &State::vpLevel); }
    bool loadEarcupBalance(unsigned char& v) override { return get("loadEarcupBalance", v, &State::earcupBalance); }
    bool loadAmpGain(unsigned char& v) override { return get("loadAmpGain", v, &State::ampGain); }
    bool loadAutoPowerOff(unsigned short& v) override { return get("loadAutoPowerOff", v, &State::autoPowerOff); }
    bool loadSidetone(bool& v) override { return get("loadSidetone", v, &State::sidetone); }
    bool loadSidetoneLevel(unsigned char& v) override { return get("loadSidetoneLevel", v, &State::sidetoneLevel); }
    bool loadMaxSidetoneLevel(unsigned char& v) override
    {
        return get("loadMaxSidetoneLevel", v, &State::maxSidetoneLevel);
    }
    bool loadFwVersion(QString& v) override { return get("loadFwVersion", v, &State::fw); }
    bool loadDongleFwVersion(QString& v) override { return get("loadDongleFwVersion", v, &State::dongleFw); }
    bool loadPoweredOn(bool& v) override { return get("loadPoweredOn", v, &State::poweredOn); }
    bool loadEqIndex(unsigned char& v) override { return get("loadEqIndex", v, &State::eqIndex); }
    // Cannot be held. It fails when scripted to, or when no bands are stored for eqIndex, and it
    // leaves bands untouched on failure.
    bool loadEqBands(unsigned char eqIndex, Bands& bands) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back({"loadEqBands", 0, eqIndex, {}});
        auto it = m_state.eqBands.find(eqIndex);
        if (m_failing.count("loadEqBands") || it == m_state.eqBands.end())
            return false;
        bands = it->second;
        return true;
    }
    bool loadIsNewFilm(bool& v) override { return get("loadIsNewFilm", v, &State::isNewFilm); }

    bool readMicMute(bool& v) override { return get("readMicMute", v, &State::micMute); }
    bool readBatteryLevel(unsigned char& v) override { return get("readBatteryLevel", v, &State::battery); }
    bool readEqIndex(unsigned char& v) override { return get("readEqIndex", v, &State::eqIndex); }
    bool readGameChatMix(unsigned char& v) override { return get("readGameChatMix", v, &State::gameChatMix); }
    bool readSidetone(bool& v) override { return get("readSidetone", v, &State::sidetone); }
    bool readSidetoneLevel(unsigned char& v) override { return get("readSidetoneLevel", v, &State::sidetoneLevel); }

    // Records the call and reports success or scripted failure; it changes no state and cannot be
    // held.
    bool factoryReset() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back({"factoryReset", 0, 0, {}});
        return !m_failing.count("factoryReset");
    }

private:
    // The caller must already hold guard. The op is marked as holding and waitHeld is woken; the
    // wait then releases the mutex until release() removes the op. The predicate guards against
    // spurious wakeups.
    void waitIfHeldUnsafe(std::unique_lock<std::mutex>& guard, const std::string& op)
    {
        if (!m_held.count(op))
            return;
        m_holding.insert(op);
        m_cond.notify_all();
        m_cond.wait(guard, [this, &op] { return !m_held.count(op); });
    }

    // The value is recorded before the hold and the failure check, so a held or failing call is
    // already visible in calls().
    template <typename T, typename V>
    bool set(const char* op, V value, T State::*field)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_calls.push_back({op, static_cast<int>(value), 0, {}});
        waitIfHeldUnsafe(guard, op);
        if (m_failing.count(op))
            return false;
        m_state.*field = static_cast<T>(value);
        return true;
    }

    // Reads cannot be held; a failing read leaves out untouched.
    template <typename T>
    bool get(const char* op, T& out, T State::*field)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.push_back({op, 0, 0, {}});
        if (m_failing.count(op))
            return false;
        out = m_state.*field;
        return true;
    }

    const Devices::DeviceCategory m_category;
    const bool m_dongle;
    const bool m_fwOnly;
    // Mutable so that the const accessors state() and calls() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    State m_state;
    // Ops scripted to fail, held ops, ops with a call that has waited, and the op named by the
    // latest hold().
    std::set<std::string> m_failing;
    std::set<std::string> m_held;
    std::set<std::string> m_holding;
    std::string m_lastHeld;
    std::vector<Call> m_calls;
};

// Bands from (frequency, gain) pairs, and the gains of a band list.
inline ScriptedZephyraDevice::Bands MakeBands(std::initializer_list<std::pair<int, int>> bands)
{
    ScriptedZephyraDevice::Bands out;
    for (const auto& b : bands)
        out.emplace_back(b.first, b.second);
    return out;
}

inline std::vector<int> Gains(const ScriptedZephyraDevice::Bands& bands)
{
    std::vector<int> gains;
    for (const auto& b : bands)
        gains.push_back(b.getGain());
    return gains;
}

} // namespace ZephyraTest
