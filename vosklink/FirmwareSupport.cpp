/*
 * Decodes fixed-offset fields of accessory replies into optional values and builds the byte forms
 * of image-update requests. Replies that are too short give nothing rather than a default. Section
 * locations learned from image-information replies, or from images just written, go into the
 * accessory's per-set maps. reuseCommand reads those maps back to build a copy into the other set.
 * The challenge responder is a locked holder: a client thread installs it and the reply path calls
 * it.
 */
#include "FirmwareSupport.h"

#include "GenericCommands.h"

namespace VoskLink {

using namespace FirmwareWire;

FirmwareSetState FirmwareSetState::fromByte(uint8_t b)
{
    FirmwareSetState s;
    s.raw = b;
    // Example: 0x1A has bits 1, 3 and 4 set, so currentSet, setZeroValid and setOneValid are true
    // and nextSet is false.
    s.nextSet = (b & 0x01) != 0;
    s.currentSet = (b & 0x02) != 0;
    s.setZeroValid = (b & 0x08) != 0;
    s.setOneValid = (b & 0x10) != 0;
    return s;
}

bool FirmwareSetState::setValid(unsigned set) const
{
    // Bit set + 3 holds the validity; beyond bit 7 there is none.
    const unsigned bit = set + 3;
    // Set 0 reads bit 3 and set 1 reads bit 4; sets 2 to 4 read bits 5 to 7 of raw, and larger
    // sets give false.
    return bit <= 7 && ((raw >> bit) & 1) != 0;
}

std::optional<uint8_t> replyByte(const Bytes& reply, size_t at)
{
    if (at >= reply.size())
        return std::nullopt;
    return reply[at];
}

std::optional<FirmwareSetState> firmwareSetOf(const Bytes& reply)
{
    if (auto b = replyByte(reply, kDirectValue))
        return FirmwareSetState::fromByte(*b);
    return std::nullopt;
}

std::optional<bool> applicationRunning(const Bytes& reply)
{
    // Either low bit set counts as running: 0x02 gives true, 0x04 gives false.
    if (auto b = replyByte(reply, kBufferedValue))
        return (*b & 0x03) != 0;
    return std::nullopt;
}

std::optional<bool> authorized(const Bytes& reply)
{
    // Only exactly 1 is authorized; 2 or 0xFF give false.
    if (auto b = replyByte(reply, kDirectValue))
        return *b == 1;
    return std::nullopt;
}

std::optional<ImageInfo> imageInfoOf(const Bytes& reply)
{
    // The version is read from indices 24 to 26, so anything under 27 bytes is refused.
    if (reply.size() < 27)
        return std::nullopt;
    ImageInfo info;
    info.set = (reply[kSetSection] & 0x10) ? 1 : 0;
    info.section = reply[kSetSection] & 0x03;
    info.address = getLE32(reply, 16);
    info.size = getLE32(reply, 20);
    // The version is three big-endian bytes: 0x01 0x02 0x03 gives 0x010203. Address and size above
    // are little-endian.
    info.version = (uint32_t(reply[24]) << 16) | (uint32_t(reply[25]) << 8) | reply[26];
    return info;
}

std::shared_ptr<ImageMaps> imageMapOf(AccessoryInfo& acc, unsigned set)
{
    auto& map = set == 0 ? acc.imageMap0 : acc.imageMap1;
    // Maps are created on first use, so storing section 0 still leaves an empty map behind.
    if (!map)
        map = std::make_shared<ImageMaps>();
    return map;
}

void storeImageInfo(AccessoryInfo& acc, const ImageInfo& info)
{
    auto map = imageMapOf(acc, info.set);
    switch (info.section) {
    case 1:
        map->paramsAddress = info.address;
        map->paramsSize = info.size;
        map->paramsVersion = info.version;
        break;
    case 2:
        map->firmwareAddress = info.address;
        map->firmwareSize = info.size;
        map->firmwareVersion = info.version;
        break;
    case 3:
        map->dataAddress = info.address;
        map->dataSize = info.size;
        map->dataVersion = info.version;
        break;
    default:
        break;
    }
}

void recordWrittenImage(ImageMaps& map, const ImageMetadata& image)
{
    // The size is stored in whole 4096-byte units, truncating: 8192 bytes give 2 and 5000 give 1.
    const auto units = static_cast<uint32_t>(image.image.size() / kImageUnit);
    switch (image.imageType) {
    case ImageType::Parameters:
        map.paramsAddress = image.address;
        map.paramsSize = units;
        map.paramsVersion = image.version;
        break;
    case ImageType::Firmware:
        map.firmwareAddress = image.address;
        map.firmwareSize = units;
        map.firmwareVersion = image.version;
        break;
    case ImageType::Data:
        map.dataAddress = image.address;
        map.dataSize = units;
        map.dataVersion = image.version;
        break;
    case ImageType::None:
    case ImageType::Persist:
        break;
    }
}

void setImageInfoRequest(Bytes& packet, uint8_t set, uint8_t section)
{
    // A packet that cannot hold byte 12 is left untouched. Set 1, section 2 writes 0x12 at byte
    // 10.
    if (packet.size() <= kDirectValue)
        return;
    packet[kSetSection] = static_cast<uint8_t>((set << 4) | section);
    packet[kDirectValue] = kImageInfoRequest;
}

ReuseCommand reuseCommand(const AccessoryInfo& acc, uint32_t fromSet, ImageType section)
{
    const auto& source = fromSet != 0 ? acc.imageMap1 : acc.imageMap0;
    const uint8_t destination = fromSet == 0 ? 1 : 0;
    ReuseCommand cmd;
    uint32_t address = 0;
    uint32_t size = 0;
    bool known = source != nullptr;
    if (known) {
        switch (section) {
        case ImageType::Parameters:
            address = source->paramsAddress;
            size = source->paramsSize;
            break;
        case ImageType::Firmware:
            address = source->firmwareAddress;
            size = source->firmwareSize;
            break;
        case ImageType::Data:
            address = source->dataAddress;
            size = source->dataSize;
            break;
        default:
            known = false;
            break;
        }
    }
    // A size beyond one byte, or an address beyond 24 bits, cannot be
    // said in the command; copying a truncated section would leave the
    // other set broken.
    if (!known || size > 0xFF || address > 0x00FFFFFF) {
        address = 0;
        size = 0;
    }
    // Example: a firmware section of set 0 at 0x001000 with size 0x20 gives address 0x79001000, a
    // first payload byte with destination 1 in its high nibble, and size byte 0x20.
    cmd.address = address | 0x79000000;
    cmd.payload = {static_cast<uint8_t>((destination << 4) | (static_cast<uint32_t>(section) & 0x0F)),
                   static_cast<uint8_t>(size), 0x0A, 0x0B, 0x0C};
    return cmd;
}

std::optional<Bytes> lengthPrefixedValue(const Bytes& reply)
{
    auto n = replyByte(reply, kDirectValue);
    // Example: n = 3 needs at least 19 bytes and yields bytes 16 to 18.
    if (!n || reply.size() < kBufferedValue + *n)
        return std::nullopt;
    return Bytes(reply.begin() + kBufferedValue, reply.begin() + kBufferedValue + *n);
}

Bytes cutAtZero(const Bytes& value)
{
    Bytes out;
    for (uint8_t b : value) {
        if (b == 0)
            break;
        out.push_back(b);
    }
    return out;
}

Bytes addPadding(Bytes image)
{
    const size_t r = image.size() % kImageUnit;
    // Example: 5000 bytes leave r = 904, so 3192 bytes of 0xFF bring it to 8192. An empty image
    // stays empty.
    if (r != 0)
        image.resize(image.size() + kImageUnit - r, 0xFF);
    return image;
}

uint32_t leastCount(size_t unpaddedLength, uint32_t chunkSize)
{
    if (chunkSize == 0)
        return 0;
    // Example: 1,000,000 bytes with 100-byte chunks give 10000 / 100 = 100 packets per percent.
    return static_cast<uint32_t>((unpaddedLength / 100) / chunkSize);
}

void ChallengeResponderSetting::install(ChallengeResponder responder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Installing an empty function makes installed() false and answer() give nothing.
    responder_ = std::move(responder);
}

bool ChallengeResponderSetting::installed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<bool>(responder_);
}

std::optional<Bytes> ChallengeResponderSetting::answer(const Bytes& serialNumber, const Bytes& challenge) const
{
    ChallengeResponder responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The responder is copied under the lock, so a concurrent install cannot change it
        // mid-call.
        responder = responder_;
    }
    // Called outside the lock: the client's derivation may take its time.
    if (!responder)
        return std::nullopt;
    Bytes out = responder(serialNumber, challenge);
    if (out.size() != challenge.size())
        return std::nullopt;
    return out;
}

} // namespace VoskLink
