#pragma once

// The flash and tunnel side of a simulated accessory chip.
//
//   auto sim = HidSim::VoskFlashAccessorySim::plug(0x100000, 0x80000);
//   sim->model()->corruptWriteAt(0x103200);   // one bad chunk
//   sim->model()->setRemotePendingPolls(2);    // the remote is slow
//   sim->model()->flash();                     // what was written
//
// VoskFlashModel works on request bodies (session packet bytes 4 on) and
// answers with reply bodies, so it serves a test transport as well as the
// simulated HID accessory VoskFlashAccessorySim, which hands it every
// request the plain accessory does not answer itself (the probe's reads).
//
// The flash checks every request: erases must be aligned and inside the
// flash, writes must land in erased bytes inside the flash with the
// announced length, and a verify compares the CRC the host sent with the
// block as stored. A corruption can be injected into the chunk written at
// one address. Tunnel frames (module 0x44) reach a remote accessory that
// answers a number of polls with "pending" before it hands out its reply.

#include "VoskAccessorySim.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace HidSim {

using Bytes = std::vector<uint8_t>;

class VoskFlashModel {
public:
    VoskFlashModel(uint32_t base, uint32_t size);

    // The reply body to a request body; nothing for requests the model
    // does not answer.
    std::optional<Bytes> handle(const Bytes& body);

    // Flips a byte of the chunk written at that address when it arrives.
    void corruptWriteAt(uint32_t address);
    // While set, no request gets an answer (a lost reply).
    void dropReplies(bool drop);

    Bytes flash() const;
    uint32_t base() const { return base_; }
    // (address, length) of each erase, in order.
    std::vector<std::pair<uint32_t, uint32_t>> erases() const;
    // Raw erase arguments (bytes 12..15 of each erase request).
    std::vector<uint32_t> eraseArguments() const;
    std::vector<uint32_t> writeAddresses() const;
    std::vector<uint32_t> writeLengths() const;
    // Block addresses verified, with the result.
    std::vector<std::pair<uint32_t, bool>> verifies() const;
    // Requests refused for breaking a flash rule.
    std::vector<std::string> violations() const;

    // Remote accessory behind the tunnel.
    void setRemotePendingPolls(int polls) { pendingPolls_ = polls; }
    void setTunnelResponsePid(uint8_t pid) { responsePid_ = pid; }
    std::vector<Bytes> remoteCommands() const; // inner bodies delivered
    int polls() const;

private:
    Bytes replyHeader(const Bytes& body, uint8_t status) const;
    std::optional<Bytes> handleFlash(const Bytes& body, uint8_t opcode);
    Bytes handleTunnel(const Bytes& body);
    bool inRange(uint32_t address, uint32_t length) const;

    mutable std::mutex mutex_;
    uint32_t base_;
    Bytes flash_;
    std::set<uint32_t> corruptAt_;
    bool drop_ = false;
    std::vector<std::pair<uint32_t, uint32_t>> erases_;
    std::vector<uint32_t> eraseArgs_;
    std::vector<uint32_t> writeAddresses_;
    std::vector<uint32_t> writeLengths_;
    std::vector<std::pair<uint32_t, bool>> verifies_;
    std::vector<std::string> violations_;

    int pendingPolls_ = 0;
    int pollsLeft_ = 0;
    int polls_ = 0;
    uint8_t responsePid_ = 0x92;
    std::vector<Bytes> remoteCommands_;
};

// The simulated accessory with flash memory and a remote behind it.
class VoskFlashAccessorySim : public VoskAccessorySim {
public:
    VoskFlashAccessorySim(uint32_t base, uint32_t size);
    static std::shared_ptr<VoskFlashAccessorySim> plug(uint32_t base, uint32_t size);
    const std::shared_ptr<VoskFlashModel>& model() const { return model_; }

protected:
    std::optional<Reply> answer(const Request& request) override;

private:
    std::shared_ptr<VoskFlashModel> model_;
};

// CRC-32/JAMCRC of a span, computed bit by bit (independent of the
// library's table-driven one).
uint32_t jamcrc(const uint8_t* data, size_t length);

} // namespace HidSim
