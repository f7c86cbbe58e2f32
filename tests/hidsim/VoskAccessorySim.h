// A simulated accessory-chip headset on the VoskLink HID protocol.
//
//   auto sim = HidSim::VoskAccessorySim::plug();          // vendor 0x170D
//   sim->update([](auto& id) { id.product = "Lumora X"; });  // probe answers
//   sim->setNotReadyPolls(3);    // each reply is ready at the fourth poll
//   sim->setNotReadyPolls(-1);   // replies never become ready
//   sim->setHandler([](const Request& r) -> std::optional<Reply> { ... });
//   sim->scriptFeatureReport(0xF0, {0xF0, 1, ...});        // hostile reports
//   sim->pushBody({0x08, 0x40, 0x04, 0x00, 0xC1, ...});    // input report
//   sim->requests();             // decoded requests, oldest first
//   HidSim::Bus::instance().unplug(sim);
//
// Wire format: feature report 0xF0 out carries a request (id, 0x00, packet
// bytes 4 on); 0xF1 out carries the payload of a buffered write (256 bytes
// after the id) and precedes its 0xF0 header. Feature report 0xF0 in is the
// reply (id, ready flag, reply body; 129 bytes); 0xF1 in continues a buffered
// reply from body byte 127 on. Input reports are id 0xF0, 0x00, pushed body.
//
// Built-in answers: the probe's reads (group 0, ids 0x11 to 0x18) on the
// module `Options::stringsModule` (status 4 on any other module), and every
// other command as a value store keyed by (module, group, id): a set stores
// the value (direct: packet bytes 12 on; buffered: the payload, its length at
// packet byte 12), a get returns it (status 3 when never set). Subclasses
// override answer() to grow the device (flash memory, bootloader mode,
// remote accessories), calling the base for what they leave alone.
#pragma once

#include "HidSim.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <optional>

namespace HidSim {

class VoskAccessorySim : public Device
{
public:
    static constexpr uint16_t kVendorId = 0x170D;
    static constexpr size_t kReportSize = 129;        // 0xF0 in: id and 128 bytes
    static constexpr size_t kPayloadReportSize = 257; // 0xF1: id and 256 bytes
    static constexpr size_t kHeaderSize = 12;         // packet bytes 4 to 15

    struct Options
    {
        uint16_t vendorId = kVendorId;
        uint16_t productId = 0x4C01;
        std::wstring manufacturer = L"Tessaly";
        std::wstring product = L"Lumora HID";
        std::wstring serial = L"LM-0001";
        uint8_t stringsModule = 0x40;
        // A consumer-control interface without feature reports, enumerated
        // before the accessory interface.
        bool decoyInterface = false;
    };

    // What the probe reads. Versions are major, minor, patch.
    struct Identity
    {
        std::array<uint8_t, 3> firmwareVersion{2, 0, 5};
        std::array<uint8_t, 3> hardwareVersion{1, 3, 0};
        std::string manufacturer = "Tessaly";
        std::string product = "Lumora";
        std::string model = "LM-100";
        std::string serial = "SN0042";
        std::string protocol = "com.tessaly.vosk2";
        std::string bundleId = "com.tessaly.quarnel";
    };

    // A request as received: packet bytes 4 on (byte 3 carries 0x40).
    struct Request
    {
        std::vector<uint8_t> body;
        std::vector<uint8_t> payload; // buffered: the 0xF1 report's 256 bytes
        uint8_t module() const { return body.size() > 1 ? body[1] : 0; }
        uint8_t action() const { return body.size() > 2 ? body[2] : 0; }
        bool buffered() const { return (action() & 0x0F) <= 2; }
        uint8_t group() const { return at(buffered() ? 6 : 5); }
        uint8_t opcode() const { return at(buffered() ? 7 : 4); }
        uint8_t at(size_t i) const { return i < body.size() ? body[i] : 0; }
    };

    // Direct: `data` goes to packet bytes 12 on. Buffered: to packet bytes
    // 16 on, with its length in packet byte 12.
    struct Reply
    {
        uint8_t status = 0;
        std::vector<uint8_t> data;
    };

    using Handler = std::function<std::optional<Reply>(const Request&)>;

    VoskAccessorySim();
    explicit VoskAccessorySim(const Options& options);
    // Creates and plugs a simulated accessory.
    static std::shared_ptr<VoskAccessorySim> plug();
    static std::shared_ptr<VoskAccessorySim> plug(const Options& options);

    // Index of the accessory interface in interfaces().
    int accessoryIndex() const { return accessoryIndex_; }

    Identity identity() const;
    void update(const std::function<void(Identity&)>& change);

    // Consulted before answer(); nullopt falls through.
    void setHandler(Handler handler);
    // Polls answered "not ready" before each reply; -1: never ready.
    void setNotReadyPolls(int polls);
    // The next read of that feature report returns these bytes instead.
    void scriptFeatureReport(uint8_t reportId, std::vector<uint8_t> report);
    // An input report of id 0xF0 carrying `body`.
    void pushBody(const std::vector<uint8_t>& body);
    void pushReport(std::vector<uint8_t> report);

    std::vector<Request> requests() const;
    // The stored value of a command, empty when never set.
    std::vector<uint8_t> value(uint8_t module, uint8_t group, uint8_t opcode) const;
    // The reply body (packet bytes 4 on) prepared for a request.
    static std::vector<uint8_t> replyBody(const Request& request, const Reply& reply);

protected:
    // Called under no lock; may call the public setters.
    virtual std::optional<Reply> answer(const Request& request);

    int onSendFeatureReport(int index, const uint8_t* data, size_t length) override;
    int onGetFeatureReport(int index, uint8_t* data, size_t length) override;
    int onRead(int index, uint8_t* data, size_t length, int timeoutMs) override;
    void onUnplug() override;

private:
    using Key = std::array<uint8_t, 3>;

    int accessoryIndex_ = 0;
    uint8_t stringsModule_;
    mutable std::mutex mutex_;
    std::condition_variable inputReady_;
    Identity identity_;
    Handler handler_;
    int notReadyPolls_ = 0;
    int pollsLeft_ = 0;
    std::vector<uint8_t> payload_;
    std::vector<uint8_t> reply_; // body of the pending reply
    bool haveReply_ = false;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> scripted_;
    std::deque<std::vector<uint8_t>> input_;
    std::vector<Request> requests_;
    std::map<Key, std::vector<uint8_t>> values_;
};

} // namespace HidSim
