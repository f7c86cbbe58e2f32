/*
 * Carries the Zephyra command protocol over the HID client: each command becomes a request frame,
 * which is cut into 59-byte chunks and sent in output reports. Input-report payloads are collected
 * in m_rxBuffer until it holds a whole frame whose header bytes match what the command expects.
 * Public commands lock m_mutex and then call exchangeUnsafe (write, then awaitUnsafe) or
 * twoStepUnsafe (acknowledgement, then notification). A Take callback pulls the value out of the
 * accepted frame before consumeCurrentCommand removes it. Frames that do not match are discarded,
 * and five waits in a row that yield no frame at all close the device.
 */
#include "zephyra/ZephyraTransport.h"

#include "GlobalLogger.h"
#include "zephyra/ZephyraConverters.h"
#include "zephyra/ZephyraHidApiClient.h"

#include <algorithm>
#include <cstring>

namespace Devices {

namespace {

constexpr unsigned char kOutputReportId = 6;
constexpr unsigned char kInputReportId = 7;
// writePackage puts this value in report byte 2 only when the client had a dongle open and the
// request is not marked noRoute; otherwise that byte is 0x00.
constexpr unsigned char kRouteToHeadset = 0x80;
constexpr unsigned char kFrameStart = 0x05;
constexpr unsigned char kRequest = 0x5A;
constexpr unsigned char kResponse = 0x5B;
constexpr unsigned char kNotification = 0x5D;

// Room for a complete frame plus the bytes of one more input report.
constexpr size_t kBufferSize = ZephyraTransport::kMaxFrame + ZephyraTransport::kMaxCarried;

// lo and hi split a value into the little-endian byte pair the frames use; 300 (0x012C) gives lo
// 0x2C and hi 0x01.
unsigned char lo(unsigned v)
{
    return static_cast<unsigned char>(v & 0xFF);
}

unsigned char hi(unsigned v)
{
    return static_cast<unsigned char>((v >> 8) & 0xFF);
}

// A request frame: `head` (05 5A, a length placeholder, command id and the
// fixed bytes), then `size` bytes of `data`, with the length filled in.
// Empty when the length does not fit its 16-bit field.
std::vector<unsigned char> requestWith(std::initializer_list<unsigned char> head, const unsigned char* data,
                                       size_t size)
{
    // The length field counts the bytes after the four-byte header, so a seven-byte head with 100
    // data bytes yields 3 + 100 = 103, stored as 0x67 0x00.
    const size_t length = head.size() - 4 + size;
    if (length > 0xFFFF)
        return {};
    std::vector<unsigned char> frame(head);
    frame[2] = lo(static_cast<unsigned>(length));
    frame[3] = hi(static_cast<unsigned>(length));
    frame.insert(frame.end(), data, data + size);
    return frame;
}

// Little-endian: bytes 0x2C 0x01 give 300. The caller must make sure that byte at + 1 lies inside
// the frame.
size_t u16At(const unsigned char* bytes, size_t at)
{
    return static_cast<size_t>(bytes[at]) | (static_cast<size_t>(bytes[at + 1]) << 8);
}

} // namespace

// m_dongle is sampled once, so the route byte follows whatever device the client had open when the
// transport was built.
ZephyraTransport::ZephyraTransport(Platform::ZephyraHidApiClient& client)
    : m_client(client), m_dongle(client.isOpenedDongle()), m_rxBuffer(kBufferSize, 0)
{
    // Queued input is discarded before any command runs, so a leftover report cannot be taken as
    // the first reply.
    drain();
}

ZephyraTransport::~ZephyraTransport() = default;

// Reads and throws away up to kDrainReports reports under the mutex, and stops at the first read
// that yields no bytes, whether the read failed or the report was empty.
void ZephyraTransport::drain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned char scratch[kMaxCarried];
    for (int i = 0; i < kDrainReports; ++i) {
        if (readPackage(scratch) == 0)
            break;
    }
}

// Builds one 62-byte report holding the report id, the payload count, the route byte and then the
// payload, with unused tail bytes left zero. A payload above 59 bytes is refused before anything
// is written.
bool ZephyraTransport::writePackage(const unsigned char* data, size_t length, bool noRoute)
{
    if (length > kMaxCarried)
        return false;
    unsigned char report[kReportSize] = {};
    report[0] = kOutputReportId;
    report[1] = static_cast<unsigned char>(length);
    report[2] = (m_dongle && !noRoute) ? kRouteToHeadset : 0x00;
    if (length > 0)
        std::memcpy(report + 3, data, length);
    return m_client.write(report, kReportSize);
}

// Sends the chunks in order, so a 150-byte frame goes out as 59, 59 and 32 bytes. The first failed
// write stops the loop. A length of zero writes nothing and returns true.
bool ZephyraTransport::writeCommand(const unsigned char* frame, size_t length, bool noRoute)
{
    for (size_t at = 0; at < length; at += kMaxCarried) {
        if (!writePackage(frame + at, std::min(kMaxCarried, length - at), noRoute))
            return false;
    }
    return true;
}

size_t ZephyraTransport::readPackage(unsigned char* out)
{
    unsigned char report[kReportSize] = {};
    // The client reads buffer[0] as the input report id, so it is preset here.
    report[0] = kInputReportId;
    if (!m_client.read(report, kReportSize))
        return 0;
    // A count of zero or above 59 is reported as 0, the same value as a failed read, so callers
    // treat both as no data.
    const size_t carried = report[1];
    if (carried == 0 || carried > kMaxCarried)
        return 0;
    std::memcpy(out, report + 3, carried);
    return carried;
}

// Succeeds once the buffer holds a whole frame and records its total size in m_frameLength. The
// four header bytes are needed before the length can be read.
bool ZephyraTransport::tryParseCommand(size_t& fill)
{
    if (fill < 4)
        return false;
    const size_t length = u16At(m_rxBuffer.data(), 2);
    // A wrong start byte or a length above 1020 means the buffer is out of step. Every buffered
    // byte is dropped, so the next report starts a fresh frame.
    if (m_rxBuffer[0] != kFrameStart || length > kMaxFrameLengthField) {
        fill = 0;
        m_fill = 0;
        m_frameLength = 0;
        return false;
    }
    // For example, a length field of 5 means a 9-byte frame; with 7 bytes buffered the call
    // returns false and keeps the bytes for the next report.
    if (length + 4 > fill)
        return false;
    m_frameLength = length + 4;
    m_fill = fill;
    return true;
}

// Removes the current frame from the front and shifts the bytes behind it down: with 70 bytes
// buffered and a 9-byte frame, 61 bytes move to index 0. Taking the minimum with m_fill stops the
// subtraction from wrapping.
void ZephyraTransport::consumeCurrentCommand()
{
    const size_t length = std::min(m_frameLength, m_fill);
    std::memmove(m_rxBuffer.data(), m_rxBuffer.data() + length, m_fill - length);
    m_fill -= length;
    m_frameLength = 0;
}

bool ZephyraTransport::readCommand()
{
    // Bytes left behind the previous frame may already form the next one, and in that case no
    // report is read.
    if (tryParseCommand(m_fill))
        return true;
    // m_longWait is true only inside writeEqBands, which raises the number of empty reads
    // tolerated in a row from 8 to 40.
    const int budget = m_longWait ? kLongReadBudget : kReadBudget;
    int idle = 0;
    for (int reads = 1;; ++reads) {
        // An incomplete frame is below kMaxFrame bytes, so one more report
        // always fits; the check only guards against a broken invariant.
        if (m_fill + kMaxCarried > m_rxBuffer.size()) {
            m_fill = 0;
            m_frameLength = 0;
        }
        const size_t received = readPackage(m_rxBuffer.data() + m_fill);
        if (received > 0) {
            m_fill += received;
            idle = 0;
        }
        if (tryParseCommand(m_fill))
            return true;
        // idle counts empty reads since the last report that carried bytes, so a device that keeps
        // sending keeps the wait alive; reads still caps the whole wait at kMaxReadsPerWait
        // reports.
        if (++idle >= budget || reads >= kMaxReadsPerWait)
            return false;
    }
}

// Returns true with the accepted frame still at offset 0 of the buffer, and the caller must
// consume it. Each frame shorter than minLength or rejected by validator is removed, and the 25th
// rejection ends the call with false.
bool ZephyraTransport::readCmdAndValidate(size_t minLength, const std::function<bool(unsigned char* frame)>& validator)
{
    int dropped = 0;
    for (;;) {
        if (!readCommand()) {
            // Because of short-circuiting, the count rises only when no frame arrived at all in
            // this call. The call that brings m_emptyCalls to kMaxEmptyCalls closes the device,
            // and any complete frame resets the count to zero.
            if (dropped == 0 && m_frameLength == 0 && ++m_emptyCalls == kMaxEmptyCalls) {
                GlobalLogger::Instance().message(QtDebugMsg, "read 0 bytes 5 times, closing.");
                m_client.closeDevice();
            }
            return false;
        }
        m_emptyCalls = 0;
        if (m_frameLength >= minLength && validator(m_rxBuffer.data()))
            return true;
        consumeCurrentCommand();
        if (++dropped >= kMaxDroppedFrames)
            return false;
    }
}

bool ZephyraTransport::awaitUnsafe(size_t minLength, Match accept, const Take& take)
{
    // Each accept pair is a byte offset and its expected value. An offset at or past the frame's
    // end rejects the frame instead of reading beyond it.
    auto matches = [this, accept](unsigned char* frame) {
        if (frame[0] != kFrameStart)
            return false;
        for (const auto& expected : accept) {
            if (expected.first >= m_frameLength || frame[expected.first] != expected.second)
                return false;
        }
        return true;
    };
    if (!readCmdAndValidate(minLength, matches))
        return false;
    // The frame is removed whatever take returns, so a false from take fails the command without
    // leaving the reply for the next command. A null take accepts any matching frame.
    const bool ok = take ? take(m_rxBuffer.data(), m_frameLength) : true;
    consumeCurrentCommand();
    return ok;
}

bool ZephyraTransport::exchangeUnsafe(const std::vector<unsigned char>& request, bool noRoute, size_t minLength,
                                      Match accept, const Take& take)
{
    // requestWith returns an empty vector when the length does not fit, and that request is
    // refused before anything is written.
    if (request.empty())
        return false;
    if (!writeCommand(request.data(), request.size(), noRoute))
        return false;
    return awaitUnsafe(minLength, accept, take);
}

bool ZephyraTransport::twoStepUnsafe(const std::vector<unsigned char>& request, bool noRoute, Match ack,
                                     size_t minValue, Match notification, const Take& take)
{
    // The acknowledgement must be at least 7 bytes long with a zero status in byte 6. Only then is
    // the notification awaited, with minValue as its minimum length.
    auto acknowledged = [](const unsigned char* frame, size_t) { return frame[6] == 0; };
    if (!exchangeUnsafe(request, noRoute, 7, ack, acknowledged))
        return false;
    return awaitUnsafe(minValue, notification, take);
}

// 0x0900 settings: request 05 5A 05 00 00 09 sub 00 v, status in b8.
bool ZephyraTransport::writeSettingUnsafe(unsigned char sub, unsigned char v, Match accept, bool statusMatters)
{
    // The length byte 0x05 counts the five body bytes: the id 00 09, sub, 00 and v. When
    // statusMatters is false, any status in byte 8 is accepted.
    return exchangeUnsafe({kFrameStart, kRequest, 0x05, 0x00, 0x00, 0x09, sub, 0x00, v}, false, 9, accept,
                          [statusMatters](const unsigned char* f, size_t) { return !statusMatters || f[8] == 0; });
}

// 0x0901 settings: request 05 5A 04 00 01 09 sub 00; replies are at least 10 bytes.
bool ZephyraTransport::readSettingUnsafe(unsigned char sub, Match accept, const Take& take)
{
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x01, 0x09, sub, 0x00}, false, 10, accept, take);
}

bool ZephyraTransport::readSettingValue(unsigned char sub, Match accept, bool statusMatters, unsigned char& v)
{
    // On success v is taken from byte 9. When statusMatters is true, a nonzero byte 8 fails the
    // read and leaves v unchanged.
    std::lock_guard<std::mutex> lock(m_mutex);
    return readSettingUnsafe(sub, accept, [&v, statusMatters](const unsigned char* f, size_t) {
        if (statusMatters && f[8] != 0)
            return false;
        v = f[9];
        return true;
    });
}

bool ZephyraTransport::writePeqIndex(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeSettingUnsafe(0x00, v, {{1, kResponse}, {2, 0x05}, {3, 0x00}, {4, 0x00}, {5, 0x09}, {6, 0x00}, {7, 0x00}},
                              true);
}

bool ZephyraTransport::readPeqIndex(unsigned char& v)
{
    // No lock is taken here because readSettingValue locks the mutex itself; this applies to every
    // read that goes through it.
    return readSettingValue(0x00, {{1, kResponse}, {4, 0x01}, {5, 0x09}, {6, 0x00}, {7, 0x00}}, false, v);
}

bool ZephyraTransport::writeGameChatMix(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return exchangeUnsafe({kFrameStart, kRequest, 0x05, 0x00, 0x82, 0x2C, 0x0B, 0x00, v}, false, 9,
                          {{1, kResponse}, {2, 0x05}, {3, 0x00}, {6, 0x00}},
                          [](const unsigned char* f, size_t) { return f[8] == 0; });
}

bool ZephyraTransport::readGameChatMix(unsigned char& v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x83, 0x2C, 0x0B, 0x00}, false, 10,
                          {{1, kResponse}, {4, 0x83}, {5, 0x2C}}, [&v](const unsigned char* f, size_t) {
                              v = f[9];
                              return true;
                          });
}

bool ZephyraTransport::writeVpLevel(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeSettingUnsafe(0x20, v, {{1, kResponse}, {5, 0x09}, {6, 0x20}}, false);
}

bool ZephyraTransport::readVpLevel(unsigned char& v)
{
    return readSettingValue(0x20, {{1, kResponse}, {5, 0x09}, {6, 0x20}}, false, v);
}

bool ZephyraTransport::writeEarcupBalance(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeSettingUnsafe(0x25, v, {{1, kResponse}, {5, 0x09}, {6, 0x25}}, true);
}

bool ZephyraTransport::readEarcupBalance(unsigned char& v)
{
    return readSettingValue(0x25, {{1, kResponse}, {5, 0x09}, {6, 0x25}}, true, v);
}

bool ZephyraTransport::writeAmpGain(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeSettingUnsafe(0x28, v, {{1, kResponse}, {5, 0x09}, {6, 0x28}}, true);
}

bool ZephyraTransport::readAmpGain(unsigned char& v)
{
    return readSettingValue(0x28, {{1, kResponse}, {2, 0x06}, {5, 0x09}, {6, 0x28}}, true, v);
}

bool ZephyraTransport::writeLeftRightGain(unsigned char left, unsigned char right)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The right gain is written only after the left one succeeded, and both writes happen under
    // one hold of the lock.
    if (!writeSettingUnsafe(0x29, left, {{1, kResponse}, {5, 0x09}, {6, 0x29}}, true))
        return false;
    return writeSettingUnsafe(0x2A, right, {{1, kResponse}, {5, 0x09}, {6, 0x2A}}, true);
}

bool ZephyraTransport::readLeftGain(unsigned char& v)
{
    return readSettingValue(0x29, {{1, kResponse}, {2, 0x06}, {5, 0x09}, {6, 0x29}}, true, v);
}

bool ZephyraTransport::writeSidetoneLevel(unsigned char v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return writeSettingUnsafe(0x2C, v, {{1, kResponse}, {5, 0x09}, {6, 0x2C}}, true);
}

bool ZephyraTransport::readSidetoneLevel(unsigned char& v)
{
    return readSettingValue(0x2C, {{1, kResponse}, {5, 0x09}, {6, 0x2C}}, true, v);
}

bool ZephyraTransport::readMaxSidetoneLevel(unsigned char& v)
{
    return readSettingValue(0x2D, {{1, kResponse}, {5, 0x09}, {6, 0x2D}}, true, v);
}

bool ZephyraTransport::readMicMute(bool& muted)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return readSettingUnsafe(0x22, {{1, kResponse}, {3, 0x00}, {5, 0x09}, {6, 0x22}},
                             [&muted](const unsigned char* f, size_t) {
                                 // Only 0x00 and 0xFF are accepted: 0x00 reads as muted, 0xFF as
                                 // unmuted, and any other byte fails the read.
                                 if (f[9] != 0x00 && f[9] != 0xFF)
                                     return false;
                                 muted = f[9] == 0x00;
                                 return true;
                             });
}

bool ZephyraTransport::readIsNewFilm(bool& v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return readSettingUnsafe(0x2F, {{1, kResponse}, {3, 0x00}, {4, 0x01}, {5, 0x09}, {6, 0x2F}, {7, 0x00}},
                             [&v](const unsigned char* f, size_t) {
                                 // Only the byte 0x0A gives true; any other value gives false and
                                 // the read still succeeds.
                                 v = f[9] == 0x0A;
                                 return true;
                             });
}

bool ZephyraTransport::writeSidetoneState(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned char value = on ? 1 : 0;
    return exchangeUnsafe({kFrameStart, kRequest, 0x05, 0x00, 0x82, 0x2C, 0x07, 0x00, value}, false, 9,
                          {{1, kResponse}, {4, 0x82}, {5, 0x2C}, {7, 0x07}, {8, 0x00}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::readSidetoneState(bool& on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x83, 0x2C, 0x07, 0x00}, false, 10,
                          {{1, kResponse}, {4, 0x83}, {5, 0x2C}, {7, 0x07}, {8, 0x00}},
                          [&on](const unsigned char* f, size_t) {
                              // Byte 6 must be a zero status and byte 9 must be 0 or 1; anything
                              // else fails the read and leaves on unchanged.
                              if (f[6] != 0 || f[9] > 1)
                                  return false;
                              on = f[9] == 1;
                              return true;
                          });
}

bool ZephyraTransport::writeAutoPowerOff(unsigned short seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned char enabled = seconds != 0 ? 1 : 0;
    // The length 0x0C counts twelve body bytes, in which the enabled flag and the little-endian
    // seconds each appear twice. For 300 s the tail is 01 00 2C 01 01 00 2C 01, and zero seconds
    // sends an enabled flag of 0.
    return exchangeUnsafe({kFrameStart, kRequest, 0x0C, 0x00, 0x82, 0x2C, 0x01, 0x00, enabled, 0x00, lo(seconds),
                           hi(seconds), enabled, 0x00, lo(seconds), hi(seconds)},
                          false, 9, {{1, kResponse}, {4, 0x82}, {5, 0x2C}, {7, 0x01}, {8, 0x00}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::readAutoPowerOff(unsigned short& seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A minimum of 17 bytes makes sure bytes 11 and 12, which hold the seconds, are present.
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x83, 0x2C, 0x01, 0x00}, false, 17,
                          {{1, kResponse}, {4, 0x83}, {5, 0x2C}, {7, 0x01}, {8, 0x00}},
                          [&seconds](const unsigned char* f, size_t) {
                              seconds = static_cast<unsigned short>(u16At(f, 11));
                              return true;
                          });
}

bool ZephyraTransport::readPoweredOn(bool& on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return exchangeUnsafe({kFrameStart, kRequest, 0x02, 0x00, 0x80, 0x2C}, false, 7,
                          {{1, kResponse}, {3, 0x00}, {4, 0x80}, {5, 0x2C}}, [&on](const unsigned char* f, size_t) {
                              // Any nonzero byte 6 counts as powered on.
                              on = f[6] != 0;
                              return true;
                          });
}

bool ZephyraTransport::factoryReset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x01, 0x11, 0x95, 0x00}, false, 7,
                          {{1, kResponse}, {4, 0x01}, {5, 0x11}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::pairing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Pairing is a request to the dongle itself, never routed.
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x01, 0x11, 0xAA, 0x00}, true, 7,
                          {{1, kResponse}, {4, 0x01}, {5, 0x11}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::readBatteryLevel(unsigned char& level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The acknowledgement and the notification carry the same bytes 4 and 5 and differ only in the
    // type byte 1.
    return twoStepUnsafe({kFrameStart, kRequest, 0x03, 0x00, 0xD6, 0x0C, 0x00}, false,
                         {{1, kResponse}, {3, 0x00}, {4, 0xD6}, {5, 0x0C}}, 7,
                         {{1, kNotification}, {3, 0x00}, {4, 0xD6}, {5, 0x0C}},
                         [&level](const unsigned char* f, size_t length) {
                             // The level sits beyond the 7 bytes every accepted notification has.
                             if (length <= 8)
                                 return false;
                             level = f[8];
                             return true;
                         });
}

bool ZephyraTransport::readFwVersion(QString& version, bool dongleItself)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return twoStepUnsafe({kFrameStart, kRequest, 0x03, 0x00, 0x07, 0x1C, 0x00}, dongleItself,
                         {{1, kResponse}, {3, 0x00}, {4, 0x07}, {5, 0x1C}}, 10,
                         {{1, kNotification}, {3, 0x00}, {4, 0x07}, {5, 0x1C}},
                         [&version](const unsigned char* f, size_t length) {
                             // Byte 8 gives the text length and the text starts at byte 9. A value
                             // of 5 needs at least 14 frame bytes, otherwise the read fails.
                             const size_t textLength = f[8];
                             if (9 + textLength > length)
                                 return false;
                             version = QString::fromUtf8(reinterpret_cast<const char*>(f + 9),
                                                         static_cast<int>(textLength));
                             return true;
                         });
}

bool ZephyraTransport::readEqBands(unsigned char id, ZephyraEq& eq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Key 0xEF00 + id, then the most bytes wanted (1000).
    return exchangeUnsafe({kFrameStart, kRequest, 0x06, 0x00, 0x0C, 0x0A, id, 0xEF, 0xE8, 0x03}, false, 24,
                          {{1, kResponse}, {4, 0x0C}, {5, 0x0A}, {8, 0xEF}},
                          [id, &eq](const unsigned char* f, size_t length) {
                              // Only byte 2 of the length field is used, so byte 3 must be zero.
                              // The accepted range keeps the record between 5 and 185 bytes, and
                              // byte 7 must echo the requested id.
                              const size_t declared = f[2];
                              if (declared < 12 || declared > 192 || f[3] != 0x00 || f[7] != id || f[6] != 0x00)
                                  return false;
                              // The record starts at byte 11, so 11 + declared - 7 equals the
                              // whole frame size of declared + 4; declared 40 gives a 33-byte
                              // record in a 44-byte frame.
                              const size_t recordSize = declared - 7;
                              if (11 + recordSize > length)
                                  return false;
                              return ZephyraConverters::BytesToEq(f + 11, recordSize, eq);
                          });
}

bool ZephyraTransport::realtimeUpdatePeqUnsafe(const std::vector<unsigned char>& coef)
{
    // The seven-byte head gives a length of 3 plus the coefficient bytes; the length bytes start
    // at zero and requestWith fills them in.
    return exchangeUnsafe(requestWith({kFrameStart, kRequest, 0, 0, 0x03, 0x0E, 0x00}, coef.data(), coef.size()),
                          false, 7, {{1, kResponse}, {4, 0x03}, {5, 0x0E}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::reclaimPeqNvKeyUnsafe(unsigned short size)
{
    // With no take, any reply matching the header bytes counts as success, and its status is not
    // checked.
    return exchangeUnsafe({kFrameStart, kRequest, 0x04, 0x00, 0x03, 0x0A, lo(size), hi(size)}, false, 7,
                          {{1, kResponse}, {4, 0x03}, {5, 0x0A}}, nullptr);
}

bool ZephyraTransport::savePeqUiDataUnsafe(unsigned char id, const unsigned char* data, size_t size)
{
    return exchangeUnsafe(requestWith({kFrameStart, kRequest, 0, 0, 0x0D, 0x0A, id, 0xEF}, data, size), false, 9,
                          {{1, kResponse}, {4, 0x0D}, {5, 0x0A}},
                          [](const unsigned char* f, size_t) { return f[6] == 0; });
}

bool ZephyraTransport::savePeqCoefUnsafe(unsigned char id, const std::vector<unsigned char>& coef)
{
    // The key is 0xE42C plus id, sent low byte first: id 2 gives 0xE42E, so k0 is 0x2E and k1 is
    // 0xE4. The reply must echo both bytes and carry a zero status.
    const unsigned key = 0xE42C + id;
    const unsigned char k0 = lo(key);
    const unsigned char k1 = hi(key);
    return exchangeUnsafe(requestWith({kFrameStart, kRequest, 0, 0, 0x0D, 0x0A, k0, k1}, coef.data(), coef.size()),
                          false, 9, {{1, kResponse}, {4, 0x0D}, {5, 0x0A}},
                          [k0, k1](const unsigned char* f, size_t) { return f[7] == k0 && f[8] == k1 && f[6] == 0; });
}

bool ZephyraTransport::writeEqBands(unsigned char id, const ZephyraEq& eq)
{
    // The UI record is encoded before the lock is taken; only the coefficient design has to run
    // under it.
    const std::vector<unsigned char> wire = ZephyraConverters::GetEqBytes(eq);
    std::lock_guard<std::mutex> lock(m_mutex);
    // The filter design keeps process-wide state: it runs under this mutex.
    const std::vector<unsigned char> coef = ZephyraConverters::GetCoefBytes(eq);
    // Bands the design refuses must not reach the headset, neither record.
    if (coef.empty() || wire.size() > 0xFFFF || coef.size() > 0xFFFF)
        return false;

    // Sets m_longWait for the rest of this call and clears it on every return from here on, so
    // readCommand uses the longer budget only for these exchanges.
    struct LongWait
    {
        bool& flag;
        explicit LongWait(bool& f) : flag(f) { flag = true; }
        ~LongWait() { flag = false; }
    } longWait(m_longWait);

    // Each step is written as step() && ok so that it runs even when ok is already false; swapping
    // the operands would short-circuit and skip the later steps. The coefficients are applied live
    // first, then each record's space is reclaimed with its size before that record is saved.
    bool ok = realtimeUpdatePeqUnsafe(coef);
    ok = reclaimPeqNvKeyUnsafe(static_cast<unsigned short>(wire.size())) && ok;
    ok = savePeqUiDataUnsafe(id, wire.data(), wire.size()) && ok;
    ok = reclaimPeqNvKeyUnsafe(static_cast<unsigned short>(coef.size())) && ok;
    ok = savePeqCoefUnsafe(id, coef) && ok;
    return ok;
}

} // namespace Devices
