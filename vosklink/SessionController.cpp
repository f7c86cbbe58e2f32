/*
 * Queues framed command packets for an accessory and sends them one at a time, either through an
 * injected transmitter or over USB. It also runs a reply timer with retry and reset limits,
 * matches each reply to the task in flight, and reports the outcome through the task's completion
 * and a weakly held delegate. Three locks split the shared state: `taskBufferLock` guards the task
 * queue, `timerMutex_` guards the command timer, and `stateMutex_` guards the delegate,
 * transmitter, push handler, BLE manager and operating state. Most methods copy what they need
 * under a lock and call out only after releasing it. `prepareSession` must set the globals before
 * `startSession`, and nothing is sent until the operating state is `Ready`.
 */
#include "SessionController.h"

#include "AccessoryCommands.h"
#include "BLESessionController.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "platform/TimerService.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace VoskLink {

namespace {

// Timeout armed when a command that expects a reply is sent; later re-arms in `timeout()` use the
// in-flight task's own `timeoutSec`.
constexpr double kFirstTimeoutSec = 5.0;
// Number of consecutive timer expiries that ends the in-flight task: expiries 1 and 2 re-arm the
// timer, and the 3rd drops the task.
constexpr int kExpiryLimit = 3;

// Converts fractional seconds to the timer service's duration type; `duration_cast` truncates
// toward zero to that type's tick.
Sys::TimerService::Duration seconds(double s)
{
    return std::chrono::duration_cast<Sys::TimerService::Duration>(std::chrono::duration<double>(s));
}

// Maps a device response code to the public `Status`; `Retry` reports as `Failed` here, and the
// trailing return covers values outside the enum.
Status statusOf(cmdResponse r)
{
    switch (r) {
    case cmdResponse::Successful: return Status::Success;
    case cmdResponse::Failed: return Status::Failed;
    case cmdResponse::Pending: return Status::Pending;
    case cmdResponse::NotFound: return Status::NotFound;
    case cmdResponse::NotSupported: return Status::NotSupported;
    case cmdResponse::ExceedingLimits: return Status::ExceedingLimits;
    case cmdResponse::NotReady: return Status::NotReady;
    case cmdResponse::CommFailure: return Status::CommFailure;
    case cmdResponse::Retry: return Status::Failed;
    }
    return Status::Failed;
}

} // namespace

// The CRC helper is set up here and again in `prepareSession`.
SessionController::SessionController()
{
    calcCrc.setup();
}

// Timer ids are taken and zeroed under `timerMutex_`, then cancelled after the lock is released,
// so the timer service is never called with the lock held. A timer that still fires finds its weak
// pointer expired and does nothing.
SessionController::~SessionController()
{
    Sys::TimerId cmd, tunnel;
    {
        Guard g(timerMutex_);
        cmd = commandTimer.watcher;
        tunnel = tunnelTimer_;
        commandTimer.watcher = 0;
        tunnelTimer_ = 0;
    }
    auto timers = Sys::timerService();
    if (cmd)
        timers->cancel(cmd);
    if (tunnel)
        timers->cancel(tunnel);
}

// --- Set-up -----------------------------------------------------------------

void SessionController::initSessionController(GlobalsPtr st)
{
    // `startSession` runs only when `prepareSession` accepted non-null globals.
    if (prepareSession(std::move(st)))
        startSession();
}

// Returns false on null globals and leaves every member untouched. `checkCRC` is `4096 /
// chunkSize` in integer division, e.g. chunkSize 256 gives 16. A chunkSize of 0 gives 4096 instead
// of dividing by zero.
bool SessionController::prepareSession(GlobalsPtr st)
{
    if (!st)
        return false;
    state_ = st;
    checkCRC = st->chunkSize ? 4096 / st->chunkSize : 4096;
    // Observers capture `weak_from_this()`, which is empty unless the controller is already owned
    // by a `std::shared_ptr`; in that case the handlers never reach it.
    setupObservers();
    AccessoryCommands::initCommands()->defineNameCommands();
    calcCrc.setup();
    return true;
}

// Works on a copy of `state_`. For BLE docks the new manager is stored and the preferred name is
// read under `stateMutex_`, then `initBle` runs after the lock is released. A name set after this
// point does not reach that manager. The USB interface is started for every dock type.
void SessionController::startSession()
{
    const GlobalsPtr st = state_;
    if (!st)
        return;
    if (st->dockType == DockType::Ble) {
        auto ble = std::make_shared<BleSessionController>();
        std::string name;
        {
            Guard g(stateMutex_);
            bleMgr_ = ble;
            name = preferredBlePeripheral_;
        }
        ble->initBle(name);
    }
    diagPrint("Initializing Session Controller: " + st->overrideProtocol);
    if (!startUsbInterface())
        diagPrint("Unable to setup USB Interface");
}

void SessionController::setupObservers()
{
    // Stored tokens are cleared first, so repeated set-up replaces the registrations instead of
    // appending to them.
    auto center = Sys::NotificationCenter::defaultCenter();
    std::weak_ptr<SessionController> weak = weak_from_this();
    observers_.clear();
    // Each handler holds only a weak pointer, so a notification that arrives after the controller
    // is gone is ignored.
    observers_.push_back(center->addObserver("StreamsDownNotification", [weak](const Sys::Notification&) {
        if (auto s = weak.lock())
            s->accessoryDownEventReceived();
    }));
    observers_.push_back(center->addObserver("OperationFlashDone", [weak](const Sys::Notification&) {
        if (auto s = weak.lock())
            s->operationFlashDoneEventReceived();
    }));
    // Setting `Ready` is what lets `executeTaskBufferImpl` start sending on BLE docks.
    observers_.push_back(center->addObserver("BleReadyNotification", [weak](const Sys::Notification&) {
        if (auto s = weak.lock()) {
            diagPrint("--- accessory ready for communication ---");
            s->setOperatingState(OperatingState::Ready);
        }
    }));
    // BLE data notifications are subscribed with a handler that does nothing.
    observers_.push_back(center->addObserver("BleDataNotification", [](const Sys::Notification&) {}));
}

void SessionController::setPreferredBlePeripheral(std::string name)
{
    Guard g(stateMutex_);
    preferredBlePeripheral_ = std::move(name);
}

std::shared_ptr<BleSessionController> SessionController::bleMgr() const
{
    Guard g(stateMutex_);
    return bleMgr_;
}

void SessionController::setDelegate(std::weak_ptr<SessionProtocol> d)
{
    Guard g(stateMutex_);
    delegate_ = std::move(d);
}

void SessionController::setTransmitter(Transmitter t)
{
    Guard g(stateMutex_);
    transmitter_ = std::move(t);
}

OperatingState SessionController::operatingState() const
{
    Guard g(stateMutex_);
    return operatingState_;
}

void SessionController::setOperatingState(OperatingState s)
{
    Guard g(stateMutex_);
    operatingState_ = s;
}

// A null handler is replaced with a no-op, so `pushHandler` can always call it without checking.
void SessionController::setPushHandler(Completion handler)
{
    Guard g(stateMutex_);
    pushHandler_ = handler ? std::move(handler) : [](const Bytes&, Status) {};
}

// The handler is copied under the lock and invoked after it is released, so it runs without
// `stateMutex_` held.
void SessionController::pushHandler(const Bytes& packet, Status status)
{
    Completion handler;
    {
        Guard g(stateMutex_);
        handler = pushHandler_;
    }
    handler(packet, status);
}

// Returns null once the delegate is gone; `report` and `status` then do nothing.
std::shared_ptr<SessionProtocol> SessionController::delegate() const
{
    Guard g(stateMutex_);
    return delegate_.lock();
}

void SessionController::report(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> acc)
{
    if (auto d = delegate())
        d->adminEvent(event, std::move(acc));
}

void SessionController::status(FrmWrkStatusEvent event, const Value& value)
{
    if (auto d = delegate())
        d->statusEvent(event, value);
}

// Echoes the command name to the delegate only when the globals' debug flag is set; opcodes with
// no known command are ignored.
void SessionController::sendDebugInfo(int opcode)
{
    if (!state_ || !state_->debug)
        return;
    if (auto c = commandsFromRaw(opcode))
        status(FrmWrkStatusEvent::Message, std::string("▫️ ") + toString(*c));
}

// --- Queueing -----------------------------------------------------------------

Status SessionController::send(const GenericCommands::CommandFormat& command, const std::string& bank,
                               Action action, uint32_t address, const std::vector<Value>& params,
                               Completion completion, uint8_t accId)
{
    // A framing failure is returned to the caller, and the completion is then never called.
    if (!state_)
        return Status::Failed;
    // The framed bank command is queued as non-preemptible, executes at once, and has no
    // keep-alive.
    auto framed = SessionPacket::frameBankCommand(*state_, command, bank, action, address, params);
    if (framed.status != Status::Success)
        return framed.status;
    send(framed.packet, 0, command.pause, false, std::move(completion), true, false, accId);
    return Status::Success;
}

// The pause flag comes from the command's definition in the active bootloader bank; a command
// missing from the bank is sent without pause.
Status SessionController::send(const std::string& command, Action action, const std::vector<Value>& input,
                               uint32_t addr, Completion completion, uint8_t to)
{
    if (!state_)
        return Status::Failed;
    auto framed = SessionPacket::frameNamedCommand(*state_, command, action, addr, input);
    if (framed.status != Status::Success)
        return framed.status;
    auto bank = state_->bank(state_->activeBtldr);
    auto def = bank ? bank->commands->find(command) : nullptr;
    send(framed.packet, 0, def && def->pause, false, std::move(completion), true, false, to);
    return Status::Success;
}

// Returns without calling the completion when there are no globals or the step cannot be framed.
void SessionController::send(const GenericCommands::CommandFormat& command, Action action, Completion completion)
{
    if (!state_)
        return;
    auto packet = SessionPacket::frameApplicationStep(*state_, command, action);
    if (!packet)
        return;
    send(*packet, 0, command.pause, false, std::move(completion), true, false, 0);
}

// Queues a batch of operation steps without executing any of them, then starts the queue once at
// the end. FlashWrite and FlashRead are not framed: they re-queue the stored image-update task,
// with the stored erase task ahead of it for writes, and keep the step's completion in
// `flashWriteCompletion`. If those stored tasks are missing, the step is skipped and its
// completion is not called.
void SessionController::send(const std::vector<OperationStep>& commands, bool keepAlive)
{
    // Completions of steps missing from the active bank are collected and called with `NotFound`
    // only after the loop, outside any lock.
    std::vector<Completion> refused;
    for (const auto& step : commands) {
        if (step.name == "FlashWrite" || step.name == "FlashRead") {
            std::vector<Task> tasks;
            {
                Guard g(stateMutex_);
                const bool write = step.name == "FlashWrite";
                if (!imageUpdateCmd || (write && !flashEraseCmd))
                    continue;
                if (write)
                    tasks.push_back(*flashEraseCmd);
                tasks.push_back(*imageUpdateCmd);
                flashWriteCompletion = step.completion;
            }
            // Stored flash tasks are appended at the very end, ignoring preemptible positions, and
            // reset to inactive so they can be sent again.
            Guard g(taskBufferLock);
            for (auto& t : tasks) {
                t->active = false;
                taskBuffer.push_back(t);
            }
            continue;
        }
        auto bank = state_ ? state_->bank(state_->activeBtldr) : nullptr;
        auto def = bank ? bank->commands->find(step.name) : nullptr;
        auto framed = def ? SessionPacket::frameOperationStep(*state_, step.name, step.action) : std::nullopt;
        if (!framed) {
            // An unknown step ends at once instead of stalling its operation.
            Sys::sysLog("Operation step not in the active bootloader bank: " + step.name);
            refused.push_back(step.completion);
            continue;
        }
        Bytes packet = *framed;
        // A prep hook may rewrite the packet; if it returns nothing, the unmodified framed packet
        // is still sent.
        if (step.prep) {
            if (auto prepared = step.prep(packet))
                packet = *prepared;
            else
                diagPrint("❌ Error occured pre-setting command, continuing with old command");
        }
        diagPrint(">>>>>>>> sending command: " + step.name + " " + (keepAlive ? "true" : "false"));
        send(packet, 0, def->pause, def->preemptible, step.completion, false, keepAlive, step.accId);
    }
    for (auto& c : refused)
        if (c)
            c({}, Status::NotFound);
    executeTaskBuffer();
}

// Core queueing path. It builds the task with a no-op completion when none is given; the group
// argument is ignored. For an accessory with a tunnel header the packet is wrapped first, and if
// it does not fit, `InputError` is reported at once and nothing is queued.
void SessionController::send(const Bytes& command, uint32_t /*group*/, bool pause, bool preempt,
                             Completion completion, bool execute, bool keepAlive, uint8_t to)
{
    auto task = std::make_shared<TaskBufferFormat>();
    task->command = command;
    task->pause = pause;
    task->preempt = preempt;
    task->completion = completion ? std::move(completion) : [](const Bytes&, Status) {};
    task->accId = to;
    task->keepAlive = keepAlive;
    status(FrmWrkStatusEvent::Message, "Sending to AccId: " + std::to_string(to));
    if (auto entry = findAccessory(to); entry && entry->tunnelHeader) {
        if (!insertTunnelHeader(*task, *entry)) {
            Sys::sysLog("Packet does not fit the tunnel header of accessory " + std::to_string(to));
            task->completion({}, Status::InputError);
            return;
        }
    }
    enqueue(task, preempt, execute);
}

// Preemptible tasks go to the back, while others are inserted just before the first preemptible
// one. Example: [A, B(p), C(p)] plus non-preemptible D gives index 1 and [A, D, B, C]. Execution
// starts only when requested and when the task is preemptible or nothing is in flight.
void SessionController::enqueue(const Task& task, bool preempt, bool execute)
{
    bool busy = false;
    size_t index = 0, count = 0;
    {
        Guard g(taskBufferLock);
        count = taskBuffer.size();
        if (preempt) {
            taskBuffer.push_back(task);
        } else {
            // Whether something was in flight is sampled under the same lock as the insert, before
            // `executeTaskBuffer` runs without it.
            busy = taskInFlightLocked() != nullptr;
            index = nextTaskIndexLocked();
            taskBuffer.insert(taskBuffer.begin() + static_cast<std::ptrdiff_t>(index), task);
        }
    }
    if (!preempt) {
        Sys::sysLog("Entering getNextTaskIndex: count: " + std::to_string(count));
        Sys::sysLog("*** getNextTaskIndex: " + std::to_string(index) + " " + std::to_string(count));
    }
    if (execute && (preempt || !busy))
        executeTaskBuffer();
}

// Caller must hold `taskBufferLock`. Returns the index of the first preemptible task, or the size
// when there is none, which means append.
size_t SessionController::nextTaskIndexLocked() const
{
    for (size_t i = 0; i < taskBuffer.size(); ++i)
        if (taskBuffer[i]->preempt)
            return i;
    return taskBuffer.size();
}

// Locked wrapper around `nextTaskIndexLocked` that logs the chosen index and queue size.
size_t SessionController::getNextTaskIndex() const
{
    size_t index, count;
    {
        Guard g(taskBufferLock);
        index = nextTaskIndexLocked();
        count = taskBuffer.size();
    }
    Sys::sysLog("Entering getNextTaskIndex: count: " + std::to_string(count));
    Sys::sysLog("*** getNextTaskIndex: " + std::to_string(index) + " " + std::to_string(count));
    return index;
}

// --- Execution ------------------------------------------------------------------

SessionController::Task SessionController::taskInFlightLocked(size_t* index) const
{
    // Caller must hold `taskBufferLock`. Returns the first task marked active, storing its
    // position when `index` is given, or null when none is active.
    for (size_t i = 0; i < taskBuffer.size(); ++i) {
        if (taskBuffer[i]->active) {
            if (index)
                *index = i;
            return taskBuffer[i];
        }
    }
    return nullptr;
}

void SessionController::executeTaskBuffer()
{
    // The iOS 11 work-around timer is never armed, so execution is never
    // held back by it.
    executeTaskBufferImpl();
}

// Each pass sends at most the head task and returns once it is transmitted. It loops only when a
// transmission is refused and the task is removed, so the next task can be tried. The decision is
// made under the lock, while encoding and transmitting happen after the lock is released.
void SessionController::executeTaskBufferImpl()
{
    for (;;) {
        // Nothing is sent while the accessory is not `Ready` or before the globals are set; queued
        // tasks stay put.
        if (operatingState() != OperatingState::Ready || !state_) {
            diagPrint("Execute Task Buffer: Accessory is not yet ready");
            return;
        }
        // Only the head is ever considered. `Empty` reports `TaskBufferReady`, and `Busy` waits
        // for a reply or the timer. `Paused` leaves the head and everything behind it queued until
        // its pause flag is cleared. `Go` marks the head active.
        enum { Empty, Busy, Paused, Go } what = Go;
        Task task;
        Bytes packet;
        {
            Guard g(taskBufferLock);
            if (taskBuffer.empty()) {
                what = Empty;
            } else if (taskInFlightLocked()) {
                // One request at a time, also when a task was put ahead
                // of one in flight.
                what = Busy;
            } else {
                task = taskBuffer.front();
                if (task->pause) {
                    what = Paused;
                } else {
                    task->active = true;
                    packet = task->command;
                }
            }
        }
        if (what == Empty) {
            report(VoskLink::adminEvent::TaskBufferReady);
            return;
        }
        if (what == Busy) {
            Sys::sysLog("Execute Task Buffer: a command is in flight, waiting for its reply");
            return;
        }
        if (what == Paused)
            return;

        // Data tasks count as opcode 0; a packet whose opcode cannot be read also gives 0.
        const int op = task->data ? 0 : SessionPacket::opcode(packet).value_or(0);
        if (op != rawValue(Commands::FlashVerify))
            sendDebugInfo(op);
        // For a command listed in `noReplyCommands`, the whole queue is cleared before sending,
        // including this task, whose completion is not called here, and no timer is armed.
        const bool reply = std::find(noReplyCommands.begin(), noReplyCommands.end(), op) == noReplyCommands.end();
        if (!reply) {
            Guard g(taskBufferLock);
            taskBuffer.clear();
        } else {
            // The timer is armed before transmitting, so a reply handled right away still finds a
            // timer to stop.
            armCommandTimer(kFirstTimeoutSec);
        }

        Bytes wire = packet;
        // For QB7T globals the packet is re-encoded first, then `translateFormat` is applied to
        // every packet; the translation is logged only when it changed the bytes.
        if (SessionPacket::isQB7T(*state_)) {
            wire = SessionPacket::encodeQB7TProtocol(wire);
            if (wire != packet)
                Sys::sysLog("🔺🔺Translated: " + SessionPacket::describeForLog(packet) + " -> "
                            + SessionPacket::describeForLog(wire));
        }
        wire = SessionPacket::translateFormat(wire, true);
        if (diagOn())
            diagPrint("➡️ sending command ==> " + SessionPacket::describeForLog(wire));

        // An accessory being enumerated takes precedence over the active one; 0 means none is
        // being enumerated.
        const uint8_t enumerating = enumeratingAccId();
        const uint8_t to = enumerating ? enumerating : state_->activeAccessory.load();
        bool sent = false;
        // The first 4 bytes of the wire packet are not transmitted. A packet shorter than 4 bytes
        // is treated as refused. The last argument is true only for `JumpToBootloader`.
        if (wire.size() >= 4)
            sent = transmit(Bytes(wire.begin() + 4, wire.end()), to, reply, op == rawValue(Commands::JumpToBootloader));
        if (sent)
            return;
        // On refusal the timer armed above is stopped. If the task has already left the queue, it
        // is not completed a second time here.
        if (reply)
            stopCommandTimer();
        // A refused transmission ends its task; otherwise it would stay in
        // flight and block the queue for good.
        if (!reply || !removeTask(task))
            return;
        Sys::sysLog("Transmission refused for accessory " + std::to_string(to));
        task->completion({}, Status::CommFailure);
    }
}

// The transmitter is copied under `stateMutex_`; an injected transmitter replaces USB entirely.
bool SessionController::transmit(const Bytes& body, uint8_t to, bool reply, bool keepAlive)
{
    Transmitter t;
    {
        Guard g(stateMutex_);
        t = transmitter_;
    }
    if (t)
        return t(body, to, reply, keepAlive);
    return transmitUsb(body, to, reply, keepAlive);
}

Bytes SessionController::packetOf(const Task& task) const
{
    Guard g(taskBufferLock);
    return task->command;
}

// Removes by pointer identity; returns false when the task is no longer queued.
bool SessionController::removeTask(const Task& task)
{
    Guard g(taskBufferLock);
    auto it = std::find(taskBuffer.begin(), taskBuffer.end(), task);
    if (it == taskBuffer.end())
        return false;
    taskBuffer.erase(it);
    return true;
}

// --- Command timer ---------------------------------------------------------------

void SessionController::armCommandTimer(double secs)
{
    // The new timer is scheduled first and swapped in under the lock, then the old one is
    // cancelled after release, so at most one watcher id is ever stored.
    std::weak_ptr<SessionController> weak = weak_from_this();
    auto timers = Sys::timerService();
    const Sys::TimerId id = timers->schedule(seconds(secs), [weak] {
        if (auto s = weak.lock())
            s->timeout();
    });
    Sys::TimerId old;
    {
        Guard g(timerMutex_);
        old = commandTimer.watcher;
        commandTimer.watcher = id;
    }
    if (old)
        timers->cancel(old);
}

void SessionController::stopCommandTimer()
{
    Sys::TimerId old;
    {
        Guard g(timerMutex_);
        old = commandTimer.watcher;
        commandTimer.watcher = 0;
    }
    if (old)
        Sys::timerService()->cancel(old);
}

void SessionController::timeout()
{
    int retries;
    bool limit = false;
    VoskLink::adminEvent event = VoskLink::adminEvent::TimeOut;
    {
        Guard g(timerMutex_);
        commandTimer.watcher = 0;
        retries = ++commandTimer.retries;
        if (retries >= kExpiryLimit) {
            commandTimer.retries = 0;
            limit = true;
            if (commandTimer.resetting) {
                commandTimer.resetting = false;
                event = VoskLink::adminEvent::TimeOut;
            } else {
                commandTimer.resetting = true;
                event = VoskLink::adminEvent::Resetting;
            }
        }
    }
    diagPrint("🕰 Timer Hit - " + std::to_string(retries));

    if (limit) {
        // The command in flight gives up and leaves the queue, so that a
        // lost reply cannot hold the link for good.
        Task task;
        {
            Guard g(taskBufferLock);
            size_t index = 0;
            task = taskInFlightLocked(&index);
            if (task)
                taskBuffer.erase(taskBuffer.begin() + static_cast<std::ptrdiff_t>(index));
        }
        // Order matters: the USB reset happens first, then the delegate hears the event, then the
        // dropped task completes with `TimeOut`, and finally the queue moves on.
        if (event == VoskLink::adminEvent::Resetting)
            resetUsbInterface();
        report(event);
        if (task)
            task->completion({}, Status::TimeOut);
        executeTaskBuffer();
        return;
    }

    // With nothing in flight, `next` becomes -1 and the timer is left disarmed.
    double next = kFirstTimeoutSec;
    {
        Guard g(taskBufferLock);
        if (taskBuffer.empty()) {
            next = -1;
        } else if (auto task = taskInFlightLocked()) {
            next = task->timeoutSec;
        } else {
            next = -1;
        }
    }
    if (next < 0) {
        diagPrint("... Weird error, somehow timer didn't get reset when response was received ...");
        return;
    }
    armCommandTimer(next);
}

int SessionController::timerRetries() const
{
    Guard g(timerMutex_);
    return commandTimer.retries;
}

bool SessionController::commandTimerArmed() const
{
    Guard g(timerMutex_);
    return commandTimer.watcher != 0;
}

// --- Queue operations ----------------------------------------------------------

void SessionController::pause(bool execution)
{
    // Sets the pause flag of the head task only. Clearing it does not restart execution by itself.
    bool any;
    {
        Guard g(taskBufferLock);
        any = !taskBuffer.empty();
        if (any)
            taskBuffer.front()->pause = execution;
    }
    Sys::sysLog(any ? std::string("pause: ") + (execution ? "true" : "false") : "=== nothing to pause ===");
}

// Replaces the head packet's bytes in `[lowerBound, min(size, upperBound))` with `bytes`. Example:
// bounds 8..24 on a 30-byte packet splice `bytes` in at offset 8. A replacement of a different
// length changes the packet length, and a packet shorter than `lowerBound` is left as is. `resume`
// clears the pause but does not call `executeTaskBuffer`.
void SessionController::updateTask(const Bytes& bytes, bool resume)
{
    bool resumed = false;
    {
        Guard g(taskBufferLock);
        if (taskBuffer.empty())
            return;
        auto& task = *taskBuffer.front();
        Bytes& p = task.command;
        if (p.size() >= authKeyBuf.lowerBound) {
            const auto from = p.begin() + static_cast<std::ptrdiff_t>(authKeyBuf.lowerBound);
            const auto to = p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), authKeyBuf.upperBound));
            p.insert(p.erase(from, to), bytes.begin(), bytes.end());
        }
        if (resume) {
            task.pause = false;
            resumed = true;
        }
    }
    if (resumed)
        diagPrint("updateTask: resuming the paused task");
}

// Pops the head only when it decodes to `command` and `command` is not `None`. The check and the
// pop take the lock separately. No completion is called and the timer is untouched.
void SessionController::remove(Commands command)
{
    if (currentTask() != command || command == Commands::None)
        return;
    Sys::sysLog(std::string("🌶 Remove TaskBuffer entry: ") + toString(command));
    size_t count;
    {
        Guard g(taskBufferLock);
        if (!taskBuffer.empty())
            taskBuffer.pop_front();
        count = taskBuffer.size();
    }
    diagPrint("SessionController: Removing task. Count=" + std::to_string(count));
}

// Drops the head unconditionally, without calling its completion or stopping the timer.
void SessionController::cancelCurrentCommand()
{
    Guard g(taskBufferLock);
    if (!taskBuffer.empty())
        taskBuffer.pop_front();
}

// True when the first two queued tasks target different accessories.
bool SessionController::pushToEnd() const
{
    Guard g(taskBufferLock);
    return taskBuffer.size() >= 2 && taskBuffer[0]->accId != taskBuffer[1]->accId;
}

// With an empty queue the next USB device is processed at once; otherwise enumeration is flagged
// as pending on the globals.
void SessionController::pipeReady()
{
    bool empty;
    {
        Guard g(taskBufferLock);
        empty = taskBuffer.empty();
    }
    if (empty)
        processNextUsbDevice();
    else if (state_)
        state_->pendingEnumeration = true;
}

// Copies the head packet under the lock and decodes it afterwards; returns `None` for an empty
// queue.
Commands SessionController::currentTask() const
{
    Bytes head;
    {
        Guard g(taskBufferLock);
        if (taskBuffer.empty())
            return Commands::None;
        head = taskBuffer.front()->command;
    }
    return SessionPacket::command(head);
}

size_t SessionController::taskCount() const
{
    Guard g(taskBufferLock);
    return taskBuffer.size();
}

std::vector<Bytes> SessionController::queuedPackets() const
{
    Guard g(taskBufferLock);
    std::vector<Bytes> out;
    for (const auto& t : taskBuffer)
        out.push_back(t->command);
    return out;
}

// Drops every task without calling its completion, then stops the reply timer.
void SessionController::clearTaskBuffer()
{
    {
        Guard g(taskBufferLock);
        taskBuffer.clear();
    }
    stopCommandTimer();
}

// --- USB events -------------------------------------------------------------------

void SessionController::usbEvent(VoskLink::adminEvent event, std::shared_ptr<HidAccessory> hidAccessory,
                                 Dest /*destination*/)
{
    diagPrint(std::string("SessionCtrl: Received usb event: ") + toString(event));
    // `Ready` is set before the delegate hears of the connection, so it can send at once.
    // `AccessoryConnected` reports both Connected and Ready, while `AccessoryReady` reports only
    // Connected. Other events are ignored, as is the destination.
    switch (event) {
    case VoskLink::adminEvent::AccessoryDisconnected:
        disconnected(hidAccessory);
        break;
    case VoskLink::adminEvent::AccessoryReady:
        diagPrint("SM: AccessoryReady event received ===== SHOULD NOT USE THIS EVENT ========");
        setOperatingState(OperatingState::Ready);
        report(VoskLink::adminEvent::AccessoryConnected, hidAccessory);
        break;
    case VoskLink::adminEvent::AccessoryConnected:
        setOperatingState(OperatingState::Ready);
        Sys::sysLog("🔲 Notification: USB Accessory Connected");
        report(VoskLink::adminEvent::AccessoryConnected, hidAccessory);
        report(VoskLink::adminEvent::AccessoryReady, hidAccessory);
        break;
    case VoskLink::adminEvent::PendingEnumeration:
        report(VoskLink::adminEvent::PendingEnumeration);
        break;
    default:
        break;
    }
}

void SessionController::receivedUsbStatus(FrmWrkStatusEvent event, const Value& value)
{
    diagPrint(std::string("received usb status: ") + toString(event));
    // Only `EndIncoming` is forwarded to the delegate; other statuses are just logged.
    if (event == FrmWrkStatusEvent::EndIncoming) {
        diagPrint("🏀 Sess: Enumerated all");
        status(FrmWrkStatusEvent::EndIncoming, value);
    }
}

void SessionController::disconnected(const std::shared_ptr<HidAccessory>& accessory)
{
    // The head command is read before anything is cleared, so it reflects what was queued when the
    // disconnect arrived.
    const Commands task = currentTask();
    Sys::sysLog(std::string("🔳 Accessory Dis-Connected: task = ") + toString(task));
    if (task == Commands::JumpToBootloader)
        diagPrint("💢--- planned disconnection --> jumping to bootloader");

    // The accessory id is found by matching the HID device. An accessory that is not in the list
    // ends here, and no disconnection is reported.
    int found = -1;
    if (accessory && accessory->device) {
        for (const auto& [id, entry] : accessoryList()) {
            if (entry->hidAccessory && entry->hidAccessory->device == accessory->device) {
                found = id;
                break;
            }
        }
    }
    if (found < 0)
        return;

    const uint8_t enumerating = enumeratingAccId();
    const uint8_t relevant = enumerating ? enumerating : (state_ ? state_->activeAccessory.load() : 0);
    // Only a disconnect of the enumerating or active accessory clears the queue. An update counts
    // as interrupted when the head was a flash command or the delegate reports `FinalizeUpdate`.
    if (found == relevant) {
        clearTaskBuffer();
        bool inUpdate = std::find(flashCommands.begin(), flashCommands.end(), task) != flashCommands.end();
        if (!inUpdate) {
            if (auto d = delegate())
                inUpdate = d->execFunc(Func::CurrentOperation, Value()) == Operations::FinalizeUpdate;
        }
        if (inUpdate) {
            diagPrint("---- was in the middle of FW Update ---");
            status(FrmWrkStatusEvent::ImageUpdateInterrupted, 0);
        }
    }
    diagPrint("### Disconnecting accessory");
    report(VoskLink::adminEvent::AccessoryDisconnected, accessory);
}

void SessionController::accessoryDownEventReceived()
{
    // `Down` halts `executeTaskBufferImpl`; queued tasks are kept and nothing else changes apart
    // from logging.
    setOperatingState(OperatingState::Down);
    const Commands task = currentTask();
    diagPrint(std::string("Accessory Dis-Connected: task = ") + toString(task));
    if (task == Commands::FlashErase || task == Commands::FlashWrite)
        diagPrint("---- was in the middle of FW Update ---");
    if (task == Commands::JumpToBootloader)
        diagPrint("--- planned disconnection --> jumping to bootloader");
}

void SessionController::operationFlashDoneEventReceived()
{
    diagPrint("Event received for Operation Flash Done");
    Task head;
    {
        Guard g(taskBufferLock);
        if (!taskBuffer.empty())
            head = taskBuffer.front();
    }
    if (head)
        head->completion({}, Status::Success);
}

// --- Replies ----------------------------------------------------------------------

std::pair<bool, int> SessionController::match(const Bytes& response, const Bytes& cmd, size_t count)
{
    // Byte 5 equal to 0x44 marks a tunnel frame, handled by `matchTunnelHeader`. Otherwise a reply
    // matches when bytes 5 and 6 and bytes 8 to 11 equal the command's; byte 7 and bytes 0 to 4
    // are not compared. -1 means no tunnelled accessory.
    if (response.size() > 5 && response[5] == 0x44)
        return matchTunnelHeader(response);
    if (response.size() >= 12 && cmd.size() >= 12 && response[5] == cmd[5] && response[6] == cmd[6]
        && std::equal(response.begin() + 8, response.begin() + 12, cmd.begin() + 8))
        return {true, -1};
    diagPrint("No match: " + describe(response) + " <> " + describe(cmd) + " count: " + std::to_string(count));
    return {false, -1};
}

void SessionController::accessoryDataReceived(const Bytes& received)
{
    Bytes packet = SessionPacket::translateFormat(received, false);
    if (diagOn())
        diagPrint("⬅️ Response Received: " + SessionPacket::describeForLog(packet));

    Task task;
    size_t count;
    {
        Guard g(taskBufferLock);
        task = taskInFlightLocked();
        count = taskBuffer.size();
    }
    const auto unanswered = [&] {
        // The command in flight keeps its timer: an unrelated packet must
        // not leave it waiting for ever.
        if (SessionPacket::isPushNotification(packet))
            pushHandler(packet, Status::Notification);
        else
            diagPrint("Not a valid response");
    };
    if (!task || packet.size() < 12) {
        unanswered();
        return;
    }
    if (state_ && SessionPacket::isQB7T(*state_))
        packet = SessionPacket::decodeQB7TProtocol(packet, task->command);
    // Byte 1 is overwritten with the task's accessory id before matching, so the reply's own value
    // there plays no part.
    packet[1] = task->accId;

    const auto [matched, tunnelAcc] = match(packet, task->command, count);
    // A tunnel frame answers only the tunnelled task of that accessory.
    if (!matched || (packet[5] == 0x44 && (!task->tunnel || tunnelAcc != task->accId))) {
        unanswered();
        return;
    }
    // The timer stops only once the reply is known to belong to the in-flight task.
    stopCommandTimer();

    Bytes out = packet;
    Bytes statusPacket = packet;
    // For a tunnelled task, a handled reply is passed on, and it supplies the status only when the
    // tunnel is exhausted. An unhandled reply with status 0 or 2 returns without completing the
    // task or running the queue. Any other status is unwrapped, and the inner packet is used only
    // when it is longer than 7 bytes.
    if (task->tunnel) {
        bool exhausted = false;
        auto [tp, handled] = handleTunnelResponse(task, packet, &exhausted);
        if (handled) {
            out = tp;
            if (exhausted)
                statusPacket = tp;
        } else {
            const uint8_t st = tp.size() > 7 ? tp[7] : 0;
            if (st == 0 || st == 2)
                return;
            Bytes inner = stripTunnelHeader(moveStatus(tp, task->accId), task->accId);
            if (inner.size() > 7) {
                out = inner;
                statusPacket = inner;
            }
        }
    }

    // `cmdSucceeded` takes the task out of the queue; an empty result means another path already
    // removed it.
    const auto outcome = cmdSucceeded(task, statusPacket);
    if (!outcome) {
        diagPrint("Reply for a task that has already ended");
        return;
    }
    const auto [ok, s] = *outcome;
    // On `Retry` the task is back at its place, inactive and with a new sequence number, so the
    // `executeTaskBuffer` call below resends it without calling the completion.
    if (ok && s == cmdResponse::Successful) {
        task->completion(out, Status::Success);
        Sys::sysLog("Receiver: executing Task Buffer 1");
    } else if (ok && s == cmdResponse::Retry) {
        diagPrint("Command failed, resending with a new sequence number");
        Sys::sysLog("Receiver: executing Task Buffer 1");
    } else {
        diagPrint("valid command but result is: " + std::to_string(rawValue(s)));
        task->completion(out, statusOf(s));
        Sys::sysLog("Receiver: executing Task Buffer 2");
    }
    executeTaskBuffer();
}

// The task is removed under the lock and, when it should continue, reinserted at its old index. A
// successful data task goes back unchanged. A known `Failed` with retries left is decremented,
// marked inactive, renumbered and re-queued as `Retry`; e.g. retryCount 2 allows two resends
// before `Failed` ends it. Any other status leaves the task removed, and logging happens after the
// lock is released.
std::optional<std::pair<bool, cmdResponse>> SessionController::cmdSucceeded(const Task& task, const Bytes& reply)
{
    // A status the accessory protocol does not define fails the task
    // without a resend.
    const auto known = cmdResponseFromRaw(reply.size() > 7 ? reply[7] : 0xFF);
    const cmdResponse r = known.value_or(cmdResponse::Failed);
    std::pair<bool, cmdResponse> result{false, r};
    bool retryFailed = false;
    {
        Guard g(taskBufferLock);
        auto it = std::find(taskBuffer.begin(), taskBuffer.end(), task);
        if (it == taskBuffer.end())
            return std::nullopt;
        const auto index = it - taskBuffer.begin();
        taskBuffer.erase(it);
        const auto putBack = [&] { taskBuffer.insert(taskBuffer.begin() + index, task); };
        switch (r) {
        case cmdResponse::Successful:
            if (task->data)
                putBack();
            result = {true, cmdResponse::Successful};
            break;
        case cmdResponse::Failed:
            if (known && task->retryCount >= 1) {
                task->retryCount -= 1;
                task->active = false;
                if (state_)
                    SessionPacket::setSequenceNumber(task->command, *state_);
                putBack();
                result = {true, cmdResponse::Retry};
            } else {
                retryFailed = true;
            }
            break;
        default:
            break;
        }
    }
    switch (r) {
    case cmdResponse::Failed:
        if (retryFailed)
            diagPrint("Command Failed");
        break;
    case cmdResponse::Pending:
    case cmdResponse::NotFound:
    case cmdResponse::CommFailure:
        diagPrint("Command failure: pending/notfound/comm.Fail");
        break;
    case cmdResponse::NotSupported:
        diagPrint("Command Not Supported");
        break;
    default:
        break;
    }
    return result;
}

} // namespace VoskLink
