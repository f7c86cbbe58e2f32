#pragma once

#include "zephyra/ZephyraEq.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform {
class ZephyraHidApiClient;
}

namespace Devices {

// The Zephyra command protocol over the HID client: frames of 05, type,
// u16 length, u16 command id and body, carried in 62-byte output report 6
// and input report 7. Every command holds the transport mutex from its
// request to the removal of its reply (lock order: transport, then client).
class ZephyraTransport
{
public:
    static constexpr size_t kReportSize = 62;
    static constexpr size_t kMaxCarried = 59;
    static constexpr size_t kMaxFrame = 1024;
    static constexpr size_t kMaxFrameLengthField = kMaxFrame - 4;
    static constexpr int kReadBudget = 8;
    static constexpr int kLongReadBudget = 40;
    static constexpr int kMaxReadsPerWait = 1000;
    static constexpr int kMaxDroppedFrames = 25;
    static constexpr unsigned kMaxEmptyCalls = 5;
    static constexpr int kDrainReports = 100;

    explicit ZephyraTransport(Platform::ZephyraHidApiClient& client);
    ~ZephyraTransport();
    ZephyraTransport(const ZephyraTransport&) = delete;
    ZephyraTransport& operator=(const ZephyraTransport&) = delete;

    // Frame layer; the caller holds the mutex.
    bool readCmdAndValidate(size_t minLength, const std::function<bool(unsigned char* frame)>& validator);
    bool readCommand();
    bool tryParseCommand(size_t& fill);
    void consumeCurrentCommand();
    bool writePackage(const unsigned char* data, size_t length, bool noRoute);
    bool writeCommand(const unsigned char* frame, size_t length, bool noRoute);
    // `out` takes up to 59 bytes.
    size_t readPackage(unsigned char* out);

    // One-byte settings and flags.
    bool writePeqIndex(unsigned char v);
    bool readPeqIndex(unsigned char& v);
    bool writeGameChatMix(unsigned char v);
    bool readGameChatMix(unsigned char& v);
    bool writeVpLevel(unsigned char v);
    bool readVpLevel(unsigned char& v);
    bool writeEarcupBalance(unsigned char v);
    bool readEarcupBalance(unsigned char& v);
    bool writeAmpGain(unsigned char v);
    bool readAmpGain(unsigned char& v);
    bool writeLeftRightGain(unsigned char left, unsigned char right);
    bool readLeftGain(unsigned char& v);
    bool writeSidetoneLevel(unsigned char v);
    bool readSidetoneLevel(unsigned char& v);
    bool readMaxSidetoneLevel(unsigned char& v);
    bool readMicMute(bool& muted);
    bool readIsNewFilm(bool& v);
    bool writeSidetoneState(bool on);
    bool readSidetoneState(bool& on);
    bool writeAutoPowerOff(unsigned short seconds);
    bool readAutoPowerOff(unsigned short& seconds);
    bool readPoweredOn(bool& on);

    // System commands.
    bool factoryReset();
    bool pairing();

    // Acknowledged, then answered by a notification.
    bool readBatteryLevel(unsigned char& level);
    bool readFwVersion(QString& version, bool dongleItself);

    // Custom equalizer records (id 0..3).
    bool readEqBands(unsigned char id, ZephyraEq& eq);
    // Loads the coefficients and stores both records; every step runs even
    // after a failed one, the result is true only when all succeeded.
    bool writeEqBands(unsigned char id, const ZephyraEq& eq);
    // Steps of writeEqBands; the caller holds the mutex.
    bool realtimeUpdatePeqUnsafe(const std::vector<unsigned char>& coef);
    bool reclaimPeqNvKeyUnsafe(unsigned short size);
    bool savePeqUiDataUnsafe(unsigned char id, const unsigned char* data, size_t size);
    bool savePeqCoefUnsafe(unsigned char id, const std::vector<unsigned char>& coef);

    // State for tests.
    size_t bufferedBytes() const { return m_fill; }
    size_t currentFrameLength() const { return m_frameLength; }
    unsigned emptyCallCount() const { return m_emptyCalls; }

private:
    using Match = std::initializer_list<std::pair<size_t, unsigned char>>;
    // The accepted reply frame and its length; false fails the command.
    using Take = std::function<bool(const unsigned char* frame, size_t length)>;

    bool exchangeUnsafe(const std::vector<unsigned char>& request, bool noRoute, size_t minLength, Match accept,
                        const Take& take);
    bool awaitUnsafe(size_t minLength, Match accept, const Take& take);
    bool writeSettingUnsafe(unsigned char sub, unsigned char v, Match accept, bool statusMatters);
    bool readSettingUnsafe(unsigned char sub, Match accept, const Take& take);
    bool readSettingValue(unsigned char sub, Match accept, bool statusMatters, unsigned char& v);
    bool twoStepUnsafe(const std::vector<unsigned char>& request, bool noRoute, Match ack, size_t minValue,
                       Match notification, const Take& take);
    void drain();

    Platform::ZephyraHidApiClient& m_client;
    const bool m_dongle;
    // Room for a whole frame plus one report: bytes that arrive behind an
    // incomplete frame always fit.
    std::vector<unsigned char> m_rxBuffer;
    size_t m_frameLength = 0;
    size_t m_fill = 0;
    unsigned m_emptyCalls = 0;
    bool m_longWait = false;
    std::mutex m_mutex;
};

} // namespace Devices
