/*
 * Holds the codec library's process-wide USB state and turns its requests into libusb control
 * transfers. The id pool decides which attached device a scan picks. RH_Open keeps that one handle
 * in g_Dev and reads the device id, and each later request goes through sendRequest on that handle
 * until RH_Close. The RH_ commands are fixed vendor requests, sent as device-to-host or
 * host-to-device transfers, with libusb failures mapped to the library's status codes.
 */
#include "RvcUsb.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

// Sixteen entries are set and the other 48 stay zero, so their used flag keeps them out of every
// match.
uint16_t g_pidvidCouple[kRvcPoolSize][4] = {
    {1, 0x0BDA, 0, 0x4042}, {1, 0x0BDA, 0, 0x4040}, {1, 0x0BDA, 0, 0x4900}, {1, 0x0BDA, 0, 0x4B04},
    {1, 0x0BDA, 0, 0x4B07}, {1, 0x0BDA, 0, 0x4B08}, {1, 0x0BDA, 0, 0x4B09}, {1, 0x0BDA, 0, 0x4A22},
    {1, 0x0951, 0, 0x16FC}, {1, 0x0951, 0, 0x16FD}, {1, 0x0951, 0, 0x16FE}, {1, 0x0951, 0, 0x16FF},
    {1, 0x0951, 0, 0x1702}, {1, 0x0951, 0, 0x1703}, {1, 0x0BDA, 0, 0x4B0A}, {1, 0x0BDA, 0, 0x4B0E},
};
libusb_device_handle* g_Dev = nullptr;
uint32_t g_UACDevID = 0;
uint32_t g_ErrCode = 0;

namespace {

enum : uint16_t
{
    PoolUsed,
    PoolVendor,
    PoolSecond,
    PoolProduct,
};

constexpr uint16_t kDevIdAddress = 0xFE21;
constexpr uint16_t kRealtekVendorId = 0x0BDA;

// The context lives until the process ends; made on first use.
libusb_context* context()
{
    // The lambda runs once; a failed libusb_init leaves null for good, so RvcUsbInit and every
    // later scan fail for the rest of the process.
    static libusb_context* ctx = [] {
        libusb_context* made = nullptr;
        return libusb_init(&made) == 0 ? made : nullptr;
    }();
    return ctx;
}

RvcStatus statusOf(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_ERROR_NO_DEVICE: return kRvcDeviceGone;
    case LIBUSB_ERROR_TIMEOUT: return kRvcTimeout;
    case LIBUSB_ERROR_PIPE: return kRvcStall;
    case LIBUSB_ERROR_INVALID_PARAM: return kRvcBadArgument;
    default: return kRvcError;
    }
}

// libusb reports the bytes moved in either direction, so an outgoing request that sends fewer than
// wLength bytes also fails, and a zero-length request succeeds on a result of 0.
RvcStatus sendRequest(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex, uint16_t wLength,
                      void* data)
{
    if (!g_Dev)
        return kRvcNoDeviceOpen;
    if (wLength > 0 && !data)
        return kRvcBadArgument;
    const int result = libusb_control_transfer(g_Dev, bmRequestType, bRequest, wValue, wIndex,
                                               static_cast<unsigned char*>(data), wLength, kRvcRequestTimeoutMs);
    if (result < 0)
        return statusOf(result);
    // Half a register is no register: a short transfer fails the request.
    if (result != wLength)
        return kRvcShortTransfer;
    return kRvcSuccess;
}

bool isKnownDevId(uint32_t id)
{
    return id == 0xB010 || id == 0xF010 || id == 0xC010 || id == 0xD010;
}

// Walks the attached devices; `open` set: opens the first pool device.
bool scan(bool open)
{
    libusb_context* ctx = context();
    libusb_device** list = nullptr;
    const ssize_t count = ctx ? libusb_get_device_list(ctx, &list) : -1;
    if (count < 0) {
        g_ErrCode = 2;
        return false;
    }
    libusb_device* chosen = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) {
            g_ErrCode = 4;
            continue;
        }
        if (isInVidPidPool(descriptor.idVendor, descriptor.idProduct)) {
            chosen = list[i];
            break;
        }
    }
    bool ok = chosen != nullptr;
    if (!ok)
        g_ErrCode = 5;
    if (ok && open) {
        libusb_device_handle* handle = nullptr;
        // libusb_open takes its own device reference, so the handle outlives the list freed below.
        ok = libusb_open(chosen, &handle) == 0 && handle;
        if (ok)
            g_Dev = handle;
        else
            g_ErrCode = 5;
    }
    libusb_free_device_list(list, 1);
    return ok;
}

} // namespace

bool RvcUsbInit()
{
    return context() != nullptr;
}

void AssignVidPidDev() {}

// Empties all 64 entries, then puts the pair in entry 0 with second id 0; the product id comes
// first among the arguments.
void Clear_and_SetVidPidDev(uint16_t productId, uint16_t vendorId)
{
    std::memset(g_pidvidCouple, 0, sizeof g_pidvidCouple);
    g_pidvidCouple[0][PoolUsed] = 1;
    g_pidvidCouple[0][PoolVendor] = vendorId;
    g_pidvidCouple[0][PoolProduct] = productId;
}

// Compares vendor and product only; isInVidPidPidPool also compares the second id, which is 0 in
// each entry made here.
bool isInVidPidPool(uint16_t vendorId, uint16_t productId)
{
    return std::any_of(std::begin(g_pidvidCouple), std::end(g_pidvidCouple), [&](const uint16_t* entry) {
        return entry[PoolUsed] == 1 && entry[PoolVendor] == vendorId && entry[PoolProduct] == productId;
    });
}

bool isInVidPidPidPool(uint16_t vendorId, uint16_t secondId, uint16_t productId)
{
    return std::any_of(std::begin(g_pidvidCouple), std::end(g_pidvidCouple), [&](const uint16_t* entry) {
        return entry[PoolUsed] == 1 && entry[PoolVendor] == vendorId && entry[PoolSecond] == secondId
               && entry[PoolProduct] == productId;
    });
}

bool IsExistDevice()
{
    return scan(false);
}

// A failed id read does not fail the open: the id is taken as zero, reported as unknown, and true
// is still returned.
bool RH_Open()
{
    // One slot: a second open would lose the first handle.
    if (g_Dev) {
        g_ErrCode = 5;
        return false;
    }
    if (!scan(true))
        return false;
    // Cleared first so that an earlier device's id does not outlive that device.
    g_UACDevID = 0;
    uint8_t id[2] = {0, 0};
    if (RH_ReadMem(kDevIdAddress, id, sizeof id) != kRvcSuccess)
        id[0] = id[1] = 0;
    // Only the top nibble of each byte counts: bytes 0x1A and 0xB3 give 0x10 | 0xB000 = 0xB010.
    const uint32_t devId = uint32_t(id[0] & 0xF0) | (uint32_t(id[1] & 0xF0) << 8);
    if (isKnownDevId(devId))
        g_UACDevID = devId;
    else
        std::printf("Unknown UAC Device ID! \n");
    return true;
}

void RH_Close()
{
    if (!g_Dev)
        return;
    libusb_close(g_Dev);
    g_Dev = nullptr;
}

RvcStatus openDevice()
{
    return RH_Open() ? kRvcSuccess : kRvcError;
}

int closeDevice()
{
    RH_Close();
    return 1;
}

// All four proxies send the same request; bmRequestType alone sets the direction and the request
// type.
RvcStatus Proxy_SendClassCmd(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                             uint16_t wLength, void* data)
{
    return sendRequest(bmRequestType, bRequest, wValue, wIndex, wLength, data);
}

RvcStatus Proxy_SendVendorCmd(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                              uint16_t wLength, void* data)
{
    return sendRequest(bmRequestType, bRequest, wValue, wIndex, wLength, data);
}

RvcStatus Proxy_SendClassCmdTo(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                               uint16_t wLength, void* data)
{
    return sendRequest(bmRequestType, bRequest, wValue, wIndex, wLength, data);
}

RvcStatus Proxy_SendVendorCmd2(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                               uint16_t wLength, void* data)
{
    return sendRequest(bmRequestType, bRequest, wValue, wIndex, wLength, data);
}

namespace {

// Vendor requests to the device: 0xC0 is device to host, 0x40 is host to device.
constexpr uint8_t kIn = 0xC0;
constexpr uint8_t kOut = 0x40;

RvcStatus vendorIn(uint8_t request, uint16_t wValue, uint16_t wIndex, uint16_t length, uint8_t* buffer)
{
    return Proxy_SendVendorCmd(kIn, request, wValue, wIndex, length, buffer);
}

RvcStatus vendorOut(uint8_t request, uint16_t wValue, uint16_t wIndex, uint16_t length, const uint8_t* buffer)
{
    // Host-to-device requests never write into the buffer.
    return Proxy_SendVendorCmd(kOut, request, wValue, wIndex, length, const_cast<uint8_t*>(buffer));
}

} // namespace

RvcStatus RH_ReadMem(uint16_t address, uint8_t* buffer, uint16_t length)
{
    return vendorIn(0x25, 0, address, length, buffer);
}

RvcStatus RH_WriteMem(uint16_t address, const uint8_t* buffer, uint16_t length)
{
    return vendorOut(0x24, 0, address, length, buffer);
}

RvcStatus RH_GetDevId(uint8_t* buffer)
{
    return vendorIn(0x25, 0, kDevIdAddress, 2, buffer);
}

RvcStatus RH_ReadSr(uint8_t* buffer)
{
    return vendorIn(0x30, 0, 0, 1, buffer);
}

RvcStatus RH_WriteSr(const uint8_t* buffer)
{
    return vendorOut(0x31, 0, 0, 1, buffer);
}

RvcStatus RH_EraseFlash()
{
    return vendorOut(0x32, 0, 0, 0, nullptr);
}

// Only the low 16 bits of the address travel, in wIndex; RH_ReadFlash_Cmd carries four more bits.
RvcStatus RH_WriteFlash(uint32_t address, const uint8_t* buffer, uint16_t length)
{
    return vendorOut(0x2F, 0, static_cast<uint16_t>(address & 0xFFFF), length, buffer);
}

RvcStatus RH_ReadFlash(uint32_t address, uint8_t* buffer, uint16_t length)
{
    return vendorIn(0x2E, 0, static_cast<uint16_t>(address & 0xFFFF), length, buffer);
}

RvcStatus RH_ReadFlash_Cmd(uint32_t address, uint8_t* buffer, uint32_t length)
{
    // The high byte of wValue packs address bits 16-19 in its low nibble and length bits 16-19 in
    // its high nibble: address 0x31234 and length 0x10200 give wValue 0x1300, wIndex 0x1234 and
    // wLength 0x0200.
    const uint16_t high = static_cast<uint16_t>(((address >> 16) & 0x0F) | (((length >> 16) & 0x0F) << 4));
    return vendorIn(0x2E, static_cast<uint16_t>(high << 8), static_cast<uint16_t>(address & 0xFFFF),
                    static_cast<uint16_t>(length & 0xFFFF), buffer);
}

RvcStatus RH_Status(uint8_t* buffer)
{
    if (!buffer)
        return kRvcBadArgument;
    // Block n is requested with wValue n and lands at byte 8n, so blocks before a failure stay
    // filled.
    for (uint16_t block = 0; block < kRvcStatusBlocks; ++block) {
        const RvcStatus status = vendorIn(0x07, block, 0, kRvcStatusBlockSize, buffer + kRvcStatusBlockSize * block);
        if (status != kRvcSuccess)
            return status;
    }
    return kRvcSuccess;
}

RvcStatus RH_HubReset()
{
    return vendorOut(0x01, 0, 0, 0, nullptr);
}

RvcStatus RH_HubResetRom()
{
    return vendorOut(0x20, 0, 0, 0, nullptr);
}

RvcStatus RH_HubResetRomEx()
{
    return vendorOut(0x20, 5, 0, 0, nullptr);
}

RvcStatus RH_HubResetCode()
{
    return vendorOut(0x22, 0, 0, 0, nullptr);
}

RvcStatus RH_WriteTag()
{
    return vendorOut(0x34, 0, 0, 0, nullptr);
}

// wIndex carries the vendor id 0x0BDA, and the caller's value goes in wValue.
RvcStatus RH_VdCmdEnable(uint16_t value)
{
    return vendorOut(0x02, value, kRealtekVendorId, 0, nullptr);
}

// A null or zero-size destination still consumes its record, and destinations past the stopping
// record are left untouched. Bytes {5, 3, 'a', 'b', 'c', 4, 3, 'x', 'y'} with length 9 give first
// "abc" and second "xy", and leave third as it was; the second byte of each header is never read.
void GetStrInfo(const uint8_t* buffer, size_t length, char* first, size_t firstSize, char* second,
                size_t secondSize, char* third, size_t thirdSize)
{
    char* const targets[] = {first, second, third};
    const size_t sizes[] = {firstSize, secondSize, thirdSize};
    if (!buffer)
        return;
    size_t offset = 0;
    for (size_t i = 0; i < 3; ++i) {
        // Each record is checked to fit, so offset never passes length and this subtraction cannot
        // wrap.
        if (length - offset < 2)
            return;
        const size_t recordLength = buffer[offset];
        if (recordLength < 2 || recordLength > length - offset)
            return;
        if (targets[i] && sizes[i] > 0) {
            // Leaves room for the terminator: a 10-byte payload into a 4-byte destination copies
            // three bytes.
            const size_t copied = std::min(recordLength - 2, sizes[i] - 1);
            std::memcpy(targets[i], buffer + offset + 2, copied);
            targets[i][copied] = '\0';
        }
        offset += recordLength;
    }
}
