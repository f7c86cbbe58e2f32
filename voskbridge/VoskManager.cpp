/*
 * Drives a VoskLink accessory manager that the bridge owns, in both directions. Outbound calls
 * check each integer code with fromRawValue, answer InputError for codes that name no case,
 * convert the values and call the link, then turn the link's Status back into a bridge code.
 * Inbound events reach the bridge through a LinkRelay that holds it weakly; they are converted and
 * handed to the delegate inside a DelegateCall. DelegateCall counts each call by delegate
 * generation so setDelegate can wait for it. Two thread-local records, link calls and delegate
 * calls on the current thread, keep the destructor and setDelegate from freeing a link still in
 * use or waiting on their own stack.
 */
#include "VoskManager.h"

#include "VoskBridgeLibrary.h"

#include "platform/WorkQueue.h"

#include <algorithm>

namespace VoskBridge {

const char* linkedLibraryVersion()
{
    return VoskLink::libraryVersion();
}

namespace {

namespace L = VoskLink;

// Link calls in progress on this thread, of any bridge. A bridge released
// inside one must not free its link there: the link's frames below still
// use it.
thread_local int linkCallsHere = 0;

// Delegate calls in progress on this thread: (manager, generation).
thread_local std::vector<std::pair<const AccessoryManager*, uint64_t>> delegateCallsHere;

// What the link calls: it holds the bridge weakly, so the bridge's owners
// alone decide its life. An event that comes after the last owner let go
// is dropped.
class LinkRelay final : public L::Vosk2Protocol {
public:
    // The weak reference comes from weak_from_this in attachToLink, so a relay only reaches
    // bridges built through make.
    explicit LinkRelay(std::weak_ptr<AccessoryManager> bridge) : bridge_(std::move(bridge)) {}

    void adminEvent(L::AdminEvent event, const L::Value& value) override
    {
        // Counting before the lock matters: if the locked reference turns out to be the last
        // owner, ~AccessoryManager runs at the end of this scope, still sees linkCallsHere above
        // zero, and defers freeing the link.
        InCall here;
        if (auto bridge = bridge_.lock())
            bridge->adminEvent(event, value);
    }
    void receivedResponse(const std::string& command, const L::NamedValues& values, L::Status status) override
    {
        InCall here;
        if (auto bridge = bridge_.lock())
            bridge->receivedResponse(command, values, status);
    }
    void receivedStatus(L::StatusEvent event, const L::Value& value) override
    {
        InCall here;
        if (auto bridge = bridge_.lock())
            bridge->receivedStatus(event, value);
    }
    void receivedPushNotification(L::Action action, const std::string& command, const L::NamedValues& values,
                                  L::Status status) override
    {
        InCall here;
        if (auto bridge = bridge_.lock())
            bridge->receivedPushNotification(action, command, values, status);
    }

private:
    // Declared before the bridge reference, so it outlives its release.
    struct InCall {
        InCall() { ++linkCallsHere; }
        ~InCall() { --linkCallsHere; }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;
    };

    std::weak_ptr<AccessoryManager> bridge_;
};

// Converts element by element in order. A bridge AccessoryInfo converts to nothing but keeps its
// place, so the link still sees as many values as were given.
std::vector<L::Value> linkValues(const std::vector<Value>& values)
{
    std::vector<L::Value> out;
    out.reserve(values.size());
    for (const auto& v : values)
        out.push_back(to(v));
    return out;
}

// Goes through the bridge enumeration, so a link status the bridge does not know becomes
// Status::Error and gives code 13.
int64_t code(L::Status s)
{
    return rawValue(from(s));
}

// Is 15, the position of InputError. Send methods return it when an action or image type code
// names no case, without calling the link.
constexpr int64_t kInputError = rawValue(Status::InputError);

} // namespace

// The delegate, held for one call. Counts the call so that a change of
// delegate can wait for it.
class AccessoryManager::DelegateCall {
public:
    // Takes the delegate under the lock, so the call uses one delegate throughout even if
    // setDelegate runs meanwhile. With no delegate nothing is counted or pushed, and the
    // destructor does nothing.
    explicit DelegateCall(const AccessoryManager& m) : m_(m)
    {
        std::lock_guard<std::mutex> lock(m_.delegateMutex_);
        delegate_ = m_.delegate_;
        if (!delegate_)
            return;
        generation_ = m_.generation_;
        ++m_.callsInProgress_[generation_];
        delegateCallsHere.emplace_back(&m_, generation_);
    }
    ~DelegateCall()
    {
        if (!delegate_)
            return;
        // Searches from the back so that, with nested calls of the same manager and generation,
        // the innermost entry is the one removed; std::next(it).base() turns the reverse iterator
        // into the forward one for that same element.
        auto it = std::find(delegateCallsHere.rbegin(), delegateCallsHere.rend(), std::make_pair(&m_, generation_));
        delegateCallsHere.erase(std::next(it).base());
        {
            std::lock_guard<std::mutex> lock(m_.delegateMutex_);
            auto& calls = m_.callsInProgress_;
            // A generation's entry is erased at zero, so callsInProgress_ holds only generations
            // with calls still running.
            if (--calls[generation_] == 0)
                calls.erase(generation_);
        }
        // Wakes any setDelegate waiting for the former delegate's calls to end so it can count
        // again; this runs after the mutex is released.
        m_.delegateIdle_.notify_all();
        // The delegate reference goes last, outside the lock.
        delegate_.reset();
    }
    DelegateCall(const DelegateCall&) = delete;
    DelegateCall& operator=(const DelegateCall&) = delete;

    // Lets callers write if (DelegateCall d{*this}) and skip the call entirely when no delegate is
    // set.
    explicit operator bool() const { return delegate_ != nullptr; }
    Vosk2Protocol* operator->() const { return delegate_.get(); }

private:
    const AccessoryManager& m_;
    std::shared_ptr<Vosk2Protocol> delegate_;
    uint64_t generation_ = 0;
};

// --- Life cycle ------------------------------------------------------------------

AccessoryManager::AccessoryManager(Construct, const std::optional<std::string>& protocol)
    : accessoryManager_(protocol ? std::make_shared<L::AccessoryManager>(*protocol)
                                 : std::make_shared<L::AccessoryManager>())
{
}

// Goes through make, never the constructor alone, so attachToLink runs once the shared_ptr owns
// the object.
std::shared_ptr<AccessoryManager> AccessoryManager::init()
{
    return make<AccessoryManager>();
}

std::shared_ptr<AccessoryManager> AccessoryManager::initForProtocol(const std::string& protocol)
{
    return make<AccessoryManager>(std::optional<std::string>(protocol));
}

// Must run after construction: weak_from_this is empty until a shared_ptr owns the object, which
// is why make calls it. The link gets the relay, not the bridge itself.
void AccessoryManager::attachToLink()
{
    accessoryManager_->setDelegate(std::make_shared<LinkRelay>(weak_from_this()));
}

// The delegate is moved out under the lock and released outside it, so a delegate's destructor
// never runs while delegateMutex_ is held.
AccessoryManager::~AccessoryManager()
{
    std::shared_ptr<Vosk2Protocol> delegate;
    {
        std::lock_guard<std::mutex> lock(delegateMutex_);
        delegate = std::move(delegate_);
    }
    delegate.reset();
    // Counts link calls of any bridge on this thread, not only this one's, and in either case
    // defers. The lambda takes over the last owning reference and releases it on the worker queue;
    // mutable lets it reset the captured pointer.
    if (linkCallsHere > 0) {
        // Released from inside one of the link's calls: the link is freed
        // once that call has unwound, on the link's worker queue.
        L::Sys::globalQueue()->async([link = std::move(accessoryManager_)]() mutable { link.reset(); });
        return;
    }
    accessoryManager_.reset();
}

std::shared_ptr<Vosk2Protocol> AccessoryManager::delegate() const
{
    std::lock_guard<std::mutex> lock(delegateMutex_);
    return delegate_;
}

// Setting the delegate already in place returns at once, with no new generation and no wait.
// Otherwise the wait releases the mutex, so DelegateCall destructors can decrement their counts.
// Example: the former delegate has one call on this thread, having detached itself from its own
// callback, and one on another thread. Then here is 1 and the count is 2, so the wait lasts until
// the other thread's call ends.
void AccessoryManager::setDelegate(std::shared_ptr<Vosk2Protocol> delegate)
{
    std::shared_ptr<Vosk2Protocol> former;
    {
        std::unique_lock<std::mutex> lock(delegateMutex_);
        if (delegate == delegate_)
            return;
        former = std::exchange(delegate_, std::move(delegate));
        // Calls that start after the swap take the new delegate under the new generation, so they
        // never hold up this wait.
        const uint64_t current = ++generation_;
        // Calls of the former delegates on this thread cannot end while it
        // waits: they are further up its own stack.
        auto waitingHere = [this, current] {
            int n = 0;
            for (const auto& [m, g] : delegateCallsHere)
                n += m == this && g < current;
            return n;
        };
        // Computed once: this thread's own calls cannot change while it is blocked here.
        const int here = waitingHere();
        delegateIdle_.wait(lock, [this, current, here] {
            int n = 0;
            for (const auto& [g, calls] : callsInProgress_)
                if (g < current)
                    n += calls;
            return n <= here;
        });
    }
    // `former` may be the last reference; it goes outside the lock.
}

// The link returns a status and a text; only the status is converted, to a Status code.
std::shared_ptr<AccessoryManagerInitResult>
AccessoryManager::initManagerWithCmdFile(const std::optional<std::string>& cmdFile, const std::optional<Bytes>& cmdData)
{
    const auto [status, text] = accessoryManager_->initManager(cmdFile, cmdData);
    return std::make_shared<AccessoryManagerInitResult>(code(status), text);
}

void AccessoryManager::setChallengeResponder(ChallengeResponder responder)
{
    accessoryManager_->setChallengeResponder(std::move(responder));
}

// --- Definitions --------------------------------------------------------------------

bool AccessoryManager::defineCommandsWithFile(const std::optional<std::string>& file, const std::optional<Bytes>& data)
{
    return accessoryManager_->defineCommands(file, data);
}

namespace {

// Converts a definition's type and formats and hands them to `define`; a
// type that names no case, or a missing set format, defines nothing.
template <class Format, class Define>
bool defineWith(int64_t type, const std::shared_ptr<Format>& setFormat, const std::shared_ptr<Format>& getFormat,
                Define define)
{
    // CommandType has codes 0 and 1 only, so type 2 returns false without reaching the link.
    // decltype(to(*setFormat)) is FormatTriple for ParameterFormat and NamedFormat for
    // ParameterFormat2, so one template serves both definition families. A missing get format is
    // passed on as nullopt.
    const auto commandType = fromRawValue<CommandType>(type);
    if (!commandType || !setFormat)
        return false;
    std::optional<decltype(to(*setFormat))> get;
    if (getFormat)
        get = to(*getFormat);
    return define(to(*commandType), to(*setFormat), get);
}

} // namespace

bool AccessoryManager::defineWithCommand(const std::string& command, uint8_t group, uint8_t id, int64_t type,
                                         const std::shared_ptr<ParameterFormat>& setFormat,
                                         const std::shared_ptr<ParameterFormat>& getFormat)
{
    // The lambda captures by reference; this is sound because defineWith calls it before
    // returning.
    return defineWith(type, setFormat, getFormat, [&](auto t, const auto& set, const auto& get) {
        return accessoryManager_->define(command, group, id, t, set, get);
    });
}

bool AccessoryManager::defineWithCommand(const std::string& command, uint8_t module, uint8_t group, uint8_t id,
                                         int64_t type, const std::shared_ptr<ParameterFormat>& setFormat,
                                         const std::shared_ptr<ParameterFormat>& getFormat)
{
    return defineWith(type, setFormat, getFormat, [&](auto t, const auto& set, const auto& get) {
        return accessoryManager_->define(command, module, group, id, t, set, get);
    });
}

bool AccessoryManager::define2WithCommand(const std::string& command, uint8_t group, uint8_t id, int64_t type,
                                          const std::shared_ptr<ParameterFormat2>& setFormat,
                                          const std::shared_ptr<ParameterFormat2>& getFormat)
{
    return defineWith(type, setFormat, getFormat, [&](auto t, const auto& set, const auto& get) {
        return accessoryManager_->define(command, group, id, t, set, get);
    });
}

// Setting codes run from 0 to 6; any other code is ignored without a result.
void AccessoryManager::setEnv(int64_t setting, bool flag, const std::string& str)
{
    if (const auto s = fromRawValue<Settings>(setting))
        accessoryManager_->setEnv(to(*s), flag, str);
}

void AccessoryManager::usbEnumerationWaitWithTime(uint32_t time)
{
    accessoryManager_->usbEnumerationWait(time);
}

std::vector<std::string> AccessoryManager::getSupportedCommandsForGroup(const std::optional<std::string>& group)
{
    return accessoryManager_->getSupportedCommands(group);
}

// --- Commands ------------------------------------------------------------------------

int64_t AccessoryManager::sendValues(uint8_t action, std::vector<Value> values)
{
    // Action codes run from 0 to 3: action 4 returns 15 and the link is not called.
    const auto a = fromRawValue<Action>(action);
    if (!a)
        return kInputError;
    return code(accessoryManager_->sendCommand(to(*a), linkValues(values), 0));
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command)
{
    // Each fixed-arity overload puts the command value first and its values after it, then goes
    // through sendValues.
    return sendValues(action, {command});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command, const Value& v1)
{
    return sendValues(action, {command, v1});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2)
{
    return sendValues(action, {command, v1, v2});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2,
                                      const Value& v3)
{
    return sendValues(action, {command, v1, v2, v3});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2,
                                      const Value& v3, const Value& v4)
{
    return sendValues(action, {command, v1, v2, v3, v4});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const Value& command, const Value& v1, const Value& v2,
                                      const Value& v3, const Value& v4, const Value& v5)
{
    return sendValues(action, {command, v1, v2, v3, v4, v5});
}

int64_t AccessoryManager::sendCommand(uint8_t action, const std::string& command, uint32_t address,
                                      const std::vector<Value>& inParams, uint8_t to)
{
    const auto a = fromRawValue<Action>(action);
    if (!a)
        return kInputError;
    // The parameter named to hides the conversion function, hence the VoskBridge:: qualification;
    // the same holds in the overloads that follow.
    return code(accessoryManager_->sendCommand(VoskBridge::to(*a), command, address, linkValues(inParams), to));
}

int64_t AccessoryManager::sendCommand(const std::optional<std::string>& command, uint8_t action, const Value& input,
                                      uint32_t addr, uint8_t to, bool replyReqd)
{
    const auto a = fromRawValue<Action>(action);
    if (!a)
        return kInputError;
    return code(accessoryManager_->sendCommand(command, VoskBridge::to(*a), std::vector<L::Value>{VoskBridge::to(input)},
                                               addr, to, replyReqd));
}

int64_t AccessoryManager::sendCommandWithCommand(const std::string& command, uint32_t from, int64_t type, uint8_t to)
{
    // ImageType codes run from 0 to 4; any other code gives InputError before the link is called.
    const auto t = fromRawValue<ImageType>(type);
    if (!t)
        return kInputError;
    return code(accessoryManager_->sendCommand(command, from, VoskBridge::to(*t), to));
}

int64_t AccessoryManager::sendCommandWithCommand(const std::string& command, uint32_t address, uint32_t size,
                                                 int64_t type, uint32_t set, uint8_t to)
{
    const auto t = fromRawValue<ImageType>(type);
    if (!t)
        return kInputError;
    return code(accessoryManager_->sendCommand(command, address, size, VoskBridge::to(*t), set, to));
}

int64_t AccessoryManager::sendCommandWithCommand(const std::string& command, uint32_t address, const Bytes& image,
                                                 uint32_t version, int64_t type, bool runApp, uint32_t set, uint8_t to)
{
    const auto t = fromRawValue<ImageType>(type);
    if (!t)
        return kInputError;
    return code(accessoryManager_->sendCommand(command, address, image, version, VoskBridge::to(*t), runApp, set, to));
}

// The argument goes to the link unchanged; only the resulting Status is mapped to a bridge code.
int64_t AccessoryManager::switchImageToSet(uint32_t set)
{
    return code(accessoryManager_->switchImageTo(set));
}

int64_t AccessoryManager::getFWInfo()
{
    return code(accessoryManager_->getFWInfo());
}

int64_t AccessoryManager::setCurrentWithAccessoryId(uint8_t accessoryId)
{
    return code(accessoryManager_->setCurrent(accessoryId));
}

int64_t AccessoryManager::startFirmwareWithSet(uint32_t set)
{
    return code(accessoryManager_->startFirmware(set));
}

int64_t AccessoryManager::abortCommand(const std::string& command)
{
    return code(accessoryManager_->abortCommand(command));
}

int64_t AccessoryManager::setBundleWithVersion(uint32_t version)
{
    return code(accessoryManager_->setBundle(version));
}

void AccessoryManager::testCommand()
{
    accessoryManager_->testCommand();
}

// --- Accessories and connection ------------------------------------------------------

void AccessoryManager::connectableUsbIdsWithVid(uint32_t vid, const std::vector<uint32_t>& pids)
{
    accessoryManager_->connectableUsbIds(vid, pids);
}

void AccessoryManager::setWithVendorId(uint32_t vendorId, uint32_t deviceId)
{
    accessoryManager_->set(vendorId, deviceId);
}

void AccessoryManager::setProtocolWithStrings(const std::vector<std::string>& strings)
{
    accessoryManager_->setProtocol(strings);
}

void AccessoryManager::connectAccessory()
{
    accessoryManager_->connectAccessory();
}

bool AccessoryManager::disconnectAccessory()
{
    return accessoryManager_->disconnectAccessory();
}

uint8_t AccessoryManager::getCurrentAccessoryId()
{
    // When the link reports no current accessory the result is 0, which looks the same as an
    // accessory whose id is 0.
    return accessoryManager_->getCurrentAccessoryId().value_or(0);
}

namespace {

// Null link records are skipped, so the result may be shorter than the input and its positions may
// shift.
std::vector<std::shared_ptr<AccessoryInfo>> copies(const std::vector<std::shared_ptr<L::AccessoryInfo>>& records)
{
    std::vector<std::shared_ptr<AccessoryInfo>> out;
    out.reserve(records.size());
    for (const auto& r : records)
        if (r)
            out.push_back(from(*r));
    return out;
}

} // namespace

std::shared_ptr<AccessoryInfo> AccessoryManager::getAccessoryStatus()
{
    const auto record = accessoryManager_->getAccessoryStatus();
    // A missing link record gives nullptr rather than an empty AccessoryInfo.
    return record ? from(*record) : nullptr;
}

std::vector<std::shared_ptr<AccessoryInfo>> AccessoryManager::getAccessoryList()
{
    return copies(accessoryManager_->getAccessoryList());
}

std::vector<std::shared_ptr<AccessoryInfo>> AccessoryManager::getAccessories()
{
    return copies(accessoryManager_->getAccessories());
}

// Only the accessory id of each remote record is copied; null entries are skipped.
std::vector<std::shared_ptr<RemoteAccessory>> AccessoryManager::getRemoteListFor(uint8_t accessoryId)
{
    std::vector<std::shared_ptr<RemoteAccessory>> out;
    for (const auto& r : accessoryManager_->getRemoteList(accessoryId))
        if (r)
            out.push_back(std::make_shared<RemoteAccessory>(r->accessoryId));
    return out;
}

// --- The link's events ---------------------------------------------------------------

void AccessoryManager::adminEvent(L::AdminEvent event, const L::Value& value)
{
    // A link event the bridge does not know falls back to AccessoryNotReady, so it takes the
    // record branch below. The other events go through from(value), which turns a link accessory
    // record into a LinkObject.
    const AdminEvent e = from(event);
    Value object;
    if (e == AdminEvent::AccessoryReady || e == AdminEvent::AccessoryNotReady) {
        // Without a record the event still goes up, with nothing.
        if (const auto record = value.toAccessoryInfo())
            object = Value(from(*record));
    } else {
        object = from(value);
    }
    // Conversion happens before the delegate is taken, so it is done even when no delegate is set.
    if (DelegateCall d{*this})
        d->adminEvent(rawValue(e), object);
}

void AccessoryManager::receivedResponse(const std::string& command, const L::NamedValues& values, L::Status status)
{
    const OutputList list = from(values);
    if (DelegateCall d{*this})
        d->receivedResponse(command, list, code(status));
}

void AccessoryManager::receivedStatus(L::StatusEvent event, const L::Value& value)
{
    // An unknown link event becomes StatusEvent::Error, which reaches the delegate as code 17.
    if (DelegateCall d{*this})
        d->receivedStatus(rawValue(from(event)), from(value));
}

void AccessoryManager::receivedPushNotification(L::Action action, const std::string& command,
                                                const L::NamedValues& values, L::Status status)
{
    const OutputList list = from(values);
    // The delegate gets the bridge Action position, with Get as 0; an unknown link action falls
    // back to the first case and also gives 0.
    if (DelegateCall d{*this})
        d->receivedPushNotification(rawValue(from(action)), command, list, code(status));
}

} // namespace VoskBridge
