/*
 * Runs accessory sessions. openSession asks the installed factory for a session, makes this
 * controller the delegate of both streams, and records the protocol, accessory and session at the
 * same index of three process-wide lists. Stream events then drive the rest: open completion and
 * the first space event advance the shared status tat and post readiness, available bytes are read
 * and posted as received data, and writes wait in writeData_ until the output stream takes them.
 * closeSession detaches and closes the streams and drops the list entry. The shared lists are
 * guarded by globalsMutex and the per-controller fields by mutex_, and the code takes one lock at
 * a time.
 */
#include "EADSessionController.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <cstdio>

namespace VoskLink {

namespace {

// Size of the stack buffer for one read call; longer input is gathered over several passes of
// readFrom's loop.
constexpr size_t kReadChunk = 128;

// Function-local statics are built on first use, so these are ready whatever the order of static
// initialization.
std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

EASessionFactory& factorySlot()
{
    static EASessionFactory factory;
    return factory;
}

std::mutex& globalsMutex()
{
    static std::mutex m;
    return m;
}

// One Globals serves every controller and is touched only under globalsMutex. tProtos,
// tAccessories and tSessions are parallel lists: openSession appends to all three and
// removeAccessory erases the same index from each, so index i names one session.
EADSessionController::Globals& sharedGlobals()
{
    static EADSessionController::Globals g;
    return g;
}

std::string pointerText(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

void post(const char* name, Sys::UserInfo info)
{
    Sys::NotificationCenter::defaultCenter()->post(name, std::move(info));
}

} // namespace

// openSession copies the factory under this lock and calls the copy outside it.
void setEASessionFactory(EASessionFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    factorySlot() = std::move(factory);
}

// Returns a copy so that callers can walk the lists without holding the lock.
EADSessionController::Globals EADSessionController::globals()
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    return sharedGlobals();
}

void EADSessionController::resetGlobals()
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    sharedGlobals() = Globals{};
}

EADSessionController& EADSessionController::sharedController()
{
    static EADSessionController controller;
    return controller;
}

EADSessionController::~EADSessionController()
{
    // Streams must never call back into a controller that is gone.
    EASessionRef session = this->session();
    if (session) {
        for (EAStream* s : {static_cast<EAStream*>(session->inputStream.get()),
                            static_cast<EAStream*>(session->outputStream.get())}) {
            if (!s)
                continue;
            // The delegate is cleared first so that closing cannot deliver an event into the
            // controller being destroyed.
            s->setDelegate(nullptr);
            s->close();
            s->unschedule();
        }
        if (session->accessory)
            removeAccessory(session->accessory);
    }
    // Cleared only if it still points here, so another controller's registration survives.
    if (auto accessory = this->accessory(); accessory && accessory->delegate == this)
        accessory->delegate = nullptr;
    setupControllerForAccessory(nullptr, {});
}

bool EADSessionController::openSession(const EAAccessoryRef& accessory, const std::string& protocolString)
{
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        // The status restarts at 0 for the new session; stream() raises it to 1 and then 2.
        sharedGlobals().tat = 0;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared so that the first space event of the new streams posts the ready notification
        // again.
        initialReadiness_ = false;
    }
    // Recorded before the session exists. If creation fails below, accessory_ and the accessory's
    // delegate still refer to this attempt.
    setupControllerForAccessory(accessory, protocolString);
    if (accessory)
        accessory->delegate = this;

    EASessionFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = factorySlot();
    }
    // No factory or a null accessory yields no session, so the call returns false. This also
    // guarantees that accessory is non-null at the log line below.
    EASessionRef session = factory && accessory ? factory(accessory, protocolString) : nullptr;
    if (!session || !session->inputStream || !session->outputStream) {
        Sys::sysLog("creating session failed");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session_ = session;
    }
    for (EAStream* s : {static_cast<EAStream*>(session->inputStream.get()),
                        static_cast<EAStream*>(session->outputStream.get())}) {
        // The delegate is set before open so that the open-completed and first space events reach
        // stream().
        s->setDelegate(this);
        s->schedule();
        s->open();
    }
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        auto& g = sharedGlobals();
        // All three lists are appended under one lock, so other threads see them with equal
        // lengths.
        g.tProtos.push_back(protocolString);
        g.tAccessories.push_back(accessory);
        g.tSessions.push_back(session);
    }
    Sys::sysLog("proto: " + protocolString + ", session:[" + pointerText(session->inputStream.get()) + ", "
                + pointerText(session->outputStream.get()) + "] accessory: " + accessory->name);
    listAccessories();
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        // Counted only on success; closeSession does not decrement it.
        ++sharedGlobals().numConnections;
    }
    return true;
}

void EADSessionController::closeSession(const EAAccessoryRef& accessory)
{
    EASessionRef session;
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        const auto& g = sharedGlobals();
        // The session is found by the accessory's position in the shared lists, not through
        // session_.
        auto it = std::find(g.tAccessories.begin(), g.tAccessories.end(), accessory);
        if (it != g.tAccessories.end())
            session = g.tSessions[static_cast<size_t>(it - g.tAccessories.begin())];
    }
    if (!session) {
        Sys::sysLog("CloseSession: Cannot find accessory index");
        return;
    }
    for (EAStream* s : {static_cast<EAStream*>(session->inputStream.get()),
                        static_cast<EAStream*>(session->outputStream.get())}) {
        s->close();
        s->unschedule();
        s->setDelegate(nullptr);
    }
    bool noneLeft = false;
    // removeAccessory returns false when the accessory was already gone, and in that case the
    // per-controller buffers are kept.
    if (removeAccessory(accessory)) {
        std::lock_guard<std::mutex> lock(globalsMutex());
        noneLeft = sharedGlobals().tAccessories.empty();
    }
    // session_ and both buffers are kept while any accessory is still listed.
    if (noneLeft) {
        std::lock_guard<std::mutex> lock(mutex_);
        session_.reset();
        writeData_.clear();
        readData_.clear();
    }
}

void EADSessionController::endSession(const EAAccessoryRef& accessory)
{
    closeSession(accessory);
}

void EADSessionController::writeData(const Bytes& data, const std::string& protocolString)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Bytes are queued first. Whatever the stream does not take stays queued until writeTo
        // runs again on the next writeData.
        writeData_.insert(writeData_.end(), data.begin(), data.end());
    }
    writeTo(protocolString);
}

void EADSessionController::writeTo(const std::string& protocolString)
{
    // The output stream comes from the shared lists by protocol, not from session_; an unknown
    // protocol leaves the data queued.
    EASessionRef session = getSessionWithProtocol(protocolString);
    if (!session)
        return;
    auto& out = *session->outputStream;
    // Each pass writes a snapshot taken under the lock, then erases the accepted prefix: with 300
    // bytes queued and 256 taken, the next pass offers the remaining 44. The loop ends when the
    // queue is empty, or when the stream has no space, takes nothing or fails.
    for (;;) {
        Bytes pending;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending = writeData_;
        }
        if (pending.empty() || !out.hasSpaceAvailable())
            return;
        const long written = out.write(pending.data(), pending.size());
        if (written < 0) {
            Sys::sysLog("write error");
            return;
        }
        if (written == 0)
            return; // nothing taken: wait for the next write
        std::lock_guard<std::mutex> lock(mutex_);
        // The min keeps the erase inside the queue if the queue shrank while the lock was
        // released.
        writeData_.erase(writeData_.begin(),
                         writeData_.begin() + std::min<std::ptrdiff_t>(written, writeData_.size()));
    }
}

std::optional<Bytes> EADSessionController::readData(size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // All or nothing: with fewer than count bytes the buffer is left untouched and nothing is
    // returned. A count of 0 returns an empty buffer.
    if (readData_.size() < count)
        return std::nullopt;
    Bytes out(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(count));
    readData_.erase(readData_.begin(), readData_.begin() + static_cast<std::ptrdiff_t>(count));
    return out;
}

size_t EADSessionController::readBytesAvailable() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return readData_.size();
}

// tat lives in the shared globals, so every controller reads the same status.
int EADSessionController::getStatus() const
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    return sharedGlobals().tat;
}

bool EADSessionController::writeReady() const
{
    auto s = session();
    // Checks session_, not the shared lists that writeTo uses.
    return s && s->outputStream && s->outputStream->hasSpaceAvailable();
}

void EADSessionController::accessoryDidConnect(const EAAccessoryRef& accessory)
{
    (void)accessory;
    Sys::sysLog("🔔============ Accessory CONNECTED ============");
}

void EADSessionController::accessoryDidDisconnect(const EAAccessoryRef& accessory)
{
    Sys::sysLog("🔕============ Accessory DISCONNECTED ============");
    // Looked up before closeSession removes the entry. Falls back to the accessory's first
    // protocol string, or to an empty text.
    std::string sender = getChannelWithAccessory(accessory).value_or(
        accessory && !accessory->protocolStrings.empty() ? accessory->protocolStrings.front() : std::string());
    post(StreamsDownNotification, {{"sender", sender}, {"accData", accessory}});
    closeSession(accessory);
}

void EADSessionController::stream(EAStream& stream, unsigned long event)
{
    switch (event) {
    case EAStreamEventOpenCompleted: {
        Sys::sysLog("--Stream open completed for: " + getChannel(stream).value_or("?"));
        std::lock_guard<std::mutex> lock(globalsMutex());
        auto& g = sharedGlobals();
        for (const auto& session : g.tSessions) {
            // Bit 1 marks an input stream open and bit 2 an output stream; once both are set (3),
            // tat becomes 1. The bits are global, and openSession does not reset them.
            if (session->inputStream.get() == &stream)
                g.openStreams |= 1;
            else if (session->outputStream.get() == &stream)
                g.openStreams |= 2;
            else
                continue;
            if (g.openStreams == 3)
                g.tat = 1;
            break;
        }
        return;
    }
    case EAStreamEventHasBytesAvailable:
        Sys::sysLog("--Stream: Data available for read Stream:" + pointerText(&stream));
        readFrom(stream);
        return;
    case EAStreamEventHasSpaceAvailable: {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first space event after openSession posts readiness. Later events return
            // here, and queued writes are not resumed from this event.
            if (initialReadiness_)
                return;
            initialReadiness_ = true;
        }
        {
            std::lock_guard<std::mutex> lock(globalsMutex());
            sharedGlobals().tat = 2;
        }
        post(StreamsReadyNotification,
             {{"sender", getChannel(stream).value_or(std::string())}, {"SessionController", this}});
        return;
    }
    // Errors and end of stream are ignored here; teardown comes from accessoryDidDisconnect
    // through closeSession.
    case EAStreamEventNone:
    case EAStreamEventErrorOccurred:
    case EAStreamEventEndEncountered:
        return;
    default:
        Sys::sysLog("--Stream: default case " + std::to_string(event));
        return;
    }
}

void EADSessionController::readFrom(EAStream& stream)
{
    // The stream's index selects the protocol reported as the sender. A stream that belongs to no
    // listed session is dropped.
    const int index = getArrayIndex(stream);
    if (index < 0) {
        Sys::sysLog("No channel available for sream: " + pointerText(&stream));
        return;
    }
    EASessionRef session;
    std::string protocol;
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        session = sharedGlobals().tSessions[static_cast<size_t>(index)];
        protocol = sharedGlobals().tProtos[static_cast<size_t>(index)];
    }
    auto& in = *session->inputStream;
    Bytes received;
    uint8_t buffer[kReadChunk];
    while (in.hasBytesAvailable()) {
        const long n = in.read(buffer, sizeof buffer);
        if (n <= 0)
            break; // failed, or nothing after all
        // The min bounds the copy even if read reports more than the buffer holds.
        received.insert(received.end(), buffer, buffer + std::min<long>(n, sizeof buffer));
    }
    Bytes all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readData_.insert(readData_.end(), received.begin(), received.end());
        // The notification carries the whole buffer, including any bytes left over from earlier
        // calls.
        all = readData_;
    }
    post(EADSessionDataReceivedNotification, {{"sender", protocol}, {"data", all}});
    // Then removes from the front as many bytes as this call received. A buffer that was empty
    // beforehand ends empty again, so received data reaches clients through the notification
    // rather than through readData.
    std::lock_guard<std::mutex> lock(mutex_);
    readData_.erase(readData_.begin(),
                    readData_.begin() + std::min<std::ptrdiff_t>(received.size(), readData_.size()));
}

EASessionRef EADSessionController::getSessionWithProtocol(const std::string& protocolString) const
{
    {
        std::lock_guard<std::mutex> lock(globalsMutex());
        const auto& g = sharedGlobals();
        // The first protocol match wins; the log line runs after the lock is released.
        for (size_t i = 0; i < g.tProtos.size(); ++i)
            if (g.tProtos[i] == protocolString)
                return g.tSessions[i];
    }
    Sys::sysLog("Session for " + protocolString + " Not found: ");
    return nullptr;
}

int EADSessionController::getArrayIndex(const EAStream& stream) const
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    const auto& sessions = sharedGlobals().tSessions;
    // Matches either stream of a session; returns -1 when none matches.
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i]->inputStream.get() == &stream || sessions[i]->outputStream.get() == &stream)
            return static_cast<int>(i);
    return -1;
}

int EADSessionController::getAccessoryIndex(const EAAccessoryRef& accessory) const
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    const auto& list = sharedGlobals().tAccessories;
    auto it = std::find(list.begin(), list.end(), accessory);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::optional<std::string> EADSessionController::getChannel(const EAStream& stream) const
{
    // Resolves the index and reads the protocol in two separate lock scopes.
    const int index = getArrayIndex(stream);
    if (index < 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(globalsMutex());
    return sharedGlobals().tProtos[static_cast<size_t>(index)];
}

std::optional<std::string> EADSessionController::getChannelWithAccessory(const EAAccessoryRef& accessory) const
{
    const int index = getAccessoryIndex(accessory);
    if (index < 0)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(globalsMutex());
    return sharedGlobals().tProtos[static_cast<size_t>(index)];
}

bool EADSessionController::removeAccessory(const EAAccessoryRef& accessory)
{
    std::lock_guard<std::mutex> lock(globalsMutex());
    auto& g = sharedGlobals();
    auto it = std::find(g.tAccessories.begin(), g.tAccessories.end(), accessory);
    // Only the first matching entry is removed; returns false when the accessory is absent.
    if (it == g.tAccessories.end())
        return false;
    const auto index = it - g.tAccessories.begin();
    g.tAccessories.erase(it);
    // Erasing the same index from all three lists keeps them aligned.
    g.tProtos.erase(g.tProtos.begin() + index);
    g.tSessions.erase(g.tSessions.begin() + index);
    return true;
}

void EADSessionController::addAccessory(const EAAccessoryRef& accessory)
{
    (void)accessory;
}

void EADSessionController::listAccessories() const
{
    // Works on a copy so that the logging runs without the lock.
    Globals g = globals();
    Sys::sysLog("============ Accessories=============");
    for (size_t i = 0; i < g.tSessions.size(); ++i) {
        Sys::sysLog("Session: " + pointerText(g.tSessions[i].get()) + " "
                    + (g.tAccessories[i] ? g.tAccessories[i]->name : std::string()));
        Sys::sysLog(pointerText(g.tSessions[i]->outputStream.get()));
        Sys::sysLog("  ---------            -----------");
    }
}

void EADSessionController::setupControllerForAccessory(const EAAccessoryRef& accessory,
                                                       const std::string& protocolString)
{
    // A null accessory with an empty protocol, as the destructor passes, clears both fields.
    std::lock_guard<std::mutex> lock(mutex_);
    accessory_ = accessory;
    protocolString_ = protocolString;
}

bool EADSessionController::initialReadiness() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return initialReadiness_;
}

EAAccessoryRef EADSessionController::accessory() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return accessory_;
}

std::string EADSessionController::protocolString() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return protocolString_;
}

EASessionRef EADSessionController::session() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
}

} // namespace VoskLink
