#pragma once

// Reading firmware-set, execution-mode, image-information and
// authentication replies, and the byte work of image updates. Every reply
// field is bounds-checked: a short reply yields nothing instead of being
// read past its end.

#include "InternalDefinitions.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace VoskLink {

namespace FirmwareWire {
constexpr size_t kDirectValue = 12;   // first value byte of a direct reply
constexpr size_t kBufferedValue = 16; // first value byte of a buffered reply
constexpr size_t kSetSection = 10;    // (set << 4) | section of an image-information exchange
constexpr uint8_t kImageInfoRequest = 11;
constexpr size_t kImageUnit = 4096;
} // namespace FirmwareWire

// The firmware-set byte of an "ImageSetSelect" reply.
struct FirmwareSetState {
    bool nextSet = false;    // bit 0: the set that runs next
    bool currentSet = false; // bit 1: the set that runs now
    bool setZeroValid = false;
    bool setOneValid = false;
    uint8_t raw = 0;

    static FirmwareSetState fromByte(uint8_t b);
    // Whether the given set is marked valid; sets above 1 never are.
    bool setValid(unsigned set) const;
};

std::optional<uint8_t> replyByte(const Bytes& reply, size_t at);
std::optional<FirmwareSetState> firmwareSetOf(const Bytes& reply);

// Execution-mode byte (first buffered value byte): the bootloader runs
// when its two low bits are both clear.
std::optional<bool> applicationRunning(const Bytes& reply);

// Authorization byte (first direct value byte): 1 means authorized.
std::optional<bool> authorized(const Bytes& reply);

// Section location reported by an image-information reply.
struct ImageInfo {
    uint8_t set = 0;     // bit 4 of the set/section byte
    uint8_t section = 0; // 1 parameters, 2 firmware, 3 data, 0 none
    uint32_t address = 0;
    uint32_t size = 0; // in 4096-byte units
    uint32_t version = 0;
};
std::optional<ImageInfo> imageInfoOf(const Bytes& reply);

// Records an image-information reply in the accessory's map of that set.
void storeImageInfo(AccessoryInfo& acc, const ImageInfo& info);

// The map of a firmware set: set 0 is imageMap0, any other imageMap1.
std::shared_ptr<ImageMaps> imageMapOf(AccessoryInfo& acc, unsigned set);

// Records a written image in a map; only the three flash sections count.
void recordWrittenImage(ImageMaps& map, const ImageMetadata& image);

// Image-information request for a section of a set.
void setImageInfoRequest(Bytes& packet, uint8_t set, uint8_t section);

// The copy-section command: memory address and the five payload bytes.
struct ReuseCommand {
    uint32_t address = 0x79000000;
    Bytes payload; // (destination << 4) | section, size, 0x0A, 0x0B, 0x0C
};
// Copies `section` of set `fromSet` into the other set. A section that is
// not one of the three flash sections, or a size that does not fit its
// byte, gives the empty command (address 0x79000000, size 0).
ReuseCommand reuseCommand(const AccessoryInfo& acc, uint32_t fromSet, ImageType section);

// A length-prefixed reply value: byte 12 holds n, bytes 16..16+n-1 the
// value. Nothing when the reply is shorter than it claims.
std::optional<Bytes> lengthPrefixedValue(const Bytes& reply);
// The value up to its first zero byte.
Bytes cutAtZero(const Bytes& value);

// Pads with 0xFF to the next multiple of 4096.
Bytes addPadding(Bytes image);
// Write packets per percent of an image.
uint32_t leastCount(size_t unpaddedLength, uint32_t chunkSize);

// The host's answer to an authentication challenge. The derivation is
// the client's: it is a setting, never built in. It must return one
// answer byte per challenge byte.
using ChallengeResponder = std::function<Bytes(const Bytes& serialNumber, const Bytes& challenge)>;

// Holds the installed responder for the engine; set from the client's
// thread, used on the reply thread.
class ChallengeResponderSetting {
public:
    void install(ChallengeResponder responder);
    bool installed() const;
    // The answer, or nothing when no responder is installed or it
    // answered with the wrong length.
    std::optional<Bytes> answer(const Bytes& serialNumber, const Bytes& challenge) const;

private:
    mutable std::mutex mutex_;
    ChallengeResponder responder_;
};

} // namespace VoskLink
