#pragma once

// The session packet: sequence numbers, the four ways a request is framed,
// the parameter encoders, the opcode and push tests, and the two wire
// translations. The session controller calls these; every request is
// framed into its own copy of the command's template, so definitions are
// never changed by a request and can be framed from several threads.

#include "AccessoryCommands.h"
#include "GenericCommands.h"
#include "utils.h"

#include <optional>
#include <string>
#include <vector>

namespace VoskLink {

// Byte ranges the session works with.
constexpr ByteRange seqNumLoc{0, 4};
constexpr ByteRange authKeyBuf{16, 32};
constexpr ByteRange directAddr{12, 16};
constexpr ByteRange memoryAddr{8, 12};

class SessionPacket {
public:
    struct Framed {
        Status status = Status::Failed;
        Bytes packet; // the packet to queue; empty unless status is Success
    };

    // Bytes 0..3 := the settings' next sequence number (little-endian).
    static void setSequenceNumber(Bytes& packet, Globals& st);
    // Clears bits 0..2 of byte 6 and ORs in the nibble of the action for a
    // definition of that type (buffered: the raw action; direct: 4 for Get,
    // else 3).
    static void setActionNibble(Bytes& packet, CommandType type, Action action);

    // Layout rule: a low nibble of byte 6 above 2 is the direct layout.
    static bool isDirectLayout(const Bytes& packet);
    // Opcode at byte 8 (direct) or 11 (buffered); nothing for a packet too
    // short to hold one.
    static std::optional<uint8_t> opcode(const Bytes& packet);
    // The packet's opcode as a command; None when unknown or absent.
    static Commands command(const Bytes& packet);
    // group * 256 + command id.
    static std::optional<uint16_t> getGrid(const Bytes& packet);
    static bool isPushNotification(const Bytes& packet);

    // A bank command (the application's main road).
    static Framed frameBankCommand(Globals& st, const GenericCommands::CommandFormat& def,
                                   const std::string& bank, Action action, uint32_t address,
                                   const std::vector<Value>& params);
    // A command of the active bootloader bank sent by name; its input
    // values are encoded into the very packet that is queued.
    static Framed frameNamedCommand(Globals& st, const std::string& name, Action action, uint32_t address,
                                    const std::vector<Value>& params);
    // A command step of a sequence: the application bank's definition of
    // the same group and id, with the raw action as nibble.
    static std::optional<Bytes> frameApplicationStep(Globals& st, const GenericCommands::CommandFormat& def,
                                                     Action action);
    // A step of an operation: the named command of the active bootloader
    // bank, before the step's own preparation.
    static std::optional<Bytes> frameOperationStep(Globals& st, const std::string& name, Action action);

    // Bank-command encoder: the values in the order of the definition's
    // input types, into `packet`.
    static Status setInputParameters(Globals& st, Action action, const std::string& bank,
                                     const GenericCommands::CommandFormat& opcode,
                                     const std::vector<Value>& params, Bytes& packet);
    // Framework-command encoder: types from the named (or, without a name,
    // opcode) entry of the framework table; values from `start` on.
    static Status setInputParameters(Action action, Commands opcode, const std::optional<std::string>& sopcode,
                                     const std::vector<Value>& params, Bytes& packet, size_t start = 12);

    // Second bus protocol: module byte rewritten on the way out and in.
    static bool isQB7T(const Globals& st);
    static Bytes encodeQB7TProtocol(const Bytes& packet);
    static Bytes decodeQB7TProtocol(const Bytes& inData, const Bytes& sentData);
    // Module 0x43 direct packets carry id and group in the buffered
    // positions on the wire.
    static Bytes translateFormat(const Bytes& inData, bool downstream);

    // Packet bytes for log lines; the answer of an authentication packet
    // (bytes 16..31) is masked.
    static std::string describeForLog(const Bytes& packet);
};

} // namespace VoskLink
