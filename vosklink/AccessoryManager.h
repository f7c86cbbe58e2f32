#pragma once

// The public face of VoskLink. A client creates one manager, makes itself
// its delegate, starts it with initManager, defines its commands and sends
// them by name. Every operation answers at once; what the accessory answers
// arrives later through Vosk2Protocol, on VoskLink's own threads.

#include "Definitions.h"
#include "FirmwareSupport.h"
#include "InternalDefinitions.h"
#include "utils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace VoskLink {

class AccessoryEngine;

// The client's delegate. Calls arrive on VoskLink's threads and may call
// back into the manager before they return.
class Vosk2Protocol {
public:
    virtual ~Vosk2Protocol() = default;
    // AccessoryReady, AccessoryNotReady and AccessoryModified carry the
    // accessory's record; the other events its id (8-bit).
    virtual void adminEvent(AdminEvent event, const Value& value) = 0;
    virtual void receivedResponse(const std::string& command, const NamedValues& values, Status status) = 0;
    virtual void receivedStatus(StatusEvent event, const Value& value) = 0;
    virtual void receivedPushNotification(Action action, const std::string& command, const NamedValues& values,
                                          Status status) = 0;
};

// What the engine reports to its owner.
class AccessoryProtocol {
public:
    virtual ~AccessoryProtocol() = default;
    virtual void adminEvent(VoskLink::adminEvent event, uint8_t accId, Dest destination) = 0;
    virtual void receivedAccResponse(const std::string& command, const NamedValues& values, Status status) = 0;
    virtual void receivedStatus(FrmWrkStatusEvent event, const Value& value) = 0;
};

using CommandCompletion = std::function<void(const std::string& command, const NamedValues& values, Status status)>;

// One entry of the manager's command queue.
struct CmdBuffer {
    bool tunnel = false;
    uint8_t accId = 0;
    bool active = false;
    std::string name;
    bool aborted = false;
    Action action = Action::Get;
    std::vector<Value> input;
    uint32_t addr = 0;
    uint32_t size = 0;
    // Shared: the entry is copied whenever the queue runs it.
    std::shared_ptr<const Bytes> image;
    uint32_t version = 0;
    ImageType type = ImageType::None;
    bool runApp = false;
    bool preemptible = false;
    CommandCompletion closure;
    // Tells entries with the same name apart once the queue has moved.
    uint64_t serial = 0;
};

// A format with named outputs: (input types, (output name, type) pairs).
using NamedFormat = std::pair<std::vector<ParamType>, std::vector<std::pair<std::string, ParamType>>>;

class AccessoryManager : public AccessoryProtocol {
public:
    AccessoryManager();
    explicit AccessoryManager(const std::string& forProtocol);
    ~AccessoryManager() override;
    AccessoryManager(const AccessoryManager&) = delete;
    AccessoryManager& operator=(const AccessoryManager&) = delete;

    std::shared_ptr<Vosk2Protocol> delegate() const;
    void setDelegate(std::shared_ptr<Vosk2Protocol> delegate);

    std::pair<Status, std::string> initManager(const std::optional<std::string>& cmdFile = std::nullopt,
                                               const std::optional<Bytes>& cmdData = std::nullopt);
    bool defineCommands(const std::optional<std::string>& file, const std::optional<Bytes>& data);
    bool define(const std::string& command, uint8_t group, uint8_t id, CommandType type,
                const FormatTriple& setFormat, const std::optional<FormatTriple>& getFormat);
    bool define(const std::string& command, uint8_t module, uint8_t group, uint8_t id, CommandType type,
                const FormatTriple& setFormat, const std::optional<FormatTriple>& getFormat);
    bool define(const std::string& command, uint8_t group, uint8_t id, CommandType type,
                const NamedFormat& setFormat, const std::optional<NamedFormat>& getFormat);
    void setEnv(Settings setting, bool on, const std::string& str = {});
    void usbEnumerationWait(uint32_t time);
    std::vector<std::string> getSupportedCommands(const std::optional<std::string>& forGroup = std::nullopt) const;

    // Queued sends.
    Status sendCommand(Action action, const std::string& command, uint32_t address, const std::vector<Value>& inParams,
                       uint8_t to);
    Status sendCommand(const std::string& command, uint32_t from, ImageType type, uint8_t to);
    Status sendCommand(const std::string& command, uint32_t address, uint32_t size, ImageType type, uint32_t set,
                       uint8_t to);
    Status sendCommand(const std::string& command, uint32_t address, const Bytes& image, uint32_t version,
                       ImageType type, bool runApp, uint32_t set, uint8_t to);
    Status switchImageTo(uint32_t set);
    Status getFWInfo();
    Status setCurrent(uint8_t accessoryId);
    Status startFirmware(uint32_t set);
    Status abortCommand(const std::string& command);
    Status setBundle(uint32_t version);
    Status sendCommand(const std::optional<std::string>& command, Action action, const std::vector<Value>& input,
                       uint32_t addr, uint8_t to, bool replyReqd);
    void connectableUsbIds(uint32_t vid, const std::vector<uint32_t>& pids);
    void set(uint32_t vendorId, uint32_t deviceId);
    void connectAccessory();
    bool disconnectAccessory();
    std::optional<uint8_t> getCurrentAccessoryId() const;
    std::shared_ptr<AccessoryInfo> getAccessoryStatus() const;
    std::vector<std::shared_ptr<AccessoryInfo>> getAccessoryList() const;
    std::vector<std::shared_ptr<RemoteAccessory>> getRemoteList(uint8_t forId) const;
    void testCommand();
    // The main entry: the first value is the command name, the rest its
    // parameters in the order of the command's input format.
    Status sendCommand(Action action, const std::vector<Value>& values, uint8_t to = 0);
    Status sendCommand(Action action, const std::vector<Value>& values, CommandCompletion cb, uint8_t to = 0);
    Status sendDataCommand(Action action, const std::vector<Value>& values);
    std::vector<std::shared_ptr<AccessoryInfo>> getAccessories() const;
    void setProtocol(const std::vector<std::string>& strings);
    // Installs the derivation that answers the accessory's flash-access
    // challenge. It is the client's secret: the library has none, and
    // without it every authorization fails.
    void setChallengeResponder(ChallengeResponder responder);

    // AccessoryProtocol: the engine's reports.
    void adminEvent(VoskLink::adminEvent event, uint8_t accId, Dest destination) override;
    void receivedAccResponse(const std::string& command, const NamedValues& values, Status status) override;
    void receivedStatus(FrmWrkStatusEvent event, const Value& value) override;

    // The queue.
    bool queueNewCommand(CmdBuffer entry, bool noPreempt, uint64_t* serial = nullptr);
    // justQueued: the entry the caller has just queued. Only such a caller
    // hears "CmdBuffer Busy" when its entry waits behind a running one.
    Status executeCommandBuffer(std::optional<uint64_t> justQueued = std::nullopt);
    void remove(const std::string& command);
    // The engine gave up an image request: the write or read at the head
    // leaves the queue (a read with `status` as its outcome) and the next
    // entry starts.
    void imageRequestEnded(Status status = Status::Failed);
    // Names of the queued entries, head first.
    std::vector<std::string> queuedCommands() const;

    OperatingState operatingState() const;
    const GlobalsPtr& settings() const { return myState; }
    AccessoryEngine& accessoryEngine() { return *accessoryEngine_; }

    // The version stored with an image write: the given one, else the
    // number behind `appversion": "` in the image.
    static uint32_t get(uint32_t version, const Bytes& images);
    // 0xFF up to the next multiple of 4096.
    static Bytes padImage(Bytes image);

private:
    struct ImageStart {
        bool handled = false;
        Status status = Status::Success;
    };
    ImageStart image(const CmdBuffer& head);
    // Ends an entry that was refused when it was started.
    void dropRefused(const CmdBuffer& head, Status s);
    // The outcome of an entry that has left the queue.
    void deliver(const CmdBuffer& entry, const NamedValues& values, Status status);
    // Empties the queue; every entry gets `status` as its outcome.
    void dropAll(Status status);
    // The session's own outcome of an entry dropAll already ended.
    bool lateOutcome(const std::string& command, const NamedValues& values, Status status);
    static bool isImageRequest(const CmdBuffer& e);
    bool validRemote(uint8_t id) const;
    // Common checks and queueing of the by-name sends.
    Status queueNamed(Action action, const std::vector<Value>& values, CommandCompletion cb, uint8_t to,
                      const char* marker);
    Status queueAndRun(CmdBuffer entry, bool noPreempt, const char* marker, bool announcePreempt);
    size_t queueLength() const;
    bool isReady() const;
    // The delegate's Message status.
    void message(const std::string& text);
    // Removes the head when it is named `name`; the new length.
    std::optional<size_t> removeHeadNamed(const std::string& name);
    void setOperatingState(OperatingState s);

    std::string myProtocol;
    GlobalsPtr myState;
    GlobalsPtr thisState;
    std::shared_ptr<AccessoryEngine> accessoryEngine_;
    const std::set<std::string> requireExecuteCmds{"Enumerate", "setActive"};

    mutable std::mutex mutex_; // guards everything below
    OperatingState operatingState_ = OperatingState::NotInitialized;
    std::shared_ptr<Vosk2Protocol> delegate_;
    std::vector<CmdBuffer> cmdBuffer;
    // Names of running entries that were dropped while their command was
    // in flight.
    std::vector<std::string> endedInFlight_;
    uint64_t nextSerial_ = 1;
};

} // namespace VoskLink
