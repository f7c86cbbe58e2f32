// Reply decoding: reply bytes into ordered (name, value) pairs, handed to
// the manager as a response or to the client as a push notification.

#include "AccessoryEngine.h"
#include "AccessoryManager.h"
#include "SessionController.h"
#include "SessionPacket.h"

#include <cstdio>

namespace VoskLink {

namespace {

// Values start at byte 12 in a direct-layout reply. The same 12 is also the shortest reply that
// parseGenericResponse and the completion from commandCompletion will parse.
constexpr size_t kDirectBegin = 12;
// Values start at byte 16 in a buffered-layout reply. rawTunnelFormat also rejects any reply
// shorter than this.
constexpr size_t kBufferedBegin = 16;

// Formats in lowercase hex with a 0x prefix; for example, 26 becomes "0x1a". A 32-bit value needs
// at most 11 chars including the terminator, so the 16-char buffer holds it.
std::string hex2(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

} // namespace

// Module 0x41 resolves the id in the bank named by activeBtldr; every other module uses "AppBank".
// Returns an empty pair if the bank, the id or the format is missing, and callers treat either
// empty half as an unknown command.
std::pair<std::optional<std::vector<ParamType>>, std::optional<std::vector<std::string>>>
AccessoryEngine::getCommandFormat(Action action, uint16_t id, uint8_t moduleId) const
{
    const std::string bankName = moduleId == 0x41 ? myState_->activeBtldr : "AppBank";
    auto b = myState_->bank(bankName);
    if (!b)
        return {};
    const auto ids = b->commands->idMap();
    auto it = ids.find(id);
    if (it == ids.end())
        return {};
    auto format = b->commands->getFormat(action, it->second);
    if (!format)
        return {};
    return {format->outputFormat, format->outputNames};
}

// Values are cut one after another, each starting where the previous one ended. A decoder with a
// nonzero size takes exactly that many bytes. A zero-size decoder, or no decoder, takes everything
// to the end of the reply. Example: types {1-byte, 2-byte, sized 0}, begin 12, 20-byte reply gives
// slices 12..13, 13..15 and 15..20. Returns false on an unknown command or a failed fit, and true
// with no values for a command that has no outputs.
std::pair<NamedValues, bool> AccessoryEngine::decodePacket(uint8_t module, uint16_t grid, Action action,
                                                          const Bytes& response, size_t begin) const
{
    const auto [types, names] = getCommandFormat(action, grid, module);
    if (!types || !names) {
        // Only the low byte of grid is shown in this log line.
        diagPrint("--- Unknown Command Id = " + std::to_string(grid & 0xFF) + ", dropping ...");
        return {{}, false};
    }
    if (types->empty())
        return {{}, true};
    // A name for every value, or the reply cannot be named.
    if (names->size() < types->size())
        return {{}, false};

    NamedValues out;
    size_t offset = begin;
    for (size_t i = 0; i < types->size(); ++i) {
        // An offset equal to the reply size still passes, so a value after a to-the-end value gets
        // an empty slice rather than a failure.
        if (offset > response.size())
            return {{}, false};
        const auto decoder = decoderFor((*types)[i]);
        size_t end = response.size();
        if (decoder && decoder->size != 0) {
            end = offset + decoder->size;
            // A fixed-size value reaching past the reply does not fit.
            if (end > response.size())
                return {{}, false};
        }
        const Bytes slice(response.begin() + static_cast<long>(offset), response.begin() + static_cast<long>(end));
        Value v = decoder ? decoder->decode(slice) : data2data(slice);
        out.emplace_back((*names)[i], std::move(v));
        offset = end;
    }
    return {std::move(out), true};
}

// Applies only to accessories marked with a tunnel header and the Raw packet format that still
// hold a stored original header. The header is rebuilt from the first 4 reply bytes plus that
// stored header. applies is set once the action decodes. named is set only when the bootloader
// bank has a name for the command.
AccessoryEngine::RawTunnel AccessoryEngine::rawTunnelFormat(const Bytes& reply) const
{
    RawTunnel r;
    if (reply.size() < kBufferedBegin)
        return r;
    auto entry = findAccessory(reply[1]);
    if (!entry || !entry->tunnelHeader || entry->packetFormat != PacketFormat::Raw || !entry->originalHeader)
        return r;
    Bytes header(reply.begin(), reply.begin() + 4);
    header.insert(header.end(), entry->originalHeader->begin(), entry->originalHeader->end());
    if (header.size() < kBufferedBegin)
        return r;
    // A low nibble below 3 selects the buffered positions (group at 10, command at 11); 3 and
    // above selects 9 and 8. For example, nibble 2 reads header[10] and header[11].
    const uint8_t nibble = header[6] & 0x0F;
    const auto action = actionFromRaw(header[6] & 0x07);
    if (!action)
        return r;
    const int cmdId = nibble < 3 ? header[11] : header[8];
    const uint8_t module = header[5];
    const uint8_t group = nibble < 3 ? header[10] : header[9];
    // The group goes into the high byte only for the engine's own module. Group 3 with command
    // 0x10 gives 0x0310; any other module keys by the command alone.
    const uint16_t grid = module == myState_->moduleId ? static_cast<uint16_t>(group * 256 + cmdId)
                                                       : static_cast<uint16_t>(cmdId);
    r.applies = true;
    r.commandId = cmdId;
    r.grid = grid;
    r.payload.assign(reply.begin() + kBufferedBegin, reply.end());
    // Module 0x41 is passed, so the name is always looked up in the bank named by activeBtldr.
    const auto [types, names] = getCommandFormat(*action, grid, 0x41);
    if (!names || names->empty())
        return r;
    // The stored header is dropped only on a named result, so each stored header names at most one
    // reply.
    entry->originalHeader.reset();
    r.named = true;
    r.name = names->front();
    return r;
}

// Steps run in this order: reject a too-short reply, parse the header, report a header-only reply
// with no values, try a tunnel push, try a raw tunnel, then fall back to the generic table-driven
// decode.
void AccessoryEngine::parseGenericResponse(const Bytes& reply, Status status)
{
    // Too short to carry a header: nothing to name it by.
    if (reply.size() < kDirectBegin)
        return;
    const bool direct = SessionPacket::isDirectLayout(reply);
    const size_t begin = direct ? kDirectBegin : kBufferedBegin;
    const uint8_t module = reply[5];
    const auto action = actionFromRaw(reply[6] & 0x07);
    if (!action)
        return;
    const uint8_t group = direct ? reply[9] : reply[10];
    // cmdId and grid stay mutable because a named raw tunnel replaces them before sendUpstream
    // reads them.
    int cmdId = direct ? reply[8] : reply[11];
    uint16_t grid = module == myState_->moduleId ? static_cast<uint16_t>(group * 256 + cmdId)
                                                 : static_cast<uint16_t>(cmdId);
    diagPrint("Response Command Id: " + hex2(group) + ":" + hex2(static_cast<unsigned>(cmdId)));

    // Captures by reference and resolves the name from grid when it is called, so the raw-tunnel
    // override takes effect. Notifications go to the manager's delegate as a push, and everything
    // else goes to the manager as a response. An id with no name is logged and dropped.
    auto sendUpstream = [&](const NamedValues& values) {
        const std::string bankName = module == 0x41 ? myState_->activeBtldr : "AppBank";
        auto b = myState_->bank(bankName);
        std::optional<std::string> name;
        if (b) {
            const auto ids = b->commands->idMap();
            if (auto it = ids.find(grid); it != ids.end())
                name = it->second;
        }
        if (!name) {
            diagPrint("SendUpstream: Name not found for " + bankName + "-> " + std::to_string(group) + ":"
                      + std::to_string(cmdId));
            return;
        }
        auto manager = delegate();
        if (!manager)
            return;
        if (status == Status::Notification) {
            if (auto client = manager->delegate())
                client->receivedPushNotification(*action, *name, values, Status::Notification);
            return;
        }
        manager->receivedAccResponse(*name, values, status);
    };

    // A reply that ends exactly at the value start is still reported, with an empty value list.
    if (reply.size() <= begin) {
        sendUpstream({});
        return;
    }
    {
        const auto push = SessionController::isTunnelPush(reply);
        if (push.found) {
            sendUpstream({{"TunnelPush", Value(push.payload)},
                          {"PushAccessory", Value(static_cast<unsigned>(push.accId))}});
            return;
        }
    }
    const RawTunnel raw = rawTunnelFormat(reply);
    if (raw.applies && raw.named) {
        cmdId = raw.commandId;
        grid = raw.grid;
        sendUpstream({{raw.name, Value(raw.payload)}});
        return;
    }
    if (raw.applies)
        diagPrint("Tunnel command, but not valid? " + describe(reply));

    auto [values, ok] = decodePacket(module, grid, *action, reply, begin);
    if (!ok)
        return;
    if (status == Status::Notification)
        values.emplace_back("PushDevice", Value(static_cast<unsigned>(reply[1])));
    sendUpstream(values);
}

Completion AccessoryEngine::commandCompletion(const std::string& command)
{
    // Holds the engine weakly, so a stored completion neither keeps it alive nor runs after it is
    // gone. Replies under 12 bytes are reported under the given command name with no values,
    // because parseGenericResponse would drop them silently.
    std::weak_ptr<AccessoryEngine> weak = weak_from_this();
    return [weak, command](const Bytes& reply, Status status) {
        auto self = weak.lock();
        if (!self)
            return;
        if (reply.size() < kDirectBegin) {
            if (auto manager = self->delegate())
                manager->receivedAccResponse(command, {}, status);
            return;
        }
        self->parseGenericResponse(reply, status);
    };
}

void AccessoryEngine::handleDirectResponse(const Bytes& reply, Status status)
{
    diagPrint(" --- handleDirectResponse CALLBACK ---");
    parseGenericResponse(reply, status);
}

void AccessoryEngine::parseReadResponse(const Bytes& reply, Status status)
{
    // The whole reply goes up unparsed as ReadData. Dropping the front queued image under
    // seqMutex_ ends this read request.
    const NamedValues values{{"ReadData", Value(reply)}};
    {
        std::lock_guard<std::mutex> lock(seqMutex_);
        if (!imageUpdateBuffer_.empty())
            imageUpdateBuffer_.erase(imageUpdateBuffer_.begin());
    }
    if (auto manager = delegate())
        manager->receivedAccResponse("ReadImage", values, status);
}

} // namespace VoskLink
