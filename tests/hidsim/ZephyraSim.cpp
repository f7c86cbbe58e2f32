/*
 * Simulates a headset, or its USB dongle, as a HID device on the bus. Output reports on the vendor
 * interface carry up to 59 bytes of frames each, and the frames are put back together separately
 * for the direct path and for the path routed to the headset. Each complete frame is logged, then
 * answered from a script, silenced, or answered from Settings, with any injected status applied.
 * Reply frames are split into input reports and queued, and the host pulls them with
 * get-input-report. One mutex guards the settings, queues and overrides; functions named Unlocked
 * expect the caller to hold it.
 */
#include "ZephyraSim.h"

#include <algorithm>

namespace HidSim {

namespace {

constexpr uint8_t kOutputReportId = 6;
constexpr uint8_t kInputReportId = 7;
constexpr size_t kMaxCarried = 59;
constexpr uint8_t kRouteToHeadset = 0x80;

bool isDongleProduct(uint16_t productId)
{
    // Only these two product ids make the device a dongle. Any other id simulates the wired
    // headset.
    return productId == 0x4B18 || productId == 0x4B19;
}

std::vector<Interface> makeInterfaces(const ZephyraSim::Options& options)
{
    const bool dongle = isDongleProduct(options.productId);
    auto record = [&](uint16_t usagePage, uint16_t usage, int number) {
        Interface r;
        r.vendorId = ZephyraSim::kVendorId;
        r.productId = options.productId;
        r.usagePage = usagePage;
        r.usage = usage;
        r.interfaceNumber = number;
        r.manufacturer = L"Tessaly";
        r.product = dongle ? L"Zephyra USB Dongle" : L"Zephyra";
        r.serial = L"SIM0001";
        return r;
    };
    // The consumer interface and the first vendor-page interface are always present. The vendor
    // interface that takes frames is added last, so its index is the final one.
    std::vector<Interface> records{record(0x000C, 0x0001, 0), record(0xFF13, 0x0002, 3)};
    if (options.vendorInterface)
        records.push_back(record(0xFF13, 0x0001, 3));
    return records;
}

uint16_t u16(const std::vector<uint8_t>& f, size_t at)
{
    // Little-endian 16-bit value. It returns 0 when the two bytes are not both in the frame, so a
    // short request reads as zeros instead of overrunning.
    return at + 1 < f.size() ? static_cast<uint16_t>(f[at] | (f[at + 1] << 8)) : 0;
}

uint8_t byteAt(const std::vector<uint8_t>& f, size_t at)
{
    return at < f.size() ? f[at] : 0;
}

// A device-to-host frame: 05, type, length, command id, body.
std::vector<uint8_t> reply(uint8_t type, uint16_t command, const std::vector<uint8_t>& body)
{
    // Example: type 0x5B, command 0x0CD6 and body {00} give 05 5B 03 00 D6 0C 00. The length
    // counts the command id and body, not the first four bytes.
    std::vector<uint8_t> f{0x05, type, 0, 0, static_cast<uint8_t>(command), static_cast<uint8_t>(command >> 8)};
    f.insert(f.end(), body.begin(), body.end());
    const size_t length = f.size() - 4;
    f[2] = static_cast<uint8_t>(length);
    f[3] = static_cast<uint8_t>(length >> 8);
    return f;
}

// The acknowledgement, then, unless it reports an error, the notification.
std::vector<std::vector<uint8_t>> twoStep(uint16_t command, uint8_t status, const std::vector<uint8_t>& body)
{
    // The acknowledgement carries only the status. On success the notification follows with the
    // same command id and the data.
    std::vector<uint8_t> ack = reply(0x5B, command, {status});
    if (status != 0)
        return {ack};
    return {ack, reply(0x5D, command, body)};
}

std::vector<uint8_t> versionBody(const std::string& text)
{
    // The text length fits in one byte, so text longer than 255 bytes would get a wrong length
    // byte.
    std::vector<uint8_t> body{0x00, 0x00, static_cast<uint8_t>(text.size())};
    body.insert(body.end(), text.begin(), text.end());
    return body;
}

} // namespace

ZephyraSim::ZephyraSim(const Options& options)
    : Device(makeInterfaces(options)), dongle_(isDongleProduct(options.productId)), options_(options)
{
    if (options.vendorInterface)
        vendorIndex_ = static_cast<int>(interfaces().size()) - 1;
    // The chunk size is clamped because a chunk of 0 would keep queueUnlocked from advancing. More
    // than 59 would not fit the report layout.
    options_.replyChunk = std::clamp<size_t>(options.replyChunk, 1, kMaxCarried);
}

std::shared_ptr<ZephyraSim> ZephyraSim::plug(const Options& options)
{
    auto sim = std::make_shared<ZephyraSim>(options);
    Bus::instance().plug(sim);
    return sim;
}

ZephyraSim::Settings ZephyraSim::settings() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void ZephyraSim::update(const std::function<void(Settings&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    change(settings_);
}

void ZephyraSim::setStatus(uint16_t commandId, uint8_t status)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_[commandId] = status;
}

void ZephyraSim::setSilent(uint16_t commandId, bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (silent)
        silent_.insert(commandId);
    else
        silent_.erase(commandId);
}

void ZephyraSim::scriptReply(uint16_t commandId, std::vector<std::vector<uint8_t>> frames)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[commandId].push_back(std::move(frames));
}

void ZephyraSim::setReplyChunk(size_t frameBytesPerReport)
{
    std::lock_guard<std::mutex> lock(mutex_);
    options_.replyChunk = std::clamp<size_t>(frameBytesPerReport, 1, kMaxCarried);
}

void ZephyraSim::pushFrame(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queueUnlocked(bytes);
}

void ZephyraSim::pushReport(std::vector<uint8_t> report)
{
    report.resize(kReportSize, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    input_.push_back(std::move(report));
}

size_t ZephyraSim::pendingReports() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return input_.size();
}

std::vector<ZephyraSim::Request> ZephyraSim::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ZephyraSim::queueUnlocked(const Frame& bytes)
{
    // Example: a 7-byte frame with chunk 4 becomes two reports carrying 4 and 3 bytes. Byte 1
    // holds each count, byte 2 stays 0, and the data starts at byte 3.
    for (size_t at = 0; at < bytes.size(); at += options_.replyChunk) {
        size_t n = std::min(options_.replyChunk, bytes.size() - at);
        std::vector<uint8_t> report(kReportSize, 0);
        report[0] = kInputReportId;
        report[1] = static_cast<uint8_t>(n);
        std::copy_n(bytes.begin() + static_cast<long>(at), n, report.begin() + 3);
        input_.push_back(std::move(report));
    }
}

bool ZephyraSim::onOpen(int index)
{
    // Only opening the vendor interface matters. It queues staleReports leftover battery
    // notifications, numbered 0, 1, …, which a host has to drain before it trusts the replies.
    if (index != vendorIndex_)
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < options_.staleReports; ++i)
        queueUnlocked(reply(0x5D, 0x0CD6, {0x00, 0x00, static_cast<uint8_t>(i)}));
    return true;
}

int ZephyraSim::onWrite(int index, const uint8_t* data, size_t length)
{
    // Writes to other interfaces are accepted and ignored.
    if (index != vendorIndex_)
        return static_cast<int>(length); // decoys swallow anything
    if (length < 3 || data[0] != kOutputReportId)
        return -1;
    const size_t carried = data[1];
    // A count that is zero, above 59, or longer than the write is accepted as written and changes
    // nothing. Only a short write or the wrong report id returns -1.
    if (carried == 0 || carried > kMaxCarried || 3 + carried > length)
        return static_cast<int>(length);
    const bool routed = data[2] == kRouteToHeadset;

    std::lock_guard<std::mutex> lock(mutex_);
    // One buffer per route, so partial frames sent to the dongle and to the headset never mix.
    Frame& pending = assembly_[routed];
    pending.insert(pending.end(), data + 3, data + 3 + carried);
    while (pending.size() >= 4) {
        const size_t frameLength = 4 + u16(pending, 2);
        // Anything that does not start with 05 5A, or that announces more than 1024 bytes, clears
        // the buffer. Later bytes then start a fresh frame.
        if (pending[0] != 0x05 || pending[1] != 0x5A || frameLength > 1024) {
            pending.clear();
            break;
        }
        if (pending.size() < frameLength)
            break;
        Frame request(pending.begin(), pending.begin() + static_cast<long>(frameLength));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(frameLength));
        // One write can complete several frames. Each is cut off and handled in order, and any
        // leftover bytes wait for the next write.
        handleUnlocked(routed, request);
    }
    return static_cast<int>(length);
}

int ZephyraSim::onGetInputReport(int index, uint8_t* data, size_t length)
{
    if (length == 0)
        return -1;
    std::vector<uint8_t> report(kReportSize, 0);
    report[0] = kInputReportId;
    if (index == vendorIndex_) {
        // The caller puts the wanted report id in data[0], and only id 7 is served.
        if (data[0] != kInputReportId)
            return -1;
        std::lock_guard<std::mutex> lock(mutex_);
        // With nothing queued the host still gets a report: id 7 with a zero count, meaning there
        // is no data yet.
        if (!input_.empty()) {
            report = std::move(input_.front());
            input_.pop_front();
        }
    }
    const size_t n = std::min(length, kReportSize);
    std::copy_n(report.begin(), n, data);
    return static_cast<int>(n);
}

void ZephyraSim::handleUnlocked(bool routed, const Frame& request)
{
    // Requests are logged only while the bus records. Silenced requests are logged too but get no
    // reply.
    if (Bus::instance().recording())
        requests_.push_back({routed, request});
    const uint16_t command = u16(request, 4);
    if (silent_.count(command))
        return;
    std::vector<Frame> frames;
    auto scripted = scripted_.find(command);
    // Scripted replies are used first in, first out, one per request, and they bypass injected
    // statuses. Once the script runs out, the built-in answers apply again.
    if (scripted != scripted_.end() && !scripted->second.empty()) {
        frames = std::move(scripted->second.front());
        scripted->second.pop_front();
    } else {
        frames = answerUnlocked(routed, request, command);
    }
    for (const auto& frame : frames)
        queueUnlocked(frame);
}

std::vector<ZephyraSim::Frame> ZephyraSim::answerUnlocked(bool routed, const Frame& request, uint16_t command)
{
    // The injected status for the command, 0 if none was set. Handlers either echo it or use it in
    // place of their own result.
    const uint8_t status = status_.count(command) ? status_[command] : 0;
    if (!dongle_) {
        if (routed)
            return {}; // a wired headset has nothing behind it
        return headsetAnswerUnlocked(request, command, status);
    }
    if (routed)
        return options_.headsetBehindDongle ? headsetAnswerUnlocked(request, command, status) : std::vector<Frame>{};

    // The dongle itself.
    switch (command) {
    case 0x1C07: return twoStep(command, status, versionBody(settings_.dongleFw));
    case 0x1101: return systemAnswerUnlocked(request, status);
    // The dongle answers only the version and system commands. Everything else sent to it directly
    // goes unanswered.
    default: return {};
    }
}

std::vector<ZephyraSim::Frame> ZephyraSim::systemAnswerUnlocked(const Frame& request, uint8_t status)
{
    const uint8_t sub = byteAt(request, 6);
    // Pairing and factory-reset counters go up only when no error status was injected.
    if (status == 0 && sub == 0xAA)
        ++settings_.pairings;
    if (status == 0 && sub == 0x95)
        ++settings_.factoryResets;
    return {reply(0x5B, 0x1101, {status, sub})};
}

std::vector<ZephyraSim::Frame> ZephyraSim::headsetAnswerUnlocked(const Frame& request, uint16_t command,
                                                                 uint8_t status)
{
    Settings& s = settings_;
    const uint8_t sub = byteAt(request, 6);
    auto byteSetting = [&s](uint8_t id) -> uint8_t* {
        switch (id) {
        case 0x00: return &s.eqIndex;
        case 0x20: return &s.vpLevel;
        case 0x25: return &s.earcupBalance;
        case 0x28: return &s.ampGain;
        case 0x29: return &s.leftGain;
        case 0x2A: return &s.rightGain;
        case 0x2C: return &s.sidetoneLevel;
        case 0x2D: return &s.maxSidetoneLevel;
        default: return nullptr;
        }
    };

    switch (command) {
    case 0x0900: {
        // 0x2D can be read with 0x0901 but not set. A set of it, or of an unmapped id, fails with
        // status 1 unless an injected status takes precedence. The value is read from byte 8.
        uint8_t* field = sub == 0x2D ? nullptr : byteSetting(sub);
        uint8_t st = status != 0 ? status : (field ? 0 : 1);
        if (st == 0)
            *field = byteAt(request, 8);
        return {reply(0x5B, command, {sub, 0x00, st})};
    }
    case 0x0901: {
        uint8_t* field = byteSetting(sub);
        uint8_t value = 0;
        uint8_t st = status;
        if (field)
            value = *field;
        else if (sub == 0x22)
            value = s.micMuted ? 0x00 : 0xFF;
        else if (sub == 0x2F)
            value = s.isNewFilm ? 0x0A : 0x00;
        else
            st = st != 0 ? st : 1;
        // The reply order is id, 0, status, value. Commands 0x2C82/0x2C83 put the status first
        // instead.
        return {reply(0x5B, command, {sub, 0x00, st, value})};
    }
    case 0x2C82: {
        uint8_t st = status;
        if (st == 0) {
            switch (sub) {
            case 0x0B: s.gameChatMix = byteAt(request, 8); break;
            case 0x07:
                // Sidetone takes only 0 or 1. Any other value is refused with status 1 and the
                // setting stays as it was.
                if (byteAt(request, 8) > 1)
                    st = 1;
                else
                    s.sidetone = byteAt(request, 8) == 1;
                break;
            // The auto power-off value is 16 bits, read from bytes 10..11, unlike the one-byte
            // values at byte 8.
            case 0x01: s.autoPowerOff = u16(request, 10); break;
            default: st = 1; break;
            }
        }
        return {reply(0x5B, command, {st, sub, 0x00})};
    }
    case 0x2C83: {
        switch (sub) {
        case 0x0B: return {reply(0x5B, command, {status, sub, 0x00, s.gameChatMix})};
        case 0x07: return {reply(0x5B, command, {status, sub, 0x00, static_cast<uint8_t>(s.sidetone ? 1 : 0)})};
        case 0x01: {
            const uint8_t e = s.autoPowerOff != 0 ? 1 : 0;
            const uint8_t lo = static_cast<uint8_t>(s.autoPowerOff);
            const uint8_t hi = static_cast<uint8_t>(s.autoPowerOff >> 8);
            // Example: autoPowerOff 0x012C gives the enabled flag 1 and the value 2C 01, each sent
            // twice. A value of 0 gives flag 0.
            return {reply(0x5B, command, {status, sub, 0x00, e, 0x00, lo, hi, e, 0x00, lo, hi})};
        }
        // An unknown sub-id always fails with status 1, even when an injected status is 0.
        default: return {reply(0x5B, command, {1, sub, 0x00, 0x00})};
        }
    }
    // The power state ignores any injected status.
    case 0x2C80: return {reply(0x5B, command, {static_cast<uint8_t>(s.poweredOn ? 1 : 0)})};
    case 0x0CD6: return twoStep(command, status, {0x00, 0x00, s.battery});
    case 0x1C07: return twoStep(command, status, versionBody(s.headsetFw));
    case 0x1101: return systemAnswerUnlocked(request, status);
    case 0x0A03:
        // The key in bytes 6..7 is logged whatever the status.
        s.reclaimed.push_back(u16(request, 6));
        return {reply(0x5B, command, {status})};
    case 0x0A0C: {
        const uint16_t key = u16(request, 6);
        auto record = s.nvRecords.find(key);
        if (status != 0 || record == s.nvRecords.end())
            return {reply(0x5B, command, {status != 0 ? status : uint8_t(1), byteAt(request, 6), byteAt(request, 7),
                                          0x00, 0x00})};
        // Example: a 10-byte record asked for with length 4 (bytes 8..9) returns 4 bytes with
        // length 04 00. A missing key returns status 1, the key echoed back, and length 0.
        const size_t n = std::min<size_t>(record->second.size(), u16(request, 8));
        Frame body{0x00, byteAt(request, 6), byteAt(request, 7), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        body.insert(body.end(), record->second.begin(), record->second.begin() + static_cast<long>(n));
        return {reply(0x5B, command, body)};
    }
    case 0x0A0D: {
        const uint16_t key = u16(request, 6);
        if (status == 0 && request.size() >= 8)
            s.nvRecords[key] = Frame(request.begin() + 8, request.end());
        return {reply(0x5B, command, {status, byteAt(request, 6), byteAt(request, 7)})};
    }
    case 0x0E03:
        if (status == 0 && request.size() >= 7)
            s.liveCoefficients = Frame(request.begin() + 7, request.end());
        return {reply(0x5B, command, {status})};
    // Unknown commands queue no frames.
    default: return {};
    }
}

} // namespace HidSim
