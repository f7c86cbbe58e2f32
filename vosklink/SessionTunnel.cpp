// Tunnelled exchanges with remote accessories reached through a connected
// one: the header that addresses them, pairing of tunnel frames, the poll
// for the remote's response, and tunnelled pushes.

#include "SessionController.h"

#include "platform/SystemLog.h"
#include "platform/TimerService.h"

#include <algorithm>
#include <chrono>

namespace VoskLink {

namespace {

// Each hop of a tunnel header spans 12 bytes, and matching steps through a reply in these units.
constexpr size_t kHop = 12;
constexpr uint8_t kTunnelModule = 0x44;

// Registry entries are shared; their header bytes change when a packet is
// wrapped while the reply thread may be comparing them.
std::mutex& headerMutex()
{
    // One function-local mutex serves every registry entry.
    static std::mutex m;
    return m;
}

// Returns a copy taken under the lock, so callers compare it without holding the lock.
std::optional<Bytes> headerOf(const InternalAccessory& entry)
{
    std::lock_guard<std::mutex> g(headerMutex());
    return entry.tunnelHeader;
}

} // namespace

bool SessionController::insertTunnelHeader(TaskBufferFormat& task, InternalAccessory& entry)
{
    std::lock_guard<std::mutex> g(headerMutex());
    // The lock is held for the whole wrap, so readers never see the length byte half updated. A
    // header shorter than one hop or a command under 16 bytes is not wrapped.
    if (!entry.tunnelHeader || entry.tunnelHeader->size() < kHop || task.command.size() < 16)
        return false;
    Bytes header = *entry.tunnelHeader;
    const Bytes& p = task.command;
    // Bytes 0..3, the sequence number, stay in front, and the header is inserted after them.
    Bytes out(p.begin(), p.begin() + 4);
    size_t length;
    if (entry.packetFormat == PacketFormat::Raw) {
        // Raw: the length counts only the bytes past 16, so a 20-byte command gives 4. Bytes 4..15
        // are saved to the entry and left out of the wrapped packet.
        length = p.size() - 16;
        if (length > 0xFF)
            return false;
        header[8] = static_cast<uint8_t>(length);
        entry.originalHeader = Bytes(p.begin() + 4, p.begin() + 16);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), p.begin() + 16, p.end());
    } else {
        // Default: the length is 12, plus byte 12 when bit 7 of byte 6 is set. For example, byte 6
        // of 0x83 and byte 12 of 5 give 17.
        length = (p[6] & 0x80) ? 12 + static_cast<size_t>(p[12]) : 12;
        if (length > 0xFF)
            return false;
        header[8] = static_cast<uint8_t>(length);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), p.begin() + 4, p.end());
    }
    (*entry.tunnelHeader)[8] = static_cast<uint8_t>(length);
    task.command = std::move(out);
    task.tunnel = true;
    task.preempt = true;
    // For example, 2 hops allow 5 pending replies before handleTunnelResponse gives up.
    task.retryCount = entry.numHops + 3;
    return true;
}

std::pair<bool, int> SessionController::matchTunnelHeader(const Bytes& reply)
{
    // Returns the first accessory whose header matches, or false with -1.
    for (const auto& [id, entry] : accessoryList()) {
        const auto header = headerOf(*entry);
        if (!header || header->size() < 2)
            continue;
        const size_t n = header->size();
        if (reply.size() < n + 4 || (entry->packetFormat == PacketFormat::Default && reply.size() < n + 16))
            continue;
        // H drops header byte 0, and R takes reply bytes 5..n+3. Both are n-1 bytes long and
        // aligned hop for hop.
        Bytes H(header->begin() + 1, header->end());
        Bytes R(reply.begin() + 5, reply.begin() + static_cast<std::ptrdiff_t>(n + 4));
        // In each 12-byte hop that carries the tunnel module byte, the next two bytes are zeroed
        // in both copies, so they never affect the comparison. A hop without the module byte stops
        // the zeroing.
        for (size_t i = 0; i < R.size(); i += kHop) {
            if (R[i] != kTunnelModule) {
                diagPrint("Not a tunnel command: " + std::to_string(R[0]));
                break;
            }
            for (size_t k : {i + 1, i + 2}) {
                if (k < R.size()) {
                    R[k] = 0;
                    H[k] = 0;
                }
            }
            // Stops once no further full hop fits within the header.
            if (i + 13 >= n - 1)
                break;
        }
        if (H == R)
            return {true, id};
        diagPrint("TunnelHdr No Match:" + describe(H) + " -> " + describe(R));
    }
    return {false, -1};
}

Bytes SessionController::stripTunnelHeader(const Bytes& data, uint8_t accId)
{
    auto entry = findAccessory(accId);
    if (!entry)
        return {};
    const auto header = headerOf(*entry);
    if (!header)
        return {};
    // Raw replies are returned whole. A default reply keeps bytes 0..3 and drops the n header
    // bytes after them; for example, n 24 on a 40-byte reply leaves 16 bytes.
    if (entry->packetFormat == PacketFormat::Raw)
        return data;
    const size_t n = header->size();
    if (data.size() < n + 4)
        return {};
    Bytes out(data.begin(), data.begin() + 4);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(n + 4), data.end());
    return out;
}

Bytes SessionController::moveStatus(const Bytes& data, uint8_t accId)
{
    auto entry = findAccessory(accId);
    if (!entry || entry->packetFormat != PacketFormat::Default)
        return data;
    const auto header = headerOf(*entry);
    // Byte 7 is copied to the place that becomes byte 7 once stripTunnelHeader removes the header,
    // so the outer status survives the strip.
    if (!header || data.size() <= header->size() + 7)
        return data;
    Bytes out = data;
    out[header->size() + 7] = data[7];
    return out;
}

SessionController::TunnelPush SessionController::isTunnelPush(const Bytes& data)
{
    TunnelPush result;
    size_t i = 0;
    Bytes chain;
    // Walks 12-byte hops while bits 0x90 of byte 2 are both set and more data follows. It records
    // byte 1 of each hop and starts the payload after the last hop. One hop in 30 bytes gives one
    // chain byte and an 18-byte payload.
    while (i + kHop < data.size() && (data[i + 2] & 0x90) == 0x90) {
        chain.push_back(data[i + 1]);
        i += kHop;
        result.found = true;
    }
    result.payload.assign(data.begin() + static_cast<std::ptrdiff_t>(std::min(i, data.size())), data.end());
    const auto matches = VoskLink::match(chain);
    // The first accessory that matches the chain is used, or 0 when none does.
    result.accId = matches.empty() ? 0 : matches.begin()->first;
    return result;
}

std::pair<Bytes, bool> SessionController::handleTunnelResponse(const Task& task, const Bytes& response,
                                                              bool* exhausted)
{
    if (!task->tunnel) {
        diagPrint("handleTunnelResponse: NOT a tunnel command...");
        return {response, false};
    }
    // A reply too short to hold a status byte is treated as 1, which ends the exchange.
    const uint8_t st = response.size() > 7 ? response[7] : 1;
    switch (task->tunnelStage) {
    case tunnelState::command: {
        // Delivered (0) or accepted and busy (2): fetch the response by
        // polling rather than leave the task waiting without a timer.
        if (st != 0 && st != 2)
            return {response, false};
        task->tunnelStage = tunnelState::reply;
        {
            Guard g(taskBufferLock);
            // Byte 6 is rewritten under the buffer lock because the queue may be reading the task.
            if (task->command.size() > 6 && state_)
                task->command[6] = state_->tunnelResponsePID;
        }
        pushTunnelCommand(task);
        return {response, false};
    }
    case tunnelState::reply: {
        if (st == 0) {
            const std::string line = "🚇 handleTunnelResponse: Succesfully received Response";
            diagPrint(line);
            status(FrmWrkStatusEvent::Message, line);
            return {stripTunnelHeader(response, task->accId), true};
        }
        if (st != 2) {
            // An error from the link ends the exchange with that status.
            return {response, false};
        }
        // For example, a count of 5 allows four re-polls; the fifth pending reply ends with status
        // 1 and sets exhausted.
        task->retryCount -= 1;
        const std::string line =
            "🚇 handleTunnelResponse: Pending, remaining retries:" + std::to_string(task->retryCount) + " ";
        diagPrint(line);
        status(FrmWrkStatusEvent::Message, line);
        if (task->retryCount <= 0) {
            Bytes out = stripTunnelHeader(response, task->accId);
            if (out.size() > 7)
                out[7] = 1;
            if (exhausted)
                *exhausted = true;
            return {out, true};
        }
        pushTunnelCommand(task);
        return {response, false};
    }
    case tunnelState::ready:
        break;
    }
    return {response, false};
}

void SessionController::pushTunnelCommand(const Task& task)
{
    enum { Empty, ToEnd, Again } what;
    size_t count;
    {
        Guard g(taskBufferLock);
        count = taskBuffer.size();
        auto it = std::find(taskBuffer.begin(), taskBuffer.end(), task);
        // The task stays untouched when it is no longer queued.
        if (taskBuffer.empty() || it == taskBuffer.end()) {
            what = Empty;
        } else if (taskBuffer.size() >= 2 && taskBuffer[0]->accId != taskBuffer[1]->accId) {
            what = ToEnd;
            taskBuffer.erase(it);
            task->active = false;
            taskBuffer.push_back(task);
        } else {
            // The task stays in place, marked inactive, and is re-run after the delay.
            what = Again;
            task->active = false;
        }
    }
    if (what == Empty) {
        diagPrint("🚇 pushTunnelCommand: taskBuffer is empty");
        return;
    }
    if (what == ToEnd) {
        diagPrint("🚇 pushTunnelCommand: taskBuffer:" + std::to_string(count) + ", pushing to end");
        // Nothing else would start the queue: the reply that got here has
        // stopped the command timer.
        executeTaskBuffer();
        return;
    }
    diagPrint("🚇 pushTunnelCommand: taskBuffer:" + std::to_string(count) + ", starting timer");
    const float delay = state_ ? state_->tunnelDelay : 0.0f;
    // The timer holds only a weak reference, so it does nothing once the controller is gone. The
    // new id is stored before the old timer is cancelled outside the lock, leaving at most one
    // poll pending.
    if (delay > 1e-7f) {
        std::weak_ptr<SessionController> weak = weak_from_this();
        auto timers = Sys::timerService();
        const auto id = timers->schedule(
            std::chrono::duration_cast<Sys::TimerService::Duration>(std::chrono::duration<double>(delay)),
            [weak] {
                if (auto s = weak.lock())
                    s->getTunnelResponse();
            });
        Sys::TimerId old;
        {
            Guard g(timerMutex_);
            old = tunnelTimer_;
            tunnelTimer_ = id;
        }
        if (old)
            timers->cancel(old);
    } else {
        executeTaskBuffer();
    }
}

void SessionController::getTunnelResponse()
{
    {
        Guard g(timerMutex_);
        // The id is cleared so a later push does not cancel a timer that has already fired.
        tunnelTimer_ = 0;
    }
    diagPrint("🚂 Tunnetl Timer fired ... executing taskBuffer");
    executeTaskBuffer();
}

} // namespace VoskLink
