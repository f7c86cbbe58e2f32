// Sequences and operations: the tables, the two queues (the loaded work
// and the operations of the entry in progress) and their advance.

#include "AccessoryEngine.h"
#include "AccessoryManager.h"
#include "SessionController.h"
#include "platform/SystemLog.h"

#include <algorithm>

namespace VoskLink {

namespace {

// Returns the log label for a sequence by indexing the table with the enumerator's integer value,
// so the order of the labels must follow the order of the Sequences enumerators.
const char* sequenceName(Sequences s)
{
    static const char* const names[] = {
        "AccessoryStrings", "UpdateImage", "UpdateImageApp", "UpdatePersistImage", "UpdateImageAndRunApp",
        "UpdateImageBtlMode", "UpdateImageAppMode", "ReadImage", "JumpToBootloader", "RunToAppMode",
        "CustomSequence", "tester", "Btl0Tester", "ResetAccessory", "GetVersionsBtl", "GetType1Versions",
        "GetVersionsApp", "PXLDJump2Bootloader", "RunToAppSafe", "StartFirmware", "SwitchFirmware",
        "BundleVersion", "ReuseImage"};
    return detail::nameAt(names, static_cast<int>(s));
}

// Returns the log label for an operation in the same way. It is used by describe(), by the
// operations listing in executeOperation and in the missing-table error, so the array order must
// follow the Operations enumerators.
const char* operationName(Operations o)
{
    static const char* const names[] = {
        "AccessoryStrings", "GetFWInfo", "ReadFWInfo", "ReadFWSet", "ReadImageSet", "SetImageSet", "ImageType",
        "ImageUpdatePrecondition", "ImageReadPrecondition", "ImageSwitchPrecondition", "AuthenticateAppMode",
        "AuthenticateBtlMode", "EraseImage", "WriteImage", "ReadImage", "WriteImageAndComplete", "ValidateImage",
        "FinalizeUpdate", "FinalizeDummyUpdate", "InvalidateFlash", "SetRunAppOnStart", "Jump2Bootloader",
        "CustomOperation", "tester", "Btl0tester", "Run2AppMode", "AuthImageType", "ParamsImageInfoBtl",
        "FwImageInfoBtl", "DataImageInfoBtl", "Type1ParamsImageInfo", "Type1DataImageInfo", "Type1FwImageInfo",
        "ParamsImageInfoApp", "FwImageInfoApp", "DataImageInfoApp", "CheckAccReadiness", "ResetAccessory",
        "Run2AppValidy", "ImageTypeForRun2App", "BundleVersion", "ReuseParametersImage", "ReuseFirmwareImage",
        "ReuseDataImage", "ReUseImage", "CheckExecMode", "TunnelStatus"};
    return detail::nameAt(names, static_cast<int>(o));
}

} // namespace

// --- SequenceEntry -------------------------------------------------------------

SequenceEntry SequenceEntry::sequenceElement(uint8_t id, Sequences s)
{
    // Only kind, accId and sequence are set; operator== and describe() read only the fields of the
    // entry's kind, so the other fields never affect comparison or logging.
    SequenceEntry e;
    e.kind = Kind::SequenceElement;
    e.accId = id;
    e.sequence = s;
    return e;
}

SequenceEntry SequenceEntry::operationElement(uint8_t id, Operations o)
{
    SequenceEntry e;
    e.kind = Kind::OperationElement;
    e.accId = id;
    e.operation = o;
    return e;
}

// A command entry carries no accessory id. When it reaches the head of the buffer,
// executeSequenceBuffer looks the name up in the "AppBank" command table and sends it with the
// generic completion.
SequenceEntry SequenceEntry::commandElement(const std::string& name, Action a)
{
    SequenceEntry e;
    e.kind = Kind::CommandElement;
    e.command = name;
    e.action = a;
    return e;
}

// Compares only the fields that belong to the kind. checkJumping relies on this to recognise
// sequenceElement(0, JumpToBootloader) at the head of the buffer.
bool SequenceEntry::operator==(const SequenceEntry& o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    case Kind::SequenceElement:
        return accId == o.accId && sequence == o.sequence;
    case Kind::OperationElement:
        return accId == o.accId && operation == o.operation;
    case Kind::CommandElement:
        return command == o.command && action == o.action;
    }
    // Reached only when kind holds a value outside the three enumerators.
    return false;
}

std::string SequenceEntry::describe() const
{
    switch (kind) {
    case Kind::SequenceElement:
        return "SequenceElement(" + std::to_string(accId) + ", " + sequenceName(sequence) + ")";
    case Kind::OperationElement:
        return "OperationElement(" + std::to_string(accId) + ", " + operationName(operation) + ")";
    case Kind::CommandElement:
        return "CommandElement(" + command + ", " + toString(action) + ")";
    }
    return {};
}

// --- Tables ----------------------------------------------------------------------

// Completions and preps outlive a request in the session and in the shared
// command tables; they reach the engine only while it exists.
Completion AccessoryEngine::member(void (AccessoryEngine::*fn)(const Bytes&, Status))
{
    // The lambda holds a weak pointer, so a completion stored in the session or a command table
    // does not keep the engine alive. A reply that arrives after the engine is destroyed is
    // dropped. If the engine is not owned by a shared_ptr, weak_from_this is empty and the call
    // never reaches fn.
    std::weak_ptr<AccessoryEngine> weak = weak_from_this();
    return [weak, fn](const Bytes& reply, Status status) {
        if (auto self = weak.lock())
            ((*self).*fn)(reply, status);
    };
}

// Used by steps whose reply needs only the shared parseGenericResponse handling, and by command
// entries sent from the buffer.
Completion AccessoryEngine::genericCompletion()
{
    return member(&AccessoryEngine::parseGenericResponse);
}

std::function<std::optional<Bytes>(const Bytes&)>
AccessoryEngine::prep(std::optional<Bytes> (AccessoryEngine::*fn)(const Bytes&))
{
    // The prep counterpart of member: it returns nullopt once the engine is gone, the same result
    // a prep gives when it cannot build the packet.
    std::weak_ptr<AccessoryEngine> weak = weak_from_this();
    return [weak, fn](const Bytes& packet) -> std::optional<Bytes> {
        if (auto self = weak.lock())
            return ((*self).*fn)(packet);
        return std::nullopt;
    };
}

// Packages one request of an operation. prep may be empty (most table rows pass nullptr);
// completion receives the reply bytes and status.
OperationStep AccessoryEngine::operationStep(Action action, const char* name,
                                             std::function<std::optional<Bytes>(const Bytes&)> prep,
                                             Completion completion)
{
    OperationStep s;
    s.action = action;
    s.name = name;
    s.prep = std::move(prep);
    s.completion = std::move(completion);
    return s;
}

void AccessoryEngine::defineVosk2Operations()
{
    // Short aliases keep each table row on one or two lines.
    const auto step = &AccessoryEngine::operationStep;
    const auto G = Action::Get;
    const auto S = Action::Set;
    // A prep that writes fixed bytes into the packet.
    auto setBytes = [](std::vector<std::pair<size_t, uint8_t>> edits) {
        return [edits](const Bytes& packet) -> std::optional<Bytes> {
            Bytes out = packet;
            for (const auto& [at, v] : edits) {
                if (at >= out.size())
                    return std::nullopt;
                out[at] = v;
            }
            return out;
        };
    };
    // Each entry maps an operation to the list of steps that stepsOf hands to the session in one
    // send.
    auto& ops = operations_;
    // One prep is shared by seven steps. The two version fields complete through
    // storeVersionStrings and the rest through storeAccStrings.
    const auto strings = prep(&AccessoryEngine::preAccStrings);
    ops[Operations::AccessoryStrings] = {
        step(G, "AccHWVersion", strings, member(&AccessoryEngine::storeVersionStrings)),
        step(G, "AccFWVersion", strings, member(&AccessoryEngine::storeVersionStrings)),
        step(G, "AccManufacturer", strings, member(&AccessoryEngine::storeAccStrings)),
        step(G, "AccProductName", strings, member(&AccessoryEngine::storeAccStrings)),
        step(G, "AccModelName", strings, member(&AccessoryEngine::storeAccStrings)),
        step(G, "AppSerialNumber", strings, member(&AccessoryEngine::storeAccStrings)),
        step(G, "EAProtocolName", strings, member(&AccessoryEngine::storeAccStrings)),
    };
    // These four operations send the same ImageSetSelect Get and differ only in the completion
    // that interprets the reply.
    ops[Operations::GetFWInfo] = {step(G, "ImageSetSelect", nullptr, member(&AccessoryEngine::saveFWInfo))};
    ops[Operations::ReadFWInfo] = {step(G, "ImageSetSelect", nullptr, member(&AccessoryEngine::processFWInfo))};
    ops[Operations::ReadFWSet] = {step(G, "ImageSetSelect", nullptr, member(&AccessoryEngine::processFWSet))};
    ops[Operations::ReadImageSet] = {step(G, "ImageSetSelect", nullptr, member(&AccessoryEngine::processImageSet))};
    // SetImageSet is the only Set on ImageSetSelect and needs setImageSetPrep to fill the packet;
    // its reply is parsed the same way as ReadImageSet.
    ops[Operations::SetImageSet] = {
        step(S, "ImageSetSelect", prep(&AccessoryEngine::setImageSetPrep), member(&AccessoryEngine::processImageSet))};
    ops[Operations::ImageType] = {step(G, "ExecMode", nullptr, member(&AccessoryEngine::saveExecMode))};
    ops[Operations::ImageReadPrecondition] = {
        step(G, "ExecMode", nullptr, member(&AccessoryEngine::imageReadPrecondition))};
    ops[Operations::EraseImage] = {step(S, "FlashErase", nullptr, genericCompletion())};
    ops[Operations::WriteImage] = {step(S, "FlashWrite", nullptr, genericCompletion())};
    ops[Operations::ReadImage] = {step(G, "FlashRead", nullptr, member(&AccessoryEngine::parseReadResponse))};
    ops[Operations::ValidateImage] = {step(S, "FlashCommit", nullptr, genericCompletion())};
    ops[Operations::Jump2Bootloader] = {step(S, "JumpToBootloader", nullptr, genericCompletion())};
    ops[Operations::tester] = {step(G, "ImageType", nullptr, genericCompletion()),
                               step(G, "AccSerialNumber", nullptr, genericCompletion()),
                               step(G, "AppAuthStatus", nullptr, genericCompletion())};
    // The bootloader-mode version reads use a FlashCommit Get with a prep that picks the image.
    // The app-mode rows further down send ImageInfo with the same three preps, and every one
    // stores its result through storeVersion.
    ops[Operations::ParamsImageInfoBtl] = {
        step(G, "FlashCommit", prep(&AccessoryEngine::setParamImage), member(&AccessoryEngine::storeVersion))};
    ops[Operations::FwImageInfoBtl] = {
        step(G, "FlashCommit", prep(&AccessoryEngine::setFwImage), member(&AccessoryEngine::storeVersion))};
    ops[Operations::DataImageInfoBtl] = {
        step(G, "FlashCommit", prep(&AccessoryEngine::setDataImage), member(&AccessoryEngine::storeVersion))};
    // The Type1 variants write fixed bytes instead of calling a prep method. The three rows differ
    // only in the value written at offset 10.
    ops[Operations::Type1ParamsImageInfo] = {
        step(G, "FlashCommit", setBytes({{10, 0x11}, {12, 11}}), member(&AccessoryEngine::storeVersion))};
    ops[Operations::Type1DataImageInfo] = {
        step(G, "FlashCommit", setBytes({{10, 0x13}, {12, 11}}), member(&AccessoryEngine::storeVersion))};
    ops[Operations::Type1FwImageInfo] = {
        step(G, "FlashCommit", setBytes({{10, 0x12}, {12, 11}}), member(&AccessoryEngine::storeVersion))};
    ops[Operations::ParamsImageInfoApp] = {
        step(G, "ImageInfo", prep(&AccessoryEngine::setParamImage), member(&AccessoryEngine::storeVersion))};
    ops[Operations::FwImageInfoApp] = {
        step(G, "ImageInfo", prep(&AccessoryEngine::setFwImage), member(&AccessoryEngine::storeVersion))};
    ops[Operations::DataImageInfoApp] = {
        step(G, "ImageInfo", prep(&AccessoryEngine::setDataImage), member(&AccessoryEngine::storeVersion))};
    ops[Operations::CheckAccReadiness] = {
        step(G, "ExecMode", nullptr, member(&AccessoryEngine::accReadyResponse))};
    ops[Operations::ResetAccessory] = {step(S, "Reset", nullptr, member(&AccessoryEngine::resetResponse))};
    // Four fixed bytes are written at offsets 8 to 11. A packet of 11 bytes or fewer makes the
    // prep return nullopt.
    ops[Operations::TunnelStatus] = {step(G, "TunnelStatus", setBytes({{8, 0x02}, {9, 0x44}, {10, 0xFF}, {11, 0xFF}}),
                                          member(&AccessoryEngine::processTunnelStatus))};
    // Operations that the sequence rows name but this method does not set (for example
    // ImageUpdatePrecondition or AuthenticateBtlMode) must come from here. Any that remain
    // undefined in the active bank are reported by executeOperation as missing.
    defineFirmwareOperations();
}

void AccessoryEngine::defineSequences()
{
    using O = Operations;
    // Pairs every operation with accessory id 0, so work loaded from a sequence always runs with
    // id 0. Only OperationElement entries carry their own id.
    auto row = [](std::initializer_list<Operations> list) {
        std::vector<std::pair<uint8_t, Operations>> out;
        for (auto o : list)
            out.emplace_back(0, o);
        return out;
    };
    // The order inside a row is the execution order: executeOperation always sends the front and
    // advance erases it. CustomSequence, Btl0Tester and PXLDJump2Bootloader get no row here.
    auto& s = sequences_;
    s[Sequences::AccessoryStrings] = row({O::AccessoryStrings});
    s[Sequences::UpdateImage] = row({O::ImageUpdatePrecondition, O::CheckExecMode, O::FwImageInfoBtl,
                                     O::AuthenticateBtlMode, O::InvalidateFlash, O::WriteImage, O::FinalizeUpdate});
    s[Sequences::UpdateImageApp] = row({O::ReadFWSet, O::ImageUpdatePrecondition, O::WriteImage, O::FinalizeUpdate});
    s[Sequences::UpdatePersistImage] = row({O::ImageUpdatePrecondition, O::CheckExecMode, O::FwImageInfoBtl,
                                            O::AuthenticateBtlMode, O::WriteImageAndComplete});
    s[Sequences::UpdateImageAndRunApp] = row({O::ImageUpdatePrecondition, O::FwImageInfoBtl, O::AuthenticateBtlMode,
                                              O::WriteImage, O::FinalizeUpdate, O::Run2AppMode});
    s[Sequences::UpdateImageBtlMode] = row({O::AuthenticateBtlMode, O::InvalidateFlash, O::EraseImage, O::WriteImage,
                                            O::ValidateImage, O::SetRunAppOnStart});
    s[Sequences::UpdateImageAppMode] = row({O::AuthenticateAppMode, O::Jump2Bootloader, O::EraseImage, O::WriteImage,
                                            O::ValidateImage, O::SetRunAppOnStart});
    s[Sequences::ReadImage] = row({O::ImageReadPrecondition, O::ReadImage});
    s[Sequences::JumpToBootloader] = row({O::AuthenticateAppMode, O::Jump2Bootloader});
    s[Sequences::RunToAppMode] = row({O::AuthenticateBtlMode, O::Run2AppMode});
    s[Sequences::tester] = row({O::AuthImageType, O::ImageType});
    s[Sequences::ResetAccessory] = row({O::AuthenticateAppMode, O::ResetAccessory});
    s[Sequences::GetVersionsBtl] = row({O::ParamsImageInfoBtl, O::FwImageInfoBtl, O::DataImageInfoBtl});
    s[Sequences::GetType1Versions] = row({O::Type1ParamsImageInfo, O::Type1FwImageInfo, O::Type1DataImageInfo});
    s[Sequences::GetVersionsApp] = row({O::ParamsImageInfoApp, O::FwImageInfoApp, O::DataImageInfoApp});
    s[Sequences::RunToAppSafe] = row({O::ImageTypeForRun2App, O::Run2AppValidy, O::AuthenticateBtlMode, O::Run2AppMode});
    s[Sequences::StartFirmware] = row({O::ReadImageSet, O::AuthenticateBtlMode, O::SetImageSet, O::Run2AppMode});
    s[Sequences::SwitchFirmware] = row({O::ReadFWSet, O::ReadImageSet, O::ImageSwitchPrecondition, O::SetImageSet,
                                        O::ResetAccessory});
    s[Sequences::BundleVersion] = row({O::BundleVersion});
    s[Sequences::ReuseImage] = row({O::AuthenticateAppMode, O::ReUseImage});
}

// Selects the bank for myState_->activeBtldr; its pair points to a sequence table (first) and an
// operation table (second). Returns a copy of the row, or nullopt when the bank or the row is
// absent. An empty row is still returned as a value.
std::optional<std::vector<std::pair<uint8_t, Operations>>> AccessoryEngine::rowOf(Sequences s) const
{
    auto bank = sequenceBank_.find(myState_->activeBtldr);
    if (bank == sequenceBank_.end())
        return std::nullopt;
    auto it = bank->second.first->find(s);
    if (it == bank->second.first->end())
        return std::nullopt;
    return it->second;
}

// Unlike rowOf, an empty step list counts as absent, so isJumping and checkJumping can read
// front() of any list returned here.
std::optional<std::vector<OperationStep>> AccessoryEngine::stepsOf(Operations o) const
{
    auto bank = sequenceBank_.find(myState_->activeBtldr);
    if (bank == sequenceBank_.end())
        return std::nullopt;
    auto it = bank->second.second->find(o);
    if (it == bank->second.second->end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// True even for an empty row, which executeSequenceBuffer nevertheless drops as missing.
bool AccessoryEngine::hasSequence(Sequences s) const
{
    return rowOf(s).has_value();
}

bool AccessoryEngine::hasOperation(Operations o) const
{
    return stepsOf(o).has_value();
}

// --- The queues ------------------------------------------------------------------

void AccessoryEngine::load(const SequenceEntry& entry)
{
    // Appends under the lock and starts nothing; duplicates are kept. The caller must use
    // startLoadedWork to begin execution.
    Sys::sysLog("loaded Seq: " + entry.describe());
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        sequenceBuffer_.push_back(entry);
        n = sequenceBuffer_.size();
    }
    diagPrint(">> Sequence Buffer Updated: " + std::to_string(n));
}

// Same as load; only the order of the two log lines differs.
void AccessoryEngine::loadOperation(const SequenceEntry& entry)
{
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        sequenceBuffer_.push_back(entry);
        n = sequenceBuffer_.size();
    }
    diagPrint(">> Sequence Buffer Updated: " + std::to_string(n));
    Sys::sysLog("loaded " + entry.describe());
}

// Places the operation right after the running one, so it runs next once advance removes the head:
// [A, B] becomes [A, X, B]. When nothing is running, the operation is discarded with only a
// diagnostic message.
void AccessoryEngine::insert(std::pair<uint8_t, Operations> operation)
{
    bool inserted = false;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!currentOperations_.empty()) {
            currentOperations_.insert(currentOperations_.begin() + 1, operation);
            inserted = true;
        }
    }
    diagPrint(inserted ? "operation inserted" : "Insert operation: CurrentOperations is empty");
}

// Keeps the queued images but marks each as not sequenced, unlike clearAll, which drops them too.
void AccessoryEngine::clearSequences()
{
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        sequenceBuffer_.clear();
        // Reset because the head entry that the flag described has been removed.
        headEnded_ = false;
        // Images still waiting get their sequence again when next run.
        for (auto& image : imageUpdateBuffer_)
            image.sequenced = false;
    }
    diagPrint(">> Sequence Buffer Updated: 0");
}

void AccessoryEngine::clearAll()
{
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        sequenceBuffer_.clear();
        imageUpdateBuffer_.clear();
        headEnded_ = false;
    }
    diagPrint(">> Sequence Buffer Updated: 0");
}

// Returns a copy so callers can read the queue without holding seqMutex_.
std::vector<SequenceEntry> AccessoryEngine::sequenceBuffer() const
{
    std::lock_guard<std::mutex> lock(seqMutex_);
    return sequenceBuffer_;
}

std::vector<std::pair<uint8_t, Operations>> AccessoryEngine::currentOperations() const
{
    std::lock_guard<std::mutex> lock(seqMutex_);
    return currentOperations_;
}

// A missing session controller counts as idle.
bool AccessoryEngine::sessionIdle() const
{
    return !sessionController_ || sessionController_->taskCount() == 0;
}

// Continues the running entry if operations remain, otherwise takes the next buffer entry. The
// choice is made under the lock, but the call runs after the lock is released.
void AccessoryEngine::startLoadedWork()
{
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        running = !currentOperations_.empty();
    }
    if (running)
        executeOperation();
    else
        executeSequenceBuffer();
}

void AccessoryEngine::executeSequenceBuffer()
{
    // The queues are examined under the lock, but sending, logging and recursion happen after it
    // is released. executeOperation locks the non-recursive seqMutex_ itself, so calling it while
    // the lock is held would deadlock.
    enum class Next { Nothing, Drained, RunOperation, SendCommand, MissingRow };
    // Stays Nothing when headEnded_ is set, or when a sequence or operation entry already has
    // operations running, so a head in progress is never started twice.
    Next next = Next::Nothing;
    SequenceEntry head;
    std::vector<SequenceEntry> listing;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (sequenceBuffer_.empty()) {
            next = Next::Drained;
        } else if (headEnded_) {
            // An abandoned entry still at the head: what follows it starts
            // from the advance that removes it.
        } else {
            head = sequenceBuffer_.front();
            listing = sequenceBuffer_;
            switch (head.kind) {
            case SequenceEntry::Kind::SequenceElement: {
                // rowOf does not lock seqMutex_, so it can be called while the lock is held.
                auto row = rowOf(head.sequence);
                if (!row || row->empty()) {
                    // A missing or empty row removes the entry at once.
                    sequenceBuffer_.erase(sequenceBuffer_.begin());
                    next = Next::MissingRow;
                } else if (currentOperations_.empty()) {
                    // The row is copied into currentOperations_, but the entry stays at the head
                    // until advance empties the operations. updateImageSequence and checkJumping
                    // read it there.
                    currentOperations_ = *row;
                    next = Next::RunOperation;
                }
                break;
            }
            case SequenceEntry::Kind::OperationElement:
                if (currentOperations_.empty()) {
                    currentOperations_ = {{head.accId, head.operation}};
                    next = Next::RunOperation;
                }
                break;
            case SequenceEntry::Kind::CommandElement:
                // This branch neither removes the entry nor fills currentOperations_; advance is
                // what removes a command entry later, because it finds no operations running.
                next = Next::SendCommand;
                break;
            }
        }
    }

    if (next == Next::Drained) {
        diagPrint(" === Sequence buffer empty == Done Execution of all sequences");
        // QueuesEmpty is raised only when the session also has no tasks left.
        if (sessionIdle())
            raiseAdmin(adminEvent::QueuesEmpty, myState_->activeAccessory, Dest::Framework);
        return;
    }
    diagPrint("---- Sequence buffer ----");
    // Prints the snapshot taken under the lock, not the live buffer.
    for (const auto& e : listing)
        diagPrint("    " + e.describe());
    switch (next) {
    case Next::RunOperation:
        diagPrint(head.describe());
        executeOperation();
        return;
    case Next::SendCommand: {
        diagPrint(head.describe());
        // The command is looked up in AppBank whatever the active bootloader is. If the bank, the
        // command or the controller is missing, nothing is sent.
        auto b = myState_->bank("AppBank");
        auto format = b ? b->commands->find(head.command) : nullptr;
        if (format && sessionController_)
            sessionController_->send(*format, head.action, genericCompletion());
        return;
    }
    case Next::MissingRow:
        // A sequence the tables do not hold cannot run; the work behind it can.
        Sys::sysLog(std::string("No table entry for sequence ") + sequenceName(head.sequence));
        reportClientStatus(StatusEvent::Error, Value(std::string("No table entry for sequence ")
                                                          + sequenceName(head.sequence)));
        // Each call removes one missing entry, so a run of consecutive missing rows adds one call
        // level per entry.
        executeSequenceBuffer();
        return;
    // Covers Nothing: the head is already running or has been abandoned.
    default:
        return;
    }
}

void AccessoryEngine::advance()
{
    bool entryDone = false;
    {
        // One step under the lock: a request loaded in between must never
        // find a finished entry at the head with no operation running, or it
        // would start that entry again.
        std::lock_guard<std::mutex> lock(seqMutex_);
        // Removes the operation that just finished.
        if (!currentOperations_.empty())
            currentOperations_.erase(currentOperations_.begin());
        // The entry ends when its last operation is removed, or when nothing was running at all,
        // as after executeOperation clears a missing operation or after a command entry. For
        // example, ops [A] become [] and the head entry is erased; executeOperation then finds no
        // operation and loads the next entry.
        if (currentOperations_.empty() && !sequenceBuffer_.empty()) {
            sequenceBuffer_.erase(sequenceBuffer_.begin());
            headEnded_ = false;
            entryDone = true;
        }
    }
    if (entryDone)
        diagPrint(">> Sequence Buffer Updated");
    // Either sends the next operation or, when none remain, moves on through
    // executeSequenceBuffer.
    executeOperation();
}

void AccessoryEngine::executeOperation()
{
    // If the accessory is not Ready, nothing is sent and the queues are left as they are, so the
    // work resumes only on a later call.
    if (operatingState() != OperatingState::Ready) {
        diagPrint("executeOperation: Accessory is not ready");
        return;
    }
    std::optional<std::pair<uint8_t, Operations>> op;
    std::vector<std::pair<uint8_t, Operations>> listing;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!currentOperations_.empty()) {
            op = currentOperations_.front();
            listing = currentOperations_;
        }
    }
    if (!op) {
        diagPrint("Current Operations empty -- no more operations to execute");
        executeSequenceBuffer();
        return;
    }

    diagPrint("🌀Executing Operations Buffer");
    for (const auto& [id, o] : listing)
        diagPrint("    (" + std::to_string(id) + ", " + operationName(o) + ")");
    diagPrint("....... sending command from current operations buffer -->");
    // Looked up after the lock is released; the head may have changed since the snapshot was
    // taken.
    auto steps = stepsOf(op->second);
    if (!steps) {
        // An operation without steps would never advance: end the entry
        // with an error and go on with the next one.
        const std::string text = std::string("No table entry for operation ") + operationName(op->second);
        Sys::sysLog(text);
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            // All remaining operations of the entry are dropped, not only the missing one. Then
            // advance finds none to erase, removes the entry and goes on, so ops [A(missing), B]
            // end the whole entry.
            currentOperations_.clear();
        }
        reportClientStatus(StatusEvent::Error, Value(text));
        advance();
        return;
    }
    // The keep-alive flag is true only with a Vosk2 bootloader while the head entry is the
    // UpdateImage sequence with id 0.
    const bool keepAlive = myState_->btldrType == BtldrType::Vosk2 ? updateImageSequence() : false;
    // All steps of the operation are handed to the session in a single call.
    if (sessionController_)
        sessionController_->send(*steps, keepAlive);
}

bool AccessoryEngine::updateImageSequence() const
{
    std::optional<SequenceEntry> head;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!sequenceBuffer_.empty())
            head = sequenceBuffer_.front();
    }
    if (!head)
        return false;
    diagPrint("current sequence: " + head->describe());
    // An OperationElement, or an UpdateImage entry loaded with another id, yields false.
    const bool yes = head->kind == SequenceEntry::Kind::SequenceElement && head->accId == 0
                     && head->sequence == Sequences::UpdateImage;
    if (yes)
        diagPrint("===Current sequence is Update Image===");
    return yes;
}

// Read-only check on the running operation; checkJumping is the one that acts on it.
bool AccessoryEngine::isJumping() const
{
    std::optional<Operations> head;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!currentOperations_.empty())
            head = currentOperations_.front().second;
    }
    if (!head)
        return false;
    auto steps = stepsOf(*head);
    // stepsOf never returns an empty list, so front() always exists here.
    return steps && steps->front().name == "JumpToBootloader";
}

// Returns true when the running operation's first step is JumpToBootloader; that instruction is
// then removed. Any other state clears both queues and the image buffer.
bool AccessoryEngine::checkJumping()
{
    std::optional<Operations> head;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (currentOperations_.empty())
            return false;
        head = currentOperations_.front().second;
    }
    auto steps = stepsOf(*head);
    if (!steps || steps->front().name != "JumpToBootloader") {
        // A reconnection that does not end a jump drops all pending work.
        clearAll();
        return false;
    }
    diagPrint("Reconnected after jumping ... removing Jump inst.");
    // Takes its own lock, so it must be called while seqMutex_ is not held.
    auto dropHeadOperation = [this] {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!currentOperations_.empty())
            currentOperations_.erase(currentOperations_.begin());
    };
    // With PXLD, only the operation and the session command are removed, and the buffer entry
    // stays. Otherwise the order is reversed, and a JumpToBootloader sequence entry at the head is
    // also removed: its row ends in Jump2Bootloader, so no operations remain for it.
    if (myState_->btldrType == BtldrType::PXLD) {
        dropHeadOperation();
        if (sessionController_)
            sessionController_->remove(Commands::JumpToBootloader);
    } else {
        if (sessionController_)
            sessionController_->remove(Commands::JumpToBootloader);
        dropHeadOperation();
        // Locked only after dropHeadOperation has released the mutex.
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!sequenceBuffer_.empty()
            && sequenceBuffer_.front() == SequenceEntry::sequenceElement(0, Sequences::JumpToBootloader)) {
            sequenceBuffer_.erase(sequenceBuffer_.begin());
            headEnded_ = false;
        }
    }
    return true;
}

// Answers only Func::CurrentOperation, with the running operation or nullopt; the Value argument
// is not read.
std::optional<Operations> AccessoryEngine::execFunc(Func f, const Value&)
{
    diagPrint("Engine: ExecFunc Called");
    if (f != Func::CurrentOperation)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(seqMutex_);
    if (currentOperations_.empty())
        return std::nullopt;
    return currentOperations_.front().second;
}

void AccessoryEngine::setupCallbacks()
{
    // Completions are stored in the command table returned by initCommands. Names that the table
    // lacks are skipped silently.
    auto cmds = AccessoryCommands::initCommands();
    auto bind = [&](const char* name, Completion c) {
        if (auto f = cmds->named(name))
            f->completion = std::move(c);
    };
    // Only logs the reply. Byte 12 is printed when the reply has more than 12 bytes, otherwise
    // "-".
    bind("FlashAccessStatus", [](const Bytes& reply, Status) {
        diagPrint(" --- Flash Access Status CALLBACK ---");
        diagPrint("Engine:parseDirectResponse: Result Value = "
                  + (reply.size() > 12 ? std::to_string(reply[12]) : std::string("-")));
    });
    bind("AccSerialNumber", member(&AccessoryEngine::getSerialNumber));
    bind("DiagHPVolume", member(&AccessoryEngine::handleDirectResponse));
}

// On timer expiry the session is sent pause(false); the queues are not touched.
void AccessoryEngine::timeout()
{
    diagPrint("==== timer hit ===");
    if (sessionController_)
        sessionController_->pause(false);
}

} // namespace VoskLink
