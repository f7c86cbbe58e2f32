/*
 * Parses a vendor configuration container through one process-wide reader and builds one through
 * one process-wide writer. SetConfigData copies the bytes and puts the cursor after the six-byte
 * header. GetGlobalDescriptor decodes the header and, at the start only, consumes a chip version
 * and an EEPROM descriptor. GetNextDescriptor then walks the rest. The writer starts with
 * SetGlobalInfo, grows with AddDescriptor and is serialized by GetConfigData, which writes the
 * header last. RemoveDescType and SetDescStringToFW chain both halves, and SetDescStringToFW
 * appends to whatever the writer already holds.
 */
#include "VendorConfig.h"

#include <algorithm>
#include <cstring>

VendorConfigReader g_VendorConfig_R;
VendorConfigWriter g_VendorConfig_W;

namespace {

// Indexed by chip type. Some ids repeat, so an id does not name a single chip type.
const uint16_t kChipIds[kVendorConfigChipTypes] = {
    0x5800, 0x5801, 0x5822, 0x5803, 0x5821, 0x5800, 0x5822, 0x5805, 0x5821, 0x5828, 0x5825, 0x5829, 0x5840,
    0x5832, 0x5826, 0x5880, 0x5841, 0x4020, 0x5842, 0x5806, 0x5843, 0x4040, 0x5847, 0x5846, 0x4042, 0x5852,
};

// Length and type of the descriptor at `at`, or false when it is not whole.
bool descriptorAt(const VendorConfigReader& r, size_t at, size_t& length)
{
    // Both the buffer end and the declared total length bound a descriptor. Example: 100 bytes of
    // data, total 40, a length byte of 4 at 38 ends at 42, so the call returns false.
    const size_t end = std::min<size_t>(r.data.size(), r.global.totalLength);
    if (at + 2 > end)
        return false;
    length = r.data[at];
    // The long form keeps its real length elsewhere: nothing here to trust.
    if (length == 0xFF && r.data[at + 1] >= 0xC0)
        return false;
    // Lengths 0 and 1 are refused, so every accepted descriptor moves the cursor forward.
    return length >= 2 && at + length <= end;
}

void consumeLeading(VendorConfigReader& r)
{
    size_t length = 0;
    // The EEPROM descriptor is taken only right after a chip version descriptor, and each is taken
    // at most once per container.
    if (!r.versionRead && descriptorAt(r, r.cursor, length) && length == 6 && r.data[r.cursor + 1] == DescChipVersion) {
        r.chipId = uint16_t(r.data[r.cursor + 2] | r.data[r.cursor + 3] << 8);
        r.global.secondVersion = uint16_t(r.data[r.cursor + 4] | r.data[r.cursor + 5] << 8);
        r.cursor += length;
        r.versionRead = true;
    }
    if (r.versionRead && !r.eepRead && descriptorAt(r, r.cursor, length) && length == 3
        && r.data[r.cursor + 1] == DescEepInfo) {
        r.global.eepFlag = 1;
        r.global.eepValue = r.data[r.cursor + 2];
        r.cursor += length;
        r.eepRead = true;
    }
}

void put16(std::vector<uint8_t>& data, size_t at, uint16_t value)
{
    data[at] = uint8_t(value);
    data[at + 1] = uint8_t(value >> 8);
}

void writeHeader(VendorConfigWriter& w)
{
    w.data[0] = w.global.byte0;
    w.data[1] = kVendorConfigMarker;
    w.data[2] = uint8_t(w.global.chipType << 3 | (w.global.lowBits & 0x07));
    put16(w.data, 3, w.global.totalLength);
    w.data[5] = w.global.descCount;
}

// The writer's container into `buffer`, the rest erased; the buffer changes
// only when the whole container fits.
bool writeContainerInto(uint8_t* buffer, size_t length)
{
    std::vector<uint8_t> scratch(length, 0xFF);
    if (!CWriteVendorConfig_GetConfigData(scratch.data(), scratch.size()))
        return false;
    std::memcpy(buffer, scratch.data(), length);
    return true;
}

bool chipTypeRebuildable(uint32_t chipType)
{
    return chipType <= 9 || chipType == 11 || chipType == 21;
}

} // namespace

uint16_t VendorConfigChipId(uint32_t chipType)
{
    return chipType < kVendorConfigChipTypes ? kChipIds[chipType] : 0;
}

void CReadVendorConfig_Reset()
{
    g_VendorConfig_R = VendorConfigReader{};
}

void CReadVendorConfig_SetConfigData(const uint8_t* data, size_t length)
{
    VendorConfigReader& r = g_VendorConfig_R;
    length = data ? std::min(length, kVendorConfigMaxData) : 0;
    r.data.assign(data, data + length);
    r.cursor = kVendorConfigHeaderSize;
    r.versionRead = r.eepRead = false;
    r.global = VendorConfigGlobal{};
    CReadVendorConfig_GetGlobalDescriptor();
}

const VendorConfigGlobal* CReadVendorConfig_GetGlobalDescriptor()
{
    VendorConfigReader& r = g_VendorConfig_R;
    if (r.data.size() < kVendorConfigHeaderSize)
        return nullptr;
    // These three come from descriptors, not the header, so they are saved and put back around the
    // re-decode.
    const uint8_t eepFlag = r.global.eepFlag;
    const uint8_t eepValue = r.global.eepValue;
    const uint16_t secondVersion = r.global.secondVersion;
    r.global.byte0 = r.data[0];
    r.global.marker = r.data[1];
    r.global.lowBits = r.data[2] & 0x07;
    r.global.chipType = r.data[2] >> 3;
    r.global.totalLength = uint16_t(r.data[3] | r.data[4] << 8);
    r.global.eepFlag = eepFlag;
    r.global.eepValue = eepValue;
    r.global.secondVersion = secondVersion;
    // Leading descriptors are consumed only while the cursor is still at the header end, so
    // repeated calls never consume past them.
    if (r.cursor == kVendorConfigHeaderSize)
        consumeLeading(r);
    const int consumed = int(r.versionRead) + int(r.eepRead);
    // Example: a header count of 5 with both leading descriptors consumed gives 3. The count never
    // drops below 0.
    r.global.descCount = uint8_t(std::max(0, int(r.data[5]) - consumed));
    return &r.global;
}

const VendorDescriptor* CReadVendorConfig_GetNextDescriptor()
{
    VendorConfigReader& r = g_VendorConfig_R;
    size_t length = 0;
    if (!descriptorAt(r, r.cursor, length))
        return nullptr;
    VendorDescriptor& d = r.current;
    d.raw.assign(r.data.begin() + long(r.cursor), r.data.begin() + long(r.cursor + length));
    d.type = d.raw[1];
    d.text.clear();
    if (d.type >= DescManufacturer && d.type <= DescSerialNumber && length >= 4) {
        // Byte 2 counts the text plus two. Example: raw {8, 2, 6, 3, 'M', 'i', 'c', '1'} gives 6 -
        // 2 = 4 and 8 - 4 = 4 bytes, so "Mic1". The text is further cut at the first NUL and at 48
        // characters.
        const size_t textLength = std::min<size_t>(d.raw[2] >= 2 ? d.raw[2] - 2u : 0, length - 4);
        d.text.assign(d.raw.begin() + 4, d.raw.begin() + 4 + long(textLength));
        d.text = d.text.substr(0, std::min(d.text.find('\0'), kDescStringMaxText));
    }
    r.cursor += length;
    return &d;
}

bool CReadVendorConfig_SkipNextDescriptor()
{
    VendorConfigReader& r = g_VendorConfig_R;
    size_t length = 0;
    if (!descriptorAt(r, r.cursor, length))
        return false;
    r.cursor += length;
    return true;
}

bool CWriteVendorConfig_SetGlobalInfo(const VendorConfigGlobal& info, bool withVersion)
{
    if (info.chipType >= kVendorConfigChipTypes)
        return false;
    VendorConfigWriter& w = g_VendorConfig_W;
    w.global = info;
    w.global.marker = kVendorConfigMarker;
    w.global.totalLength = kVendorConfigHeaderSize;
    w.global.descCount = 0;
    // Header bytes stay zero until GetConfigData fills them in from `global`.
    w.data.assign(kVendorConfigHeaderSize, 0);
    if (withVersion) {
        const uint16_t chipId = VendorConfigChipId(info.chipType);
        // A zero second version is replaced by a fixed default.
        const uint16_t second = info.secondVersion ? info.secondVersion : 0x1060;
        VendorDescriptor version;
        version.type = DescChipVersion;
        version.raw = {6, DescChipVersion, uint8_t(chipId), uint8_t(chipId >> 8), uint8_t(second),
                       uint8_t(second >> 8)};
        // These leading descriptors count in descCount, unlike in the reader's count.
        CWriteVendorConfig_AddDescriptor(version);
    }
    if (info.eepFlag) {
        VendorDescriptor eep;
        eep.type = DescEepInfo;
        eep.raw = {3, DescEepInfo, info.eepValue};
        CWriteVendorConfig_AddDescriptor(eep);
    }
    return true;
}

bool CWriteVendorConfig_AddDescriptor(const VendorDescriptor& descriptor)
{
    VendorConfigWriter& w = g_VendorConfig_W;
    const size_t length = descriptor.raw.size();
    // Kept within the 16-bit total length and the one-byte descriptor count of the header.
    if (length < 2 || w.data.size() < kVendorConfigHeaderSize || w.data.size() + length > 0xFFFF
        || w.global.descCount == 0xFF)
        return false;
    const size_t at = w.data.size();
    w.data.insert(w.data.end(), descriptor.raw.begin(), descriptor.raw.end());
    if (descriptor.type == DescSmallCacheCode && length >= 6)
        put16(w.data, at + 4, uint16_t(at + 8));
    w.global.totalLength = uint16_t(w.data.size());
    ++w.global.descCount;
    return true;
}

uint16_t CWriteVendorConfig_GetTotalSize()
{
    return g_VendorConfig_W.global.totalLength;
}

bool CWriteVendorConfig_GetConfigData(uint8_t* out, size_t capacity)
{
    VendorConfigWriter& w = g_VendorConfig_W;
    if (!out || w.data.size() < kVendorConfigHeaderSize)
        return false;
    writeHeader(w);
    // The header is written before the capacity check, so it is refreshed even when this returns
    // false.
    if (size_t(CWriteVendorConfig_GetTotalSize()) + 128 > capacity)
        return false;
    std::memcpy(out, w.data.data(), w.data.size());
    return true;
}

bool CDescString_Make(uint8_t type, const std::string& text, VendorDescriptor& out)
{
    if (text.size() > kDescStringMaxText)
        return false;
    out.type = type;
    out.text = text;
    // Layout: total length, type, text length plus two, 0x03, then the text. With 48 characters
    // the first byte is 52.
    out.raw = {uint8_t(text.size() + 4), type, uint8_t(text.size() + 2), 0x03};
    out.raw.insert(out.raw.end(), text.begin(), text.end());
    return true;
}

std::vector<uint8_t> CreateDescriptorByType(uint8_t type, uint32_t chip)
{
    struct Size
    {
        uint8_t first, last;
        uint32_t bytes;
    };
    static const Size common[] = {{1, 3, 56}, {4, 4, 6}, {15, 15, 0x20010}};
    static const Size chip17[] = {
        {8, 8, 28},     {9, 9, 8},       {10, 10, 16},  {47, 47, 16}, {11, 11, 4},  {12, 12, 62},
        {16, 16, 30},   {27, 33, 1024},  {48, 48, 104}, {52, 52, 104}, {49, 51, 56}, {53, 55, 56},
        {56, 57, 72},   {58, 58, 48},
    };
    static const Size chips21And24[] = {
        {14, 14, 24}, {39, 39, 8208}, {64, 64, 16}, {68, 70, 16}, {73, 73, 16},
        {65, 67, 18}, {71, 71, 12},   {72, 72, 6},  {74, 74, 10},
    };
    auto find = [type](const Size* begin, const Size* end) -> uint32_t {
        const Size* s = std::find_if(begin, end, [type](const Size& r) { return type >= r.first && type <= r.last; });
        return s != end ? s->bytes : 0;
    };
    // The chip tables are searched only when the common table has no size for the type. Example:
    // type 30 on chip 17 falls in range 27 to 33, so 1024 bytes.
    uint32_t bytes = find(std::begin(common), std::end(common));
    if (bytes == 0 && chip == 17)
        bytes = find(std::begin(chip17), std::end(chip17));
    if (bytes == 0 && (chip == 21 || chip == 24))
        bytes = find(std::begin(chips21And24), std::end(chips21And24));
    return std::vector<uint8_t>(bytes, 0);
}

bool RemoveDescType(uint8_t* buffer, size_t length, uint8_t type)
{
    if (!buffer)
        return false;
    CReadVendorConfig_SetConfigData(buffer, length);
    const VendorConfigGlobal* global = CReadVendorConfig_GetGlobalDescriptor();
    if (!global || global->marker != kVendorConfigMarker || !chipTypeRebuildable(global->chipType))
        return false;
    const VendorConfigGlobal info = *global;
    // The chip version descriptor is always rebuilt, and the EEPROM one is rebuilt when the header
    // had it.
    if (!CWriteVendorConfig_SetGlobalInfo(info, true))
        return false;
    unsigned left = info.descCount;
    for (; left > 0; --left) {
        const VendorDescriptor* d = CReadVendorConfig_GetNextDescriptor();
        if (!d) {
            // Skip applies the same check as GetNextDescriptor, so a refused descriptor ends the
            // loop, and `left` stays above zero.
            if (!CReadVendorConfig_SkipNextDescriptor())
                break;
            continue;
        }
        if (d->type == DescDropped || d->type == type)
            continue;
        VendorDescriptor copy = *d;
        // String descriptors are rebuilt from their parsed text, not copied as stored.
        if (d->type >= DescManufacturer && d->type <= DescSerialNumber && !CDescString_Make(d->type, d->text, copy))
            return false;
        if (!CWriteVendorConfig_AddDescriptor(copy))
            return false;
    }
    if (left > 0)
        return false;
    // For other chip types the rebuilt container stays in the writer and the buffer is untouched.
    if (info.chipType != 6 && info.chipType != 21)
        return false;
    return writeContainerInto(buffer, length);
}

bool SetDescStringToFW(uint8_t* buffer, size_t length, const std::string& text, uint8_t type, size_t& offset)
{
    if (!buffer || length == 0)
        return false;
    CReadVendorConfig_SetConfigData(buffer, length);
    const VendorConfigGlobal* global = CReadVendorConfig_GetGlobalDescriptor();
    const bool marked = global && global->marker == kVendorConfigMarker;
    const bool chip21 = global && global->chipType == 21;
    // With a marked container the writer is not reset, and the string is appended to what
    // RemoveDescType left there.
    if (!marked) {
        VendorConfigGlobal info;
        info.byte0 = 0x30;
        info.lowBits = 1;
        info.chipType = 1;
        info.eepFlag = 1;
        info.eepValue = 0xC2;
        CWriteVendorConfig_SetGlobalInfo(info, true);
    }
    VendorDescriptor string;
    if (!CDescString_Make(type, text, string))
        return false;
    // Where the text will start in the container: four bytes past the start of the new descriptor.
    offset = g_VendorConfig_W.data.size() + 4;
    // The descriptor is appended even when it is not written back; only a buffer of chip type 21
    // is rewritten.
    return CWriteVendorConfig_AddDescriptor(string) && chip21 && writeContainerInto(buffer, length);
}
