/*
 * Connects the headset through the bridge's accessory manager. A fixed command table is defined on
 * the bridge at construction. Reads and writes are then sent by command name, and the headset's
 * answers come back on bridge threads through DelegateObject into responseCallback, which checks
 * them against the table and stores them in a cache guarded by a spin flag. Getters only read that
 * cache; setters store the new value before sending and put back the earlier one if the bridge
 * refuses. AccessoryReady selects the accessory and starts the first reads, while any other admin
 * event or a failed answer drops the device, stops the polls and clears the cache.
 */
#include "mac/MacKadrelApiClientImpl.h"

#include "GlobalLogger.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace Platform {

namespace {

using VoskBridge::OutputList;
using VoskBridge::Value;
using VoskBridge::rawValue;
using Timers = Utils::TimersThread;

// The bridge's enum values as raw integers, so they compare directly with the statuses sendCommand
// returns and with the codes in the command table.
constexpr uint8_t kGet = rawValue(VoskBridge::Action::Get);
constexpr uint8_t kSet = rawValue(VoskBridge::Action::Set);
constexpr int64_t kSuccess = rawValue(VoskBridge::Status::Success);
constexpr int64_t kQueued = rawValue(VoskBridge::Status::Queued);
// The only fwTech code that installFw and switchFw accept; m_fwTech holds 0 while no accessory is
// ready.
constexpr int64_t kDual = rawValue(VoskBridge::FWTech::Dual);
// The dynamics poll sends six reads every half second; the battery poll sends one read a minute.
constexpr unsigned kDynamicsPeriodMs = 500;
constexpr unsigned kBatteryPeriodMs = 60000;

// ParamType codes of the command table.
constexpr int64_t kInt32 = rawValue(VoskBridge::ParamType::Int32);
constexpr int64_t kUInt32 = rawValue(VoskBridge::ParamType::UInt32);
constexpr int64_t kBool = rawValue(VoskBridge::ParamType::Bool);

// A write counts as taken when the bridge either finished it or queued it; every other status is a
// refusal.
bool accepted(int64_t status)
{
    return status == kSuccess || status == kQueued;
}

// Passes printf-style arguments to the global logger unchanged, so the format and the argument
// types must match as they would for printf.
template <class... Args>
void log(QtMsgType level, const char* format, Args... args)
{
    GlobalLogger::Instance().message(level, format, args...);
}

// Hands the bridge's events to the implementation. The implementation
// outlives it as the bridge's delegate: its destructor detaches it first,
// and the bridge then waits for calls in progress.
class DelegateObject : public VoskBridge::Vosk2Protocol
{
public:
    explicit DelegateObject(MacKadrelApiClientImpl* impl) : m_impl(impl) {}

    void adminEvent(int64_t event, const Value& value) override { m_impl->adminCallback(event, value); }
    void receivedResponse(const std::string& command, const OutputList& values, int64_t status) override
    {
        m_impl->responseCallback(command, values, status);
    }
    void receivedStatus(int64_t event, const Value& value) override { m_impl->statusCallback(event, value); }
    // Push notifications are ignored.
    void receivedPushNotification(uint8_t, const std::string&, const OutputList&, int64_t) override {}

private:
    MacKadrelApiClientImpl* m_impl;
};

// Gives the log text for the admin events it knows. Other codes return null, so adminCallback logs
// nothing for them but still drops the device.
const char* adminEventText(int64_t event)
{
    switch (event) {
    case 0:
        return "KdrAdminEvent::AccessoryConnected";
    case 1:
        return "KdrAdminEvent::AccessoryDisconnected";
    case 3:
        return "KdrAdminEvent::AccessoryNotReady";
    case 4:
        return "KdrAdminEvent::AccessoryModified";
    case 5:
        return "KdrAdminEvent::TimeOut";
    default:
        return nullptr;
    }
}

// Where each part goes: (image type, address into set 1, address into set 0).
struct PartTarget
{
    VoskBridge::ImageType type;
    uint32_t intoSet1;
    uint32_t intoSet0;
};

// Gives a part's image type and its flash address in each set; installFw takes intoSet1 when the
// target set is 1 and intoSet0 otherwise. Parts not listed give nullopt, and installFw refuses
// them.
std::optional<PartTarget> targetOf(LumoraFwType part)
{
    using VoskBridge::ImageType;
    switch (part) {
    case LumoraFwType::Persist:
        return PartTarget{ImageType::Persist, 0x28000, 0x28000};
    case LumoraFwType::Params:
        return PartTarget{ImageType::Parameters, 0x21C000, 0x38000};
    case LumoraFwType::Data:
        return PartTarget{ImageType::Data, 0x300000, 0x10C000};
    case LumoraFwType::Firmware:
        return PartTarget{ImageType::Firmware, 0x22C000, 0x48000};
    default:
        return std::nullopt;
    }
}

// The values of a response, each checked to be a number.
bool numbers(const OutputList& values)
{
    // A null entry fails the check as well, so later code can dereference every value. An empty
    // list passes.
    for (const auto& v : values)
        if (!v || !v->value().isNumber())
            return false;
    return true;
}

} // namespace

// What an answer does with its values once their count and types are checked.
struct MacKadrelApiClientImpl::Answer
{
    // Chooses the branch in responseCallback. Nothing stores nothing; Flag stores values[0] as a
    // bool; Number goes through storeNumber; PresetBands fills the gains of one preset.
    enum class Kind
    {
        Nothing,
        Flag,
        Number,
        PresetBands,
    };
    // What takes the place of a number out of range.
    enum class Fix
    {
        None, // nothing is stored
        Zero,
        Largest,
    };

    // The factories set only the kind and the field, and range, warn, indexInto and endsPoll chain
    // on the result. The default range is 0 to UINT_MAX with Fix::None, so every number is
    // accepted.
    static Answer flag(std::optional<bool> Cache::*field) { return {Kind::Flag, field}; }
    static Answer number(std::optional<unsigned> Cache::*field) { return {Kind::Number, nullptr, field}; }
    // With write set, storeNumber also sends the replacement value back to the headset under the
    // command's own name.
    Answer& range(unsigned least, unsigned largest, Fix how, bool write = false)
    {
        min = least;
        max = largest;
        fix = how;
        writeBack = write;
        return *this;
    }
    // The largest index is one below the cached table size; while the size
    // is unknown nothing is stored.
    Answer& indexInto(std::optional<unsigned> Cache::*size)
    {
        sizeField = size;
        // The UINT_MAX set here never applies, because storeNumber puts size - 1 in its place. For
        // example, a table size of 8 allows indices 0 to 7, and an answer of 9 becomes 7, which is
        // written back and cached.
        return range(0, UINT_MAX, Fix::Largest, true);
    }
    // Logged at warning level with the number out of range.
    Answer& warn(const char* format)
    {
        warning = format;
        return *this;
    }
    // The last read of each poll: its answer announces new dynamic data.
    Answer& endsPoll()
    {
        announces = true;
        return *this;
    }

    Kind kind = Kind::Nothing;
    std::optional<bool> Cache::*flagField = nullptr;
    std::optional<unsigned> Cache::*numberField = nullptr;
    // Set only by indexInto; when it is set, storeNumber ignores max.
    std::optional<unsigned> Cache::*sizeField = nullptr;
    unsigned min = 0;
    unsigned max = UINT_MAX;
    Fix fix = Fix::None;
    bool writeBack = false;
    const char* warning = nullptr;
    bool announces = false;
};

// A command the client defines on the bridge, and what its answers do.
struct MacKadrelApiClientImpl::Command
{
    const char* name;
    // When present, defineCommands uses the definition overload that takes a module; in the table,
    // only BatteryLevel has one.
    std::optional<uint8_t> module;
    uint8_t group;
    uint8_t id;
    VoskBridge::CommandType type;
    // Parameter type codes of the write's inputs and outputs; setNames names those outputs.
    std::vector<int64_t> setIn;
    std::vector<std::string> setNames;
    std::vector<int64_t> setOut;
    // When false, no read format is defined, and answers are counted against setOut.
    bool hasGet;
    std::vector<int64_t> getIn;
    std::vector<std::string> getNames;
    std::vector<int64_t> getOut;
    Answer answer;

    // The values of an answer: those of the read, or of the write when
    // there is no read.
    size_t answerCount() const { return (hasGet ? getOut : setOut).size(); }
    // A write that the headset answers without values: such an answer
    // is the reply to the client's own write.
    bool writeAnswersNothing() const { return !setIn.empty() && setOut.empty(); }
};

// The table is built once, on the first call, and shared by defineCommands and responseCallback.
// responseCallback finds entries by name, so each name must be unique and must match the strings
// that read and write send.
const std::vector<MacKadrelApiClientImpl::Command>& MacKadrelApiClientImpl::commands()
{
    using VoskBridge::CommandType;
    using Fix = Answer::Fix;
    // GrEqBandGains answers twelve values: the preset, a band count, then ten gains. This matches
    // the band count of 10 that readData sends.
    static const std::vector<int64_t> bandsOut{kUInt32, kUInt32, kInt32, kInt32, kInt32, kInt32,
                                               kInt32,  kInt32,  kInt32, kInt32, kInt32, kInt32};
    static const std::vector<std::string> twelve(12, "");
    static const std::vector<Command> table{
        {"SideTone", {}, 105, 2, CommandType::Buffered, {kBool}, {"SideTone"}, {kBool}, true, {}, {"SideTone"}, {kBool},
         Answer::flag(&Cache::sidetone)},
        {"MicMute", {}, 1, 15, CommandType::Buffered, {kBool}, {"MicMute"}, {kBool}, true, {}, {"MicMute"}, {kBool},
         Answer::flag(&Cache::micMute)},
        {"GameChatLevel", {}, 98, 130, CommandType::Buffered, {kUInt32}, {"GameChatLevel"}, {kUInt32}, true, {},
         {"GameChatLevel"}, {kUInt32},
         Answer::number(&Cache::gameChatLevel)
             .range(0, 100, Fix::Largest, true)
             .warn("Incorrect game/chat value: %u.")},
        {"WirelessBtMix", {}, 245, 16, CommandType::Buffered, {kUInt32}, {"WirelessBtMix"}, {kUInt32}, true, {},
         {"WirelessBtMix"}, {kUInt32},
         Answer::number(&Cache::wirelessBtMix)
             .range(0, 16, Fix::Largest, true)
             .warn("Incorrect wireless/bt mix value: %u.")},
        {"GrEqCurrentPreset", {}, 241, 146, CommandType::Buffered, {kUInt32}, {"GrEqCurrentPreset"}, {kUInt32}, true, {},
         {"GrEqCurrentPreset"}, {kUInt32}, Answer::number(&Cache::currentEqPreset).range(0, 4, Fix::Zero, true)},
        {"GrEqBandGains", {}, 241, 148, CommandType::Buffered, {kUInt32, kUInt32}, twelve, bandsOut,
         true, {kUInt32, kUInt32}, twelve, bandsOut, Answer{Answer::Kind::PresetBands}},
        {"GrEqSetGain", {}, 243, 3, CommandType::Buffered, {kUInt32, kUInt32, kInt32}, {"", "", ""},
         {kUInt32, kUInt32, kInt32}, false, {}, {}, {}, Answer()},
        {"MicGainDefaultIndex", {}, 115, 4, CommandType::Buffered, {kUInt32}, {}, {}, true, {}, {""}, {kUInt32},
         Answer::number(&Cache::micGainIndex)
             .indexInto(&Cache::micGainTableSize)
             .warn("Incorrect mic gain index value: %u.")
             .endsPoll()},
        {"MicGainTableSize", {}, 115, 5, CommandType::Buffered, {}, {}, {}, true, {}, {""}, {kUInt32},
         Answer::number(&Cache::micGainTableSize).range(1, UINT_MAX, Fix::None).warn("MicGainTableSize is 0.")},
        {"BatteryLevel", 21, 0, 255, CommandType::Direct, {}, {""}, {kUInt32}, true, {}, {""}, {kUInt32},
         Answer::number(&Cache::batteryLevel).range(0, 100, Fix::Zero).warn("Incorrect battery level value: %u.")},
        {"AutoShutdownMinutes", {}, 173, 1, CommandType::Buffered, {kUInt32}, {""}, {kUInt32}, true, {}, {""},
         {kUInt32}, Answer::number(&Cache::autoShutdownMinutes)},
    };
    return table;
}

// --- Life cycle ------------------------------------------------------------------

MacKadrelApiClientImpl::MacKadrelApiClientImpl(Utils::TimersThread::RawClock clock,
                                               VoskBridge::ChallengeResponder responder)
    : QObject(nullptr)
    , m_manager(VoskBridge::AccessoryManager::init())
    , m_delegate(std::make_shared<DelegateObject>(this))
    , m_hasResponder(static_cast<bool>(responder))
    , m_timers(4, std::move(clock))
{
    // Only a non-empty responder is handed to the manager; m_hasResponder has already recorded
    // whether one exists, for installFw.
    if (responder)
        m_manager->setChallengeResponder(std::move(responder));
    // The delegate is set before the manager is initialised and before the commands are defined,
    // so events can arrive early. adminCallback waits on m_defined for that case.
    m_manager->setDelegate(m_delegate);
    m_manager->initManagerWithCmdFile(std::nullopt, std::nullopt);
    defineCommands();
    {
        std::lock_guard<std::mutex> lock(m_definedMutex);
        // m_defined flips under the mutex, and notify_all wakes any bridge thread held in
        // adminCallback.
        m_defined = true;
    }
    m_definedCondition.notify_all();
}

MacKadrelApiClientImpl::~MacKadrelApiClientImpl()
{
    // The timers stop first, so no poll sends a read into a manager that is about to be released.
    stopPolls();
    // Returns once no callback runs on another thread; none comes after.
    m_manager->setDelegate(nullptr);
    // The delegate object keeps a raw pointer back to this object, so it is dropped only after it
    // has been detached.
    m_delegate.reset();
    m_manager.reset();
}

void MacKadrelApiClientImpl::defineCommands()
{
    // Both format objects are refilled for each command and handed to each definition in turn.
    auto setFormat = std::make_shared<VoskBridge::ParameterFormat>(std::vector<int64_t>{}, std::vector<std::string>{},
                                                                   std::vector<int64_t>{});
    auto getFormat = std::make_shared<VoskBridge::ParameterFormat>(std::vector<int64_t>{}, std::vector<std::string>{},
                                                                   std::vector<int64_t>{});
    for (const auto& d : commands()) {
        setFormat->setInputFormat(d.setIn);
        setFormat->setOutputName(d.setNames);
        setFormat->setOutputFormat(d.setOut);
        // get stays null for commands without a read, so no read format is defined for them.
        std::shared_ptr<VoskBridge::ParameterFormat> get;
        if (d.hasGet) {
            getFormat->setInputFormat(d.getIn);
            getFormat->setOutputName(d.getNames);
            getFormat->setOutputFormat(d.getOut);
            get = getFormat;
        }
        const int64_t type = rawValue(d.type);
        if (d.module)
            m_manager->defineWithCommand(d.name, *d.module, d.group, d.id, type, setFormat, get);
        else
            m_manager->defineWithCommand(d.name, d.group, d.id, type, setFormat, get);
    }
}

bool MacKadrelApiClientImpl::hasDevice() const
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    // Presence alone is not enough: the device counts only once AccessoryReady has finished and
    // set m_ready.
    return m_cache.present && m_ready.load();
}

void MacKadrelApiClientImpl::setPresent(bool present)
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    m_cache.present = present;
}

// --- Accessory events -----------------------------------------------------------

void MacKadrelApiClientImpl::adminCallback(int64_t event, const Value& value)
{
    // Every admin event other than AccessoryReady, unknown codes included, is treated as losing
    // the device.
    if (event != rawValue(VoskBridge::AdminEvent::AccessoryReady)) {
        if (const char* text = adminEventText(event))
            log(QtDebugMsg, "%s", text);
        removeCurrent();
        setPresent(false);
        return;
    }

    log(QtDebugMsg, "KdrAdminEvent::AccessoryReady");
    // On the constructing thread the wait could never end, since m_defined is set later on that
    // same thread, so the wait is skipped there.
    if (std::this_thread::get_id() != m_constructingThread) {
        // Reads of commands not yet defined would be refused, and the cache
        // would never fill.
        std::unique_lock<std::mutex> lock(m_definedMutex);
        m_definedCondition.wait(lock, [this] { return m_defined; });
    }
    const auto info = value.toAccessoryInfo();
    // Missing info falls back to id 0, which is used only in the log line.
    const uint8_t id = info ? info->accessoryId() : 0;
    if (!info || m_manager->setCurrentWithAccessoryId(id) != kSuccess) {
        log(QtCriticalMsg, "setCurrentAccessoryId with id %d failed", id);
        removeCurrent();
        // A failed selection still marks the headset present but leaves m_ready false, so
        // hasDevice stays false.
        setPresent(true);
        return;
    }
    {
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        // The firmware version comes from the accessory info, not from a read, and resetData keeps
        // it.
        m_cache.firmwareVersion = info->firmwareRev();
    }
    m_fwTech = rawValue(info->fwTech());
    // The first reads go out before m_ready is set, so the cache can fill meanwhile. The answer to
    // getFWInfo arrives as FWInfo and supplies currentAppSet. pollDynamics refuses until m_ready
    // is set below.
    readData();
    m_manager->getFWInfo();
    m_ready = true;
    m_accessoryId = id;
    setPresent(true);
}

void MacKadrelApiClientImpl::readData()
{
    // MicGainTableSize is asked for before MicGainDefaultIndex, because storeNumber drops an index
    // while the table size is unknown.
    for (const char* command : {"SideTone", "MicGainTableSize", "MicGainDefaultIndex", "GameChatLevel",
                                "WirelessBtMix", "AutoShutdownMinutes", "GrEqCurrentPreset"})
        read(command);
    // Sends one band read for each preset from 0 to 4, each with a band count of 10.
    for (unsigned preset = 0; preset < 5; ++preset)
        m_manager->sendCommand(kGet, "GrEqBandGains", Value(preset), Value(10ul));
}

void MacKadrelApiClientImpl::removeCurrent()
{
    // One exchange: of two threads dropping at once, one reports it.
    if (!m_ready.exchange(false))
        return;
    stopPolls();
    // Clearing the chip type makes installFw and switchFw refuse until the next AccessoryReady.
    m_fwTech = 0;
    m_installing = false;
    resetData();
    // deviceGone is emitted on whichever thread won the exchange.
    emit deviceGone();
}

void MacKadrelApiClientImpl::resetData()
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    // The firmware version and presence survive the reset; every other cached value goes back to
    // unknown.
    const std::string version = m_cache.firmwareVersion;
    const bool present = m_cache.present;
    // A new generation tells writeCached that a value saved before the reset must not be put back.
    ++m_generation;
    m_cache = Cache{};
    m_cache.firmwareVersion = version;
    m_cache.present = present;
}

// --- Polls -------------------------------------------------------------------------

void MacKadrelApiClientImpl::stopPolls()
{
    // Each id is swapped for InvalidId before it is stopped, so concurrent calls stop each timer
    // at most once.
    for (auto* timer : {&m_dynamicsTimer, &m_batteryTimer}) {
        Timers::TimerId id = timer->exchange(Timers::InvalidId);
        if (id != Timers::InvalidId)
            m_timers.stopTimer(id);
    }
}

bool MacKadrelApiClientImpl::pollDynamics(bool enable)
{
    // The poll is already in the requested state, so there is nothing to do, and the call reports
    // success.
    if (enable == (m_dynamicsTimer.load() != Timers::InvalidId))
        return true;
    if (!enable) {
        stopPolls();
        return true;
    }
    {
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        if (!m_cache.present)
            return false;
    }
    if (!m_ready)
        return false;

    Timers::StartParams params;
    params.mode = Timers::FromRunStart;
    // The first run comes at delay 0. Each round ends with MicGainDefaultIndex, whose answer emits
    // dynamicDataUpdated, so each round gives at most one announcement.
    m_dynamicsTimer = m_timers.startTimer(0, kDynamicsPeriodMs, [this] {
        for (const char* command :
             {"MicMute", "SideTone", "GrEqCurrentPreset", "GameChatLevel", "WirelessBtMix", "MicGainDefaultIndex"})
            read(command);
    }, params);
    // The battery level is read once now, and the battery timer also starts at delay 0.
    read("BatteryLevel");
    m_batteryTimer = m_timers.startTimer(0, kBatteryPeriodMs, [this] { read("BatteryLevel"); }, params);
    // Dropped meanwhile: the drop may have missed the new timers.
    if (!m_ready)
        stopPolls();
    return true;
}

void MacKadrelApiClientImpl::read(const char* command)
{
    // The send's status is ignored; the answer, if any, arrives later in responseCallback.
    m_manager->sendCommand(kGet, command);
}

bool MacKadrelApiClientImpl::write(const char* command, const Value& value)
{
    return accepted(m_manager->sendCommand(kSet, command, value));
}

// --- Cache -------------------------------------------------------------------------

template <class T>
bool MacKadrelApiClientImpl::readCached(std::optional<T> Cache::*field, T& out)
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    const auto& v = m_cache.*field;
    // Returns false while the field is unknown, leaving out untouched.
    if (!v)
        return false;
    out = *v;
    return true;
}

template <class T>
void MacKadrelApiClientImpl::store(std::optional<T> Cache::*field, T value)
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    m_cache.*field = value;
}

bool MacKadrelApiClientImpl::readMicMute(bool& muted) { return readCached(&Cache::micMute, muted); }
bool MacKadrelApiClientImpl::readSidetone(bool& on) { return readCached(&Cache::sidetone, on); }
bool MacKadrelApiClientImpl::readBatteryLevel(unsigned& percent) { return readCached(&Cache::batteryLevel, percent); }
bool MacKadrelApiClientImpl::readCurrentEqPreset(unsigned& preset)
{
    return readCached(&Cache::currentEqPreset, preset);
}
bool MacKadrelApiClientImpl::readGameVoiceMix(unsigned& value) { return readCached(&Cache::gameChatLevel, value); }
bool MacKadrelApiClientImpl::readWirelessBtMix(unsigned& value) { return readCached(&Cache::wirelessBtMix, value); }
bool MacKadrelApiClientImpl::loadAutoShutdownMinutes(unsigned& minutes)
{
    return readCached(&Cache::autoShutdownMinutes, minutes);
}

bool MacKadrelApiClientImpl::readMicLevel(unsigned& level)
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    const auto size = m_cache.micGainTableSize;
    const auto index = m_cache.micGainIndex;
    // Size 0 is refused because the level divides by size - 1.
    if (!size || !index || *size == 0)
        return false;
    // A table of one entry has one level.
    level = *size == 1 ? 0 : *index * 100u / (*size - 1);
    return true;
}

bool MacKadrelApiClientImpl::loadEqPresetBands(unsigned preset, std::vector<int>& gains)
{
    // Only presets 0 to 4 are accepted. The call returns true whether or not that preset's answer
    // has arrived yet.
    if (preset > 4)
        return false;
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    gains = m_cache.presets[preset];
    return true;
}

bool MacKadrelApiClientImpl::loadFirmwareVersion(std::string& version)
{
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    // Returns true whatever is cached.
    version = m_cache.firmwareVersion;
    return true;
}

// --- Setters -----------------------------------------------------------------------
// A written value stays in the cache only when the bridge took the write;
// the headset's answer overwrites it later.

template <class T>
bool MacKadrelApiClientImpl::writeCached(const char* command, std::optional<T> Cache::*field, T value, T cached)
{
    // Stored before the send, so that the headset's answer, which may come
    // back before the send returns, overwrites it and not the other way round.
    std::optional<T> before;
    // value is what gets sent and cached is what gets stored; only setCurrentEqPreset passes
    // values that differ.
    uint64_t generation = 0;
    {
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        before = m_cache.*field;
        m_cache.*field = cached;
        generation = m_generation;
    }
    if (write(command, Value(value)))
        return true;
    std::lock_guard<Devices::SpinFlag> guard(m_spin);
    // The earlier value is put back only if nothing has replaced the cached one meanwhile. A
    // reset, seen as a new generation, or a headset answer with another value keeps the newer
    // content.
    if (m_generation == generation && m_cache.*field == cached)
        m_cache.*field = before;
    return false;
}

bool MacKadrelApiClientImpl::setSidetone(bool on)
{
    return writeCached("SideTone", &Cache::sidetone, on, on);
}

bool MacKadrelApiClientImpl::setGameVoiceMix(unsigned value)
{
    // Values out of range are refused before the cache is touched; the limits match the ranges in
    // the table.
    return value <= 100 && writeCached("GameChatLevel", &Cache::gameChatLevel, value, value);
}

bool MacKadrelApiClientImpl::setWirelessBtMix(unsigned value)
{
    return value <= 16 && writeCached("WirelessBtMix", &Cache::wirelessBtMix, value, value);
}

bool MacKadrelApiClientImpl::setAutoShutdownMinutes(unsigned minutes)
{
    // No range is checked for minutes.
    return writeCached("AutoShutdownMinutes", &Cache::autoShutdownMinutes, minutes, minutes);
}

bool MacKadrelApiClientImpl::setCurrentEqPreset(unsigned preset)
{
    // The headset has five presets: anything beyond goes back to the first.
    const bool taken = writeCached("GrEqCurrentPreset", &Cache::currentEqPreset, preset, preset >= 5 ? 0u : preset);
    if (preset >= 5)
        write("GrEqCurrentPreset", Value(0u));
    return taken;
}

bool MacKadrelApiClientImpl::setEqBand(unsigned preset, unsigned band, int gain)
{
    // Nothing is cached here, and no range is checked. The gains change in the cache only when a
    // later GrEqBandGains answer arrives, and only readData asks for one.
    return accepted(m_manager->sendCommand(kSet, "GrEqSetGain", Value(preset), Value(band), Value(gain)));
}

bool MacKadrelApiClientImpl::setMicLevel(unsigned level)
{
    unsigned index = 0;
    {
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        const auto size = m_cache.micGainTableSize;
        // A level above 100 or an unknown table size is refused.
        if (level > 100 || !size)
            return false;
        // Rounds to the nearest index. For example, size 8 and level 50 give round(7*50*0.01) =
        // round(3.5) = 4.
        index = static_cast<unsigned>(std::round(static_cast<double>((*size - 1) * level) * 0.01));
        // If the same index is already cached, nothing is sent and the call reports success.
        if (m_cache.micGainIndex == index)
            return true;
    }
    return writeCached("MicGainDefaultIndex", &Cache::micGainIndex, index, index);
}

// --- Responses -----------------------------------------------------------------------

void MacKadrelApiClientImpl::responseCallback(const std::string& command, const OutputList& values, int64_t status)
{
    // Any status other than Success, Queued included, drops the device.
    if (status != kSuccess) {
        log(QtWarningMsg, "Status isn't Success for command %s, %d", command.c_str(), static_cast<int>(status));
        removeCurrent();
        return;
    }

    // The link's own command: FWTech, SetZeroValid, SetOneValid, CurrentFWSet,
    // NextFWSet, AppActive and maybe more.
    constexpr size_t kFwInfoCount = 6;
    // FWInfo is not in the table; it is the answer to getFWInfo.
    const bool fwInfo = command == "FWInfo";
    const auto& table = commands();
    const auto found =
        std::find_if(table.begin(), table.end(), [&command](const Command& c) { return command == c.name; });
    if (!fwInfo && found == table.end())
        return;
    // Too short an FWInfo, or the empty reply to the client's own write.
    if (fwInfo ? values.size() < kFwInfoCount : values.empty() && found->writeAnswersNothing())
        return;
    // Any other count mismatch or non-numeric value is treated as a broken link.
    if ((!fwInfo && values.size() != found->answerCount()) || !numbers(values)) {
        log(QtWarningMsg, "Wrong values for command %s: %d", command.c_str(), static_cast<int>(values.size()));
        removeCurrent();
        return;
    }

    auto u = [&](size_t i) { return static_cast<unsigned>(values[i]->value().toUInt()); };
    if (fwInfo) {
        // Value 5 is AppActive. When it is false, no set is stored; otherwise value 3, the current
        // set, is cached for otherSet.
        if (!values[5]->value().toBool())
            return;
        const unsigned set = u(3);
        log(QtDebugMsg, "Current appset is %u", set);
        store(&Cache::currentAppSet, set);
        return;
    }

    const Command& c = *found;
    switch (c.answer.kind) {
    case Answer::Kind::Nothing:
        break;
    case Answer::Kind::Flag:
        store(c.answer.flagField, values[0]->value().toBool());
        break;
    case Answer::Kind::Number:
        storeNumber(c, u(0));
        break;
    case Answer::Kind::PresetBands: {
        // Preset, band count (not used), then the gains.
        const unsigned preset = u(0);
        // A preset beyond the cached table is ignored.
        if (preset >= m_cache.presets.size())
            return;
        std::vector<int> gains;
        // Gains start at index 2, so a twelve-value answer yields ten gains.
        for (size_t i = 2; i < values.size(); ++i)
            gains.push_back(static_cast<int>(values[i]->value().toInt()));
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        m_cache.presets[preset] = std::move(gains);
        break;
    }
    }
    // The announcement follows any answer that passed the checks, whether storeNumber stored the
    // number or dropped it.
    if (c.answer.announces)
        emit dynamicDataUpdated();
}

void MacKadrelApiClientImpl::storeNumber(const Command& command, unsigned value)
{
    const Answer& a = command.answer;
    unsigned largest = a.max;
    if (a.sizeField) {
        std::optional<unsigned> size;
        {
            std::lock_guard<Devices::SpinFlag> guard(m_spin);
            size = m_cache.*a.sizeField;
        }
        // While the table size is unknown, the index is dropped without a warning.
        if (!size)
            return;
        largest = *size - 1;
    }
    // For example, GameChatLevel 130 logs a warning, and Fix::Largest then writes 100 back and
    // caches it. BatteryLevel 130 caches 0 without a write. MicGainTableSize 0 logs a warning and
    // stores nothing.
    if (value >= a.min && value <= largest) {
        store(a.numberField, value);
        return;
    }
    if (a.warning)
        log(QtWarningMsg, a.warning, value);
    if (a.fix == Answer::Fix::None)
        return;
    const unsigned fixed = a.fix == Answer::Fix::Zero ? 0u : largest;
    if (a.writeBack)
        write(command.name, Value(fixed));
    store(a.numberField, fixed);
}

// --- Firmware ------------------------------------------------------------------------

std::optional<unsigned> MacKadrelApiClientImpl::otherSet()
{
    std::optional<unsigned> current;
    {
        std::lock_guard<Devices::SpinFlag> guard(m_spin);
        current = m_cache.currentAppSet;
    }
    if (!current) {
        log(QtCriticalMsg, "Unknown current app set.");
        return std::nullopt;
    }
    // The target is whichever set is not current: 0 gives 1, and any other value gives 0.
    return *current == 0 ? 1u : 0u;
}

bool MacKadrelApiClientImpl::installFw(LumoraFwType part, const std::vector<unsigned char>& image,
                                       unsigned bundleVersion)
{
    // The checks run before m_installing is set, so a refused call leaves no installation marked.
    if (m_fwTech != kDual) {
        log(QtCriticalMsg, "Unsupported FW chip.");
        return false;
    }
    const auto target = otherSet();
    if (!target)
        return false;
    const auto where = targetOf(part);
    if (!where)
        return false;
    if (!m_hasResponder) {
        log(QtCriticalMsg, "No flash-access responder is configured: firmware cannot be installed.");
        return false;
    }
    // Set before the send, so a status error that arrives during the send can still report
    // failure.
    m_installing = true;
    const int64_t status = m_manager->sendCommandWithCommand("UpdateImage", *target == 1 ? where->intoSet1
                                                                                          : where->intoSet0,
                                                             image, bundleVersion, rawValue(where->type), false,
                                                             *target, 0);
    // Only Success counts here, unlike accepted().
    if (status == kSuccess)
        return true;
    m_installing = false;
    // A queued write would still run later: take it back.
    if (status == kQueued)
        m_manager->abortCommand("UpdateImage");
    log(QtWarningMsg, "sendCommandUpdate status isn't Sucess, %d", static_cast<int>(status));
    return false;
}

bool MacKadrelApiClientImpl::setFwBundleVersion(unsigned version)
{
    // The version is passed on unchecked; only Success counts.
    const int64_t status = m_manager->setBundleWithVersion(version);
    if (status == kSuccess)
        return true;
    log(QtWarningMsg, "setFwBundleVersion status isn't Sucess, %d", static_cast<int>(status));
    return false;
}

bool MacKadrelApiClientImpl::switchFw()
{
    if (m_fwTech != kDual)
        return false;
    const auto target = otherSet();
    // Fails when the current set is unknown; a queued start also counts as accepted.
    return target && accepted(m_manager->startFirmwareWithSet(*target));
}

void MacKadrelApiClientImpl::statusCallback(int64_t event, const Value& value)
{
    using E = VoskBridge::StatusEvent;
    const auto e = VoskBridge::fromRawValue<E>(event);
    // Unknown status codes are ignored.
    if (!e)
        return;
    // failed clears m_installing and emits installingFwFailed. The named errors below use it
    // unconditionally; the last group uses it only while installing.
    auto failed = [this](const char* text, QtMsgType level) {
        log(level, "%s", text);
        m_installing = false;
        emit installingFwFailed();
    };
    switch (*e) {
    case E::UpdateProgress:
        // Text progress is only logged; numeric progress is emitted.
        if (value.isText())
            log(QtDebugMsg, "StatusEvent::UpdateProgress %s", value.toText().c_str());
        else if (value.isNumber())
            emit installingFwProgress(static_cast<uint>(value.toUInt()));
        return;
    case E::ImageUpdateComplete:
        log(QtDebugMsg, "StatusEvent::ImageUpdateComplete");
        return;
    case E::ImageUpdateFinalize:
        log(QtDebugMsg, "StatusEvent::ImageUpdateFinalize");
        m_installing = false;
        // Finalize, not Complete, ends the installation.
        emit installingFwFinished();
        return;
    case E::ImageUpdatePreparing:
        log(QtDebugMsg, "StatusEvent::ImageUpdatePreparing");
        return;
    case E::PrepImageError:
        return failed("StatusEvent::PrepImageError", QtWarningMsg);
    case E::ImageWriteError:
        return failed("StatusEvent::ImageWriteError", QtWarningMsg);
    case E::ImageUpdateError:
        return failed("StatusEvent::ImageUpdateError", QtWarningMsg);
    case E::ImageVerifyError:
        return failed("StatusEvent::ImageVerifyError", QtWarningMsg);
    case E::ImageUpdateInterrupted:
        return failed("StatusEvent::ImageUpdateInterrupted", QtWarningMsg);
    case E::IncompleteImageUpdate:
        return failed("StatusEvent::IncompleteImageUpdate", QtWarningMsg);
    case E::AbortActiveFWOverwrite:
        return failed("StatusEvent::AbortActiveFWOverwrite", QtCriticalMsg);
    case E::PrepImageUpdateFailed:
    case E::Error:
    case E::InvalidImage:
        // The link ends an image write with these too (a refused
        // authorization, a bad image): without a report the installation
        // would wait for good.
        if (m_installing)
            failed("Image write ended with an error.", QtWarningMsg);
        return;
    default:
        return;
    }
}

} // namespace Platform
