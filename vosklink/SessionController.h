#pragma once

// The session controller: one queue of tasks (one packet each) sent one at
// a time, a command timer per task in flight, replies and pushes paired
// with their tasks, multi-packet flash transfers and tunnelled exchanges
// with remote accessories.

#include "GenericCommands.h"
#include "SessionPacket.h"
#include "UsbInterface.h"
#include "crc32.h"
#include "platform/NotificationCenter.h"
#include "utils.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VoskLink {

class BleSessionController;
class UsbController;

// What the engine's query about its running work can ask.
enum class Func : int { CurrentOperation, Other };

// The session's reports to the engine. Calls arrive on the thread that
// delivers replies, on the timer thread, or on the USB side's threads;
// never with a session lock held, so an implementation may call back into
// the session.
class SessionProtocol {
public:
    virtual ~SessionProtocol() = default;
    // Accessory life-cycle events; the record is absent for queue events.
    virtual void adminEvent(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> usbAccessory) = 0;
    // Framework status: progress, messages, image outcomes.
    virtual void statusEvent(FrmWrkStatusEvent event, const Value& value) = 0;
    // Which operation is running (first case); nothing otherwise.
    virtual std::optional<Operations> execFunc(Func f, const Value& value) = 0;
    // A public status event that has no framework counterpart (the flash
    // verify failure); to be passed to the application unchanged.
    virtual void publicStatusEvent(StatusEvent event, const Value& value) = 0;
};

// Transfer state of a multi-packet flash task.
struct TaskDataFormat {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t chunk = 0;
    uint32_t dataPtr = 0;
    Bytes data;
    uint32_t leastCount = 0;
    uint32_t currentCount = 0;
    uint32_t crcCounter = 0;
    uint32_t totalPackets = 0;
    float multiplier = 0;
    float curPct = 0;
    float prvPct = 0;
    uint32_t flashProgress = 0;
    ImageMetadata imageData;
    // Write packets per 4096-byte block, from the chunk the write uses.
    uint32_t packetsPerCrc = 0;
};

enum class tunnelState : int { command, ready, reply };

// One step of an operation as the engine hands it to the session.
struct OperationStep {
    uint8_t accId = 0;
    Action action = Action::Get;
    std::string name;
    // Edits the framed packet. Returning nothing sends the framed packet
    // (with a diagnostic line); an empty function sends it unchanged.
    std::function<std::optional<Bytes>(const Bytes&)> prep;
    Completion completion = [](const Bytes&, Status) {};
};

// Create with std::make_shared: timers and the USB interface hold the
// session weakly.
class SessionController : public UsbProtocol, public std::enable_shared_from_this<SessionController> {
public:
    struct TaskBufferFormat {
        bool active = false;
        bool tunnel = false;
        tunnelState tunnelStage = tunnelState::command;
        uint8_t accId = 0;
        bool pause = false;
        int retryCount = 1;
        double timeoutSec = 10.0;
        bool preempt = false;
        Bytes command;
        std::optional<TaskDataFormat> data;
        Completion completion = [](const Bytes&, Status) {};
        bool keepAlive = false;
    };
    using Task = std::shared_ptr<TaskBufferFormat>;

    // Sends bytes 4 onward of a packet to an accessory; false when it
    // cannot be sent. Set before init, it replaces the USB interface (tests,
    // other transports).
    using Transmitter = std::function<bool(const Bytes& body, uint8_t to, bool reply, bool keepAlive)>;

    SessionController();
    ~SessionController() override;
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // --- Set-up -------------------------------------------------------------
    // Wires the USB interface (over the process-wide controller unless one
    // was given) and starts watching for accessories.
    void initSessionController(GlobalsPtr st);
    // The two halves of the above, for an owner that must finish its own
    // set-up (its command banks) before an accessory can be found: an
    // accessory found earlier is enumerated with commands not yet defined.
    bool prepareSession(GlobalsPtr st);
    void startSession();
    // The controller the USB interface uses (tests); before init.
    void setUsbController(std::shared_ptr<UsbController> controller);
    // The Bluetooth LE peripheral connected to for dock type Ble; before
    // init.
    void setPreferredBlePeripheral(std::string name);
    std::shared_ptr<BleSessionController> bleMgr() const;
    // The USB interface in use (replaced by a reset); null with a
    // transmitter.
    std::shared_ptr<UsbInterface> usbInterface() const;
    void setDelegate(std::weak_ptr<SessionProtocol> d);
    void setTransmitter(Transmitter t);
    GlobalsPtr settings() const { return state_; }
    OperatingState operatingState() const;
    void setOperatingState(OperatingState s);
    // Receives pushes; the engine installs its decoder.
    void setPushHandler(Completion handler);
    void pushHandler(const Bytes& packet, Status status);

    // --- Queueing -----------------------------------------------------------
    // A bank command. Nothing is queued unless the result is Success.
    Status send(const GenericCommands::CommandFormat& command, const std::string& bank, Action action,
                uint32_t address, const std::vector<Value>& params, Completion completion, uint8_t accId);
    // A command of the active bootloader bank by name.
    Status send(const std::string& command, Action action, const std::vector<Value>& input, uint32_t addr,
                Completion completion, uint8_t to);
    // A command step of a sequence.
    void send(const GenericCommands::CommandFormat& command, Action action, Completion completion);
    // The steps of an operation; starts the queue at the end.
    void send(const std::vector<OperationStep>& commands, bool keepAlive);
    // The enqueue primitive.
    void send(const Bytes& command, uint32_t group, bool pause, bool preempt, Completion completion, bool execute,
              bool keepAlive, uint8_t to);

    // --- Queue operations ---------------------------------------------------
    void executeTaskBuffer();
    void pause(bool execution);
    void updateTask(const Bytes& bytes, bool resume);
    void remove(Commands task);
    void cancelCurrentCommand();
    // Index of the first preemptible task (where a non-preemptible one
    // goes).
    size_t getNextTaskIndex() const;
    bool pushToEnd() const;
    void pipeReady();
    void resetUsbInterface();
    Commands currentTask() const;
    size_t taskCount() const;
    // Copies of the queued tasks' packets, head first (diagnostics, tests).
    std::vector<Bytes> queuedPackets() const;
    // Empties the queue without completing anything (the engine's
    // disconnect).
    void clearTaskBuffer();

    // --- USB events (the USB interface's delegate calls) -------------------
    void usbEvent(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> hidAccessory,
                  Dest destination) override;
    void receivedUsbStatus(FrmWrkStatusEvent event, const Value& value) override;
    void accessoryDataReceived(const Bytes& packet) override;
    void pushReceived(const Bytes& packet, Status status) override;
    void disconnected(const std::shared_ptr<HidAccessory>& accessory);

    // --- Reply pairing ------------------------------------------------------
    static std::pair<bool, int> match(const Bytes& response, const Bytes& cmd, size_t count);

    // --- Flash transfer -----------------------------------------------------
    // Takes the image by value: a caller that moves it in spares a copy.
    void setup(ImageMetadata image, Completion eraseCompl, Completion writeCompl);
    void setupEraseData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                        Completion completion);
    void setupPXLDEraseData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                            Completion completion);
    void setupImageData(const GenericCommands::CommandFormat& cmd, ImageMetadata image, Completion completion);
    void setupImageReadData(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image,
                            Completion completion);
    std::optional<Bytes> flashCommitSetup(const Bytes& packet, bool invalidate);
    std::optional<Bytes> setupNullFlashCommit(const Bytes& packet);
    std::optional<Bytes> setupImageInfo(const Bytes& packet, uint32_t address);
    void commitConfigResponse(const Bytes& reply, Status status);
    // The engine clears the prepared transfer after its own write hook.
    void clearFlashTransfer();
    bool hasFlashEraseCmd() const;
    bool hasImageUpdateCmd() const;
    // The image being written, without its bytes (the write task holds
    // them).
    std::optional<ImageMetadata> currentImage() const;

    // --- Tunnel -------------------------------------------------------------
    static std::pair<bool, int> matchTunnelHeader(const Bytes& reply);
    static Bytes stripTunnelHeader(const Bytes& data, uint8_t accId);
    static Bytes moveStatus(const Bytes& data, uint8_t accId);
    struct TunnelPush {
        bool found = false;
        Bytes payload;
        uint8_t accId = 0;
    };
    static TunnelPush isTunnelPush(const Bytes& data);
    // Wraps a task's packet for a remote accessory; false when the packet
    // does not fit the header's length byte.
    static bool insertTunnelHeader(TaskBufferFormat& task, InternalAccessory& entry);

    // Expiries counted towards the reset/time-out limit (tests).
    int timerRetries() const;
    bool commandTimerArmed() const;

private:
    using Guard = std::lock_guard<std::mutex>;
    using StepHandler = void (SessionController::*)(const Task&, const Bytes&, Status);

    void setupObservers();
    void executeTaskBufferImpl();
    void enqueue(const Task& task, bool preempt, bool execute);
    size_t nextTaskIndexLocked() const;
    bool transmit(const Bytes& body, uint8_t to, bool reply, bool keepAlive);
    std::shared_ptr<SessionProtocol> delegate() const;
    void report(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> acc = nullptr);
    void status(FrmWrkStatusEvent event, const Value& value);
    void sendDebugInfo(int opcode);

    // The USB transport below the session.
    bool startUsbInterface();
    bool transmitUsb(const Bytes& body, uint8_t to, bool reply, bool keepAlive);
    void processNextUsbDevice();

    // Command timer.
    void armCommandTimer(double seconds);
    void stopCommandTimer();
    void timeout();

    // Reply path.
    Task taskInFlightLocked(size_t* index = nullptr) const;
    // Nothing when the task has already left the queue (ended by its timer
    // or a disconnection meanwhile).
    std::optional<std::pair<bool, cmdResponse>> cmdSucceeded(const Task& task, const Bytes& reply);
    bool removeTask(const Task& task);
    Bytes packetOf(const Task& task) const;

    // Flash steps, each bound to its own task.
    // The task's `imageData` takes the image's fields, not its bytes: only a
    // read collects bytes there.
    Task makeTransferTask(const GenericCommands::CommandFormat& cmd, const ImageMetadata& image, uint32_t size);
    // The step fields every transfer starts with; the first packet's
    // sequence number; the step handler as completion.
    void beginSteps(const Task& task, uint32_t address, Bytes data, uint32_t totalPackets, StepHandler handler);
    // `bytes`: the image's length, which the commit reports.
    void installImageTask(const Task& task, Completion completion, const ImageMetadata& image, size_t bytes);
    void bindTransferCompletion(const Task& task, StepHandler handler);
    void commitStep(const Task& task, Bytes packet);
    void handleFlashErase(const Task& task, const Bytes& reply, Status status);
    void handleFlashWrite(const Task& task, const Bytes& reply, Status status);
    void handleFlashRead(const Task& task, const Bytes& reply, Status status);
    bool verifyCRC(const Task& writeTask, bool last);
    void verifyDone(const Task& writeTask, bool last, uint32_t blockAddress, const Bytes& reply, Status status);
    void finishFlashWrite(const Bytes& reply);
    void failTransfer(const Task& task, const Bytes& reply);
    void reportPercent(TaskDataFormat& d, const std::string& line, bool toSysLog);
    Completion takeCompletion(bool erase) const;

    // Tunnel.
    std::pair<Bytes, bool> handleTunnelResponse(const Task& task, const Bytes& response, bool* exhausted);
    void pushTunnelCommand(const Task& task);
    void getTunnelResponse();

    void accessoryDownEventReceived();
    void operationFlashDoneEventReceived();

    GlobalsPtr state_;
    std::weak_ptr<SessionProtocol> delegate_;
    Transmitter transmitter_;
    std::shared_ptr<UsbController> usbController_;
    std::string preferredBlePeripheral_ = "LumoraBLE";
    std::shared_ptr<BleSessionController> bleMgr_;
    std::shared_ptr<UsbInterface> usbXFace;

    mutable std::mutex stateMutex_; // operatingState, push handler, transfer fields
    OperatingState operatingState_ = OperatingState::NotInitialized;
    Completion pushHandler_ = [](const Bytes&, Status) {};

    std::optional<Task> flashEraseCmd;
    std::optional<Task> imageUpdateCmd;
    Completion flashWriteCompletion;
    Completion flashEraseCompletion;
    std::optional<ImageMetadata> currentImage_; // without its bytes
    size_t currentImageBytes_ = 0;
    uint32_t checkCRC = 4096;
    crc32 calcCrc;

    const std::vector<int> noReplyCommands{0x25, 0x7F};
    const std::vector<Commands> flashCommands{Commands::FlashErase, Commands::FlashWrite, Commands::FlashCommit,
                                              Commands::FlashVerify};

    mutable std::mutex timerMutex_;
    timer commandTimer;
    Sys::TimerId tunnelTimer_ = 0;

    mutable std::mutex taskBufferLock;
    std::deque<Task> taskBuffer;

    std::vector<Sys::ObserverToken> observers_; // last: removed first
};

using SessionControllerPtr = std::shared_ptr<SessionController>;

} // namespace VoskLink
