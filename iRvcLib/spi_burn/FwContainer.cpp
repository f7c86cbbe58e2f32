/*
 * Loads a firmware image into an RtsFwInfo container, either from a file or from a buffer. It also
 * builds and reads back the container's device-string records, formats and parses its container
 * id, and appends a backup copy of bytes to disk. FwInit reads the whole file and passes the bytes
 * to FwInitFromBuffer. FwInitFromBuffer resets the container before anything else, so a failed
 * load always leaves `loaded` false. Each failure path sets g_ErrCode (6 for bad input or I/O, 7
 * for a short image) and returns false.
 */
#include "FwContainer.h"

#include "GenFun.h"
#include "RvcUsb.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The process-wide container. Every function below works on whichever container it is passed, this
// one included.
RtsFwInfo rtsFwInfo;

bool FwInit(RtsFwInfo& container, const char* path)
{
    // GF_CalcFileSize gives 0xFFFFFFFF for a file it cannot open or one of 4 GiB or more. Both
    // that value and an empty file take the reset path with error 6.
    const uint32_t size = GF_CalcFileSize(path);
    if (size == 0 || size == 0xFFFFFFFF) {
        FwReset(container);
        g_ErrCode = 6;
        return false;
    }
    std::vector<uint8_t> bytes(size);
    FILE* file = std::fopen(path, "rb");
    // A short read counts as a failure, the same as a failed open. The file is closed either way
    // before the result is checked.
    const bool read = file && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        std::fclose(file);
    if (!read) {
        FwReset(container);
        g_ErrCode = 6;
        return false;
    }
    // FwInitFromBuffer resets the container again and applies the minimum-size check.
    return FwInitFromBuffer(container, bytes.data(), int64_t(bytes.size()));
}

bool FwInitFromBuffer(RtsFwInfo& container, const uint8_t* data, int64_t size)
{
    // Resetting first means every failing exit below leaves no image from an earlier load marked
    // as loaded.
    FwReset(container);
    if (size <= 0 || !data) {
        g_ErrCode = 6;
        return false;
    }
    // The bytes are copied before the size check. For example, 100 bytes stay in `image` with
    // `loaded` false, g_ErrCode 7 and a false result.
    container.image.assign(data, data + size);
    if (size_t(size) < kFwMinImageSize) {
        g_ErrCode = 7;
        return false;
    }
    container.loaded = true;
    return true;
}

bool FwReset(RtsFwInfo& container)
{
    container.loaded = false;
    container.image.clear();
    // Asks the vector to give up its storage as well as emptying it. `savedStr` and
    // `containerIdText` are not touched here.
    container.image.shrink_to_fit();
    container.detailStr.clear();
    container.containerId.clear();
    return true;
}

void FwGetDetailStrInfo(const RtsFwInfo& container, char* first, char* second, char* third)
{
    // Each non-null output starts as an empty string, so it still reads as empty if GetStrInfo
    // writes nothing to it.
    for (char* s : {first, second, third})
        if (s)
            s[0] = '\0';
    GetStrInfo(container.detailStr.data(), container.detailStr.size(), first, kFwSavedStringSize, second,
               kFwSavedStringSize, third, kFwSavedStringSize);
}

bool FwSetDetailStrInfo(RtsFwInfo& container, const char* first, const char* second, const char* third)
{
    // Cleared before the length check, so a refused call leaves the area empty and does not keep
    // the previous records.
    container.detailStr.clear();
    // A null text counts as an empty one and still produces a record.
    const char* const texts[] = {first ? first : "", second ? second : "", third ? third : ""};
    size_t total = 0;
    for (const char* text : texts)
        total += std::strlen(text);
    if (total > kFwDetailTextMax)
        return false;
    for (size_t i = 0; i < 3; ++i) {
        const size_t length = std::strlen(texts[i]);
        // The length byte counts itself and the type byte. "AB" becomes 04 03 'A' 'B', and an
        // empty text becomes 02 03. Three texts at the 29-character limit take 35 bytes.
        container.detailStr.push_back(uint8_t(length + 2));
        container.detailStr.push_back(0x03);
        container.detailStr.insert(container.detailStr.end(), texts[i], texts[i] + length);
        // snprintf cuts each saved copy to 63 characters plus its terminator.
        std::snprintf(container.savedStr[i], kFwSavedStringSize, "%s", texts[i]);
    }
    return true;
}

std::string FwGetContainerID(const RtsFwInfo& container)
{
    // Two lower-case digits per byte, with a dash after bytes 3, 5, 7 and 9 (counting from zero).
    // Sixteen bytes give the 8-4-4-4-12 form, and an empty id gives "{}".
    std::string out = "{";
    for (size_t i = 0; i < container.containerId.size(); ++i) {
        out += GF_Hex2Char(uint8_t(container.containerId[i] >> 4));
        out += GF_Hex2Char(uint8_t(container.containerId[i] & 0x0F));
        if (i == 3 || i == 5 || i == 7 || i == 9)
            out += '-';
    }
    out += '}';
    return out;
}

bool FwSetContainerID(RtsFwInfo& container, const char* text)
{
    container.containerId.clear();
    container.containerIdText = text ? text : "";
    std::string digits;
    // Braces, dashes and other characters GF_IsHex rejects are skipped. Collection stops after 32
    // accepted characters.
    for (const char* p = text; p && *p && digits.size() < 2 * kFwContainerIdBytes; ++p)
        if (GF_IsHex(*p))
            digits += *p;
    // Digits are taken in pairs as high*16+low, so an odd last digit is dropped. Always returns
    // true.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        container.containerId.push_back(uint8_t(GF_Char2Hex(digits[i]) * 16 + GF_Char2Hex(digits[i + 1])));
    return true;
}

bool FwBackUp(const uint8_t* data, size_t size, const char* folder, const char* nameTail, const char* nameHead)
{
    // Null data is accepted only together with a zero size.
    if (!folder || !nameTail || !nameHead || (!data && size > 0)) {
        g_ErrCode = 6;
        return false;
    }
    const std::string dir = std::string(folder) + "/BackUp/";
    const std::string path = dir + nameHead + nameTail + ".rfw";
    // The length is checked before any folder or file is created.
    if (path.size() > kFwMaxPath) {
        std::printf("FwBackUp: path too long\n");
        g_ErrCode = 6;
        return false;
    }
    // Only the final BackUp folder is created, so `folder` itself must already exist. An existing
    // BackUp folder is accepted as it is.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        g_ErrCode = 6;
        return false;
    }
    // "a+" appends, so backups written with the same names pile up in one file.
    FILE* file = std::fopen(path.c_str(), "a+");
    if (!file) {
        g_ErrCode = 6;
        return false;
    }
    bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose's result counts too, since buffered bytes are written out there.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        g_ErrCode = 6;
    return ok;
}
