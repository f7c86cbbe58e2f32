// A simulated Zephyra headset (wired) or USB dongle with a headset behind it.
//
//   auto sim = HidSim::ZephyraSim::plug({0x4B19});   // dongle, plugged in
//   sim->update([](auto& s) { s.battery = 42; });    // headset state
//   sim->setStatus(0x0CD6, 1);                        // replies carry status 1
//   sim->scriptReply(0x1C07, {frameA, frameB});       // next 0x1C07 gets these
//   sim->requests();                                  // request frames received
//   sim->written();                                   // raw output reports
//
// The device answers the command set from the state it keeps: settings,
// firmware versions, non-volatile records (equalizers) and the live equalizer
// coefficients. It enumerates decoy interfaces (consumer control, a second
// vendor collection) before the vendor interface (usage page 0xFF13, usage 1).
// A dongle answers routed requests (route byte 0x80) for its headset and
// unrouted firmware-version and system requests itself; a wired headset
// ignores routed requests. Replies are queued as input reports of
// `replyChunk` frame bytes each (59 at most), one frame after another.
#pragma once

#include "HidSim.h"

#include <deque>
#include <map>
#include <set>

namespace HidSim {

class ZephyraSim : public Device
{
public:
    static constexpr uint16_t kVendorId = 0x3329;
    static constexpr size_t kReportSize = 62;

    struct Options
    {
        uint16_t productId = 0x4B1A;
        bool vendorInterface = true; // false: only the decoys
        bool headsetBehindDongle = true;
        size_t replyChunk = 59;
        int staleReports = 0; // queued when the vendor interface is opened
    };

    struct Settings
    {
        uint8_t eqIndex = 1;
        uint8_t vpLevel = 5;
        uint8_t earcupBalance = 50;
        uint8_t ampGain = 1;
        uint8_t leftGain = 10;
        uint8_t rightGain = 10;
        uint8_t sidetoneLevel = 3;
        uint8_t maxSidetoneLevel = 10;
        uint8_t gameChatMix = 50;
        uint8_t battery = 80;
        bool micMuted = false;
        bool isNewFilm = false;
        bool sidetone = true;
        bool poweredOn = true;
        uint16_t autoPowerOff = 1800;
        std::string headsetFw = "1.4.2";
        std::string dongleFw = "2.0.7";
        std::map<uint16_t, std::vector<uint8_t>> nvRecords; // by key
        std::vector<uint16_t> reclaimed;                     // sizes asked to make room for
        std::vector<uint8_t> liveCoefficients;               // last real-time update
        int factoryResets = 0;
        int pairings = 0;
    };

    struct Request
    {
        bool routed = false;
        std::vector<uint8_t> frame;
    };

    explicit ZephyraSim(const Options& options);
    // Creates and plugs a simulated device.
    static std::shared_ptr<ZephyraSim> plug(const Options& options);

    bool isDongle() const { return dongle_; }
    // Index of the vendor interface in interfaces(), -1 when absent.
    int vendorIndex() const { return vendorIndex_; }

    Settings settings() const;
    void update(const std::function<void(Settings&)>& change);

    // Status byte put into every later reply to `commandId` (0 restores).
    void setStatus(uint16_t commandId, uint8_t status);
    // Requests with `commandId` get no reply at all.
    void setSilent(uint16_t commandId, bool silent);
    // The next request with `commandId` is answered with these frames instead.
    void scriptReply(uint16_t commandId, std::vector<std::vector<uint8_t>> frames);
    void setReplyChunk(size_t frameBytesPerReport);

    // Unsolicited frame bytes, split into input reports like replies.
    void pushFrame(const std::vector<uint8_t>& bytes);
    // One raw input report (zero-padded to 62 bytes; byte 1 as given).
    void pushReport(std::vector<uint8_t> report);
    size_t pendingReports() const;

    // Complete request frames received on the vendor interface, in order.
    std::vector<Request> requests() const;

protected:
    bool onOpen(int index) override;
    int onWrite(int index, const uint8_t* data, size_t length) override;
    int onGetInputReport(int index, uint8_t* data, size_t length) override;

private:
    using Frame = std::vector<uint8_t>;
    void handleUnlocked(bool routed, const Frame& request);
    std::vector<Frame> answerUnlocked(bool routed, const Frame& request, uint16_t command);
    std::vector<Frame> headsetAnswerUnlocked(const Frame& request, uint16_t command, uint8_t status);
    std::vector<Frame> systemAnswerUnlocked(const Frame& request, uint8_t status);
    void queueUnlocked(const Frame& bytes);

    const bool dongle_;
    int vendorIndex_ = -1;
    Options options_;
    mutable std::mutex mutex_;
    Settings settings_;
    std::map<uint16_t, uint8_t> status_;
    std::set<uint16_t> silent_;
    std::map<uint16_t, std::deque<std::vector<Frame>>> scripted_;
    std::deque<std::vector<uint8_t>> input_;
    std::map<bool, Frame> assembly_; // per route
    std::vector<Request> requests_;
};

} // namespace HidSim
