// Firmware work of the engine: firmware-set and image information, flash
// access authorization, execution-mode handling, and the image update,
// persist write and read-back with their outcome events.

#include "AccessoryEngine.h"
#include "AccessoryManager.h"
#include "FirmwareSupport.h"
#include "SessionController.h"
#include "platform/SystemLog.h"

namespace VoskLink {

namespace {

std::string num(uint64_t v)
{
    return std::to_string(v);
}

// Carries the status as its integer value inside a Value for the status events.
Value statusValue(Status s)
{
    return Value(static_cast<int>(s));
}

// Matches only sequence entries for the five image sequences. abandonWork uses it to decide
// whether an image request has to be ended.
bool isImageSequence(const SequenceEntry& e)
{
    if (e.kind != SequenceEntry::Kind::SequenceElement)
        return false;
    switch (e.sequence) {
    case Sequences::UpdateImage:
    case Sequences::UpdateImageApp:
    case Sequences::UpdatePersistImage:
    case Sequences::UpdateImageAndRunApp:
    case Sequences::ReadImage:
        return true;
    default:
        return false;
    }
}

// The commands of one authentication operation, in step order.
struct AuthCommands {
    Commands status;
    Commands serial;
    Commands challenge;
    Commands response;
};
// There is an app-mode set and a bootloader-mode set; removeRemainingAuthSteps picks between them
// by the session's current task.
constexpr AuthCommands kAppAuth{Commands::AppAuthStatus, Commands::AccSerialNumber, Commands::AppAuthChallenge,
                                Commands::AppAuthResponse};
constexpr AuthCommands kBtlAuth{Commands::FlashAccessStatus, Commands::SerialNumber, Commands::FlashAccessChallenge,
                                Commands::FlashAccessResponse};

} // namespace

// --- Operation rows ----------------------------------------------------------------------------

void AccessoryEngine::defineFirmwareOperations()
{
    // Fills operations_ with rows of steps, each giving action, command name, optional packet prep
    // and completion. The preps and completions built here hold the engine weakly; a prep returns
    // nullopt when the engine or its session controller is gone.
    const auto step = &AccessoryEngine::operationStep;
    std::weak_ptr<AccessoryEngine> weak = weak_from_this();
    // A prep factory: FinalizeUpdate calls it with false, and InvalidateFlash calls it with true.
    auto commitPrep = [weak](bool invalidate) {
        return [weak, invalidate](const Bytes& packet) -> std::optional<Bytes> {
            auto self = weak.lock();
            if (!self || !self->sessionController_)
                return std::nullopt;
            return self->sessionController_->flashCommitSetup(packet, invalidate);
        };
    };
    auto nullCommitPrep = [weak](const Bytes& packet) -> std::optional<Bytes> {
        auto self = weak.lock();
        if (!self || !self->sessionController_)
            return std::nullopt;
        return self->sessionController_->setupNullFlashCommit(packet);
    };
    auto commitConfig = [weak](const Bytes& reply, Status status) {
        if (auto self = weak.lock())
            if (self->sessionController_)
                self->sessionController_->commitConfigResponse(reply, status);
    };
    // ImageCommit is raised with every status. On failure, the queued CommitConfigParams step (the
    // second step of FinalizeUpdate) is removed before the update is abandoned.
    auto commitDone = [weak](const Bytes&, Status status) {
        auto self = weak.lock();
        if (!self)
            return;
        self->statusEvent(FrmWrkStatusEvent::ImageCommit, statusValue(status));
        if (status == Status::Success)
            return;
        // An image the accessory did not commit is neither configured nor
        // recorded.
        Sys::sysLog("Eng: image commit failed: " + std::string(toString(status)));
        if (self->sessionController_)
            self->sessionController_->remove(Commands::CommitConfigParams);
        self->abandonImageUpdate(StatusEvent::ImageUpdateError, statusValue(status));
    };
    auto nullCommitDone = [weak](const Bytes&, Status) {
        if (auto self = weak.lock())
            self->statusEvent(FrmWrkStatusEvent::CommitConfig, statusValue(Status::Success));
    };
    // Sets the boot-control value byte to 1. A low nibble below 3 in byte 6 means the buffered
    // position, otherwise the direct one. Any packet no longer than kBufferedValue gives nullopt.
    auto bootControlPrep = [](const Bytes& packet) -> std::optional<Bytes> {
        if (packet.size() <= FirmwareWire::kBufferedValue)
            return std::nullopt;
        Bytes out = packet;
        const bool buffered = (out[6] & 0x0F) < 3;
        out[buffered ? FirmwareWire::kBufferedValue : FirmwareWire::kDirectValue] = 1;
        return out;
    };
    auto flashAccessResponse = [](const Bytes&, Status status) {
        if (status != Status::Success)
            diagPrint("❌FlashAccessResponse Failed!!");
    };

    const auto G = Action::Get;
    const auto S = Action::Set;
    auto& ops = operations_;
    // The precondition rows only read ExecMode. Their completions decide through insert which
    // authentication or jump operations follow.
    ops[Operations::ImageUpdatePrecondition] = {
        step(G, "ExecMode", nullptr, member(&AccessoryEngine::getReadyForUpdate))};
    ops[Operations::ImageSwitchPrecondition] = {
        step(G, "ExecMode", nullptr, member(&AccessoryEngine::getReadyForSwitch))};
    // After the first status query, checkAuthorization removes the remaining steps if the
    // accessory is already authorized. Otherwise serial, challenge, response and final status run
    // in order, and answerChallenge fills in the response packet.
    ops[Operations::AuthenticateAppMode] = {
        step(G, "AppAuthStatus", nullptr, member(&AccessoryEngine::checkAuthorization)),
        step(G, "AppSerialNumber", nullptr, member(&AccessoryEngine::authSerialNumber)),
        step(G, "AppAuthChallenge", nullptr, member(&AccessoryEngine::answerChallenge)),
        step(S, "AppAuthResponse", nullptr, genericCompletion()),
        step(G, "AppAuthStatus", nullptr, member(&AccessoryEngine::processAuthorizationSequence))};
    ops[Operations::AuthenticateBtlMode] = {
        step(G, "FlashAccessStatus", nullptr, member(&AccessoryEngine::checkAuthorization)),
        step(G, "SerialNumber", nullptr, member(&AccessoryEngine::authSerialNumber)),
        step(G, "FlashAccessChallenge", nullptr, member(&AccessoryEngine::answerChallenge)),
        step(S, "FlashAccessResponse", nullptr, flashAccessResponse),
        step(G, "FlashAccessStatus", nullptr, member(&AccessoryEngine::processAuthorizationSequence))};
    ops[Operations::WriteImage] = {step(S, "FlashWrite", nullptr, member(&AccessoryEngine::writeImageDone))};
    ops[Operations::WriteImageAndComplete] = {
        step(S, "FlashWrite", nullptr, member(&AccessoryEngine::imageUpdateComplete))};
    // The commit comes before the configuration parameters, so a failed commit can still remove
    // the second step.
    ops[Operations::FinalizeUpdate] = {step(S, "FlashCommit", commitPrep(false), commitDone),
                                       step(S, "CommitConfigParams", nullptr, commitConfig)};
    ops[Operations::FinalizeDummyUpdate] = {step(S, "FlashCommit", nullCommitPrep, nullCommitDone)};
    ops[Operations::InvalidateFlash] = {
        step(S, "FlashCommit", commitPrep(true), member(&AccessoryEngine::processInvalidateFlash))};
    ops[Operations::Run2AppMode] = {
        step(S, "BootControl", bootControlPrep, member(&AccessoryEngine::processRun2AppCommand)),
        step(S, "Reset", nullptr, member(&AccessoryEngine::resetResponse))};
    ops[Operations::AuthImageType] = {step(G, "ExecMode", nullptr, member(&AccessoryEngine::authImageType))};
    // setFwImage asks for section 2, the section that checkRun2AppValidity then checks for.
    ops[Operations::Run2AppValidy] = {
        step(G, "FlashCommit", prep(&AccessoryEngine::setFwImage), member(&AccessoryEngine::checkRun2AppValidity))};
    ops[Operations::ImageTypeForRun2App] = {
        step(G, "ExecMode", nullptr, member(&AccessoryEngine::handleExecModeRun2App))};
    ops[Operations::BundleVersion] = {
        step(S, "AccFWVersion", nullptr, member(&AccessoryEngine::handleAccFWVersion)),
        step(S, "CommitConfigParams", nullptr, member(&AccessoryEngine::handleAccFWVersionCommit))};
    // The copy step of every section is prepared from the reuse settings:
    // an information request in its place would copy nothing.
    const auto reusePrep = prep(&AccessoryEngine::setReuseImageInfo);
    // The first step reads and saves the section's image info, and its prep records the section in
    // reuseSection_. The second step builds the copy from the reuse settings.
    auto reuseRow = [&](std::optional<Bytes> (AccessoryEngine::*info)(const Bytes&)) {
        return std::vector<OperationStep>{
            step(G, "FlashCommit", prep(info), member(&AccessoryEngine::reuseImageInfo)),
            step(S, "FlashCommit", reusePrep, genericCompletion())};
    };
    ops[Operations::ReuseParametersImage] = reuseRow(&AccessoryEngine::setParamImage);
    ops[Operations::ReuseFirmwareImage] = reuseRow(&AccessoryEngine::setFwImage);
    ops[Operations::ReuseDataImage] = reuseRow(&AccessoryEngine::setDataImage);
    ops[Operations::ReUseImage] = {step(S, "FlashCommit", reusePrep, [](const Bytes&, Status) {})};
    ops[Operations::CheckExecMode] = {step(G, "ExecMode", nullptr, member(&AccessoryEngine::confirmBtlMode))};
}

// --- Firmware information ------------------------------------------------------------------------

std::optional<Bytes> AccessoryEngine::imageInfoPrep(const Bytes& packet, uint8_t section)
{
    // The packet must be longer than kDirectValue bytes. The section is recorded under the lock so
    // setReuseImageInfo can report it later. Only the low nibble of reuseImage is sent.
    if (packet.size() <= FirmwareWire::kDirectValue)
        return std::nullopt;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        reuseSection_ = section;
    }
    Bytes out = packet;
    setImageInfoRequest(out, static_cast<uint8_t>(myState_->reuseImage & 0x0F), section);
    return out;
}

// Section 1 is used for parameters, 2 for firmware (setFwImage) and 3 for data (setDataImage).
std::optional<Bytes> AccessoryEngine::setParamImage(const Bytes& info)
{
    return imageInfoPrep(info, 1);
}

std::optional<Bytes> AccessoryEngine::setFwImage(const Bytes& info)
{
    return imageInfoPrep(info, 2);
}

std::optional<Bytes> AccessoryEngine::setDataImage(const Bytes& info)
{
    return imageInfoPrep(info, 3);
}

void AccessoryEngine::new_saveImageInfo(const Bytes& reply)
{
    // Stored on the accessory being enumerated, not the active one. A reply that does not decode
    // is ignored.
    const auto info = imageInfoOf(reply);
    if (!info)
        return;
    auto entry = findAccessory(enumeratingAccId());
    if (!entry || !entry->accessory)
        return;
    storeImageInfo(*entry->accessory, *info);
}

void AccessoryEngine::reuseImageInfo(const Bytes& reply, Status)
{
    new_saveImageInfo(reply);
}

void AccessoryEngine::saveFWInfo(const Bytes& reply, Status status)
{
    const uint8_t id = enumeratingAccId();
    auto entry = findAccessory(id);
    const auto set = firmwareSetOf(reply);
    // On failure, the firmware info already held is left unchanged.
    if (!entry || status != Status::Success || !set) {
        diagPrint("saveFWInfo: Failed: Enumerating accessory:" + num(id) + ", status: " + toString(status));
        return;
    }
    if (!entry->accessory)
        return;
    auto& fw = *entry->accessory->fwInfo;
    fw.fwTech = entry->accessory->fwTech;
    fw.setZeroValid = set->setZeroValid;
    fw.setOneValid = set->setOneValid;
    // Set selections are kept as 0 or 1. appActive comes from the entry's last recorded mode, not
    // from this reply.
    fw.currentFWSet = set->currentSet ? 1 : 0;
    fw.nextFWSet = set->nextSet ? 1 : 0;
    fw.appActive = entry->execMode == ExecMode::App;
}

void AccessoryEngine::processFWInfo(const Bytes& reply, Status status)
{
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry) {
        diagPrint("ProcessFWInfo: No active accessory");
        return;
    }
    // FWInfo is reported even on failure, with an empty value list and the reply's status, so the
    // manager always gets an answer.
    NamedValues values;
    const auto set = firmwareSetOf(reply);
    if (status == Status::Success && set && entry->accessory) {
        values = {{"FWTech", Value(static_cast<int>(entry->accessory->fwTech))},
                  {"SetZeroValid", Value(set->setZeroValid)},
                  {"SetOneValid", Value(set->setOneValid)},
                  {"CurrentFWSet", Value(set->currentSet ? 1u : 0u)},
                  {"NextFWSet", Value(set->nextSet ? 1u : 0u)},
                  {"AppActive", Value(entry->execMode == ExecMode::App)}};
    }
    if (auto m = delegate())
        m->receivedAccResponse("FWInfo", values, status);
}

void AccessoryEngine::getSingleFWInfo()
{
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry)
        return;
    // Built without a query: FWTech is an empty Value when there is no accessory record, and the
    // status is always Success.
    const NamedValues values{
        {"FWTech", entry->accessory ? Value(static_cast<int>(entry->accessory->fwTech)) : Value()},
        {"AppActive", Value(entry->execMode == ExecMode::App)}};
    if (auto m = delegate())
        m->receivedAccResponse("FWInfo", values, Status::Success);
}

void AccessoryEngine::processFWSet(const Bytes& reply, Status status)
{
    // Shared firmware-set state changes only on a successful, decodable reply.
    const auto set = firmwareSetOf(reply);
    if (status != Status::Success || !set)
        return;
    myState_->fwSet0Valid = set->setZeroValid;
    myState_->fwSet1Valid = set->setOneValid;
    myState_->currentFirmware = set->currentSet ? 1 : 0;
    myState_->nextRunFirmware = set->nextSet ? 1 : 0;
}

std::optional<Bytes> AccessoryEngine::setImageSetPrep(const Bytes& packet)
{
    if (packet.size() <= FirmwareWire::kDirectValue)
        return std::nullopt;
    Bytes out = packet;
    // Writes the set chosen to run into the value byte; the packet must be longer than
    // kDirectValue.
    out[FirmwareWire::kDirectValue] = myState_->FwRunSet;
    return out;
}

void AccessoryEngine::processImageSet(const Bytes& reply, Status status)
{
    if (status != Status::Success) {
        diagPrint(std::string("== ProcessReadImageSet: ") + toString(status));
        return;
    }
    const auto set = firmwareSetOf(reply);
    // Replies with bit 0x02 of byte 6 set are ignored. If the chosen run set is valid, the
    // operation goes on; otherwise its remaining steps are cleared and InvalidImage carries the
    // set number.
    if (!set || (reply[6] & 0x02) != 0)
        return;
    if (set->setValid(myState_->FwRunSet))
        return;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
    }
    raiseStatus(FrmWrkStatusEvent::InvalidImage, Value(static_cast<unsigned>(myState_->FwRunSet)));
}

void AccessoryEngine::updateImageInfo()
{
    // An activeAccessory of 0 means there is none. The front queued image is recorded into the
    // image map for the run set.
    if (myState_->activeAccessory == 0)
        return;
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry || !entry->accessory)
        return;
    // Read where it is queued: a copy would take the whole image.
    std::lock_guard<std::mutex> lock(seqMutex_);
    if (!imageUpdateBuffer_.empty())
        recordWrittenImage(*imageMapOf(*entry->accessory, myState_->FwRunSet), imageUpdateBuffer_.front());
}

std::optional<Bytes> AccessoryEngine::setReuseImageInfo(const Bytes& packet)
{
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry || !entry->accessory) {
        diagPrint("SetReuseImageInfo: No Active accessory");
        return std::nullopt;
    }
    // A section other than the three image types is only logged, together with the engine's own
    // recorded section, and the build goes on.
    const ImageType section = myState_->reuseSection;
    if (section != ImageType::Parameters && section != ImageType::Firmware && section != ImageType::Data) {
        uint8_t engineSection = 0;
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            engineSection = reuseSection_;
        }
        diagPrint("=== Error: setReuseImageInfo; reuseSection is " + num(engineSection));
    }
    const ReuseCommand cmd = reuseCommand(*entry->accessory, myState_->reuseImage, section);
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        // Cleared before the size check, so a failed build also forgets the section.
        reuseSection_ = 0;
    }
    if (packet.size() < FirmwareWire::kBufferedValue + cmd.payload.size() || !sessionController_)
        return std::nullopt;
    Bytes out = packet;
    // The reuse payload goes in at kBufferedValue. The session controller then adds the address
    // and makes the final packet.
    std::copy(cmd.payload.begin(), cmd.payload.end(), out.begin() + FirmwareWire::kBufferedValue);
    return sessionController_->setupImageInfo(out, cmd.address);
}

// --- Authorization ------------------------------------------------------------------------------

void AccessoryEngine::setChallengeResponder(ChallengeResponder responder)
{
    challengeResponder_.install(std::move(responder));
}

std::optional<Bytes> AccessoryEngine::computeChallengeKey(const Bytes& serialNumber, const Bytes& key) const
{
    return challengeResponder_.answer(serialNumber, key);
}

void AccessoryEngine::removeRemainingAuthSteps()
{
    if (!sessionController_)
        return;
    // The rest of the operation sits at the head of the session's queue in
    // step order; anything queued behind it stays.
    const Commands head = sessionController_->currentTask();
    // If the current task is any bootloader auth command, the bootloader set is chosen; otherwise
    // the app set. All four are removed, including the final status query.
    const AuthCommands& c = (head == kBtlAuth.serial || head == kBtlAuth.challenge || head == kBtlAuth.response
                             || head == kBtlAuth.status)
                                ? kBtlAuth
                                : kAppAuth;
    for (Commands cmd : {c.serial, c.challenge, c.response, c.status})
        sessionController_->remove(cmd);
}

void AccessoryEngine::failAuthorization(const std::string& reason)
{
    // The order matters: log, strip the auth steps, abandon the queued work, then report Error to
    // the client with the reason.
    const std::string text = "Authorization failed: " + reason;
    Sys::sysLog("Eng: " + text);
    removeRemainingAuthSteps();
    // Nothing that needs the access may follow.
    abandonWork();
    reportClientStatus(StatusEvent::Error, Value(text));
}

void AccessoryEngine::checkAuthorization(const Bytes& reply, Status status)
{
    // authorized gives no value when the reply cannot be read, and that fails like a bad status.
    // True skips the rest of the operation; false lets the serial step run next.
    const auto ok = authorized(reply);
    if (status != Status::Success || !ok) {
        failAuthorization("the status query failed (" + std::string(toString(status)) + ")");
        return;
    }
    if (*ok) {
        diagPrint("✅ Authorized !!");
        removeRemainingAuthSteps();
        return;
    }
    diagPrint("❌Not Authorized -- continue !!");
}

void AccessoryEngine::getSerialNumber(const Bytes& reply, Status)
{
    const auto value = lengthPrefixedValue(reply);
    if (!value)
        return;
    std::lock_guard<std::mutex> lock(seqMutex_);
    // The value is kept up to its first zero byte and stored under the lock, because
    // answerChallenge reads it later. Status is not checked here.
    serialNumber_ = cutAtZero(*value);
}

void AccessoryEngine::authSerialNumber(const Bytes& reply, Status status)
{
    // Validates first so a bad reply fails the whole authorization; getSerialNumber then stores
    // the value.
    if (status != Status::Success || !lengthPrefixedValue(reply)) {
        failAuthorization("the serial number query failed (" + std::string(toString(status)) + ")");
        return;
    }
    getSerialNumber(reply, status);
}

void AccessoryEngine::answerChallenge(const Bytes& reply, Status status)
{
    const auto challenge = lengthPrefixedValue(reply);
    if (status != Status::Success || !challenge) {
        failAuthorization("the challenge query failed (" + std::string(toString(status)) + ")");
        return;
    }
    // Only a 16-byte challenge is answered. The serial comes from the earlier serial step and is
    // empty if that step never stored one.
    if (challenge->size() != 16) {
        failAuthorization("a challenge of " + num(challenge->size()) + " bytes cannot be answered");
        return;
    }
    if (!challengeResponder_.installed()) {
        failAuthorization("no challenge responder is installed");
        return;
    }
    Bytes serial;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        serial = serialNumber_;
    }
    const auto answer = computeChallengeKey(serial, *challenge);
    if (!answer) {
        failAuthorization("the challenge responder gave no answer");
        return;
    }
    // The answer is written into the pending response task (AppAuthResponse or
    // FlashAccessResponse) that runs next.
    if (sessionController_)
        sessionController_->updateTask(*answer, true);
}

void AccessoryEngine::processAuthorizationSequence(const Bytes& reply, Status status)
{
    const auto ok = authorized(reply);
    if (status == Status::Success && ok && *ok)
        diagPrint("✅ Authorized !!");
    else
        diagPrint("❌Failed Authorization !!");
    // The head is looked at only for logging; the sequence is not advanced here.
    std::optional<SequenceEntry> head;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!sequenceBuffer_.empty())
            head = sequenceBuffer_.front();
    }
    if (!head)
        diagPrint("Something fishy? I am executing commands that are not in sequenceBuffer");
    else if (head->kind != SequenceEntry::Kind::OperationElement)
        diagPrint("Unknown sequence being executed! " + head->describe());
    else
        diagPrint("opEl"); // the normal advance ends the entry
    // When the status failed or the reply did not decode, the message says the query failed; only
    // a readable false counts as a refused answer.
    if (status != Status::Success || !ok || !*ok)
        failAuthorization(status != Status::Success || !ok ? "the final status query failed"
                                                          : "the accessory refused the answer");
}

void AccessoryEngine::processTunnelStatus(const Bytes&, Status status)
{
    diagPrint(std::string("🔘 TUNNEL STATUS: ") + (status == Status::Success ? "✅ Success" : "❌ Fail"));
    // This only logs and changes no state.
    if (status != Status::NotSupported && enumeratingAccId() != 0)
        diagPrint("\t\t--- PlaceHolder for [Adding new Remote Proc] ---");
}

void AccessoryEngine::handleFlashAccessStatus(const Bytes& reply, Status)
{
    diagPrint(" --- Flash Access Status CALLBACK ---");
    // Reads the value byte if the reply has one and logs it; nothing else is done.
    const auto b = replyByte(reply, FirmwareWire::kDirectValue);
    diagPrint("Engine:parseDirectResponse: Result Value = " + (b ? num(*b) : std::string("-")));
}

// --- Execution mode -----------------------------------------------------------------------------

void AccessoryEngine::saveExecMode(const Bytes& reply, Status)
{
    // Applies to the active accessory. Finding it in bootloader mode raises AccessoryModified
    // toward the App destination.
    const uint8_t active = myState_->activeAccessory;
    auto entry = findAccessory(active);
    const auto app = applicationRunning(reply);
    if (!entry || !app)
        return;
    entry->execMode = *app ? ExecMode::App : ExecMode::Btl;
    if (entry->accessory)
        entry->accessory->fwInfo->appActive = *app;
    if (!*app)
        raiseAdmin(adminEvent::AccessoryModified, active, Dest::App);
}

void AccessoryEngine::getReadyForUpdate(const Bytes& reply, Status status)
{
    // In bootloader mode, single-bank firmware goes on unchanged, while dual-bank firmware inserts
    // bootloader authentication. In app mode, single-bank firmware inserts Jump2Bootloader and
    // AuthenticateAppMode, and dual-bank firmware inserts app authentication unless the target set
    // is the one running.
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry || !entry->accessory) {
        diagPrint("getReadyForUpdate: NO active accessory");
        return;
    }
    const auto app = applicationRunning(reply);
    if (status != Status::Success || !app) {
        // Without the mode the update cannot choose its way in.
        abandonImageUpdate(StatusEvent::ImageUpdateError, Value(0));
        return;
    }
    const bool dual = entry->accessory->fwTech == FWTech::Dual;
    if (!*app) {
        entry->execMode = ExecMode::Btl;
        if (dual)
            insert({0, Operations::AuthenticateBtlMode});
        return;
    }
    diagPrint("Accessory is running App");
    entry->execMode = ExecMode::App;
    if (!dual) {
        insert({0, Operations::Jump2Bootloader});
        insert({0, Operations::AuthenticateAppMode});
        return;
    }
    // For example, FwRunSet 1 while set 1 runs is refused with AbortActiveFWOverwrite.
    if (myState_->FwRunSet == myState_->currentFirmware) {
        diagPrint("Cannot Overwrite Current Running FW Set");
        abandonImageUpdate(StatusEvent::AbortActiveFWOverwrite, Value(0));
        return;
    }
    insert({0, Operations::AuthenticateAppMode});
}

void AccessoryEngine::getReadyForSwitch(const Bytes& reply, Status)
{
    auto entry = findAccessory(myState_->activeAccessory);
    const auto app = applicationRunning(reply);
    if (!entry || !entry->accessory || !app)
        return;
    // Single-bank firmware has no set to switch to, so the operation's remaining steps are
    // cleared.
    if (entry->accessory->fwTech != FWTech::Dual) {
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        return;
    }
    // Dual-bank firmware in bootloader mode leaves the operation unchanged.
    if (!*app)
        return;
    diagPrint("Accessory is running App");
    entry->execMode = ExecMode::App;
    if (myState_->FwRunSet != myState_->currentFirmware) {
        insert({0, Operations::AuthenticateAppMode});
        return;
    }
    diagPrint("Switch to itself?");
    std::lock_guard<std::mutex> lock(seqMutex_);
    currentOperations_.clear();
}

void AccessoryEngine::authImageType(const Bytes& reply, Status)
{
    auto entry = findAccessory(myState_->activeAccessory);
    const auto app = applicationRunning(reply);
    if (!entry || !app) {
        diagPrint("authImageType: NO active accessory");
        return;
    }
    diagPrint(*app ? "Accessory is running App" : "Accessory is in Bootloader Mode");
    entry->execMode = *app ? ExecMode::App : ExecMode::Btl;
    // The authentication variant follows the mode just read; a reply that does not decode inserts
    // nothing.
    insert({0, *app ? Operations::AuthenticateAppMode : Operations::AuthenticateBtlMode});
}

void AccessoryEngine::confirmBtlMode(const Bytes& reply, Status)
{
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry) {
        diagPrint("confirmBtlMode: NO active accessory");
        return;
    }
    const auto app = applicationRunning(reply);
    // Only a readable bootloader mode lets the update go on. App mode, or a reply that cannot be
    // read, abandons it.
    if (app && !*app) {
        entry->execMode = ExecMode::Btl;
        return;
    }
    if (app)
        entry->execMode = ExecMode::App;
    abandonImageUpdate(StatusEvent::ImageUpdateError, Value(0));
}

void AccessoryEngine::imageReadPrecondition(const Bytes& reply, Status)
{
    // A reply that cannot be read counts as bootloader mode.
    const bool app = applicationRunning(reply).value_or(false);
    insert({0, app ? Operations::AuthenticateAppMode : Operations::AuthenticateBtlMode});
}

// --- Abandoning work ----------------------------------------------------------------------------

void AccessoryEngine::abandonWork()
{
    // Clears the queued operations and marks the head entry as ended. The image request is ended
    // only when that head is one of the image sequences.
    bool image = false;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        // The entry itself is removed by the normal advance when the
        // session's queue has run empty.
        headEnded_ = !sequenceBuffer_.empty();
        image = headEnded_ && isImageSequence(sequenceBuffer_.front());
    }
    if (image)
        endImageRequest();
}

void AccessoryEngine::abandonImageUpdate(StatusEvent event, const Value& value)
{
    {
        // Unlike abandonWork, the image request is ended here whatever the head entry is.
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        headEnded_ = !sequenceBuffer_.empty();
    }
    endImageRequest();
    // Told last: a client that reacts to the event finds the queue free.
    reportClientStatus(event, value);
}

void AccessoryEngine::endImageRequest()
{
    {
        // Drops the front queued image and the session's flash transfer, then tells the manager.
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
    }
    if (sessionController_)
        sessionController_->clearFlashTransfer();
    // The manager's request ends here; its queue goes on.
    if (auto m = delegate())
        m->imageRequestEnded();
}

// --- Image requests -----------------------------------------------------------------------------

Status AccessoryEngine::updateImage(uint32_t address, const Bytes* fw, uint32_t fwVersion, const Bytes* params,
                                    uint32_t paramsVersion, const Bytes* data, uint32_t dataVersion, bool runApp,
                                    bool read)
{
    // Each image is queued padded, together with the run set, the shared address and a chunk
    // count. The per-type metadata member keeps only the header. Returns the padded size for
    // logging.
    auto queueImage = [&](ImageMetadata& copy, const Bytes& image, uint32_t version, ImageType type) {
        copy.imageSet = myState_->FwRunSet;
        copy.address = address;
        copy.version = version;
        copy.leastCount = leastCount(image.size(), myState_->chunkSize);
        copy.read = read;
        copy.imageType = type;
        // Marking it not sequenced is what lets executeImageUpdateBuffer start this image.
        copy.sequenced = false;
        // The bytes live in the queued image only: nothing reads them from
        // the section's copy.
        ImageMetadata queued = copy.header();
        queued.image = addPadding(image);
        const size_t bytes = queued.image.size();
        std::lock_guard<std::mutex> lock(seqMutex_);
        imageUpdateBuffer_.push_back(std::move(queued));
        return bytes;
    };
    // Images are queued in the order parameters, data, firmware. Status is Success whatever
    // happens later.
    if (params)
        queueImage(paramsMetadata_, *params, paramsVersion, ImageType::Parameters);
    if (data)
        queueImage(dataMetadata_, *data, dataVersion, ImageType::Data);
    if (fw) {
        const size_t bytes = queueImage(fwMetadata_, *fw, fwVersion, ImageType::Firmware);
        diagPrint("++++ Image Update: firmware of " + num(bytes) + " bytes at " + num(fwMetadata_.address));
    }
    if (myState_->debug)
        reportClientStatus(StatusEvent::Message, Value("===IMAGE UPDATE Command received ==="));
    executeImageUpdateBuffer(runApp);
    return Status::Success;
}

Status AccessoryEngine::updatePersistData(uint32_t address, const Bytes& data)
{
    // Persist data goes through the same queue as the images and never uses runApp.
    persistMetadata_.address = address;
    persistMetadata_.leastCount = leastCount(data.size(), myState_->chunkSize);
    persistMetadata_.imageType = ImageType::Persist;
    persistMetadata_.sequenced = false;
    ImageMetadata queued = persistMetadata_.header();
    queued.image = addPadding(data);
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        imageUpdateBuffer_.push_back(std::move(queued));
    }
    executeImageUpdateBuffer(false);
    return Status::Success;
}

Status AccessoryEngine::readImage(uint32_t address, uint32_t size)
{
    // A read request carries only address, size and the read flag, with no image bytes.
    ImageMetadata image;
    image.address = address;
    image.read = true;
    image.size = size;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        imageUpdateBuffer_.push_back(image);
    }
    executeImageUpdateBuffer(false);
    return Status::Success;
}

void AccessoryEngine::executeImageUpdateBuffer(bool runApp)
{
    // Unsequenced images are picked and marked under the lock. Session setup and sequence loading
    // then happen outside it, one image at a time.
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry || !entry->accessory) {
        diagPrint("ImageUpdate: No current aceessory");
        return;
    }
    // Images of an earlier request already have their sequence loaded; only
    // the new ones get one. Marked per image: the entry of a finished image
    // stays at the head of sequenceBuffer_ until its last completion has
    // returned, and a request made from that completion must still start.
    std::vector<ImageMetadata> fresh;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        for (auto& image : imageUpdateBuffer_)
            if (!image.sequenced) {
                image.sequenced = true;
                fresh.push_back(image);
            }
    }
    const bool dual = entry->accessory->fwTech == FWTech::Dual;
    for (auto& queued : fresh) {
        // The session takes the bytes of this copy over.
        const ImageMetadata image = queued.header();
        if (sessionController_)
            sessionController_->setup(std::move(queued), member(&AccessoryEngine::eraseDone),
                                      member(&AccessoryEngine::writeDone));
        if (image.read) {
            load(SequenceEntry::sequenceElement(0, Sequences::ReadImage));
            executeSequenceBuffer();
            continue;
        }
        Sys::sysLog("Starting Image Update");
        // Read gives ReadImage. Dual-bank always gives UpdateImageApp, even for persist data or
        // runApp. Otherwise persist data gives UpdatePersistImage, runApp gives
        // UpdateImageAndRunApp, and anything else gives UpdateImage.
        Sequences s = Sequences::UpdateImage;
        if (dual)
            s = Sequences::UpdateImageApp;
        else if (image.imageType == ImageType::Persist)
            s = Sequences::UpdatePersistImage;
        else if (runApp)
            s = Sequences::UpdateImageAndRunApp;
        load(SequenceEntry::sequenceElement(0, s));
        reportClientStatus(StatusEvent::ImageUpdatePreparing, Value(0));
        if (myState_->debug)
            reportClientStatus(StatusEvent::Message, Value("--> calling Sequence Buffer Execution ---"));
        executeSequenceBuffer();
    }
}

// --- Transfer hooks and completions -------------------------------------------------------------

void AccessoryEngine::eraseDone(const Bytes&, Status status)
{
    diagPrint(" --- Erase Completed called! ----");
    // On a failed erase, the queued operations and the front image are dropped before
    // PrepImageUpdateFailed is raised.
    if (status != Status::Success) {
        {
            std::lock_guard<std::mutex> lock(seqMutex_);
            currentOperations_.clear();
            if (!imageUpdateBuffer_.empty())
                imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
        }
        raiseStatus(FrmWrkStatusEvent::PrepImageUpdateFailed, statusValue(status));
        return;
    }
    raiseStatus(FrmWrkStatusEvent::PrepImageUpdate, statusValue(status));
}

void AccessoryEngine::writeDone(const Bytes&, Status status)
{
    diagPrint(" --- Write Completed called! Now clear all the image data ----");
    // The transfer is cleared whatever the status, and ImageUpdateComplete carries that status.
    if (sessionController_)
        sessionController_->clearFlashTransfer();
    raiseStatus(FrmWrkStatusEvent::ImageUpdateComplete, statusValue(status));
}

void AccessoryEngine::writeImageDone(const Bytes& reply, Status status)
{
    // The reply is first handled as a normal response, so it goes up in both cases.
    parseGenericResponse(reply, status);
    if (status == Status::Success)
        return;
    // A partly written image must not be committed.
    Sys::sysLog("Eng: image write failed: " + std::string(toString(status)));
    abandonImageUpdate(StatusEvent::ImageWriteError, statusValue(status));
}

void AccessoryEngine::processInvalidateFlash(const Bytes&, Status status)
{
    if (status == Status::Success)
        return;
    // With an empty queue, the type stays empty, which is not Persist, so the update is abandoned;
    // a failed invalidate is ignored only for persist data.
    std::optional<ImageType> type;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            type = imageUpdateBuffer_.front().imageType;
    }
    if (type == ImageType::Persist)
        return;
    abandonImageUpdate(StatusEvent::ImageUpdateError, Value(1));
}

void AccessoryEngine::imageUpdateComplete(const Bytes&, Status status)
{
    {
        // The front image is dropped first. CommitConfig is raised with the status even after a
        // write error.
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
    }
    if (status != Status::Success)
        reportClientStatus(StatusEvent::ImageWriteError, statusValue(status));
    raiseStatus(FrmWrkStatusEvent::CommitConfig, statusValue(status));
}

void AccessoryEngine::handleExecModeRun2App(const Bytes& reply, Status)
{
    auto entry = findAccessory(myState_->activeAccessory);
    if (!entry) {
        diagPrint("handleExecModeRun2App: No active accessory");
        return;
    }
    // An app already running makes the remaining run-to-app steps unneeded. A reply that cannot be
    // read is taken as bootloader mode.
    if (applicationRunning(reply).value_or(false)) {
        entry->execMode = ExecMode::App;
        std::lock_guard<std::mutex> lock(seqMutex_);
        currentOperations_.clear();
        diagPrint("----Already in App Mode---");
        return;
    }
    entry->execMode = ExecMode::Btl;
}

void AccessoryEngine::checkRun2AppValidity(const Bytes& reply, Status)
{
    // Only logs: section 2 is expected, and an image version of 0 counts as invalid.
    const auto module = replyByte(reply, FirmwareWire::kSetSection);
    if (module != uint8_t{2}) {
        diagPrint("checkRun2AppValidity: Error: module:" + (module ? num(*module) : std::string("-")));
        return;
    }
    const auto info = imageInfoOf(reply);
    if (info && info->version != 0)
        diagPrint("checkRun2AppValidity: Image type is valid, ok to continue");
    else
        diagPrint("checkRun2AppValidity: Invalid FW Image, can't run FW App");
}

void AccessoryEngine::processRun2AppCommand(const Bytes& reply, Status status)
{
    // A value byte other than 1 is only logged; the steps below still run.
    if (replyByte(reply, FirmwareWire::kDirectValue) != uint8_t{1})
        diagPrint(std::string("processRun2AppCommand: ") + toString(Status::Failed));
    bool haveImage = false;
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        haveImage = !imageUpdateBuffer_.empty();
    }
    // The front image is recorded into the image map before it is dropped. CyclePlugin is reported
    // with the status in every case.
    if (haveImage) {
        updateImageInfo();
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
    }
    reportClientStatus(StatusEvent::CyclePlugin, statusValue(status));
}

void AccessoryEngine::handleAccFWVersion(const Bytes&, Status status)
{
    if (status == Status::Success)
        return;
    diagPrint("Setting Bundle FW Version failed");
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        // Clearing the operation also skips its CommitConfigParams step.
        currentOperations_.clear();
    }
    reportClientStatus(StatusEvent::Message, Value("Setting Bundle FW Version failed"));
}

void AccessoryEngine::handleAccFWVersionCommit(const Bytes&, Status status)
{
    if (status == Status::Success) {
        reportClientStatus(StatusEvent::Message, Value("Bundle FW Version - Success"));
        return;
    }
    diagPrint("Setting Bundle FW Version Commit failed");
    reportClientStatus(StatusEvent::Message, Value("Setting Bundle FW Version Commit failed"));
}

} // namespace VoskLink
