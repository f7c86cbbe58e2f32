#pragma once

// The accessory-session transport: for an accessory and one of its protocol
// strings it opens a session, buffers outbound and inbound bytes on the
// session's stream pair, and announces received data, stream readiness and
// accessory loss as notifications. Nothing in the library creates it.
//
// This platform has no accessory sessions: sessions come from an
// EASessionFactory, whose default creates none.

#include "Definitions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

class EAStream;

// Stream event codes.
enum EAStreamEvent : unsigned long {
    EAStreamEventNone = 0,
    EAStreamEventOpenCompleted = 1,
    EAStreamEventHasBytesAvailable = 2,
    EAStreamEventHasSpaceAvailable = 4,
    EAStreamEventErrorOccurred = 8,
    EAStreamEventEndEncountered = 16,
};

class EAStreamDelegate {
public:
    virtual ~EAStreamDelegate() = default;
    virtual void stream(EAStream& stream, unsigned long event) = 0;
};

// One direction of a session. Events go to the delegate on the thread that
// scheduled the stream.
class EAStream {
public:
    virtual ~EAStream() = default;
    virtual void setDelegate(EAStreamDelegate* delegate) = 0;
    virtual void schedule() = 0;
    virtual void unschedule() = 0;
    virtual void open() = 0;
    virtual void close() = 0;
};

class EAInputStream : public EAStream {
public:
    virtual bool hasBytesAvailable() const = 0;
    // Bytes read, 0 at the end, negative on error.
    virtual long read(uint8_t* buffer, size_t maxLength) = 0;
};

class EAOutputStream : public EAStream {
public:
    virtual bool hasSpaceAvailable() const = 0;
    // Bytes taken, negative on error.
    virtual long write(const uint8_t* buffer, size_t length) = 0;
};

class EAAccessory;
class EAAccessoryDelegate {
public:
    virtual ~EAAccessoryDelegate() = default;
    virtual void accessoryDidDisconnect(const std::shared_ptr<EAAccessory>& accessory) = 0;
};

class EAAccessory {
public:
    std::string name;
    std::vector<std::string> protocolStrings;
    EAAccessoryDelegate* delegate = nullptr;
};
using EAAccessoryRef = std::shared_ptr<EAAccessory>;

struct EASession {
    EAAccessoryRef accessory;
    std::string protocolString;
    std::shared_ptr<EAInputStream> inputStream;
    std::shared_ptr<EAOutputStream> outputStream;
};
using EASessionRef = std::shared_ptr<EASession>;

// Creates sessions; none unless replaced (tests).
using EASessionFactory = std::function<EASessionRef(const EAAccessoryRef& accessory, const std::string& protocol)>;
void setEASessionFactory(EASessionFactory factory);

class EADSessionController : public EAStreamDelegate, public EAAccessoryDelegate {
public:
    // Notification names. Each carries the protocol string under "sender".
    static constexpr char EADSessionDataReceivedNotification[] = "EADSessionDataReceivedNotification"; // "data": Bytes
    // "SessionController": EADSessionController*
    static constexpr char StreamsReadyNotification[] = "StreamsReadyNotification";
    static constexpr char StreamsDownNotification[] = "StreamsDownNotification"; // "accData": EAAccessoryRef

    // The process-wide sessions, shared by every controller.
    struct Globals {
        std::vector<std::string> tProtos;
        std::vector<EAAccessoryRef> tAccessories;
        std::vector<EASessionRef> tSessions;
        int tat = 0;         // 0 opened, 1 both streams open, 2 first space available
        int openStreams = 0; // 1 input, 2 output; never cleared
        int numConnections = 0;
    };
    static Globals globals(); // a snapshot
    static void resetGlobals(); // tests

    static EADSessionController& sharedController();

    EADSessionController() = default;
    ~EADSessionController() override;
    EADSessionController(const EADSessionController&) = delete;
    EADSessionController& operator=(const EADSessionController&) = delete;

    bool openSession(const EAAccessoryRef& accessory, const std::string& protocolString);
    void closeSession(const EAAccessoryRef& accessory);
    void endSession(const EAAccessoryRef& accessory);
    void writeData(const Bytes& data, const std::string& protocolString);
    std::optional<Bytes> readData(size_t count);
    size_t readBytesAvailable() const;
    int getStatus() const;
    bool writeReady() const;

    void accessoryDidConnect(const EAAccessoryRef& accessory);
    void accessoryDidDisconnect(const EAAccessoryRef& accessory) override;
    void stream(EAStream& stream, unsigned long event) override;

    EASessionRef getSessionWithProtocol(const std::string& protocolString) const;
    int getArrayIndex(const EAStream& stream) const;
    int getAccessoryIndex(const EAAccessoryRef& accessory) const;
    std::optional<std::string> getChannel(const EAStream& stream) const;
    std::optional<std::string> getChannelWithAccessory(const EAAccessoryRef& accessory) const;
    bool removeAccessory(const EAAccessoryRef& accessory);
    void addAccessory(const EAAccessoryRef& accessory);
    void listAccessories() const;
    void setupControllerForAccessory(const EAAccessoryRef& accessory, const std::string& protocolString);

    bool initialReadiness() const;
    EAAccessoryRef accessory() const;
    std::string protocolString() const;
    EASessionRef session() const;

private:
    void readFrom(EAStream& stream);
    void writeTo(const std::string& protocolString);

    mutable std::mutex mutex_; // the fields below
    bool initialReadiness_ = false;
    EAAccessoryRef accessory_;
    std::string protocolString_;
    EASessionRef session_;
    Bytes writeData_;
    Bytes readData_;
};

} // namespace VoskLink
