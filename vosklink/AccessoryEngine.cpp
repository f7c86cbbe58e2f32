/*
 * Runs an accessory session end to end. initController wires the session controller, command
 * banks, sequences and the push handler. sendCommand then routes each request either to a bank's
 * command format or to a built-in sequence or operation. adminEvent and statusEvent react to the
 * controller's events. The reply handlers (accReadyResponse, storeVersion, storeVersionStrings,
 * storeAccStrings) record mode, versions and strings for the accessory whose id is held as the
 * enumerating id, until completeEnumeration clears that id and releases the USB probe. State is
 * shared three ways: myState_ holds the globals, the bank list sits under banksMutex_, and the
 * buffers and operating state sit under seqMutex_.
 */
#include "AccessoryEngine.h"

#include "AccessoryCommands.h"
#include "AccessoryManager.h"
#include "FirmwareSupport.h"
#include "InternalCommands.h"
#include "UsbController.h"
#include "UsbInterface.h"
#include "commandParser.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace VoskLink {

namespace {

std::string threadName()
{
    std::ostringstream s;
    s << std::this_thread::get_id();
    return s.str();
}

std::string num(uint64_t v)
{
    return std::to_string(v);
}

// The packet fields the identification reads.
constexpr size_t kDirectValue = 12;
// Offset of the first payload byte in a buffered reply, matching the 16-byte header that
// AccessoryCommands::create builds.
constexpr size_t kBufferedValue = 16;

} // namespace

// A null state is replaced with fresh Globals, so myState_ is set from construction on.
AccessoryEngine::AccessoryEngine(GlobalsPtr myState)
    : myState_(myState ? std::move(myState) : std::make_shared<Globals>())
    , sessionController_(std::make_shared<SessionController>())
{
}

AccessoryEngine::~AccessoryEngine()
{
    // The tables must not reach a destroyed engine.
    if (engine() == this)
        setEngine(nullptr);
}

namespace {
// Delegate calls in progress on this thread (they cannot end while the
// thread waits for the others).
thread_local int delegateCallsHere = 0;
} // namespace

// Both counters rise under the lock and the returned DelegateRef's destructor lowers them again.
// With no delegate the ref holds no manager and its destructor returns at once, so the counts stay
// balanced.
AccessoryEngine::DelegateRef AccessoryEngine::delegate() const
{
    std::lock_guard<std::mutex> lock(delegateMutex_);
    if (!delegate_)
        return DelegateRef(this, nullptr);
    ++delegateCalls_;
    ++delegateCallsHere;
    return DelegateRef(this, delegate_);
}

AccessoryEngine::DelegateRef::~DelegateRef()
{
    if (!manager_)
        return;
    --delegateCallsHere;
    std::lock_guard<std::mutex> lock(engine_->delegateMutex_);
    --engine_->delegateCalls_;
    // Wakes setDelegate if it is waiting for calls in flight to drain.
    engine_->delegateIdle_.notify_all();
}

void AccessoryEngine::setDelegate(AccessoryManager* manager)
{
    std::unique_lock<std::mutex> lock(delegateMutex_);
    delegate_ = manager;
    // Waits only for calls made on other threads. For example, if the manager clears itself from
    // inside its own callback, delegateCalls_ and delegateCallsHere are both 1, so the wait
    // returns at once instead of deadlocking.
    if (!manager)
        delegateIdle_.wait(lock, [this] { return delegateCalls_ <= delegateCallsHere; });
}

OperatingState AccessoryEngine::operatingState() const
{
    std::lock_guard<std::mutex> lock(seqMutex_);
    return operatingState_;
}

void AccessoryEngine::raiseAdmin(VoskLink::adminEvent event, uint8_t accId, Dest destination)
{
    // With no delegate the event is dropped silently.
    if (auto m = delegate())
        m->adminEvent(event, accId, destination);
}

void AccessoryEngine::raiseStatus(FrmWrkStatusEvent event, const Value& value)
{
    if (auto m = delegate())
        m->receivedStatus(event, value);
}

void AccessoryEngine::reportClientStatus(StatusEvent event, const Value& value)
{
    // The client is reached through the manager's own delegate, so both must be set for the status
    // to arrive.
    if (auto m = delegate())
        if (auto client = m->delegate())
            client->receivedStatus(event, value);
}

void AccessoryEngine::publicStatusEvent(StatusEvent event, const Value& value)
{
    reportClientStatus(event, value);
}

std::shared_ptr<UsbInterface> AccessoryEngine::usbInterface() const
{
    return sessionController_->usbInterface();
}

// --- Wiring ----------------------------------------------------------------------

void AccessoryEngine::initController(GlobalsPtr myState, const std::optional<std::string>& cmdFile,
                                     const std::optional<Bytes>& cmdData, bool)
{
    // If myState is null or prepareSession fails, nothing after that point is wired: no callbacks,
    // engine registration, command tables or sequences. The bool argument is not used.
    diagPrint("accessoryHandler:  Thread:" + threadName());
    diagPrint("accessoryHandler: sessionController ready");
    if (!myState)
        return;
    myState_ = myState;
    sessionController_->setDelegate(weak_from_this());
    {
        std::lock_guard<std::mutex> lock(banksMutex_);
        // The globals get the bank list before the session is prepared, and addToCommand later
        // adds new banks to both.
        myState_->setBanks(cmdBank_);
    }
    if (!sessionController_->prepareSession(myState_))
        return;
    setupCallbacks();
    setEngine(this);
    defineVosk2Commands(*this, *myState_);
    definePXLDCommands(*this);
    defineGenericCommands(cmdFile, cmdData);
    defineVosk2Operations();
    defineSequences();
    sequenceBank_["Vosk2BtLdr"] = {&sequences_, &operations_};
    sequenceBank_["PxldBtLdr"] = {&pxldSequences_, &pxldOperations_};
    std::weak_ptr<AccessoryEngine> weak = weak_from_this();
    // The handler holds only a weak pointer, so the controller does not keep the engine alive, and
    // pushes that arrive after destruction are dropped.
    sessionController_->setPushHandler([weak](const Bytes& packet, Status status) {
        if (auto self = weak.lock())
            self->parseGenericResponse(packet, status);
    });
    // Last: an accessory already plugged in is found at once, and its
    // enumeration needs every bank and sequence above.
    sessionController_->startSession();
}

// --- Command banks -----------------------------------------------------------------

bool AccessoryEngine::addToCommand(const std::string& bankName, const std::string& command, uint8_t group,
                                   uint8_t cmdId, uint8_t moduleId, CommandType type, bool preempt,
                                   const std::optional<FormatTriple>& setFormat,
                                   const std::optional<FormatTriple>& getFormat)
{
    // A moduleId of 0 means the active accessory's appModuleId is used instead. The call fails if
    // there is no active accessory or it has no module id either.
    if (moduleId == 0) {
        auto active = findAccessory(myState_->activeAccessory);
        if (!active || active->appModuleId == 0) {
            diagPrint("addToCommand: Module Id not defined");
            return false;
        }
        moduleId = active->appModuleId;
    }

    CommandBankPtr target;
    {
        std::lock_guard<std::mutex> lock(banksMutex_);
        target = findBank(cmdBank_, bankName);
        if (!target) {
            // A new bank takes its bankId and moduleId from the first command added to it; later
            // commands with a different module id do not change them.
            target = std::make_shared<CommandBank>();
            target->bankId = moduleId;
            target->moduleId = moduleId;
            target->name = bankName;
            cmdBank_.push_back(target);
            myState_->addBank(target);
        }
    }
    // define runs outside banksMutex_, on the bank object that the lookup above returned.
    return target->commands->define(command, group, cmdId, moduleId, type, preempt, setFormat, getFormat);
}

CommandBankPtr AccessoryEngine::bank(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    return findBank(cmdBank_, name);
}

std::vector<CommandBankPtr> AccessoryEngine::banks() const
{
    std::lock_guard<std::mutex> lock(banksMutex_);
    return cmdBank_;
}

std::vector<std::string> AccessoryEngine::supportedCommands(const std::string& name) const
{
    // An unknown bank gives an empty list. The log joins the names with commas, for example "Yes
    // [A, B]".
    auto b = bank(name);
    auto names = b ? b->commands->names() : std::vector<std::string>{};
    std::string list;
    for (const auto& n : names)
        list += (list.empty() ? "" : ", ") + n;
    diagPrint("Yes [" + list + "]");
    return names;
}

// --- Command path ----------------------------------------------------------------------

bool AccessoryEngine::defineGenericCommands(const std::optional<std::string>& cmdFile,
                                            const std::optional<Bytes>& cmdData)
{
    auto gen = GenericCommands::cmds();
    // The Data command is added before the file is read. The defineParameters result is only
    // logged, and the return value comes from readCommands alone.
    gen->addCommand("Data", 0, 0xFE, CommandType::Buffered, 0x40, false);
    if (gen->defineParameters("Data", FormatTriple{{ParamType::Data}, {}, {}}, FormatTriple{{ParamType::Data}, {}, {}}))
        diagPrint("Gen Command Data added successfully");
    return readCommands(*this, cmdFile, cmdData);
}

Status AccessoryEngine::sendCommand(const std::string& command, Action action, uint32_t address,
                                    const std::vector<Value>& parameters, uint8_t accId)
{
    auto fromBank = [&](const char* bankName) -> GenericCommands::CommandFormatPtr {
        auto b = bank(bankName);
        return b ? b->commands->find(command) : nullptr;
    };
    // The search order is AppBank, then the generic table, then Vosk2BtLdr, then PxldBtLdr. A
    // command found in the generic table is still sent under the name AppBank.
    std::string bankName = "AppBank";
    GenericCommands::CommandFormatPtr format = fromBank("AppBank");
    if (!format)
        format = GenericCommands::cmds()->find(command);
    if (!format && (format = fromBank("Vosk2BtLdr")))
        bankName = "Vosk2BtLdr";
    if (!format && (format = fromBank("PxldBtLdr")))
        bankName = "PxldBtLdr";
    if (!format) {
        // Commands from the Internal bank are handled here and always report Success; anything
        // found in no table gives NotFound.
        if (auto internal = fromBank("Internal")) {
            processInternal(*internal, command, parameters);
            return Status::Success;
        }
        return Status::NotFound;
    }
    return sessionController_->send(*format, bankName, action, address, parameters, commandCompletion(command),
                                    accId);
}

Status AccessoryEngine::sendCommand(const std::string& command, Action action, const std::vector<Value>& input,
                                    uint32_t addr, uint8_t to)
{
    // Needs an active accessory with info. dual and btl pick the sequence variant for the commands
    // below.
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry || !entry->accessory)
        return Status::NoActiveAccessory;
    const bool dual = entry->accessory->fwTech == FWTech::Dual;
    const bool btl = entry->execMode == ExecMode::Btl;

    // Starts the buffer only when the entry just loaded is the sole one; otherwise it waits behind
    // the entries already queued.
    auto runWhenAlone = [this] {
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            n = sequenceBuffer_.size();
        }
        if (n == 1)
            executeSequenceBuffer();
    };
    // Accepts only a numeric first input that fits 32 bits; for example, 0x100000000 gives
    // nullopt.
    auto firstSet = [&]() -> std::optional<uint32_t> {
        if (input.empty() || !input.front().isNumber())
            return std::nullopt;
        const uint64_t v = input.front().toUInt();
        if (v > 0xFFFFFFFFu)
            return std::nullopt;
        return static_cast<uint32_t>(v);
    };

    if (command == "Run2App") {
        // Single-tech firmware uses RunToAppSafe. Dual firmware uses StartFirmware from the
        // bootloader and SwitchFirmware from the app.
        load(SequenceEntry::sequenceElement(
            0, !dual ? Sequences::RunToAppSafe : (btl ? Sequences::StartFirmware : Sequences::SwitchFirmware)));
        runWhenAlone();
        return Status::Success;
    }
    if (command == "Jump") {
        // Jump discards pending work and starts at once rather than waiting in line.
        clearSequences();
        load(SequenceEntry::sequenceElement(0, myState_->btldrType == BtldrType::PXLD ? Sequences::PXLDJump2Bootloader
                                                                                       : Sequences::JumpToBootloader));
        executeSequenceBuffer();
        return Status::Success;
    }
    if (command == "UpdateImage") {
        clearSequences();
        return Status::Success;
    }
    if (command == "AccFWVersion") {
        const auto version = firstSet();
        if (!version)
            return Status::InputError;
        setDirectValue(myState_->banks(), "Vosk2BtLdr", "AccFWVersion", *version);
        load(SequenceEntry::sequenceElement(0, Sequences::BundleVersion));
        executeSequenceBuffer();
        return Status::Success;
    }
    if (command == "SelectImageSet") {
        if (!dual)
            return Status::NotSupported;
        const auto set = firstSet();
        // The set must also fit a byte, so 256 gives InputError.
        if (!set || *set > 255)
            return Status::InputError;
        myState_->FwRunSet = static_cast<uint8_t>(*set);
        load(SequenceEntry::sequenceElement(0, Sequences::SwitchFirmware));
        runWhenAlone();
        return Status::Success;
    }
    if (command == "FWInfo") {
        if (dual) {
            loadOperation(SequenceEntry::operationElement(0, Operations::ReadFWInfo));
            runWhenAlone();
        } else {
            getSingleFWInfo();
        }
        return Status::Success;
    }
    if (command == "Authenticate") {
        loadOperation(SequenceEntry::operationElement(
            0, btl ? Operations::AuthenticateBtlMode : Operations::AuthenticateAppMode));
        runWhenAlone();
        return Status::Success;
    }
    if (command == "Reset") {
        loadOperation(SequenceEntry::operationElement(0, Operations::ResetAccessory));
        runWhenAlone();
        return Status::Success;
    }
    if (command == "TunnelStatus") {
        loadOperation(SequenceEntry::operationElement(0, Operations::TunnelStatus));
        runWhenAlone();
        return Status::Success;
    }
    // Names not handled above go to the session controller by name.
    return sessionController_->send(command, action, input, addr, commandCompletion(command), to);
}

void AccessoryEngine::processInternal(const GenericCommands::CommandFormat&, const std::string& name,
                                      const std::vector<Value>& input)
{
    // Enumerate saves the active id before signalling the pipe.
    if (name == "Enumerate") {
        myState_->saveAccId = myState_->activeAccessory;
        sessionController_->pipeReady();
        return;
    }
    if (name != "SetCurrent")
        return;
    diagPrint("ENG: Executing SetCurrent: " + name);
    Status status = Status::Failed;
    uint8_t id = 0;
    // Every path below reports to the delegate. A missing or out-of-range id reports id 0 with
    // Failed, and a request during another enumeration reports the requested id, also as Failed.
    if (input.empty() || !input.front().isNumber() || input.front().toUInt() > 255) {
        diagPrint("ENG: *** Error: SetCurrent - no accessory id");
    } else if (const uint8_t enumerating = enumeratingAccId(); enumerating != 0) {
        id = static_cast<uint8_t>(input.front().toUInt());
        diagPrint("ENG: *** Error: SetCurrent - enumeratingAccId != 0 (" + num(enumerating) + ")");
    } else {
        id = static_cast<uint8_t>(input.front().toUInt());
        auto entry = findAccessory(id);
        if (!entry || !entry->hidAccessory || !entry->hidAccessory->device) {
            diagPrint("ENG: *** Error: SetCurrent - No Accessory in the list for: " + num(id));
        } else if (setCurrent(entry->hidAccessory->device)) {
            myState_->activeAccessory = id;
            status = Status::Success;
        } else {
            diagPrint("ENG: *** Error: SetCurrent - Failed");
        }
    }
    if (auto m = delegate())
        m->receivedAccResponse("SetCurrent", {{"SetCurrent", Value(static_cast<unsigned>(id))}}, status);
}

void AccessoryEngine::abortCommand(const std::string& command)
{
    // Only UpdateImage is acted on, and only when updateImageSequence returns true; other names
    // are ignored.
    if (command == "UpdateImage" && updateImageSequence())
        diagPrint("=== Aborting Update Image ===");
}

void AccessoryEngine::testCommand()
{
    if (auto usb = usbInterface())
        usb->transmit({}, 0, true, false);
}

// --- Session events ------------------------------------------------------------------------

void AccessoryEngine::adminEvent(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> usbAccessory)
{
    // Lookup by device comes first, then matching by strings. An id of 0 means the accessory is
    // not yet registered.
    uint8_t id = 0;
    if (usbAccessory) {
        const auto byDevice = getIdFrom(usbAccessory);
        id = !byDevice.empty() ? byDevice.begin()->first : matches(*usbAccessory);
    }
    const std::string& tag = myState_->tag;
    diagPrint(tag + " Engine: Received Admin event from Session Controller " + toString(event) + ": [" + num(id)
              + ":" + (usbAccessory ? usbAccessory->name : std::string("nil")) + "]");
    reportClientStatus(StatusEvent::Message,
                       Value(tag + " Engine: Received Admin event from Session Controller " + toString(event)));

    auto setState = [this](OperatingState s) {
        std::lock_guard<std::mutex> lock(seqMutex_);
        operatingState_ = s;
    };

    switch (event) {
    case adminEvent::AccessoryDisconnected:
        diagPrint(tag + "Engine: Accessory Disconnected");
        // During a jump the disconnect is not reported; the entry is flagged so that the reconnect
        // is treated as the accessory's return.
        if (!isJumping()) {
            raiseAdmin(adminEvent::AccessoryDisconnected, id, Dest::App);
        } else if (auto entry = findAccessory(id)) {
            entry->jumping = true;
        }
        return;
    case adminEvent::AccessoryConnected: {
        diagPrint(tag + "Engine: Accessory Connected");
        // When checkJumping returns true the connect is not treated as a new accessory.
        if (checkJumping())
            return;
        diagPrint(tag + "Engine: operatingState: " + num(static_cast<int>(operatingState())));
        setState(OperatingState::Ready);
        myState_->status = OperatingState::Initialized;
        return;
    }
    case adminEvent::AccessoryReady:
        setState(OperatingState::Ready);
        myState_->status = OperatingState::Initialized;
        // Only AccessoryReady leaves the switch with break and reaches the registration code
        // below; every other case returns.
        break;
    case adminEvent::ExecutionPaused:
        setState(OperatingState::Paused);
        return;
    case adminEvent::TaskBufferReady:
        advance();
        return;
    case adminEvent::TimeOut:
        raiseAdmin(adminEvent::TimeOut, id, Dest::App);
        return;
    case adminEvent::Resetting:
        diagPrint(" ---- Accessory Resetting ---");
        clearSequences();
        raiseAdmin(adminEvent::Resetting, id, Dest::Framework);
        return;
    case adminEvent::ResetDone:
        diagPrint(" ---- Accessory Reset Completed ---");
        executeOperation();
        return;
    case adminEvent::ResetFailed:
        diagPrint(" ---- Accessory Reset Failed ---");
        clearSequences();
        return;
    case adminEvent::PlaceHolder:
        diagPrint("\xEF\xBF\xBDTaskbuffer Empty Event:  Thread:" + threadName());
        return;
    case adminEvent::PendingEnumeration:
        raiseAdmin(adminEvent::PendingEnumeration, 0, Dest::Framework);
        return;
    default:
        diagPrint("AccessoryHandler: AdminEvent - support in the works");
        return;
    }

    // AccessoryReady.
    auto finishEnumerationOf = [this](const std::shared_ptr<HidAccessory>& acc) {
        // Tells the USB controller that the probe of this device is over, so it is not left
        // waiting.
        if (acc && acc->device)
            if (auto usb = usbInterface())
                usb->usbController()->enumerationComplete(acc->device);
    };
    // An unregistered device gets a new id. If none is free, it is logged and released without
    // being reported.
    if (id == 0) {
        const uint8_t newId = new_addNew(usbAccessory);
        if (newId == 0) {
            Sys::sysLog("Eng: accessory not registered: no free accessory id");
            finishEnumerationOf(usbAccessory);
            return;
        }
        raiseAdmin(adminEvent::AccessoryConnected, newId, Dest::App);
        diagPrint(tag + "---------- acc. ready event received, executing operations buffer ------");
        // With customFW set the readiness probe is skipped and the accessory is reported ready at
        // once, preferring the enumerating id over the active one.
        if (myState_->customFW) {
            uint8_t readyId = enumeratingAccId();
            if (readyId == 0)
                readyId = myState_->activeAccessory;
            if (auto entry = findAccessory(readyId))
                entry->ready = adminEvent::AccessoryReady;
            raiseAdmin(adminEvent::AccessoryReady, readyId, Dest::App);
            return;
        }
        // Otherwise a CheckAccReadiness operation is queued for the new id and the loaded work is
        // started.
        loadOperation(SequenceEntry::operationElement(newId, Operations::CheckAccReadiness));
        startLoadedWork();
        return;
    }
    diagPrint("Accessory Event received , accID = " + num(id));
    auto entry = findAccessory(id);
    if (!entry) {
        // Matched by its strings, but the entry has gone meanwhile.
        finishEnumerationOf(usbAccessory);
        return;
    }
    if (entry->jumping) {
        entry->jumping = false;
        // The returning accessory gets the new HID handle in place of the one from before the
        // jump, and then the ImageType operation is queued.
        entry->hidAccessory = usbAccessory;
        // The probe of the returning accessory ends here, so the manager's
        // "Enumerate" entry does not hold up the update behind it.
        finishEnumerationOf(usbAccessory);
        loadOperation(SequenceEntry::operationElement(0, Operations::ImageType));
        startLoadedWork();
        return;
    }
    // A known id that was not jumping is logged as spurious, but its probe is still released.
    diagPrint("==== Likely spurious Event =====");
    finishEnumerationOf(usbAccessory);
}

void AccessoryEngine::statusEvent(FrmWrkStatusEvent event, const Value& value)
{
    reportClientStatus(StatusEvent::Message, Value(std::string("Engine: Status:") + toString(event)));
    switch (event) {
    case FrmWrkStatusEvent::CommitConfig: {
        std::optional<SequenceEntry> head;
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            if (!sequenceBuffer_.empty())
                head = sequenceBuffer_.front();
        }
        diagPrint("-------  current sequence is ---- " + (head ? head->describe() : std::string("none")));
        // Only a sequence element with accId 0 at the head counts. UpdateImageAndRunApp keeps its
        // image-update entry because the app run follows, while UpdateImage and UpdateImageApp
        // drop the first queued image update.
        if (head && head->kind == SequenceEntry::Kind::SequenceElement && head->accId == 0) {
            if (head->sequence == Sequences::UpdateImageAndRunApp) {
                diagPrint("Run App after updating Image, don't remove entry");
            } else if (head->sequence == Sequences::UpdateImage || head->sequence == Sequences::UpdateImageApp) {
                diagPrint("NO Run App after updating Image, remove entry");
                updateImageInfo();
                // The lock is taken after updateImageInfo returns, so that call runs without
                // seqMutex_ held.
                std::lock_guard<std::mutex> lock(seqMutex_);
                if (!imageUpdateBuffer_.empty())
                    imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
            }
        }
        break;
    }
    case FrmWrkStatusEvent::ImageUpdateInterrupted: {
        clearSequences();
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
        break;
    }
    case FrmWrkStatusEvent::CyclePlugin: {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
        break;
    }
    default:
        break;
    }
    // Every event is forwarded to the delegate after the local handling above.
    raiseStatus(event, value);
}

bool AccessoryEngine::setCurrent(const HidDeviceRef& accessory)
{
    auto usb = usbInterface();
    // The operating state moves to Ready only when the USB interface exists and accepts the
    // device.
    const bool ok = usb && usb->setCurrent(accessory);
    if (ok) {
        std::lock_guard<std::mutex> lock(seqMutex_);
        operatingState_ = OperatingState::Ready;
    }
    diagPrint(std::string("✳️ SetCurrent: Engine: ") + (ok ? "true" : "false"));
    return ok;
}

bool AccessoryEngine::disconnectAccessory()
{
    // The controller's task buffer and state are reset before the engine's own, and the result is
    // true on every path.
    sessionController_->clearTaskBuffer();
    sessionController_->setOperatingState(OperatingState::Initialized);
    clearAll();
    std::lock_guard<std::mutex> lock(seqMutex_);
    operatingState_ = OperatingState::Initialized;
    return true;
}

// --- Identification ----------------------------------------------------------------------------

void AccessoryEngine::saveAccessoryIdStrings(AccessoryInfo& info, const AccessoryStrings& s)
{
    info.name = s.name;
    info.manufacturer = s.manufacturer;
    info.modelNumber = s.modelNumber;
    info.firmwareRev = s.firmwareRev;
    info.hardwareRev = s.hardwareRev;
    info.serialNumber = s.serialNumber;
    info.accProtocol = s.accProtocol;
    info.bundleId = s.bundleId;
}

// A null device gives 0, the same value that addNewAccessory uses for no free id.
uint8_t AccessoryEngine::new_addNew(const std::shared_ptr<HidAccessory>& device)
{
    if (!device)
        return 0;
    diagPrint("........................ Adding new device .....................");
    // addNewAccessory calls this factory with the chosen id. usbDeviceId, accessoryId and
    // primaryLink all equal that id.
    const uint8_t id = addNewAccessory([&](uint8_t newId) {
        auto entry = std::make_shared<InternalAccessory>();
        entry->transport = Transport::Usb;
        auto info = std::make_shared<AccessoryInfo>();
        info->connected = true;
        info->ready = true;
        info->usbDeviceId = newId;
        info->accessoryId = newId;
        info->HwDetails = HWDetails{UsbHWDetails{device->vendorId, device->productId}};
        if (device->accessoryIdStrings)
            saveAccessoryIdStrings(*info, *device->accessoryIdStrings);
        entry->accessory = info;
        entry->primaryLink = newId;
        entry->hidAccessory = device;
        return entry;
    });
    diagPrint("======== newDeviceId: " + num(id) + "========");
    if (id == 0)
        return 0;
    // The id strings were copied into info above and are dropped here. Setting the enumerating id
    // makes later replies go to this entry.
    device->accessoryIdStrings.reset();
    setUsbDevice(id, device->device);
    setEnumeratingAccId(id);
    return id;
}

void AccessoryEngine::accReadyResponse(const Bytes& reply, Status)
{
    const uint8_t id = enumeratingAccId();
    auto entry = findAccessory(id);
    // Reads the mode byte at offset 16, where bit 0x01 means the app is running and bit 0x10 means
    // dual firmware. For example, 0x11 gives app mode with dual tech, and a reply of 16 bytes or
    // fewer gives 0, meaning bootloader with single tech.
    const uint8_t mode = reply.size() > kBufferedValue ? reply[kBufferedValue] : 0;
    bool app = (mode & 0x01) != 0;
    // forceApp overrides the mode bit, so the accessory is treated as in app mode whatever the
    // reply says.
    if (myState_->forceApp) {
        app = true;
        if (entry)
            entry->execMode = ExecMode::App;
    }
    const auto readiness = app ? adminEvent::AccessoryReady : adminEvent::AccessoryNotReady;
    const bool dual = (mode & 0x10) != 0;
    if (entry && entry->accessory) {
        entry->accessory->fwTech = dual ? FWTech::Dual : FWTech::Single;
        entry->execMode = app ? ExecMode::App : ExecMode::Btl;
        entry->ready = readiness;
        entry->accessory->ready = app;
    }
    if (dual)
        if (auto* eng = engine())
            addDualFWCommands(*eng);
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        count = currentOperations_.size();
    }
    Sys::sysLog(std::string("Eng: --- accReadyResponse: ") + toString(readiness) + ", count=" + num(count));

    // In app mode the version sequence is addressed to reply byte 1. In bootloader mode it uses id
    // 0, and a PXLD bootloader also takes the app variant.
    const uint8_t replyId = reply.size() > 1 ? reply[1] : 0;
    if (app)
        load(SequenceEntry::sequenceElement(replyId, Sequences::GetVersionsApp));
    else
        load(SequenceEntry::sequenceElement(
            0, myState_->btldrType == BtldrType::PXLD ? Sequences::GetVersionsApp : Sequences::GetVersionsBtl));
    loadOperation(SequenceEntry::operationElement(0, Operations::TunnelStatus));
    executeSequenceBuffer();
}

void AccessoryEngine::storeVersion(const Bytes& reply, Status status)
{
    auto entry = findAccessory(enumeratingAccId());
    if (!entry || !entry->accessory) {
        diagPrint("Store versions: NO Enumerating Accessory");
        return;
    }
    // Replies of 10 bytes or fewer, or whose byte 6 low three bits are not the Get action, are
    // ignored.
    if (reply.size() <= 10 || (reply[6] & 0x07) != rawValue(Action::Get))
        return;
    const uint8_t image = reply[10];
    // A failed read counts as a PXLD accessory only when byte 10 is 3; other failures are ignored.
    if (status == Status::Failed) {
        if (image != 3)
            return;
        myState_->btldrType = BtldrType::PXLD;
        myState_->activeBtldr = "PxldBtLdr";
        diagPrint("========= ⚫️ PXLD Accessory Found ==========");
        definePXLDAppCommands();
        // Nothing further is read from this generation; the accessory is
        // reported as it stands so the next device can be probed.
        completeEnumeration();
        return;
    }
    // Image info is saved for any successful reply, but enumeration ends only in the branches
    // below. With other image values the accessory stays in enumeration.
    new_saveImageInfo(reply);
    if (image == 0x13) {
        diagPrint("========= 🀫🀆 Vosk2 DualTech Accessory Found ==========");
        entry->accessory->fwTech = FWTech::Dual;
        completeEnumeration();
    } else if (image == 3 && entry->accessory->fwTech == FWTech::Dual) {
        // Dual tech with image 3 queues further reads instead of completing here.
        loadOperation(SequenceEntry::operationElement(0, Operations::GetFWInfo));
        load(SequenceEntry::sequenceElement(reply[1], Sequences::GetType1Versions));
    } else if (image == 3) {
        diagPrint("========= 🀆 Vosk2 Accessory Found ==========");
        entry->accessory->fwInfo->appActive = entry->execMode == ExecMode::App;
        completeEnumeration();
    }
}

void AccessoryEngine::completeEnumeration()
{
    myState_->status = OperatingState::Ready;
    const uint8_t id = enumeratingAccId();
    // The id is cleared before the probe is released and the event raised, so no later reply is
    // credited to this accessory.
    setEnumeratingAccId(0);
    auto entry = findAccessory(id);
    const auto hid = entry ? entry->hidAccessory : nullptr;
    diagPrint("============= Enumeration Completed for " + num(id) + " : " + (hid ? hid->name : std::string("nil"))
              + " =============\n\n\n");
    if (hid && hid->device)
        if (auto usb = usbInterface())
            usb->usbController()->enumerationComplete(hid->device);
    if (entry)
        raiseAdmin(entry->ready, id, Dest::App);
}

std::optional<Bytes> AccessoryEngine::preAccStrings(const Bytes& buf)
{
    // Returns a patched copy whenever it is called. Byte 5 is replaced only when an enumerating
    // entry with a HID device exists and the buffer has more than 5 bytes.
    Bytes out = buf;
    auto entry = findAccessory(enumeratingAccId());
    if (entry && entry->hidAccessory && out.size() > 5)
        out[5] = entry->hidAccessory->accStringsModuleId;
    return out;
}

void AccessoryEngine::storeVersionStrings(const Bytes& reply, Status)
{
    diagPrint("⚫️ AccessoryStrings: [" + describe(reply) + "]");
    auto entry = findAccessory(enumeratingAccId());
    if (!entry || !entry->accessory || reply.size() < 15)
        return;
    // Bytes 14, 13 and 12 are read as major, minor and patch; for example, bytes 12 to 14 holding
    // 3, 2, 1 give "1.2.3".
    const std::string version = num(reply[14]) + "." + num(reply[13]) + "." + num(reply[12]);
    // Byte 8 selects the field: 0x11 means hardware and 0x12 means firmware. Other values are
    // ignored, as are replies shorter than 15 bytes.
    if (reply[8] == 0x11)
        entry->accessory->hardwareRev = version;
    else if (reply[8] == 0x12)
        entry->accessory->firmwareRev = version;
}

void AccessoryEngine::storeAccStrings(const Bytes& reply, Status)
{
    diagPrint("⚫️⚫️ AccessoryStrings: [" + describe(reply) + "]");
    auto entry = findAccessory(enumeratingAccId());
    if (!entry || !entry->accessory || reply.size() < kBufferedValue)
        return;
    // The text runs from byte 16 up to the first zero byte, or to the end when there is none.
    auto zero = std::find(reply.begin() + kBufferedValue, reply.end(), 0);
    const Value decoded = data2String(Bytes(reply.begin() + kBufferedValue, zero));
    // A decode that yields no text stores an empty string.
    const std::string text = decoded.isText() ? decoded.toText() : std::string();
    auto& info = *entry->accessory;
    // Byte 11 selects which field receives the text; values outside 0x13 to 0x17 are ignored.
    switch (reply[11]) {
    case 0x13:
        info.manufacturer = text;
        break;
    case 0x14:
        info.name = text;
        break;
    case 0x15:
        info.modelNumber = text;
        break;
    case 0x16:
        info.serialNumber = text;
        break;
    case 0x17:
        info.accProtocol = text;
        break;
    default:
        break;
    }
}

void AccessoryEngine::resetResponse(const Bytes& reply, Status status)
{
    // The reset reply is only logged; it changes no state.
    diagPrint(std::string("-- Reset Response:") + toString(status) + ", resp: " + describe(reply));
}

} // namespace VoskLink
