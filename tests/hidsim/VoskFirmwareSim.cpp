/*
 * Extends the accessory simulation with a firmware model: application and bootloader modes,
 * challenge authorization, dual image sets with section maps, flash commands served by a
 * VoskFlashModel, and resets that reenumerate the device. Each plugged instance is one appearance
 * of the chip. The State it shares with its successors keeps mode, authorization, sets, maps,
 * flash and counters across unplug and replug. answer() accounts for latency and then tries
 * firmwareAnswer(), which routes flash operations to flashAnswer() and commitAnswer(); anything
 * left falls back to the base value store.
 */
#include "VoskFirmwareSim.h"

#include <algorithm>

namespace HidSim {

namespace {

// Opcodes and fields of the firmware commands.
constexpr uint8_t kExecMode = 0x20;
constexpr uint8_t kSerialNumber = 0x03;
constexpr uint8_t kAppAuthStatus = 0x22;
constexpr uint8_t kAppAuthChallenge = 0x23;
constexpr uint8_t kAppAuthResponse = 0x24;
constexpr uint8_t kJumpToBootloader = 0x25;
constexpr uint8_t kImageInfo = 0x29;
constexpr uint8_t kFlashAccessStatus = 0x72;
constexpr uint8_t kFlashAccessChallenge = 0x73;
constexpr uint8_t kFlashAccessResponse = 0x74;
constexpr uint8_t kFlashRead = 0x75;
constexpr uint8_t kFlashErase = 0x76;
constexpr uint8_t kFlashWrite = 0x77;
constexpr uint8_t kFlashVerify = 0x78;
constexpr uint8_t kFlashCommit = 0x79;
constexpr uint8_t kImageSetSelect = 0x7B;
constexpr uint8_t kBootControl = 0x7E;
constexpr uint8_t kReset = 0x7F;
constexpr uint8_t kCommitConfig = 0x1F;
constexpr uint8_t kAccFwVersion = 0x12;
constexpr uint8_t kBootloaderModule = 0x41;
constexpr size_t kHeader = VoskAccessorySim::kHeaderSize;

// Reads little-endian, and bytes past the end count as zero, so {0x00, 0x10, 0x02} gives 0x021000.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packet bytes 16 on of a buffered request: from the payload report of a
// long write, else from the request itself.
std::vector<uint8_t> bufferedData(const VoskAccessorySim::Request& r)
{
    if (!r.payload.empty())
        return r.payload;
    if (r.body.size() <= kHeader)
        return {};
    return std::vector<uint8_t>(r.body.begin() + kHeader, r.body.end());
}

// The whole request as the flash model reads it: header and data.
std::vector<uint8_t> flashBody(const VoskAccessorySim::Request& r)
{
    std::vector<uint8_t> body(r.body.begin(), r.body.begin() + static_cast<std::ptrdiff_t>(std::min(kHeader, r.body.size())));
    body.resize(kHeader, 0);
    const bool direct = (r.action() & 0x0F) > 2;
    if (direct) {
        return r.body;
    }
    const auto data = bufferedData(r);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// Where a section lies: byte 10 of the request names set and section.
VoskAccessorySim::Reply imageInfoReply(const std::array<VoskFirmwareSim::ImageMap, 2>& maps, uint8_t setSection)
{
    // The low two bits pick section 1 to 3, with 0 answering status 3, and bit 4 picks the set:
    // 0x12 reads set 1, section 2. The version goes out high byte first, so 0x020005 becomes 02 00
    // 05.
    const uint8_t section = setSection & 0x03;
    if (section == 0)
        return VoskAccessorySim::Reply{3, {}};
    const auto& s = maps[(setSection >> 4) & 1][section - 1];
    std::vector<uint8_t> info(11, 0);
    putLe32(info, 0, s.address);
    putLe32(info, 4, s.size);
    info[8] = static_cast<uint8_t>(s.version >> 16);
    info[9] = static_cast<uint8_t>(s.version >> 8);
    info[10] = static_cast<uint8_t>(s.version);
    return VoskAccessorySim::Reply{0, info};
}

VoskAccessorySim::Options simOptions(bool app)
{
    VoskAccessorySim::Options o;
    // The bootloader answers the identification on its own module.
    o.stringsModule = app ? 0x40 : 0x41;
    return o;
}

} // namespace

VoskFirmwareSim::State::State(const Options& o)
    : dual(o.dual), app(o.startInApp), currentSet(o.runningSet), nextSet(o.runningSet), maps(o.maps),
      flash(std::make_shared<VoskFlashModel>(o.flashBase, o.flashSize))
{
}

// Joining its own thread would throw, so a worker that ends up destroying State detaches itself
// instead.
VoskFirmwareSim::State::~State()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    for (auto& t : workers) {
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else if (t.joinable())
            t.join();
    }
}

// Flash is open to an authorized host in the bootloader, or, on a dual chip, also in the
// application.
bool VoskFirmwareSim::State::flashAccess() const
{
    return authorized && (!app || dual);
}

// Bit 0 is the next set, bit 1 the running set, and bits 3 and 4 the validity of sets 0 and 1:
// running 1, next 0 and both valid gives 0x1A.
uint8_t VoskFirmwareSim::State::setByte() const
{
    return static_cast<uint8_t>((nextSet & 1) | ((currentSet & 1) << 1) | (valid[0] ? 0x08 : 0) | (valid[1] ? 0x10 : 0));
}

VoskFirmwareSim::ImageMap VoskFirmwareSim::State::imageMap(uint8_t set)
{
    std::lock_guard<std::mutex> lock(mutex);
    return maps[set & 1];
}

VoskFirmwareSim::VoskFirmwareSim(const Options& options)
    : VoskFirmwareSim(options, std::make_shared<State>(options), Identity{})
{
}

// The base options follow the state's mode: the strings module is 0x40 in the application and 0x41
// in the bootloader.
VoskFirmwareSim::VoskFirmwareSim(const Options& options, std::shared_ptr<State> state, const Identity& identity)
    : VoskAccessorySim(simOptions(state->app)), options_(options), state_(std::move(state))
{
    update([&](Identity& id) { id = identity; });
}

// current is set before plugging, so current() already names the device once the host can see it.
std::shared_ptr<VoskFirmwareSim> VoskFirmwareSim::plug(const Options& options)
{
    auto device = std::make_shared<VoskFirmwareSim>(options);
    {
        std::lock_guard<std::mutex> lock(device->state_->mutex);
        device->state_->current = device;
    }
    Bus::instance().plug(device);
    return device;
}

// Each byte is the challenge byte XOR the cycled serial byte, plus 0x5A, plus its index, modulo
// 256. Serial "A" and challenge byte 3 at index 0 give 0x42 + 0x5A = 0x9C.
std::vector<uint8_t> VoskFirmwareSim::testChallengeAnswer(const std::vector<uint8_t>& serial,
                                                          const std::vector<uint8_t>& challenge)
{
    std::vector<uint8_t> out(challenge.size());
    for (size_t i = 0; i < challenge.size(); ++i) {
        const uint8_t s = serial.empty() ? 0 : serial[i % serial.size()];
        out[i] = static_cast<uint8_t>((challenge[i] ^ s) + 0x5A + i);
    }
    return out;
}

bool VoskFirmwareSim::inApplication()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->app;
}

void VoskFirmwareSim::refuseAuthorization(bool refuse)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->refuse = refuse;
}

void VoskFirmwareSim::setAlreadyAuthorized(bool on)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->alreadyAuthorized = on;
    state_->authorized = on;
}

void VoskFirmwareSim::failWriteAt(uint32_t address)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->failWriteAt = address;
}

void VoskFirmwareSim::refuseCommits(bool refuse)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->refuseCommits = refuse;
}

void VoskFirmwareSim::setExchangeLatency(std::chrono::microseconds latency)
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->exchangeLatency = latency;
}

VoskFirmwareSim::ExchangeStats VoskFirmwareSim::exchangeStats()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return ExchangeStats{state_->exchanges, state_->latencySpent};
}

std::shared_ptr<VoskFirmwareSim> VoskFirmwareSim::current()
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->current.lock();
}

// reconnections lives in State, so it counts every successor's appearance. The call returns false
// when the limit passes first.
bool VoskFirmwareSim::waitForReconnections(int count, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->reconnections >= count; });
}

// Needs the device to be owned by a shared_ptr. The worker holds self, which keeps the old device
// and its State alive while it sleeps.
void VoskFirmwareSim::reenumerate(bool app)
{
    auto self = std::static_pointer_cast<VoskFirmwareSim>(shared_from_this());
    State* st = state_.get();
    std::lock_guard<std::mutex> lock(st->mutex);
    st->workers.emplace_back([self, st, app] {
        // Gone long enough for the host's bus watcher to notice.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Bus::instance().unplug(self);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::shared_ptr<VoskFirmwareSim> next;
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            if (st->stopping)
                return;
            st->app = app;
            // Authorization is reset on every reconnect unless setAlreadyAuthorized was used.
            st->authorized = st->alreadyAuthorized;
            next = self->successor();
            // A committed bundle version becomes the successor's firmware version: 0x020106 gives
            // {2, 1, 6}.
            if (st->bundleVersion) {
                const uint32_t v = *st->bundleVersion;
                next->update([v](Identity& id) {
                    id.firmwareVersion = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                          static_cast<uint8_t>(v)};
                });
            }
            st->current = next;
        }
        // The device is plugged outside the state lock. The count rises only once the device is on
        // the bus, so waitForReconnections never succeeds before then.
        Bus::instance().plug(next);
        {
            std::lock_guard<std::mutex> lock(st->mutex);
            ++st->reconnections;
        }
        st->changed.notify_all();
    });
}

std::shared_ptr<VoskFirmwareSim> VoskFirmwareSim::successor()
{
    return std::make_shared<VoskFirmwareSim>(options_, state_, identity());
}

// The latency is slept outside any lock, and the time actually spent is summed. Every exchange is
// counted, even one that ends with no reply.
std::optional<VoskAccessorySim::Reply> VoskFirmwareSim::answer(const Request& r)
{
    std::chrono::microseconds latency{0};
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        latency = state_->exchangeLatency;
    }
    std::chrono::nanoseconds spent{0};
    if (latency.count() > 0) {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(latency);
        spent = std::chrono::steady_clock::now() - start;
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        ++state_->exchanges;
        state_->latencySpent += spent;
    }
    if (auto reply = firmwareAnswer(r))
        return reply;
    return VoskAccessorySim::answer(r);
}

std::optional<VoskAccessorySim::Reply> VoskFirmwareSim::firmwareAnswer(const Request& r)
{
    const uint8_t op = r.opcode();
    const bool get = (r.action() & 0x0F) == 1 || (r.action() & 0x0F) == 4;
    // Flash commands carry their address in the header: the opcode is
    // packet byte 11 whatever byte 10 holds.
    if ((r.buffered() && op >= kFlashRead && op <= kFlashCommit) || (!r.buffered() && op == kFlashErase)) {
        if (op == kFlashCommit)
            return commitAnswer(r, bufferedData(r));
        return flashAnswer(r);
    }
    // Other groups fall through to the base class, except image set selection and image info.
    if (r.group() != 0 && !(op == kImageSetSelect || op == kImageInfo))
        return std::nullopt;
    State& st = *state_;
    // This is a unique_lock because some cases release it to call identity(), which takes the
    // device's own mutex, or reenumerate(), which takes this one.
    std::unique_lock<std::mutex> lock(st.mutex);
    switch (op) {
    case kExecMode: {
        // Bit 0 is the application and bit 4 a dual chip, so an application on a dual chip reports
        // 0x11.
        const uint8_t mode = static_cast<uint8_t>((st.app ? 0x01 : 0x00) | (st.dual ? 0x10 : 0x00));
        return Reply{0, {mode, 0, 0, 0}};
    }
    case kAppAuthStatus:
    case kFlashAccessStatus:
        return Reply{0, {static_cast<uint8_t>(st.authorized ? 1 : 0), 0, 0, 0}};
    case kSerialNumber: {
        lock.unlock();
        const std::string serial = identity().serial;
        std::vector<uint8_t> data(serial.begin(), serial.end());
        data.resize(std::max<size_t>(data.size(), 16), 0);
        return Reply{0, data};
    }
    case kAppAuthChallenge:
    case kFlashAccessChallenge: {
        // The challenge depends only on how many responses came before: with none yet it is 3, 10,
        // 17 and so on, in steps of 7.
        st.challenge.resize(16);
        for (size_t i = 0; i < 16; ++i)
            st.challenge[i] = static_cast<uint8_t>(st.authResponses * 31 + i * 7 + 3);
        return Reply{0, st.challenge};
    }
    case kAppAuthResponse:
    case kFlashAccessResponse: {
        // Every response counts and replaces the authorization, so a wrong one revokes access. A
        // refusal or a missing challenge leaves the host unauthorized.
        ++st.authResponses;
        std::vector<uint8_t> answer = bufferedData(r);
        answer.resize(16, 0);
        lock.unlock();
        const std::string serial = identity().serial;
        lock.lock();
        const auto expected = testChallengeAnswer(std::vector<uint8_t>(serial.begin(), serial.end()), st.challenge);
        st.authorized = !st.refuse && !st.challenge.empty() && answer == expected;
        return Reply{0, {}};
    }
    case kJumpToBootloader:
        // Only an authorized application jumps. Returning nullopt hands the request to the base
        // class in answer() either way.
        if (st.app && st.authorized) {
            lock.unlock();
            reenumerate(false);
        }
        return std::nullopt; // no reply to a jump
    case kImageSetSelect:
        // A single chip answers status 4. A read returns setByte(), while a write needs
        // authorization (status 1) and takes bit 0 of body byte 8.
        if (!st.dual)
            return Reply{4, {}};
        if (get)
            return Reply{0, {st.setByte(), 0, 0, 0}};
        if (!st.authorized)
            return Reply{1, {}};
        st.nextSet = static_cast<uint8_t>(r.at(8) & 1);
        return Reply{0, {}};
    case kImageInfo: {
        if (!r.buffered())
            return std::nullopt;
        return imageInfoReply(st.maps, r.at(6));
    }
    case kAccFwVersion:
        // Set on the bootloader module; read, like the other identity values,
        // from the strings module.
        if (r.module() != kBootloaderModule || (r.action() & 0x0F) != 3)
            return std::nullopt;
        // The version is staged from body bytes 8 to 11, little-endian, until a config commit
        // promotes it. The successor picks up the promoted value at reenumeration.
        st.setBundleVersion = le32(r.body, 8);
        return Reply{0, {}};
    case kCommitConfig:
        ++st.configCommits;
        if (st.setBundleVersion)
            st.bundleVersion = st.setBundleVersion;
        return Reply{0, {}};
    case kBootControl:
        // Only a value of exactly 1 in body byte 8 makes a single chip start its application on
        // reset.
        st.runAppOnReset = r.at(8) == 1;
        return Reply{0, {1, 0, 0, 0}};
    case kReset: {
        // A dual chip starts the set chosen to run next; a single chip its
        // application when asked to.
        bool app = st.app;
        if (st.dual) {
            st.currentSet = st.nextSet;
            app = true;
        } else if (st.runAppOnReset) {
            app = true;
        }
        // reenumerate() takes the state mutex, so the lock is released before the call.
        lock.unlock();
        reenumerate(app);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<VoskAccessorySim::Reply> VoskFirmwareSim::flashAnswer(const Request& r)
{
    State& st = *state_;
    std::vector<uint8_t> body = flashBody(r);
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        if (!st.flashAccess()) {
            ++st.refusedFlashRequests;
            return Reply{1, {}};
        }
        // The address is the low 24 bits of body bytes 4 to 7. An injected failure matches only a
        // write at exactly that address and answers status 5.
        const uint32_t address = le32(body, 4) & 0x00FFFFFFu;
        if (r.opcode() == kFlashWrite && st.failWriteAt && *st.failWriteAt == address)
            return Reply{5, {}};
    }
    auto reply = st.flash->handle(body);
    if (!reply)
        return std::nullopt;
    // The flash model answers with a whole body; hand back its parts.
    Reply out;
    // Index 3 of the model's body is the status, and everything after the 12-byte header is the
    // data.
    out.status = (*reply)[3];
    if (reply->size() > kHeader)
        out.data.assign(reply->begin() + kHeader, reply->end());
    return out;
}

std::optional<VoskAccessorySim::Reply> VoskFirmwareSim::commitAnswer(const Request& r, const std::vector<uint8_t>& data)
{
    State& st = *state_;
    std::lock_guard<std::mutex> lock(st.mutex);
    const bool get = (r.action() & 0x0F) == 1;
    const uint32_t address = le32(r.body, 4) & 0x00FFFFFFu;
    if (get) {
        return imageInfoReply(st.maps, r.at(6));
    }
    if (data.size() < 5)
        return Reply{5, {}};
    // Without authorization, only a commit whose first data byte and address are both zero passes;
    // every other one is refused and counted.
    if (!st.authorized && !(data[0] == 0 && address == 0)) {
        ++st.refusedFlashRequests;
        return Reply{1, {}};
    }
    // data[0] holds the set in bit 4 and the section in its low nibble, data[1] holds the size,
    // and data[2] to data[4] hold the version, high byte first.
    const uint8_t set = (data[0] >> 4) & 1;
    const uint8_t section = data[0] & 0x0F;
    const uint32_t size = data[1];
    const uint32_t version = (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 8) | data[4];
    // Version bytes 0A 0B 0C mark a copy rather than a commit: a data[0] of 0x12 copies section 2
    // of set 0 into set 1.
    if (data[2] == 0x0A && data[3] == 0x0B && data[4] == 0x0C) {
        // Copy a section of the other set into `set`.
        if (section < 1 || section > 3)
            return Reply{5, {}};
        st.maps[set][section - 1] = st.maps[set ^ 1][section - 1];
        st.reuses.emplace_back(set, section);
        return Reply{0, {}};
    }
    if (section == 0 && size == 0 && address == 0)
        return Reply{0, {}}; // the empty commit
    // A zero size invalidates: it is counted on any chip but marks the set invalid only on a dual
    // one.
    if (size == 0) {
        ++st.invalidations;
        if (st.dual)
            st.valid[set] = false;
        return Reply{0, {}};
    }
    // This check comes after the copy, empty and invalidation cases, so those still succeed while
    // commits are refused.
    if (st.refuseCommits)
        return Reply{1, {}};
    st.commits.push_back({set, section, size, version});
    // Every commit is recorded, but only sections 1 to 3 move the map; a dual chip also marks the
    // set valid.
    if (section >= 1 && section <= 3)
        st.maps[set][section - 1] = Section{address, size, version};
    if (st.dual)
        st.valid[set] = true;
    return Reply{0, {}};
}

} // namespace HidSim
