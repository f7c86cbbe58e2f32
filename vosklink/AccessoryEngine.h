#pragma once

// The table-driven protocol engine: command banks, the command path, reply
// decoding, the sequences and operations that identify an accessory, and
// the accessory life-cycle events between the session and the manager.

#include "FirmwareSupport.h"
#include "GenericCommands.h"
#include "SessionController.h"
#include "utils.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

class AccessoryManager;
class UsbInterface;
class Vosk2Protocol;

// One element of the sequence buffer.
struct SequenceEntry {
    enum class Kind { SequenceElement, OperationElement, CommandElement };
    Kind kind = Kind::SequenceElement;
    uint8_t accId = 0;
    Sequences sequence = Sequences::AccessoryStrings;
    Operations operation = Operations::AccessoryStrings;
    std::string command;
    Action action = Action::Get;

    static SequenceEntry sequenceElement(uint8_t id, Sequences s);
    static SequenceEntry operationElement(uint8_t id, Operations o);
    static SequenceEntry commandElement(const std::string& name, Action a);

    bool operator==(const SequenceEntry& o) const;
    std::string describe() const;
};

using SequenceTable = std::map<Sequences, std::vector<std::pair<uint8_t, Operations>>>;
using OperationTable = std::map<Operations, std::vector<OperationStep>>;

// Create with std::make_shared: the session holds its delegate weakly.
class AccessoryEngine : public SessionProtocol, public std::enable_shared_from_this<AccessoryEngine> {
public:
    explicit AccessoryEngine(GlobalsPtr myState = std::make_shared<Globals>());
    ~AccessoryEngine() override;
    AccessoryEngine(const AccessoryEngine&) = delete;
    AccessoryEngine& operator=(const AccessoryEngine&) = delete;

    const GlobalsPtr& settings() const { return myState_; }

    // The manager, held for the length of one call: clearing the delegate
    // waits until calls on other threads have returned, so the manager can
    // go away safely.
    class DelegateRef {
    public:
        DelegateRef(const AccessoryEngine* engine, AccessoryManager* manager) : engine_(engine), manager_(manager) {}
        DelegateRef(const DelegateRef&) = delete;
        DelegateRef& operator=(const DelegateRef&) = delete;
        ~DelegateRef();
        explicit operator bool() const { return manager_ != nullptr; }
        AccessoryManager* operator->() const { return manager_; }

    private:
        const AccessoryEngine* engine_;
        AccessoryManager* manager_;
    };
    DelegateRef delegate() const;
    void setDelegate(AccessoryManager* manager);
    const std::shared_ptr<SessionController>& sessionController() const { return sessionController_; }
    OperatingState operatingState() const;

    // Wires the layers: session, command tables, sequence tables, push
    // handler. Nothing happens without a settings object.
    void initController(GlobalsPtr myState, const std::optional<std::string>& cmdFile,
                        const std::optional<Bytes>& cmdData, bool connect);

    // --- Command banks ---
    // Defines a command in the named bank, creating the bank (in the engine
    // and in its settings) on first use. A module id of 0 stands for the
    // active accessory's application module.
    bool addToCommand(const std::string& bank, const std::string& command, uint8_t group, uint8_t cmdId,
                      uint8_t moduleId, CommandType type, bool preempt,
                      const std::optional<FormatTriple>& setFormat,
                      const std::optional<FormatTriple>& getFormat);
    CommandBankPtr bank(const std::string& name) const;
    std::vector<CommandBankPtr> banks() const;
    // Command names of a bank, in name order; empty for an unknown bank.
    std::vector<std::string> supportedCommands(const std::string& bank) const;

    // --- Command path ---
    bool defineGenericCommands(const std::optional<std::string>& cmdFile, const std::optional<Bytes>& cmdData);
    // The manager's queue: looked up in the banks.
    Status sendCommand(const std::string& command, Action action, uint32_t address,
                       const std::vector<Value>& parameters, uint8_t accId);
    // The manager's direct operations: framework names, else the session.
    Status sendCommand(const std::string& command, Action action, const std::vector<Value>& input, uint32_t addr,
                       uint8_t to);
    void processInternal(const GenericCommands::CommandFormat& command, const std::string& name,
                         const std::vector<Value>& input);
    void abortCommand(const std::string& command);
    void testCommand();

    // --- Reply decoding ---
    void parseGenericResponse(const Bytes& reply, Status status);
    std::pair<NamedValues, bool> decodePacket(uint8_t module, uint16_t grid, Action action, const Bytes& response,
                                              size_t begin) const;
    struct RawTunnel {
        bool applies = false;
        bool named = false;
        std::string name;
        int commandId = 0;
        uint16_t grid = 0;
        Bytes payload;
    };
    RawTunnel rawTunnelFormat(const Bytes& reply) const;
    std::pair<std::optional<std::vector<ParamType>>, std::optional<std::vector<std::string>>>
    getCommandFormat(Action action, uint16_t id, uint8_t moduleId) const;
    void handleDirectResponse(const Bytes& reply, Status status);
    void parseReadResponse(const Bytes& reply, Status status);

    // --- Sequences and operations ---
    void defineVosk2Operations();
    void defineSequences();
    void load(const SequenceEntry& entry); // a sequence
    void loadOperation(const SequenceEntry& entry);
    void insert(std::pair<uint8_t, Operations> operation);
    void executeSequenceBuffer();
    void executeOperation();
    // The session's queue ran empty: the operation at the head is done.
    void advance();
    bool updateImageSequence() const;
    bool isJumping() const;
    bool checkJumping();
    void setupCallbacks();
    void timeout();
    // Empties `currentOperations` and the sequence buffer.
    void clearSequences();
    std::vector<SequenceEntry> sequenceBuffer() const;
    std::vector<std::pair<uint8_t, Operations>> currentOperations() const;
    bool hasSequence(Sequences s) const;
    bool hasOperation(Operations o) const;

    // --- Session events (SessionProtocol) ---
    void adminEvent(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> usbAccessory) override;
    void statusEvent(FrmWrkStatusEvent event, const Value& value) override;
    std::optional<Operations> execFunc(Func f, const Value& value) override;
    void publicStatusEvent(StatusEvent event, const Value& value) override;
    bool setCurrent(const HidDeviceRef& accessory);
    bool disconnectAccessory();

    // --- Identification ---
    uint8_t new_addNew(const std::shared_ptr<HidAccessory>& device);
    static void saveAccessoryIdStrings(AccessoryInfo& info, const AccessoryStrings& strings);
    void accReadyResponse(const Bytes& reply, Status status);
    void storeVersion(const Bytes& reply, Status status);
    std::optional<Bytes> preAccStrings(const Bytes& buf);
    void storeVersionStrings(const Bytes& reply, Status status);
    void storeAccStrings(const Bytes& reply, Status status);
    void resetResponse(const Bytes& reply, Status status);

    // --- Firmware information ---
    std::optional<Bytes> setParamImage(const Bytes& info);
    std::optional<Bytes> setFwImage(const Bytes& info);
    std::optional<Bytes> setDataImage(const Bytes& info);
    std::optional<Bytes> imageInfoPrep(const Bytes& info, uint8_t section);
    void new_saveImageInfo(const Bytes& reply);
    void saveFWInfo(const Bytes& reply, Status status);
    void processFWInfo(const Bytes& reply, Status status);
    void processFWSet(const Bytes& reply, Status status);
    void getSingleFWInfo();
    void processImageSet(const Bytes& reply, Status status);
    std::optional<Bytes> setImageSetPrep(const Bytes& packet);
    void updateImageInfo();
    std::optional<Bytes> setReuseImageInfo(const Bytes& packet);
    void processTunnelStatus(const Bytes& reply, Status status);

    // --- Flash access authorization and execution mode ---
    // The client's derivation of the answer to a challenge; without one no
    // authentication can succeed.
    void setChallengeResponder(ChallengeResponder responder);
    std::optional<Bytes> computeChallengeKey(const Bytes& serialNumber, const Bytes& key) const;
    void checkAuthorization(const Bytes& reply, Status status);
    void getSerialNumber(const Bytes& reply, Status status);
    void answerChallenge(const Bytes& reply, Status status);
    void processAuthorizationSequence(const Bytes& reply, Status status);
    void handleFlashAccessStatus(const Bytes& reply, Status status);
    void saveExecMode(const Bytes& reply, Status status);
    void getReadyForUpdate(const Bytes& reply, Status status);
    void getReadyForSwitch(const Bytes& reply, Status status);
    void authImageType(const Bytes& reply, Status status);
    void confirmBtlMode(const Bytes& reply, Status status);
    void imageReadPrecondition(const Bytes& reply, Status status);

    // --- Image work (the transfer itself is the session's) ---
    // An absent image is a null pointer.
    Status updateImage(uint32_t address, const Bytes* fw, uint32_t fwVersion, const Bytes* params,
                       uint32_t paramsVersion, const Bytes* data, uint32_t dataVersion, bool runApp, bool read);
    Status updatePersistData(uint32_t address, const Bytes& data);
    Status readImage(uint32_t address, uint32_t size);
    void executeImageUpdateBuffer(bool runApp);
    void eraseDone(const Bytes& reply, Status status);
    void writeDone(const Bytes& reply, Status status);
    void processInvalidateFlash(const Bytes& reply, Status status);
    void imageUpdateComplete(const Bytes& reply, Status status);
    void processRun2AppCommand(const Bytes& reply, Status status);
    void handleExecModeRun2App(const Bytes& reply, Status status);
    void checkRun2AppValidity(const Bytes& reply, Status status);
    void handleAccFWVersion(const Bytes& reply, Status status);
    void handleAccFWVersionCommit(const Bytes& reply, Status status);

private:
    void completeEnumeration();
    void defineFirmwareOperations();
    static OperationStep operationStep(Action action, const char* name,
                                       std::function<std::optional<Bytes>(const Bytes&)> prep, Completion completion);
    void reuseImageInfo(const Bytes& reply, Status status);
    void authSerialNumber(const Bytes& reply, Status status);
    void removeRemainingAuthSteps();
    void failAuthorization(const std::string& reason);
    void writeImageDone(const Bytes& reply, Status status);
    // Ends the entry in progress; an image request ends with it.
    void abandonWork();
    void abandonImageUpdate(StatusEvent event, const Value& value);
    void endImageRequest();
    // Runs the next piece of loaded work: the operation in progress, else
    // the head of the sequence buffer.
    void startLoadedWork();
    void clearAll();
    // A public status event straight to the client.
    void reportClientStatus(StatusEvent event, const Value& value);
    void raiseAdmin(VoskLink::adminEvent event, uint8_t accId, Dest destination);
    void raiseStatus(FrmWrkStatusEvent event, const Value& value);
    std::optional<std::vector<OperationStep>> stepsOf(Operations o) const;
    std::optional<std::vector<std::pair<uint8_t, Operations>>> rowOf(Sequences s) const;
    bool sessionIdle() const;
    std::shared_ptr<UsbInterface> usbInterface() const;
    Completion genericCompletion();
    // The completion of a client's command: a reply decodes as usual; an
    // outcome without one (time-out, refused transmission) still reaches
    // the manager under the command's name.
    Completion commandCompletion(const std::string& command);
    Completion member(void (AccessoryEngine::*fn)(const Bytes&, Status));
    std::function<std::optional<Bytes>(const Bytes&)> prep(std::optional<Bytes> (AccessoryEngine::*fn)(const Bytes&));

    GlobalsPtr myState_;
    std::shared_ptr<SessionController> sessionController_;

    mutable std::mutex delegateMutex_;
    mutable std::condition_variable delegateIdle_;
    AccessoryManager* delegate_ = nullptr;
    mutable int delegateCalls_ = 0;

    mutable std::mutex banksMutex_;
    std::vector<CommandBankPtr> cmdBank_;

    // Written once by initController, read-only afterwards.
    OperationTable operations_;
    SequenceTable sequences_;
    OperationTable pxldOperations_;
    SequenceTable pxldSequences_;
    std::map<std::string, std::pair<const SequenceTable*, const OperationTable*>> sequenceBank_;

    // The sequence machinery; touched from callers and the reply thread.
    mutable std::mutex seqMutex_;
    std::vector<SequenceEntry> sequenceBuffer_;
    std::vector<std::pair<uint8_t, Operations>> currentOperations_;
    std::vector<ImageMetadata> imageUpdateBuffer_;
    // The head of sequenceBuffer_ was abandoned: nothing more of it runs and
    // the advance removes it once the session's queue has run empty.
    bool headEnded_ = false;
    OperatingState operatingState_ = OperatingState::NotInitialized;
    uint8_t reuseSection_ = 0;
    Bytes serialNumber_;
    ImageMetadata fwMetadata_;
    ImageMetadata paramsMetadata_;
    ImageMetadata dataMetadata_;
    ImageMetadata persistMetadata_;
    ChallengeResponderSetting challengeResponder_;

    std::mutex registrationMutex_;
};

} // namespace VoskLink
