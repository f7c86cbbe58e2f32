/*
 * Simulates an accessory interface on the HidSim bus that answers requests over feature reports
 * and emits input reports. A 0xF1 write stores a payload, and a 0xF0 write is decoded into a
 * Request, offered first to the handler and then to answer(). replyBody() turns the result into a
 * pending body that 0xF0 and 0xF1 reads return, the first only after a set number of not-ready
 * polls. Scripted reports, queued per id, take precedence over those reads, and pushed input
 * reports queue in input_ for onRead. One mutex_ guards all of this state, and the handler runs
 * without it.
 */
#include "VoskAccessorySim.h"

#include <algorithm>

namespace HidSim {

namespace {

constexpr uint8_t kRequestId = 0xF0;
constexpr uint8_t kPayloadId = 0xF1;
// A 0xF0 reply report spends its first two bytes on the id and the ready flag, so it carries body
// bytes 0 to 126; 0xF1 reads continue from body byte 127.
constexpr size_t kFirstReportBody = VoskAccessorySim::kReportSize - 2;

// When the decoy is requested it comes first, so the accessory interface sits at index 1, else 0;
// the constructor's accessoryIndex_ relies on this order.
std::vector<Interface> interfacesFor(const VoskAccessorySim::Options& options)
{
    std::vector<Interface> list;
    Interface record;
    record.vendorId = options.vendorId;
    record.productId = options.productId;
    record.manufacturer = options.manufacturer;
    record.product = options.product;
    record.serial = options.serial;
    if (options.decoyInterface) {
        Interface decoy = record;
        decoy.usagePage = 0x000C;
        decoy.usage = 0x0001;
        decoy.interfaceNumber = 3;
        list.push_back(decoy);
    }
    record.usagePage = 0xFF00;
    record.usage = 0x0001;
    record.interfaceNumber = 4;
    list.push_back(record);
    return list;
}

// Pads with zeros up to `field` bytes but never truncates: "abc" with field 8 gives 8 bytes, and
// with field 2 stays at 3 bytes.
std::vector<uint8_t> text(const std::string& value, size_t field)
{
    std::vector<uint8_t> out(value.begin(), value.end());
    out.resize(std::max(out.size(), field), 0);
    return out;
}

int copyOut(const std::vector<uint8_t>& report, uint8_t* data, size_t length)
{
    size_t n = std::min(report.size(), length);
    std::copy(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(n), data);
    return static_cast<int>(n);
}

} // namespace

VoskAccessorySim::VoskAccessorySim(const Options& options)
    : Device(interfacesFor(options)),
      accessoryIndex_(options.decoyInterface ? 1 : 0),
      stringsModule_(options.stringsModule)
{
}

VoskAccessorySim::VoskAccessorySim() : VoskAccessorySim(Options{}) {}

std::shared_ptr<VoskAccessorySim> VoskAccessorySim::plug()
{
    return plug(Options{});
}

std::shared_ptr<VoskAccessorySim> VoskAccessorySim::plug(const Options& options)
{
    auto device = std::make_shared<VoskAccessorySim>(options);
    Bus::instance().plug(device);
    return device;
}

VoskAccessorySim::Identity VoskAccessorySim::identity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return identity_;
}

// The callback runs while mutex_ is held, so it must not call identity() or any other method of
// this object that locks the same non-recursive mutex.
void VoskAccessorySim::update(const std::function<void(Identity&)>& change)
{
    std::lock_guard<std::mutex> lock(mutex_);
    change(identity_);
}

void VoskAccessorySim::setHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void VoskAccessorySim::setNotReadyPolls(int polls)
{
    std::lock_guard<std::mutex> lock(mutex_);
    notReadyPolls_ = polls;
}

void VoskAccessorySim::scriptFeatureReport(uint8_t reportId, std::vector<uint8_t> report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[reportId].push_back(std::move(report));
}

void VoskAccessorySim::pushBody(const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> report{kRequestId, 0x00};
    report.insert(report.end(), body.begin(), body.end());
    pushReport(std::move(report));
}

void VoskAccessorySim::pushReport(std::vector<uint8_t> report)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        input_.push_back(std::move(report));
    }
    inputReady_.notify_all();
}

std::vector<VoskAccessorySim::Request> VoskAccessorySim::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<uint8_t> VoskAccessorySim::value(uint8_t module, uint8_t group, uint8_t opcode) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(Key{module, group, opcode});
    return it == values_.end() ? std::vector<uint8_t>{} : it->second;
}

// Body index i is packet byte i+4: index 3 holds the status, and index 8 is packet byte 12. The
// request's first 12 bytes are echoed, zero-padded. Direct data overwrites from index 8 and grows
// the body only past four bytes: two bytes leave request bytes 10 and 11 in place, and six make a
// 14-byte body. Buffered data follows the header, with its length, capped at 255, at index 8.
std::vector<uint8_t> VoskAccessorySim::replyBody(const Request& request, const Reply& reply)
{
    std::vector<uint8_t> body(request.body.begin(),
                              request.body.begin() + static_cast<std::ptrdiff_t>(std::min(kHeaderSize, request.body.size())));
    body.resize(kHeaderSize, 0);
    body[3] = reply.status;
    if (request.buffered()) {
        body[8] = static_cast<uint8_t>(std::min<size_t>(reply.data.size(), 255));
        body.insert(body.end(), reply.data.begin(), reply.data.end());
    } else {
        if (reply.data.size() > 4)
            body.resize(8 + reply.data.size(), 0);
        std::copy(reply.data.begin(), reply.data.end(), body.begin() + 8);
    }
    return body;
}

std::optional<VoskAccessorySim::Reply> VoskAccessorySim::answer(const Request& request)
{
    const uint8_t op = request.opcode();
    const uint8_t action = request.action() & 0x0F;
    // Identity reads are answered whatever the action, get or set, and never reach the value
    // store.
    if (request.group() == 0 && op >= 0x11 && op <= 0x18) {
        if (request.module() != stringsModule_)
            return Reply{4, {}};
        // identity() takes mutex_, which is why the lock further down is taken only after this
        // branch.
        const Identity id = identity();
        // Versions go out patch first with a zero pad: firmware {2, 0, 5} becomes 5, 0, 2, 0.
        auto version = [](const std::array<uint8_t, 3>& v) { return std::vector<uint8_t>{v[2], v[1], v[0], 0}; };
        // Body byte 8 (packet byte 12) gives the length the host asked for, and strings are padded
        // to it.
        const size_t field = request.at(8);
        switch (op) {
        case 0x11: return Reply{0, version(id.hardwareVersion)};
        case 0x12: return Reply{0, version(id.firmwareVersion)};
        case 0x13: return Reply{0, text(id.manufacturer, field)};
        case 0x14: return Reply{0, text(id.product, field)};
        case 0x15: return Reply{0, text(id.model, field)};
        case 0x16: return Reply{0, text(id.serial, field)};
        case 0x17: return Reply{0, text(id.protocol, field)};
        default: return Reply{0, text(id.bundleId, field)};
        }
    }

    const Key key{request.module(), request.group(), op};
    std::lock_guard<std::mutex> lock(mutex_);
    switch (action) {
    case 3: // direct set: the value is packet bytes 12 on
        values_[key] = std::vector<uint8_t>(request.body.begin() + std::min<std::ptrdiff_t>(8, request.body.size()),
                                            request.body.end());
        return Reply{0, {}};
    case 2: { // buffered set: the payload, as long as packet byte 12 says
        // The length is capped at the payload actually received, so a buffered set without a
        // preceding 0xF1 write stores an empty value.
        const size_t length = std::min<size_t>(request.at(8), request.payload.size());
        values_[key] = std::vector<uint8_t>(request.payload.begin(),
                                            request.payload.begin() + static_cast<std::ptrdiff_t>(length));
        return Reply{0, {}};
    }
    // Actions 1 and 4 read the stored value; a key that was never set answers status 3.
    case 1:
    case 4: {
        auto it = values_.find(key);
        if (it == values_.end())
            return Reply{3, {}};
        return Reply{0, it->second};
    }
    default:
        return Reply{4, {}};
    }
}

int VoskAccessorySim::onSendFeatureReport(int index, const uint8_t* data, size_t length)
{
    if (index != accessoryIndex_ || length == 0)
        return -1;
    // A payload replaces any earlier one and waits for the next 0xF0 request, which clears it.
    if (data[0] == kPayloadId) {
        std::lock_guard<std::mutex> lock(mutex_);
        payload_.assign(data + 1, data + length);
        return static_cast<int>(length);
    }
    if (data[0] != kRequestId)
        return -1;
    // The write is accepted, but the previous reply, if any, stays readable.
    if (length < 6)
        return static_cast<int>(length); // no header: nothing to answer

    Request request;
    request.body.assign(data + 2, data + length);
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a buffered request takes the payload, but it is cleared either way, so a stale
        // payload never reaches a later request.
        if (request.buffered())
            request.payload = payload_;
        payload_.clear();
        if (Bus::instance().recording())
            requests_.push_back(request);
        // The handler is copied so it runs without mutex_ and is free to call the public setters.
        handler = handler_;
    }
    std::optional<Reply> reply;
    if (handler)
        reply = handler(request);
    // When both the handler and answer() give nothing, haveReply_ is false and polls never report
    // ready for this request.
    if (!reply)
        reply = answer(request);

    std::lock_guard<std::mutex> lock(mutex_);
    haveReply_ = reply.has_value();
    reply_ = reply ? replyBody(request, *reply) : std::vector<uint8_t>{};
    // With -1 the countdown never reaches zero, since onGetFeatureReport only decrements positive
    // values.
    pollsLeft_ = notReadyPolls_;
    return static_cast<int>(length);
}

int VoskAccessorySim::onGetFeatureReport(int index, uint8_t* data, size_t length)
{
    if (index != accessoryIndex_ || length == 0)
        return -1;
    const uint8_t id = data[0];
    std::lock_guard<std::mutex> lock(mutex_);
    auto scripted = scripted_.find(id);
    // Scripted reports are consumed one per read, oldest first, before any built-in report, and
    // they may use any report id.
    if (scripted != scripted_.end() && !scripted->second.empty()) {
        std::vector<uint8_t> report = std::move(scripted->second.front());
        scripted->second.pop_front();
        return copyOut(report, data, length);
    }
    if (id == kRequestId) {
        std::vector<uint8_t> report(kReportSize, 0);
        report[0] = kRequestId;
        // With three not-ready polls, pollsLeft_ goes 3, 2, 1 over the first three polls, and the
        // fourth poll sees 0 and is ready.
        bool ready = haveReply_ && pollsLeft_ == 0;
        if (pollsLeft_ > 0)
            --pollsLeft_;
        // A reply in preparation still shows its header, with no status.
        const size_t shown = ready ? reply_.size() : std::min(reply_.size(), kHeaderSize);
        std::copy(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(std::min(shown, kFirstReportBody)),
                  report.begin() + 2);
        if (!ready && reply_.size() > 3)
            report[5] = 0;
        report[1] = ready ? 1 : 0;
        return copyOut(report, data, length);
    }
    if (id == kPayloadId) {
        std::vector<uint8_t> report(kPayloadReportSize, 0);
        report[0] = kPayloadId;
        // This continuation does not wait for the ready countdown. It is all zeros when there is
        // no reply or the reply fits the first report.
        if (haveReply_ && reply_.size() > kFirstReportBody) {
            size_t n = std::min(reply_.size() - kFirstReportBody, kPayloadReportSize - 1);
            std::copy(reply_.begin() + kFirstReportBody,
                      reply_.begin() + static_cast<std::ptrdiff_t>(kFirstReportBody + n), report.begin() + 1);
        }
        return copyOut(report, data, length);
    }
    return -1;
}

int VoskAccessorySim::onRead(int index, uint8_t* data, size_t length, int timeoutMs)
{
    if (index != accessoryIndex_)
        return -1;
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [this] { return !input_.empty() || !plugged(); };
    if (timeoutMs < 0)
        inputReady_.wait(lock, ready);
    else if (timeoutMs > 0)
        inputReady_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (!plugged())
        return -1;
    if (input_.empty())
        return 0;
    std::vector<uint8_t> report = std::move(input_.front());
    input_.pop_front();
    return copyOut(report, data, length); // a longer report is cut, as hidraw does
}

void VoskAccessorySim::onUnplug()
{
    { std::lock_guard<std::mutex> lock(mutex_); }
    inputReady_.notify_all();
}

} // namespace HidSim
