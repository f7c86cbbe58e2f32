/*
 * Answers simulated accessory requests against an in-memory flash and a remote reached through a
 * tunnel. VoskFlashAccessorySim::answer passes plain probe reads to the base accessory and gives
 * every other body to VoskFlashModel::handle, which takes its mutex, then routes tunnel frames to
 * handleTunnel and the rest to handleFlash. Each flash command is checked against the flash bounds
 * and erase state; a refused command gets a status and a line in violations_. Every request, even
 * a refused one, is logged for the accessors, which return copies under the same mutex.
 */
#include "VoskFlashAccessorySim.h"

#include <algorithm>

namespace HidSim {

namespace {

// Every reply body begins with the request's own 12-byte header; byte 3 carries the status and
// bytes 8..11 a result word.
constexpr size_t kHeader = 12; // request header: packet bytes 4..15
constexpr uint8_t kTunnelModule = 0x44;

// Reads four bytes as little-endian: bytes 01 02 00 00 give 0x0201. The caller must make sure at +
// 4 fits in the buffer.
uint32_t le32(const Bytes& b, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

void putLe32(Bytes& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Reflected CRC-32 with polynomial 0xEDB88320, an all-ones start and no final inversion. A verify
// request's CRC is compared with this value, so a host must send the CRC without the final XOR.
uint32_t jamcrc(const uint8_t* data, size_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

// Bytes start at 0x00, not 0xFF, so a write to a block that was never erased fails the
// erased-bytes check.
VoskFlashModel::VoskFlashModel(uint32_t base, uint32_t size)
    : base_(base), flash_(size, 0x00) // not erased at the start
{
}

bool VoskFlashModel::inRange(uint32_t address, uint32_t length) const
{
    // Checks length first so flash_.size() - length cannot wrap. Example: base 0x100000 and size
    // 0x80000 give address 0x17F000 with length 0x1000 as 0x7F000 <= 0x7F000, which is in range;
    // one byte more is not.
    return address >= base_ && length <= flash_.size() && address - base_ <= flash_.size() - length;
}

// Needs at least kHeader bytes in body; handle checks this before any caller gets here.
Bytes VoskFlashModel::replyHeader(const Bytes& body, uint8_t status) const
{
    Bytes r(body.begin(), body.begin() + kHeader);
    r[3] = status;
    return r;
}

std::optional<Bytes> VoskFlashModel::handle(const Bytes& body)
{
    if (body.size() < kHeader)
        return std::nullopt;
    std::lock_guard<std::mutex> g(mutex_);
    // A dropped reply still takes the lock but changes no state and records nothing.
    if (drop_)
        return std::nullopt;
    if (body[1] == kTunnelModule)
        return handleTunnel(body);
    // When the low nibble of header byte 2 is above 2, the opcode is read from body byte 4;
    // otherwise it is read from byte 7.
    const bool direct = (body[2] & 0x0F) > 2;
    return handleFlash(body, direct ? body[4] : body[7]);
}

std::optional<Bytes> VoskFlashModel::handleFlash(const Bytes& body, uint8_t opcode)
{
    // Only the low 24 bits are kept, so an opcode in byte 7 does not count toward the address.
    const uint32_t address = le32(body, 4) & 0x00FFFFFFu;
    switch (opcode) {
    case 0x76: { // erase: sector number, bit 15 for a 64 KB block
        const uint32_t arg = le32(body, 8);
        eraseArgs_.push_back(arg);
        const uint32_t length = (arg & 0x8000) ? 0x10000 : 0x1000;
        // Example: arg 0x8010 erases 64 KB at 0x10000. Arg 0x8001 points at 0x1000, which is not a
        // multiple of 0x10000, so the request is refused with status 5.
        const uint32_t at = (arg & 0x7FFF) << 12;
        if (at % length || !inRange(at, length)) {
            violations_.push_back("erase outside the flash or unaligned at " + std::to_string(at));
            return replyHeader(body, 5);
        }
        std::fill_n(flash_.begin() + (at - base_), length, 0xFF);
        erases_.emplace_back(at, length);
        return replyHeader(body, 0);
    }
    case 0x77: { // write
        const uint32_t length = le32(body, 8);
        // Address and length are logged before the checks, so refused writes also show up in
        // writeAddresses() and writeLengths().
        writeAddresses_.push_back(address);
        writeLengths_.push_back(length);
        if (body.size() < kHeader + length || !inRange(address, length)) {
            violations_.push_back("write outside the flash or short at " + std::to_string(address));
            return replyHeader(body, 5);
        }
        auto target = flash_.begin() + (address - base_);
        // Status 1, unlike the status 5 for range errors, marks a write over bytes that are not
        // all 0xFF. Nothing is copied.
        if (!std::all_of(target, target + length, [](uint8_t b) { return b == 0xFF; })) {
            violations_.push_back("write over bytes not erased at " + std::to_string(address));
            return replyHeader(body, 1);
        }
        std::copy_n(body.begin() + kHeader, length, target);
        // The corruption is applied after the data is stored, so the write still reports success
        // and only a later verify or read shows the flipped first byte.
        if (corruptAt_.count(address))
            *target ^= 0x5A;
        Bytes r = replyHeader(body, 0);
        putLe32(r, 8, 0);
        return r;
    }
    case 0x78: { // verify one 4 KB block
        if (body.size() < kHeader + 4 || !inRange(address, 0x1000)) {
            violations_.push_back("verify outside the flash at " + std::to_string(address));
            return replyHeader(body, 5);
        }
        // The expected CRC is the first payload word. Every verify is logged with its result,
        // whether it passes or fails.
        const bool ok = jamcrc(flash_.data() + (address - base_), 0x1000) == le32(body, kHeader);
        verifies_.emplace_back(address, ok);
        Bytes r = replyHeader(body, ok ? 0 : 1);
        putLe32(r, 8, 0);
        return r;
    }
    case 0x75: { // read
        // At most 256 bytes are returned. The length actually read is placed in bytes 8..11 so the
        // host can tell when it was cut short.
        const uint32_t length = std::min<uint32_t>(le32(body, 8), 256);
        if (!inRange(address, length)) {
            violations_.push_back("read outside the flash at " + std::to_string(address));
            return replyHeader(body, 5);
        }
        Bytes r = replyHeader(body, 0);
        putLe32(r, 8, length);
        r.insert(r.end(), flash_.begin() + (address - base_), flash_.begin() + (address - base_) + length);
        return r;
    }
    default:
        // An unknown opcode still gets status 0 and its header echoed back, with no change to the
        // flash.
        return replyHeader(body, 0);
    }
}

Bytes VoskFlashModel::handleTunnel(const Bytes& body)
{
    // Counts the leading tunnel headers (module byte 0x44) of 12 bytes each. What follows them is
    // the inner body sent to the remote.
    size_t hops = 0;
    while ((hops + 1) * kHeader <= body.size() && body[hops * kHeader + 1] == kTunnelModule)
        ++hops;
    const size_t n = hops * kHeader;
    Bytes inner(body.begin() + static_cast<std::ptrdiff_t>(n), body.end());
    // Every outer header is echoed with byte 2 set to the response pid and byte 3 set to the
    // status, then the payload is appended.
    const auto reply = [&](uint8_t status, Bytes payload) {
        Bytes r(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
        for (size_t h = 0; h < hops; ++h) {
            r[h * kHeader + 2] = responsePid_;
            r[h * kHeader + 3] = status;
        }
        r.insert(r.end(), payload.begin(), payload.end());
        return r;
    };
    Bytes innerHeader(inner.begin(), inner.begin() + static_cast<std::ptrdiff_t>(std::min(inner.size(), kHeader)));
    innerHeader.resize(kHeader, 0);
    // A first header whose byte 2 is not the response pid is a new command. The command is stored
    // and the pending count restarts.
    if (body[2] != responsePid_) {
        remoteCommands_.push_back(inner);
        pollsLeft_ = pendingPolls_;
        return reply(0, innerHeader);
    }
    ++polls_;
    // Example: with setRemotePendingPolls(2), after a command the first two polls get status 2 and
    // the third gets the answer.
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        return reply(2, innerHeader);
    }
    // The remote's answer to the command delivered last: status 0 and a
    // recognisable value.
    Bytes answer = remoteCommands_.empty() ? innerHeader : Bytes(remoteCommands_.back().begin(),
                                                                 remoteCommands_.back().begin() + kHeader);
    // The answer reuses the last command's header, so the host can match the reply to the command
    // it sent.
    answer[3] = 0;
    putLe32(answer, 8, 0x00C0FFEE);
    return reply(0, answer);
}

void VoskFlashModel::corruptWriteAt(uint32_t address)
{
    std::lock_guard<std::mutex> g(mutex_);
    corruptAt_.insert(address);
}

void VoskFlashModel::dropReplies(bool drop)
{
    std::lock_guard<std::mutex> g(mutex_);
    drop_ = drop;
}

Bytes VoskFlashModel::flash() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return flash_;
}

std::vector<std::pair<uint32_t, uint32_t>> VoskFlashModel::erases() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return erases_;
}

std::vector<uint32_t> VoskFlashModel::eraseArguments() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return eraseArgs_;
}

std::vector<uint32_t> VoskFlashModel::writeAddresses() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return writeAddresses_;
}

std::vector<uint32_t> VoskFlashModel::writeLengths() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return writeLengths_;
}

std::vector<std::pair<uint32_t, bool>> VoskFlashModel::verifies() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return verifies_;
}

std::vector<std::string> VoskFlashModel::violations() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return violations_;
}

std::vector<Bytes> VoskFlashModel::remoteCommands() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return remoteCommands_;
}

int VoskFlashModel::polls() const
{
    std::lock_guard<std::mutex> g(mutex_);
    return polls_;
}

VoskFlashAccessorySim::VoskFlashAccessorySim(uint32_t base, uint32_t size)
    : model_(std::make_shared<VoskFlashModel>(base, size))
{
}

std::shared_ptr<VoskFlashAccessorySim> VoskFlashAccessorySim::plug(uint32_t base, uint32_t size)
{
    auto sim = std::make_shared<VoskFlashAccessorySim>(base, size);
    Bus::instance().plug(sim);
    return sim;
}

std::optional<VoskAccessorySim::Reply> VoskFlashAccessorySim::answer(const Request& request)
{
    // Group-0 opcodes 0x11..0x18 sent to a module other than the tunnel go to the plain accessory.
    // The model never sees them.
    if (request.group() == 0 && request.opcode() >= 0x11 && request.opcode() <= 0x18 && request.module() != 0x44)
        return VoskAccessorySim::answer(request);
    // A buffered request is its header and as much of the 256-byte payload
    // report as its length field announces.
    Bytes body = request.body;
    if (request.buffered() && body.size() >= kHeader) {
        // The length field decides how much of the payload report is used, and the payload size
        // caps it. A length of 300 with a 256-byte payload takes 256 bytes.
        const size_t length = std::min<size_t>(le32(body, 8), request.payload.size());
        body.resize(kHeader);
        body.insert(body.end(), request.payload.begin(), request.payload.begin() + static_cast<std::ptrdiff_t>(length));
    }
    const auto reply = model_->handle(body);
    if (!reply)
        return std::nullopt;
    // The model's byte 3 becomes the reply status and everything after the header becomes the
    // reply data. A short or dropped body gives no reply.
    return Reply{(*reply)[3], Bytes(reply->begin() + kHeader, reply->end())};
}

} // namespace HidSim
