// The codec's vendor configuration: a six-byte global header (byte 0 carried
// over, marker 0xA5, chip type x 8 plus three carried bits, total length,
// descriptor count; little-endian) followed by descriptors that start with
// their length and type. One process-wide reader and one writer; one
// container at a time. Every length is checked against the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kVendorConfigMarker = 0xA5;
constexpr size_t kVendorConfigHeaderSize = 6;
constexpr size_t kVendorConfigMaxData = 0x20000;
constexpr size_t kDescStringMaxText = 48;
// Chip types with a known chip id.
constexpr uint32_t kVendorConfigChipTypes = 26;

enum VendorDescType : uint8_t
{
    DescManufacturer = 1,
    DescProduct = 2,
    DescSerialNumber = 3,
    DescEepInfo = 8,
    DescCodeInfo = 15,
    DescDropped = 31,
    DescSmallCacheCode = 39,
    DescChipVersion = 47,
};

struct VendorConfigGlobal
{
    uint8_t byte0 = 0;
    uint8_t marker = 0;
    uint8_t lowBits = 0;
    uint32_t chipType = 0;
    uint16_t totalLength = 0;
    uint8_t descCount = 0;
    uint8_t eepFlag = 0;
    uint8_t eepValue = 0;
    uint16_t secondVersion = 0;
};

struct VendorDescriptor
{
    uint8_t type = 0;
    // The whole descriptor as stored, header included.
    std::vector<uint8_t> raw;
    // Types 1 to 3.
    std::string text;
};

struct VendorConfigReader
{
    std::vector<uint8_t> data;
    size_t cursor = 0;
    VendorConfigGlobal global;
    bool versionRead = false;
    bool eepRead = false;
    uint16_t chipId = 0;
    VendorDescriptor current;
};

struct VendorConfigWriter
{
    std::vector<uint8_t> data;
    VendorConfigGlobal global;
};

extern VendorConfigReader g_VendorConfig_R;
extern VendorConfigWriter g_VendorConfig_W;

// Chip id of the version descriptor; 0 for a chip type of 26 or more.
uint16_t VendorConfigChipId(uint32_t chipType);

// Forgets the leading descriptors consumed from an earlier container.
void CReadVendorConfig_Reset();
void CReadVendorConfig_SetConfigData(const uint8_t* data, size_t length);
// The header, with the leading chip version and EEPROM information
// descriptors consumed and left out of the count; null without a header.
const VendorConfigGlobal* CReadVendorConfig_GetGlobalDescriptor();
// Null when no whole descriptor lies at the cursor within the data and the
// total length (the long form included: it carries no length here).
const VendorDescriptor* CReadVendorConfig_GetNextDescriptor();
bool CReadVendorConfig_SkipNextDescriptor();

// False for a chip type without a chip id.
bool CWriteVendorConfig_SetGlobalInfo(const VendorConfigGlobal& info, bool withVersion);
// Appends the descriptor as it is; false when it would not fit.
bool CWriteVendorConfig_AddDescriptor(const VendorDescriptor& descriptor);
uint16_t CWriteVendorConfig_GetTotalSize();
// False when the total size plus 128 exceeds `capacity`.
bool CWriteVendorConfig_GetConfigData(uint8_t* out, size_t capacity);

// A string descriptor; false above 48 characters.
bool CDescString_Make(uint8_t type, const std::string& text, VendorDescriptor& out);

// A zeroed holder for a descriptor of `type` on chip `chip`, sized by type
// (some types only on chip 17, or on chips 21 and 24); empty for a type the
// chip does not know.
std::vector<uint8_t> CreateDescriptorByType(uint8_t type, uint32_t chip);

// Rebuilds the container in `buffer` without the descriptors of `type` and
// 31, every other descriptor byte for byte; written back only for chip types
// 6 and 21.
bool RemoveDescType(uint8_t* buffer, size_t length, uint8_t type);
// Adds the string to the writer (as RemoveDescType left it, or a new
// container) and, for chip type 21, writes it into `buffer`.
bool SetDescStringToFW(uint8_t* buffer, size_t length, const std::string& text, uint8_t type, size_t& offset);
