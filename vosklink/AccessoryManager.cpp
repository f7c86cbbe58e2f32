/*
 * Puts an AccessoryEngine behind a command queue. Public send calls build CmdBuffer entries, and
 * queueNewCommand places each one at the head when the caller allows preemption and the current
 * head is preemptible, otherwise at the tail. executeCommandBuffer claims the head under mutex_
 * and hands it to the engine's generic send, or to the engine's image routines for UpdateImage and
 * ReadImage. The engine reports back through receivedAccResponse, imageRequestEnded, adminEvent
 * and receivedStatus, which remove finished entries, pass outcomes to the entry's closure or the
 * delegate, and start the next head. mutex_ guards the queue, the delegate, the operating state,
 * the serial counter and endedInFlight_, and delegate callbacks run outside it. myState is this
 * manager's own Globals; initManager installs it as the shared state and needs set() to have
 * supplied a nonzero vendor id first.
 */
#include "AccessoryManager.h"

#include "AccessoryEngine.h"
#include "FirmwareSupport.h"
#include "platform/SystemLog.h"

#include <algorithm>

namespace VoskLink {

namespace {

// Images are padded to a multiple of this block size; the image send logs a padding note when an
// image, say of 5000 bytes, is not already a multiple.
constexpr size_t kImageBlock = 4096;

// Decimal text of a count or id for log and status lines.
std::string num(uint64_t v)
{
    return std::to_string(v);
}

} // namespace

// myState is a fresh Globals owned by this manager and shared with the engine; thisState holds the
// process-wide instance.
AccessoryManager::AccessoryManager()
    : myState(std::make_shared<Globals>())
    , thisState(Globals::sharedInstance())
    , accessoryEngine_(std::make_shared<AccessoryEngine>(myState))
{
}

// Records the protocol on the manager and as overrideProtocol in this manager's Globals, after the
// delegating constructor has built the engine.
AccessoryManager::AccessoryManager(const std::string& forProtocol)
    : AccessoryManager()
{
    myProtocol = forProtocol;
    myState->overrideProtocol = forProtocol;
}

AccessoryManager::~AccessoryManager()
{
    // The engine's threads must not report into a manager being torn down.
    accessoryEngine_->setDelegate(nullptr);
    // Drops the manager's hold on the delegate under the lock, like any other delegate change.
    setDelegate(nullptr);
}

// Returns a copy taken under the lock so callers can invoke the delegate without holding mutex_.
std::shared_ptr<Vosk2Protocol> AccessoryManager::delegate() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void AccessoryManager::setDelegate(std::shared_ptr<Vosk2Protocol> d)
{
    std::shared_ptr<Vosk2Protocol> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(delegate_);
        delegate_ = std::move(d);
    }
    // `old` may be the last reference; it is released outside the lock.
}

OperatingState AccessoryManager::operatingState() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return operatingState_;
}

void AccessoryManager::setOperatingState(OperatingState s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    operatingState_ = s;
}

// Only the Ready state counts; sends that check it return Failed in any other state.
bool AccessoryManager::isReady() const
{
    return operatingState() == OperatingState::Ready;
}

// Counts every entry, including a running head.
size_t AccessoryManager::queueLength() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cmdBuffer.size();
}

// Names in queue order, head first, copied under the lock.
std::vector<std::string> AccessoryManager::queuedCommands() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : cmdBuffer)
        out.push_back(e.name);
    return out;
}

// The text goes to the delegate as a Message status event; with no delegate it is dropped.
void AccessoryManager::message(const std::string& text)
{
    if (auto d = delegate())
        d->receivedStatus(StatusEvent::Message, Value(text));
}

// --- Start-up and settings ---------------------------------------------------

std::pair<Status, std::string> AccessoryManager::initManager(const std::optional<std::string>& cmdFile,
                                                            const std::optional<Bytes>& cmdData)
{
    // Carries the tag and bus protocol of the current shared state into myState, stamps the
    // library version on both, and then makes myState the shared state.
    auto current = state();
    myState->tag = current->tag;
    myState->busProtocol = current->busProtocol;
    myState->version = libraryVersion();
    current->version = libraryVersion();
    setState(myState);
    // A vendor id still zero stops here: the state is already swapped, but the engine is neither
    // given a delegate nor initialized.
    if (myState->vendorId == 0)
        return {Status::Failed, myState->version};

    diagPrint("Vosk2Framework Version: " + myState->version);
    // From here the engine reports into this manager; the destructor detaches it again.
    accessoryEngine_->setDelegate(this);
    accessoryEngine_->initController(myState, cmdFile, cmdData, true);
    return {Status::Success, myState->version};
}

bool AccessoryManager::defineCommands(const std::optional<std::string>& file, const std::optional<Bytes>& data)
{
    return accessoryEngine_->defineGenericCommands(file, data);
}

// Uses the module id held in this manager's Globals.
bool AccessoryManager::define(const std::string& command, uint8_t group, uint8_t id, CommandType type,
                              const FormatTriple& setFormat, const std::optional<FormatTriple>& getFormat)
{
    return define(command, myState->moduleId, group, id, type, setFormat, getFormat);
}

bool AccessoryManager::define(const std::string& command, uint8_t module, uint8_t group, uint8_t id,
                              CommandType type, const FormatTriple& setFormat,
                              const std::optional<FormatTriple>& getFormat)
{
    // Names and types are parallel vectors; a count mismatch in either format rejects the
    // definition before it reaches the engine.
    if (setFormat.outputNames.size() != setFormat.outputTypes.size())
        return false;
    if (getFormat && getFormat->outputNames.size() != getFormat->outputTypes.size())
        return false;
    // Registered in the AppBank group, the same group that getSupportedCommands lists by default.
    return accessoryEngine_->addToCommand("AppBank", command, group, id, module, type, false, setFormat, getFormat);
}

bool AccessoryManager::define(const std::string& command, uint8_t group, uint8_t id, CommandType type,
                              const NamedFormat& setFormat, const std::optional<NamedFormat>& getFormat)
{
    // Splits each name and type pair into the parallel vectors of a FormatTriple, so the counts
    // always match and no length check is needed; this overload registers with module 0.
    auto split = [](const NamedFormat& f) {
        FormatTriple t;
        t.inputs = f.first;
        for (const auto& [name, ptype] : f.second) {
            t.outputNames.push_back(name);
            t.outputTypes.push_back(ptype);
        }
        return t;
    };
    std::optional<FormatTriple> get;
    if (getFormat)
        get = split(*getFormat);
    return accessoryEngine_->addToCommand("AppBank", command, group, id, 0, type, false, split(setFormat), get);
}

// Applies the setting to this manager's Globals only.
void AccessoryManager::setEnv(Settings setting, bool on, const std::string& str)
{
    VoskLink::setEnv(*myState, setting, on, str);
}

void AccessoryManager::usbEnumerationWait(uint32_t time)
{
    // Writes the wait time into whatever state() currently returns.
    state()->usbEnumerationWaitTime = time;
}

std::vector<std::string> AccessoryManager::getSupportedCommands(const std::optional<std::string>& forGroup) const
{
    // Without a group, lists the AppBank commands that the define overloads add to.
    return accessoryEngine_->supportedCommands(forGroup.value_or("AppBank"));
}

void AccessoryManager::connectableUsbIds(uint32_t vid, const std::vector<uint32_t>& pids)
{
    // Replaces any product id list already stored for this vendor id.
    myState->usbIds2Connect[vid] = pids;
}

void AccessoryManager::set(uint32_t vendorId, uint32_t deviceId)
{
    myState->vendorId = vendorId;
    myState->deviceId = deviceId;
}

void AccessoryManager::connectAccessory() {}

void AccessoryManager::setProtocol(const std::vector<std::string>& strings)
{
    // Replaces the whole list of accepted protocol strings.
    myState->validProtocols = strings;
}

// --- Sends -------------------------------------------------------------------

Status AccessoryManager::queueAndRun(CmdBuffer entry, bool noPreempt, const char* marker, bool announcePreempt)
{
    // The name is copied first because the entry is moved into the queue.
    const std::string name = entry.name;
    uint64_t serial = 0;
    // The serial lets executeCommandBuffer tell whether a busy head is the caller's own entry.
    const bool atHead = queueNewCommand(std::move(entry), noPreempt, &serial);
    if (atHead && announcePreempt)
        diagPrint("❤️Preempted! Adding " + name + " to head of queue");
    diagPrint(myState->tag + marker + name + ": Command BufferCount = " + num(queueLength()));
    // Runs the head, which may be this entry or an earlier one; for ordinary commands the result
    // is Queued and the outcome arrives later through the response path.
    return executeCommandBuffer(serial);
}

Status AccessoryManager::sendCommand(Action action, const std::string& command, uint32_t address,
                                     const std::vector<Value>& inParams, uint8_t)
{
    // Needs an active accessory and the Ready state.
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    if (!isReady())
        return Status::Failed;
    CmdBuffer e;
    e.name = command;
    e.action = action;
    e.input = inParams;
    e.addr = address;
    // Allows preemption, so if the head is preemptible this entry goes ahead of it.
    return queueAndRun(std::move(e), false, " ============== 1: ", false);
}

Status AccessoryManager::sendCommand(const std::string& command, uint32_t from, ImageType type, uint8_t)
{
    // Reuse runs as an engine sequence and does not pass through the queue.
    auto entry = findAccessory(myState->activeAccessory);
    if (!entry || !entry->accessory)
        return Status::NoActiveAccessory;
    // Single-image accessories have nothing to reuse, and this overload accepts only the
    // ReuseImage command.
    if (entry->accessory->fwTech == FWTech::Single || command != "ReuseImage")
        return Status::NotSupported;
    // The set byte is shifted into a nibble on the wire.
    if (from > 15)
        return Status::InputError;
    // Set and section are stored in Globals before any earlier sequences are cleared and the reuse
    // sequence is loaded and run.
    myState->reuseImage = from;
    myState->reuseSection = type;
    accessoryEngine_->clearSequences();
    accessoryEngine_->load(SequenceEntry::sequenceElement(0, Sequences::ReuseImage));
    accessoryEngine_->executeSequenceBuffer();
    return Status::Success;
}

Status AccessoryManager::sendCommand(const std::string& command, uint32_t address, uint32_t size, ImageType type,
                                     uint32_t set, uint8_t to)
{
    // Needs either an explicit address and size, both nonzero, or an image type to look them up;
    // address 0x1000 with size 0 and type None therefore fails.
    if (!((address != 0 && size != 0) || type != ImageType::None))
        return Status::Failed;
    // With a type and an active accessory, address and size come from the accessory's image map
    // for set 1 when set is nonzero, else set 0; Persist keeps the passed values, which are still
    // scaled below.
    if (type != ImageType::None && myState->activeAccessory != 0) {
        auto entry = findAccessory(myState->activeAccessory);
        if (!entry || !entry->accessory)
            return Status::Failed;
        const auto map = set != 0 ? entry->accessory->imageMap1 : entry->accessory->imageMap0;
        switch (type) {
        case ImageType::Parameters:
            address = map->paramsAddress;
            size = map->paramsSize;
            break;
        case ImageType::Firmware:
            address = map->firmwareAddress;
            size = map->firmwareSize;
            break;
        case ImageType::Data:
            address = map->dataAddress;
            size = map->dataSize;
            break;
        default:
            break;
        }
        // Units of 4096 bytes; anything larger no longer fits 32 bits.
        if (size >= 0x100000)
            return Status::InputError;
        // Map sizes are in 4096-byte blocks: 0x20 becomes 0x20000 bytes, and the largest accepted,
        // 0xFFFFF, gives 0xFFFFF000.
        size *= 4096;
    }
    CmdBuffer e;
    e.name = command;
    e.action = Action::Get;
    // The engine gets type, set, address and byte size as inputs; address and size also stay on
    // the entry, where image() uses them to start a ReadImage.
    e.input = {Value(static_cast<uint64_t>(rawValue(type))), Value(set), Value(address), Value(size)};
    e.addr = address;
    e.size = size;
    e.accId = to;
    // A read can be preempted by later sends that allow it.
    e.preemptible = true;
    return queueAndRun(std::move(e), false, " ============== 1: ", false);
}

uint32_t AccessoryManager::get(uint32_t version, const Bytes& images)
{
    // A caller-given version wins; zero means the version is read from the image text.
    if (version != 0)
        return version;
    static const std::string marker = "appversion\": \"";
    // Finds the first appversion key in the image bytes, then parses the decimal digits after its
    // opening quote.
    auto it = std::search(images.begin(), images.end(), marker.begin(), marker.end());
    if (it == images.end())
        return 0;
    it += static_cast<long>(marker.size());
    uint64_t v = 0;
    size_t digits = 0;
    for (; it != images.end() && *it >= '0' && *it <= '9'; ++it) {
        v = v * 10 + static_cast<uint64_t>(*it - '0');
        // More digits than a version has: not a version.
        if (++digits > 9)
            return 0;
    }
    // Needs at least one digit and a closing quote right after the digits; otherwise 0.
    if (digits == 0 || it == images.end() || *it != '"')
        return 0;
    // The last two decimal digits become the minor in bits 8 to 15, and the rest plus one becomes
    // the major from bit 16 up: 1234 gives major 13 and minor 34, so 0x0D2200.
    return static_cast<uint32_t>(((v / 100 + 1) << 16) | ((v % 100) << 8));
}

Bytes AccessoryManager::padImage(Bytes image)
{
    return addPadding(std::move(image));
}

Status AccessoryManager::sendCommand(const std::string& command, uint32_t address, const Bytes& image,
                                     uint32_t version, ImageType type, bool runApp, uint32_t set, uint8_t)
{
    // These checks run before the set is stored, so a rejected call leaves FwRunSet unchanged; the
    // set must fit the byte it is stored in.
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    if (!isReady())
        return Status::Failed;
    if (image.empty())
        return Status::InputError;
    if (set > 255)
        return Status::InputError;
    CmdBuffer e;
    e.name = command;
    e.action = Action::Set;
    e.addr = address;
    // The version comes from the caller or is parsed from the unpadded image.
    e.version = get(version, image);
    myState->FwRunSet = static_cast<uint8_t>(set);
    if (image.size() % kImageBlock != 0)
        diagPrint("... padding ...");
    // The padded bytes sit behind a shared const pointer, so copies of the entry such as the head
    // copy in executeCommandBuffer refer to the same bytes.
    e.image = std::make_shared<const Bytes>(padImage(image));
    e.type = type;
    e.runApp = runApp;
    e.preemptible = true;
    // The write goes to the tail even when the head is preemptible; being preemptible itself, it
    // lets later sends go ahead of it.
    return queueAndRun(std::move(e), true, " ============== 2: ", false);
}

Status AccessoryManager::switchImageTo(uint32_t set)
{
    auto entry = findAccessory(myState->activeAccessory);
    // Sent straight to the engine, bypassing the queue; refused for single-image accessories.
    if (!entry || !entry->accessory || entry->accessory->fwTech == FWTech::Single)
        return Status::NotSupported;
    return accessoryEngine_->sendCommand("SelectImageSet", Action::Set, std::vector<Value>{Value(set)}, 0, 0);
}

Status AccessoryManager::getFWInfo()
{
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    // Sent straight to the engine with the queue bypassed.
    return accessoryEngine_->sendCommand("FWInfo", Action::Get, std::vector<Value>{Value(0)}, 0, 0);
}

Status AccessoryManager::setCurrent(uint8_t accessoryId)
{
    Status status = Status::Failed;
    // In queued mode a zero id is refused; otherwise the switch waits at the tail and runs at once
    // only if no enumeration is in progress, and the caller gets Pending either way.
    if (myState->queueSetCurrent) {
        if (accessoryId == 0)
            return Status::Failed;
        CmdBuffer e;
        e.name = "SetCurrent";
        e.action = Action::Get;
        e.input = {Value(static_cast<unsigned>(accessoryId))};
        uint64_t serial = 0;
        queueNewCommand(std::move(e), true, &serial);
        if (enumeratingAccId() == 0)
            executeCommandBuffer(serial);
        status = Status::Pending;
        Sys::sysLog("✳️ SetCurrent: Mgr: " + num(accessoryId) + ": " + toString(status));
        return status;
    }
    const uint8_t enumerating = enumeratingAccId();
    // Direct mode acts only while nothing is enumerating and for a nonzero id; the accessory
    // becomes active only if its HID device is accepted by the engine.
    if (enumerating == 0 && accessoryId != 0) {
        auto entry = findAccessory(accessoryId);
        if (entry && entry->hidAccessory && entry->hidAccessory->device
            && accessoryEngine_->setCurrent(entry->hidAccessory->device)) {
            myState->activeAccessory = accessoryId;
            status = Status::Success;
        }
        Sys::sysLog("✳️ SetCurrent: Mgr: " + num(accessoryId) + ": " + toString(status));
        return status;
    }
    // During an enumeration, or for id 0, nothing changes and Failed is returned.
    Sys::sysLog("✳️ SetCurrent: Mgr: [" + num(accessoryId) + ": " + num(enumerating) + "] " + toString(status));
    return status;
}

Status AccessoryManager::startFirmware(uint32_t set)
{
    // The set is kept in Globals as a byte before Run2App is sent straight to the engine.
    if (set > 255)
        return Status::InputError;
    myState->FwRunSet = static_cast<uint8_t>(set);
    const Status s = accessoryEngine_->sendCommand("Run2App", Action::Set, std::vector<Value>{Value(1)}, 0, 0);
    if (s != Status::Success)
        diagPrint(std::string("Error in setting Run to App: ") + toString(s));
    return s;
}

Status AccessoryManager::setBundle(uint32_t version)
{
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    return accessoryEngine_->sendCommand("AccFWVersion", Action::Set, std::vector<Value>{Value(version)}, 0, 0);
}

Status AccessoryManager::sendCommand(const std::optional<std::string>& command, Action action,
                                     const std::vector<Value>& input, uint32_t addr, uint8_t to, bool replyReqd)
{
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    if (!command || command->empty())
        return Status::InputError;
    // With replyReqd, an entry holding only name and action is queued so that the reply can be
    // matched in receivedAccResponse; the command itself goes straight to the engine below, not
    // through executeCommandBuffer.
    if (replyReqd) {
        CmdBuffer e;
        e.name = *command;
        e.action = action;
        if (queueNewCommand(std::move(e), false))
            diagPrint("❤️Preempted! Adding " + *command + " to head of queue");
    }
    diagPrint(myState->tag + " ============== 3: " + *command + ": Command BufferCount = " + num(queueLength()));
    return accessoryEngine_->sendCommand(*command, action, input, addr, to);
}

Status AccessoryManager::queueNamed(Action action, const std::vector<Value>& values, CommandCompletion cb, uint8_t to,
                                    const char* marker)
{
    // The first value must be non-empty text naming the command, and the rest are its inputs: a
    // text value followed by 5 queues that name with inputs {5}.
    if (values.empty() || !values.front().isText() || values.front().toText().empty())
        return Status::InputError;
    CmdBuffer e;
    e.name = values.front().toText();
    e.action = action;
    e.input.assign(values.begin() + 1, values.end());
    e.accId = to;
    e.closure = std::move(cb);
    // Announces a preemption when the entry lands at the head.
    return queueAndRun(std::move(e), false, marker, true);
}

Status AccessoryManager::sendCommand(Action action, const std::vector<Value>& values, uint8_t to)
{
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    if (!isReady())
        return Status::Failed;
    // A nonzero target must be a remote whose primary link is the active accessory.
    if (to != 0 && !validRemote(to))
        return Status::Error;
    return queueNamed(action, values, nullptr, to, " ============== 4: ");
}

// Outcomes go to cb instead of the delegate; entries are queued with target 0.
Status AccessoryManager::sendCommand(Action action, const std::vector<Value>& values, CommandCompletion cb, uint8_t)
{
    if (myState->activeAccessory == 0)
        return Status::NoActiveAccessory;
    if (!isReady())
        return Status::Failed;
    return queueNamed(action, values, std::move(cb), 0, " ============== 5: ");
}

Status AccessoryManager::sendDataCommand(Action action, const std::vector<Value>& values)
{
    // A missing accessory and a non-Ready state both report Failed here.
    if (myState->activeAccessory == 0 || !isReady())
        return Status::Failed;
    return queueNamed(action, values, nullptr, 0, " ============== 6: ");
}

bool AccessoryManager::validRemote(uint8_t id) const
{
    auto entry = findAccessory(id);
    // An unknown id fails; a known one must be linked through the active accessory.
    return entry && entry->primaryLink == myState->activeAccessory;
}

void AccessoryManager::testCommand()
{
    accessoryEngine_->testCommand();
}

bool AccessoryManager::disconnectAccessory()
{
    // Only on success is the queue cleared, without reporting any outcome for its entries, and the
    // manager set back to Initialized.
    const bool done = accessoryEngine_->disconnectAccessory();
    if (done) {
        std::lock_guard<std::mutex> lock(mutex_);
        cmdBuffer.clear();
        endedInFlight_.clear();
        operatingState_ = OperatingState::Initialized;
    }
    return done;
}

// --- Registry views ------------------------------------------------------------

std::optional<uint8_t> AccessoryManager::getCurrentAccessoryId() const
{
    // Zero stands for no active accessory.
    const uint8_t id = myState->activeAccessory;
    if (id == 0)
        return std::nullopt;
    return id;
}

std::shared_ptr<AccessoryInfo> AccessoryManager::getAccessoryStatus() const
{
    auto entry = findAccessory(myState->activeAccessory);
    return entry ? entry->accessory : nullptr;
}

std::vector<std::shared_ptr<AccessoryInfo>> AccessoryManager::getAccessoryList() const
{
    std::vector<std::shared_ptr<AccessoryInfo>> out;
    // Direct accessories only; entries with a tunnel header are remotes.
    for (const auto& [id, entry] : accessoryList())
        if (!entry->tunnelHeader && entry->accessory)
            out.push_back(entry->accessory);
    return out;
}

std::vector<std::shared_ptr<RemoteAccessory>> AccessoryManager::getRemoteList(uint8_t forId) const
{
    std::vector<std::shared_ptr<RemoteAccessory>> out;
    // forId 0 lists the remotes behind every primary link.
    for (const auto& [id, entry] : accessoryList())
        if (entry->tunnelHeader && entry->remoteAccessory && (forId == 0 || entry->primaryLink == forId))
            out.push_back(entry->remoteAccessory);
    return out;
}

std::vector<std::shared_ptr<AccessoryInfo>> AccessoryManager::getAccessories() const
{
    std::vector<std::shared_ptr<AccessoryInfo>> out;
    // Direct and tunneled entries alike, whenever an AccessoryInfo record is present.
    for (const auto& [id, entry] : accessoryList())
        if (entry->accessory)
            out.push_back(entry->accessory);
    return out;
}

// --- The queue -----------------------------------------------------------------

bool AccessoryManager::queueNewCommand(CmdBuffer entry, bool noPreempt, uint64_t* serial)
{
    bool atHead = false;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Serials rise by one per entry and identify it even when names repeat.
        entry.serial = nextSerial_++;
        if (serial)
            *serial = entry.serial;
        // A running preemptible head pushed to second place keeps its active flag.
        if (!noPreempt && !cmdBuffer.empty() && cmdBuffer.front().preemptible) {
            cmdBuffer.insert(cmdBuffer.begin(), std::move(entry));
            atHead = true;
        } else {
            cmdBuffer.push_back(std::move(entry));
        }
        length = cmdBuffer.size();
    }
    if (atHead)
        diagPrint(" ---queue Command: preemt: false");
    diagPrint("MGR: QNew Command: cmdBuffer.count = " + num(length));
    // True when the entry was put at the head.
    return atHead;
}

Status AccessoryManager::executeCommandBuffer(std::optional<uint64_t> justQueued)
{
    CmdBuffer head;
    size_t length = 0;
    bool busy = false;
    bool ownStarted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the head is ever started; its active flag marks it as running.
        length = cmdBuffer.size();
        if (!cmdBuffer.empty()) {
            busy = cmdBuffer.front().active;
            // ownStarted is true when the busy head is the entry the caller just queued.
            ownStarted = busy && justQueued == cmdBuffer.front().serial;
            if (!busy) {
                // Claimed under the lock, so a nested or concurrent run cannot
                // start the same entry twice.
                cmdBuffer.front().active = true;
                // A copy is run outside the lock while the queue keeps the original.
                head = cmdBuffer.front();
            }
        }
    }
    diagPrint("#️⃣" + myState->tag + " ---Manager: Executing command buffer ---Count=" + num(length));
    if (length == 0)
        return Status::Queued;
    if (busy) {
        // Told to the caller whose entry now waits; a run started by an
        // event has nobody to tell, and its entry may not be waiting at all.
        if (justQueued && !ownStarted)
            message("CmdBuffer Busy: " + num(length));
        return Status::Queued;
    }

    // UpdateImage and ReadImage are started by image(); every other name goes to the engine's
    // generic send.
    const ImageStart img = image(head);
    Status s = img.status;
    if (!img.handled) {
        s = accessoryEngine_->sendCommand(head.name, head.action, head.addr, head.input, head.accId);
        diagPrint(myState->tag + " " + head.name + " : " + toString(s));
    }
    // Image starts accept Success or Submitted, other sends only Success; anything else counts as
    // refused and is removed.
    const bool refused = img.handled ? (s != Status::Success && s != Status::Submitted) : s != Status::Success;
    if (refused)
        dropRefused(head, s);
    // Image starts return their own status; other commands return Queued and finish through the
    // response path, even when refused here.
    return img.handled ? s : Status::Queued;
}

void AccessoryManager::dropRefused(const CmdBuffer& head, Status s)
{
    bool removed = false;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Matched by serial, so an entry with the same name elsewhere in the queue is untouched.
        auto it = std::find_if(cmdBuffer.begin(), cmdBuffer.end(),
                               [&](const CmdBuffer& e) { return e.serial == head.serial; });
        if (it != cmdBuffer.end()) {
            cmdBuffer.erase(it);
            removed = true;
        }
        length = cmdBuffer.size();
    }
    // Already ended by an outcome that raced the refusal.
    if (!removed)
        return;
    diagPrint(myState->tag + " ============== Removing " + head.name + ": Command BufferCount = " + num(length));
    // The caller was told Queued; the refusal is its outcome.
    deliver(head, {}, s);
    // The next head is tried at once, so a run of refused heads is worked through one after
    // another.
    executeCommandBuffer();
}

AccessoryManager::ImageStart AccessoryManager::image(const CmdBuffer& head)
{
    // An image write needs bytes and is routed by type; None counts as Submitted without calling
    // the engine.
    if (head.name == "UpdateImage") {
        if (!head.image)
            return {true, Status::InputError};
        const Bytes& img = *head.image;
        switch (head.type) {
        case ImageType::None:
            return {true, Status::Submitted};
        // Each type places the image in its own slot of updateImage (parameters, firmware or data)
        // with the version, leaving the other slots empty.
        case ImageType::Parameters:
            return {true, accessoryEngine_->updateImage(head.addr, nullptr, 0, &img, head.version, nullptr,
                                                        0, head.runApp, false)};
        case ImageType::Firmware:
            return {true, accessoryEngine_->updateImage(head.addr, &img, head.version, nullptr, 0, nullptr,
                                                        0, head.runApp, false)};
        case ImageType::Data:
            return {true, accessoryEngine_->updateImage(head.addr, nullptr, 0, nullptr, 0, &img,
                                                        head.version, head.runApp, false)};
        case ImageType::Persist:
            // Persist data takes only the address and the bytes.
            return {true, accessoryEngine_->updatePersistData(head.addr, img)};
        }
        // A type value outside the listed cases refuses the write.
        return {true, Status::InputError};
    }
    if (head.name == "ReadImage") {
        // A read starts with the entry's address and byte size and always counts as submitted.
        accessoryEngine_->readImage(head.addr, head.size);
        return {true, Status::Submitted};
    }
    // Not an image request, so the caller sends it generically.
    return {false, Status::Success};
}

// Removes every entry with this name, running or not, without reporting an outcome.
void AccessoryManager::remove(const std::string& command)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cmdBuffer.erase(std::remove_if(cmdBuffer.begin(), cmdBuffer.end(),
                                   [&](const CmdBuffer& e) { return e.name == command; }),
                    cmdBuffer.end());
}

void AccessoryManager::setChallengeResponder(ChallengeResponder responder)
{
    accessoryEngine_->setChallengeResponder(std::move(responder));
}

void AccessoryManager::imageRequestEnded(Status status)
{
    std::optional<CmdBuffer> ended;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ends only an image request at the head; any other head, or an empty queue, leaves the
        // queue alone.
        if (!cmdBuffer.empty() && isImageRequest(cmdBuffer.front())) {
            ended = std::move(cmdBuffer.front());
            cmdBuffer.erase(cmdBuffer.begin());
        }
        length = cmdBuffer.size();
    }
    if (!ended)
        return;
    diagPrint(myState->tag + " ============== Removing " + ended->name + ": Command BufferCount = " + num(length));
    // A write reports its end through status events; a read has no other
    // outcome than its response.
    if (ended->name == "ReadImage")
        deliver(*ended, {}, status);
    // Then starts whatever is now at the head.
    executeCommandBuffer();
}

bool AccessoryManager::isImageRequest(const CmdBuffer& e)
{
    return e.name == "UpdateImage" || e.name == "ReadImage";
}

void AccessoryManager::deliver(const CmdBuffer& entry, const NamedValues& values, Status status)
{
    // An entry's own completion takes priority, then the delegate; with neither, the outcome is
    // dropped.
    if (entry.closure)
        entry.closure(entry.name, values, status);
    else if (auto d = delegate())
        d->receivedResponse(entry.name, values, status);
}

void AccessoryManager::dropAll(Status status)
{
    std::vector<CmdBuffer> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The queue is emptied in one swap under the lock, and callbacks run after the lock is
        // released.
        dropped.swap(cmdBuffer);
        for (const auto& e : dropped)
            // Its session task still ends with this status; that late
            // outcome is not reported a second time.
            if (e.active && !isImageRequest(e))
                endedInFlight_.push_back(e.name);
    }
    diagPrint(myState->tag + " ============== Removing all: Command BufferCount = 0");
    for (const auto& e : dropped)
        deliver(e, {}, e.aborted ? Status::Aborted : status);
}

bool AccessoryManager::lateOutcome(const std::string& command, const NamedValues& values, Status status)
{
    // Only a TimeOut with no values can be the late end of a dropped command.
    if (status != Status::TimeOut || !values.empty())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Each recorded name absorbs one matching outcome; a name recorded twice absorbs two.
    auto it = std::find(endedInFlight_.begin(), endedInFlight_.end(), command);
    if (it == endedInFlight_.end())
        return false;
    endedInFlight_.erase(it);
    return true;
}

std::optional<size_t> AccessoryManager::removeHeadNamed(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Removes only the head, and only when its name matches.
    if (cmdBuffer.empty() || cmdBuffer.front().name != name)
        return std::nullopt;
    cmdBuffer.erase(cmdBuffer.begin());
    // On removal, returns the remaining length.
    return cmdBuffer.size();
}

void AccessoryManager::receivedAccResponse(const std::string& command, const NamedValues& values, Status status)
{
    if (lateOutcome(command, values, status)) {
        diagPrint(myState->tag + " AccessoryManager: already ended: " + command);
        return;
    }
    Status reported = status;
    bool matched = false;
    CommandCompletion closure;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An aborted head turns the reported status into Aborted; that status is used only when
        // the head matches this command.
        if (!cmdBuffer.empty() && cmdBuffer.front().aborted)
            reported = Status::Aborted;
        // A response matches only the head, by name; a Notification leaves the entry queued so
        // more can follow, and any other status ends it.
        if (!cmdBuffer.empty() && cmdBuffer.front().name == command) {
            matched = true;
            closure = cmdBuffer.front().closure;
            if (status != Status::Notification)
                cmdBuffer.erase(cmdBuffer.begin());
            length = cmdBuffer.size();
        }
    }
    diagPrint(myState->tag + " AccessoryManager:Received Responsefrom for command: " + command);
    if (matched) {
        if (status != Status::Notification)
            diagPrint(myState->tag + " ============== Removing " + command + ": Command BufferCount = " + num(length));
        if (closure)
            closure(command, values, reported);
        else if (auto d = delegate())
            d->receivedResponse(command, values, reported);
    } else {
        // With no matching head, the response goes to the delegate with its own status, even if a
        // closure waits elsewhere in the queue.
        diagPrint(myState->tag + " AccessoryManager: " + command);
        if (auto d = delegate())
            d->receivedResponse(command, values, status);
    }
    // Each response, matched or not, lets the next head start.
    executeCommandBuffer();
}

Status AccessoryManager::abortCommand(const std::string& command)
{
    bool wasActive = false;
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An image write at the head cannot be aborted.
        if (command == "UpdateImage" && !cmdBuffer.empty() && cmdBuffer.front().name == "UpdateImage")
            return Status::NotSupported;
        // Only the first entry with this name is affected.
        auto it = std::find_if(cmdBuffer.begin(), cmdBuffer.end(),
                               [&](const CmdBuffer& e) { return e.name == command; });
        if (it == cmdBuffer.end())
            return Status::NotFound;
        // A running entry stays queued and marked aborted until its outcome arrives; a waiting one
        // is removed at once without a callback.
        if (it->active) {
            it->aborted = true;
            wasActive = true;
        } else {
            cmdBuffer.erase(it);
        }
        length = cmdBuffer.size();
    }
    if (wasActive) {
        accessoryEngine_->abortCommand(command);
        // Pending: the outcome will come back reported as Aborted.
        return Status::Pending;
    }
    diagPrint("\xEF\xBF\xBD --- Aborted Command " + command + " ---");
    diagPrint("============== Removing " + command + ": Command BufferCount = " + num(length));
    return Status::Success;
}

// --- Engine events ---------------------------------------------------------------

void AccessoryManager::adminEvent(VoskLink::adminEvent event, uint8_t accId, Dest destination)
{
    diagPrint(myState->tag + "  Manager: Received Admin event from Accessory Handler " + toString(event)
              + " : Dest:" + (destination == Dest::App ? "App" : "Framework"));
    // Looks up the AccessoryInfo record for an id, or null.
    auto recordOf = [](uint8_t id) -> std::shared_ptr<AccessoryInfo> {
        auto entry = findAccessory(id);
        return entry ? entry->accessory : nullptr;
    };
    auto d = delegate();
    const Value idValue(static_cast<unsigned>(accId));

    // Framework events adjust the operating state and queue; the code after this switch handles
    // events meant for the app.
    if (destination == Dest::Framework) {
        switch (event) {
        case adminEvent::AccessoryDisconnected:
            // The state goes Down only once no accessory remains registered.
            if (accessoryList().empty())
                setOperatingState(OperatingState::Down);
            if (d)
                d->adminEvent(AdminEvent::AccessoryDisconnected, idValue);
            return;
        case adminEvent::AccessoryReady:
            setOperatingState(OperatingState::Ready);
            if (d)
                d->adminEvent(AdminEvent::AccessoryConnected, idValue);
            return;
        case adminEvent::Resetting:
            // A reset fails every queued entry with TimeOut.
            dropAll(Status::TimeOut);
            return;
        case adminEvent::QueuesEmpty:
            // Restarts the queue when the engine reports its own queues drained while entries
            // still wait.
            if (queueLength() > 0)
                executeCommandBuffer();
            return;
        case adminEvent::PendingEnumeration: {
            CmdBuffer e;
            e.name = "Enumerate";
            e.action = Action::Get;
            // An image write waits at the head for the accessory that comes
            // back from its bootloader jump; the probe of that accessory
            // must not wait behind it.
            queueNewCommand(std::move(e), false);
            // With a preemptible head the probe is now the head and starts here; otherwise it
            // waits at the tail.
            executeCommandBuffer();
            return;
        }
        default:
            diagPrint("AccessoryManager: AdminEvent - support in the works");
            return;
        }
    }

    diagPrint(std::string("🏀 Manager: Admin Event: ") + toString(event));
    switch (event) {
    case adminEvent::AccessoryDisconnected: {
        if (accessoryList().empty())
            setOperatingState(OperatingState::Down);
        const uint8_t active = myState->activeAccessory;
        Sys::sysLog("MGR: REMOVING ACC: " + num(accId) + ", active: " + num(active));
        // Only when the active accessory goes: entries whose names are not in requireExecuteCmds
        // are dropped without callbacks.
        if (accId == active) {
            size_t length = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                cmdBuffer.erase(std::remove_if(cmdBuffer.begin(), cmdBuffer.end(),
                                               [&](const CmdBuffer& e) {
                                                   return requireExecuteCmds.count(e.name) == 0;
                                               }),
                                cmdBuffer.end());
                length = cmdBuffer.size();
            }
            diagPrint("+++ CmdBuffer after removing cmds - " + num(length));
        }
        // The accessory then leaves the registry and its USB records.
        VoskLink::remove(nullptr, accId);
        // The id was recorded as taken when the accessory was registered.
        eraseUsbDevId(accId);
        eraseUsbDevice(accId);
        if (d)
            d->adminEvent(AdminEvent::AccessoryDisconnected, idValue);
        return;
    }
    case adminEvent::AccessoryReady:
    case adminEvent::AccessoryNotReady: {
        // Both events set Ready and differ only in the event passed to the delegate, which
        // receives the accessory record rather than the id.
        setOperatingState(OperatingState::Ready);
        const bool ready = event == adminEvent::AccessoryReady;
        if (auto rec = recordOf(accId)) {
            if (d)
                d->adminEvent(ready ? AdminEvent::AccessoryReady : AdminEvent::AccessoryNotReady, Value(rec));
        } else {
            diagPrint(std::string("========  Accessory ") + (ready ? "Ready" : "Not Ready") + " for: " + num(accId)
                      + " ==== but accInfo is nil =====");
        }
        return;
    }
    case adminEvent::AccessoryConnected: {
        bool reset = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            operatingState_ = OperatingState::Ready;
            // A head left marked active is reset, so the next run starts it again instead of
            // treating the queue as busy.
            if (!cmdBuffer.empty() && cmdBuffer.front().active) {
                cmdBuffer.front().active = false;
                reset = true;
            }
        }
        if (reset)
            diagPrint("CmdBuffer has active entry when acc is Ready, resetting flag");
        if (d)
            d->adminEvent(AdminEvent::AccessoryConnected, idValue);
        return;
    }
    case adminEvent::AccessoryModified:
        // Forwarded only when a record exists and a delegate is set.
        if (auto rec = recordOf(accId); rec && d)
            d->adminEvent(AdminEvent::AccessoryModified, Value(rec));
        return;
    case adminEvent::TimeOut:
        if (d)
            d->adminEvent(AdminEvent::TimeOut, idValue);
        return;
    default:
        diagPrint(std::string("MGR: Admin Event for App: ") + toString(event) + " - noop");
        return;
    }
}

void AccessoryManager::receivedStatus(FrmWrkStatusEvent event, const Value& value)
{
    auto d = delegate();
    auto forward = [&](StatusEvent e, const Value& v) {
        if (d)
            d->receivedStatus(e, v);
    };
    // A Status value prints by name; anything else as it is.
    auto describeStatus = [](const Value& v) -> std::string {
        if (v.isInteger() || v.isUnsigned()) {
            const int64_t i = v.toInt();
            // Integers from 0 up to the NoActiveAccessory value print by Status name; text prints
            // as itself and other numbers as digits.
            if (i >= 0 && i <= static_cast<int64_t>(Status::NoActiveAccessory))
                return toString(static_cast<Status>(i));
        }
        return v.isText() ? v.toText() : std::to_string(v.toInt());
    };
    // Removes an UpdateImage head and reports the new length to the delegate and the log; returns
    // false when the head was something else.
    auto removeImageHead = [&](const char* line) {
        if (auto length = removeHeadNamed("UpdateImage")) {
            forward(StatusEvent::Message, Value("CmdBuffer: " + num(*length)));
            diagPrint(std::string(line) + num(*length));
            return true;
        }
        return false;
    };

    switch (event) {
    case FrmWrkStatusEvent::EraseProgress:
        forward(StatusEvent::EraseProgress, value);
        return;
    case FrmWrkStatusEvent::Progress:
        forward(StatusEvent::UpdateProgress, value);
        return;
    case FrmWrkStatusEvent::PrepImageUpdate:
        forward(StatusEvent::PrepImageUpdate, value);
        return;
    case FrmWrkStatusEvent::PrepImageUpdateFailed:
        // A failed preparation drops every queued UpdateImage entry, not just the head.
        remove("UpdateImage");
        forward(StatusEvent::PrepImageUpdateFailed, value);
        return;
    case FrmWrkStatusEvent::ImageUpdateComplete:
        diagPrint("-- Image Update Complete --- " + describeStatus(value));
        // The end of the transfer goes out as progress; the app's completion event comes with
        // ImageCommit.
        forward(StatusEvent::UpdateProgress, value);
        return;
    case FrmWrkStatusEvent::ImageUpdateError:
        forward(StatusEvent::ImageUpdateError, value);
        return;
    case FrmWrkStatusEvent::ImageCommit:
        forward(StatusEvent::ImageUpdateComplete, value);
        return;
    case FrmWrkStatusEvent::CommitConfig:
        diagPrint("-- Committed Config Parameters -- " + describeStatus(value));
        // The committed configuration ends the image write at the head.
        removeImageHead("============== Removing UpdateImage: Command BufferCount = ");
        forward(StatusEvent::ImageUpdateFinalize, value);
        return;
    case FrmWrkStatusEvent::CyclePlugin:
        forward(StatusEvent::CyclePlugin, value);
        return;
    case FrmWrkStatusEvent::Message:
        forward(StatusEvent::Message, value);
        return;
    case FrmWrkStatusEvent::Debug:
        // Debug text reaches the app only with debug set in Globals.
        if (myState->debug)
            forward(StatusEvent::Message, value);
        return;
    case FrmWrkStatusEvent::ImageUpdatePreparing:
        forward(StatusEvent::ImageUpdatePreparing, value);
        return;
    case FrmWrkStatusEvent::ImageUpdateInterrupted:
        // An interrupted write leaves the queue, and the app is told the remaining length.
        removeImageHead("============== X Removing UpdateImage: Command BufferCount = ");
        forward(StatusEvent::Message, Value("CmdBuffer X: " + num(queueLength())));
        forward(StatusEvent::ImageUpdateInterrupted, value);
        return;
    case FrmWrkStatusEvent::IncompleteImageUpdate:
        forward(StatusEvent::Message, Value("Incomplete image update, CmdBuffer: " + num(queueLength())));
        forward(StatusEvent::IncompleteImageUpdate, value);
        return;
    case FrmWrkStatusEvent::AbortActiveFWOverwrite:
        forward(StatusEvent::AbortActiveFWOverwrite, value);
        return;
    case FrmWrkStatusEvent::InvalidImage:
        // An invalid image ends an UpdateImage head without a length message.
        removeHeadNamed("UpdateImage");
        forward(StatusEvent::InvalidImage, value);
        return;
    case FrmWrkStatusEvent::EndIncoming: {
        diagPrint("🏀 MGR: Enumerated all");
        // Only when the head is the Enumerate probe does the saved accessory id become active
        // again.
        if (auto length = removeHeadNamed("Enumerate")) {
            myState->activeAccessory = static_cast<uint8_t>(myState->saveAccId);
            // Commands queued behind the enumeration would otherwise wait
            // for an unrelated event.
            if (*length > 0)
                executeCommandBuffer();
        }
        return;
    }
    }
}

} // namespace VoskLink
