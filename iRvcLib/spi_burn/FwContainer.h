// The firmware container: one process-wide copy of an image file with its
// device-string records and container id, and a backup copy on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kFwMinImageSize = 256;
constexpr size_t kFwSavedStringSize = 64;
// Three texts together, so the three records fit their area.
constexpr size_t kFwDetailTextMax = 29;
constexpr size_t kFwContainerIdBytes = 16;
// Longest path the backup writes, terminator excluded.
constexpr size_t kFwMaxPath = 255;

struct RtsFwInfo
{
    bool loaded = false;
    std::vector<uint8_t> image;
    // Records of length L (header included), type 0x03, L - 2 characters.
    std::vector<uint8_t> detailStr;
    std::vector<uint8_t> containerId;
    char savedStr[3][kFwSavedStringSize] = {};
    std::string containerIdText;
};

extern RtsFwInfo rtsFwInfo;

// Loads the file; false with g_ErrCode 6 when it is empty or unreadable, 7
// when shorter than 256 bytes.
bool FwInit(RtsFwInfo& container, const char* path);
bool FwInitFromBuffer(RtsFwInfo& container, const uint8_t* data, int64_t size);
bool FwReset(RtsFwInfo& container);

// Payloads of the first three records, each cut to 64 bytes with its zero.
void FwGetDetailStrInfo(const RtsFwInfo& container, char* first, char* second, char* third);
// False (area left empty) when the texts are together longer than 29.
bool FwSetDetailStrInfo(RtsFwInfo& container, const char* first, const char* second, const char* third);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" for a full id, lower case.
std::string FwGetContainerID(const RtsFwInfo& container);
// Takes up to 32 digits of `text` (anything else skipped) as byte pairs.
bool FwSetContainerID(RtsFwInfo& container, const char* text);

// Appends the bytes to folder/BackUp/<nameHead><nameTail>.rfw, the folder
// made owner-only. False (g_ErrCode 6) when the path is too long or the file
// cannot be written.
bool FwBackUp(const uint8_t* data, size_t size, const char* folder, const char* nameTail, const char* nameHead);
