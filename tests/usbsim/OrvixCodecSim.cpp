#include "OrvixCodecSim.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

namespace UsbSim {

namespace {

constexpr uint16_t kDevIdAddress = 0xFE21;
constexpr uint16_t kRomFlagAddress = 0xC2A8;
constexpr unsigned kMcu = OrvixModel::OrvixHeadset::McuDevice >> 1;
constexpr unsigned kCodec = OrvixModel::OrvixHeadset::CodecDevice >> 1;

// Window register number, or -1 when the address names a codec register.
int windowRegister(const std::vector<uint8_t>& address)
{
    if (address.size() == 2 && address[0] == 0 && address[1] <= 4)
        return address[1];
    return -1;
}

unsigned registerNumber(const std::vector<uint8_t>& address)
{
    unsigned reg = 0;
    for (size_t i = 0; i < address.size() && i < 4; ++i)
        reg |= unsigned(address[i]) << (8 * i);
    return reg;
}

} // namespace

OrvixCodecSim::OrvixCodecSim(const Options& options) : Device(options.vendorId, options.productId), options_(options)
{
    memory_[kDevIdAddress] = options.devId[0];
    memory_[kDevIdAddress + 1] = options.devId[1];
}

std::shared_ptr<OrvixCodecSim> OrvixCodecSim::plug(const Options& options)
{
    auto codec = std::make_shared<OrvixCodecSim>(options);
    Bus::instance().plug(codec);
    return codec;
}

int OrvixCodecSim::onControl(const Setup& setup, uint8_t* data)
{
    if (setup.requestType == 0xC0 && setup.request == 0x25)
        return readMemory(setup, data);
    if (setup.requestType == 0x40 && setup.request == 0x24)
        return writeMemory(setup, data);
    if (setup.requestType == 0x40 && setup.request == 0x3D)
        return bridgeAddress(setup, data);
    if (setup.requestType == 0xC0 && setup.request == 0x3D)
        return bridgeRead(setup, data);
    if (setup.requestType == 0x40 && setup.request == 0x3E)
        return bridgeWrite(setup, data);
    return onVendorRequest(setup, data);
}

int OrvixCodecSim::onVendorRequest(const Setup& setup, uint8_t* data)
{
    return flashRequest(setup, data);
}

int OrvixCodecSim::readMemory(const Setup& setup, uint8_t* data)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    for (unsigned i = 0; i < setup.length; ++i) {
        const auto address = uint16_t(setup.index + i);
        const auto it = memory_.find(address);
        // The ROM flag follows the mode unless a test set it.
        data[i] = it != memory_.end() ? it->second : address == kRomFlagAddress ? (romMode_ ? 0 : 1) : 0;
    }
    return setup.length;
}

int OrvixCodecSim::writeMemory(const Setup& setup, const uint8_t* data)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    for (unsigned i = 0; i < setup.length; ++i)
        memory_[uint16_t(setup.index + i)] = data[i];
    return setup.length;
}

int OrvixCodecSim::flashRequest(const Setup& setup, uint8_t* data)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    const bool unlocked = statusRegister_ == 0x00 && busyLeft_ == 0;
    if (setup.requestType == 0xC0) {
        switch (setup.request) {
        case 0x07: {
            if (setup.value >= status_.size() / 8 || setup.length != 8)
                return LIBUSB_ERROR_PIPE;
            std::array<uint8_t, 104> block = status_;
            block[64] = uint8_t((block[64] & 0xF0) | (romMode_ ? 0 : 1));
            std::memcpy(data, block.data() + 8 * setup.value, 8);
            return 8;
        }
        case 0x30:
            if (setup.length != 1)
                return LIBUSB_ERROR_PIPE;
            data[0] = uint8_t(statusRegister_ | (busyLeft_ != 0 ? 1 : 0));
            if (busyLeft_ > 0)
                --busyLeft_;
            return 1;
        case 0x2E:
            if (size_t(setup.index) + setup.length > flash_.size())
                return LIBUSB_ERROR_PIPE;
            std::memcpy(data, flash_.data() + setup.index, setup.length);
            return setup.length;
        default: return LIBUSB_ERROR_PIPE;
        }
    }
    if (setup.requestType != 0x40)
        return LIBUSB_ERROR_PIPE;
    switch (setup.request) {
    case 0x31:
        if (setup.length != 1)
            return LIBUSB_ERROR_PIPE;
        statusRegister_ = data[0];
        busyLeft_ = busyReads_;
        return 1;
    case 0x32:
        if (!unlocked)
            return LIBUSB_ERROR_PIPE;
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        return 0;
    case 0x2F:
        if (!unlocked || size_t(setup.index) + setup.length > flash_.size())
            return LIBUSB_ERROR_PIPE;
        for (unsigned i = 0; i < setup.length; ++i) {
            const uint32_t address = setup.index + i;
            const auto it = stuck_.find(address);
            flash_[address] = it != stuck_.end() ? it->second : uint8_t(flash_[address] & data[i]);
        }
        return setup.length;
    case 0x01: resets_.push_back(setup.request); return 0;
    case 0x20:
        resets_.push_back(setup.request);
        romMode_ = setup.value == 5 || romMode_;
        return 0;
    case 0x22:
        resets_.push_back(setup.request);
        romMode_ = false;
        return 0;
    default: return LIBUSB_ERROR_PIPE;
    }
}

std::vector<uint8_t> OrvixCodecSim::flash() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return flash_;
}

void OrvixCodecSim::setFlash(std::vector<uint8_t> bytes)
{
    bytes.resize(FlashSize, 0xFF);
    std::lock_guard<std::mutex> lock(flashMutex_);
    flash_ = std::move(bytes);
}

uint8_t OrvixCodecSim::memory(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    const auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
}

void OrvixCodecSim::setMemory(uint16_t address, uint8_t value)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    memory_[address] = value;
}

void OrvixCodecSim::setStatusBlock(const std::array<uint8_t, 104>& block)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    status_ = block;
}

uint8_t OrvixCodecSim::statusRegister() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return statusRegister_;
}

void OrvixCodecSim::setBusyReads(int reads)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    busyReads_ = reads;
}

void OrvixCodecSim::setStuckByte(uint32_t address, uint8_t value)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    stuck_[address] = value;
}

bool OrvixCodecSim::romMode() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return romMode_;
}

std::vector<uint8_t> OrvixCodecSim::resets() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return resets_;
}

int OrvixCodecSim::bridgeAddress(const Setup& setup, const uint8_t* data)
{
    const unsigned dataLength = setup.index >> 8;
    if (setup.length < dataLength)
        return LIBUSB_ERROR_PIPE;
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = AddressPhase{setup, std::vector<uint8_t>(data, data + (setup.length - dataLength))};
    return setup.length;
}

int OrvixCodecSim::bridgeRead(const Setup& setup, uint8_t* data)
{
    AddressPhase phase;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pending_ || pending_->setup.value != setup.value || pending_->setup.index != setup.index
            || pending_->setup.length != setup.length)
            return LIBUSB_ERROR_PIPE;
        phase = std::move(*pending_);
        pending_.reset();
    }
    const unsigned dataLength = setup.index >> 8;
    const auto reply = readTarget(setup.value & 0xFF, phase.address, dataLength);
    if (!reply)
        return LIBUSB_ERROR_PIPE;
    std::memset(data, 0, setup.length);
    // A reply shorter than asked comes back short.
    const size_t length = std::min<size_t>(reply->size(), dataLength);
    std::memcpy(data, reply->data(), length);
    return reply->size() < dataLength ? int(length) : setup.length;
}

int OrvixCodecSim::bridgeWrite(const Setup& setup, const uint8_t* data)
{
    const unsigned dataLength = setup.index >> 8;
    if (setup.length < dataLength)
        return LIBUSB_ERROR_PIPE;
    const size_t addressLength = setup.length - dataLength;
    const std::vector<uint8_t> address(data, data + addressLength);
    if (!writeTarget(setup.value & 0xFF, address, data + addressLength, dataLength))
        return LIBUSB_ERROR_PIPE;
    return setup.length;
}

std::optional<std::vector<uint8_t>> OrvixCodecSim::readTarget(unsigned device, const std::vector<uint8_t>& address,
                                                              unsigned length)
{
    if (address.empty())
        return std::nullopt;
    if (device == kMcu)
        return headset_.readRegister(OrvixModel::OrvixHeadset::McuDevice, address[0], length);
    if (device != kCodec)
        return std::nullopt;
    const int window = windowRegister(address);
    if (window >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint16_t v = window_[size_t(window)];
        return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
    }
    auto bytes = headset_.readRegister(OrvixModel::OrvixHeadset::CodecDevice, registerNumber(address), length);
    if (bytes.size() == 2)
        std::swap(bytes[0], bytes[1]);
    return bytes;
}

bool OrvixCodecSim::writeTarget(unsigned device, const std::vector<uint8_t>& address, const uint8_t* bytes,
                                unsigned length)
{
    if (address.empty())
        return false;
    if (device == kMcu) {
        headset_.writeSuper(address[0], std::vector<uint8_t>(bytes, bytes + length));
        return true;
    }
    if (device != kCodec || length != 2)
        return false;
    const int window = windowRegister(address);
    if (window < 0) {
        headset_.writeCodec(registerNumber(address), uint16_t(bytes[0] | (bytes[1] << 8)));
        return true;
    }
    const uint16_t value = uint16_t((bytes[0] << 8) | bytes[1]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window_[size_t(window)] = value;
    }
    if (window == 0)
        windowCommand(value);
    return true;
}

void OrvixCodecSim::windowCommand(uint16_t command)
{
    uint32_t address = 0;
    uint32_t value = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        address = uint32_t(window_[1]) | (uint32_t(window_[2]) << 16);
        value = uint32_t(window_[3]) | (uint32_t(window_[4]) << 16);
    }
    switch (command) {
    case 1: headset_.writeDsp(address, value & 0xFFFF, 2); break;
    case 3: headset_.writeDsp(address, value, 4); break;
    case 2: {
        const uint32_t word = headset_.readDsp(address);
        std::lock_guard<std::mutex> lock(mutex_);
        window_[3] = uint16_t(word);
        window_[4] = uint16_t(word >> 16);
        break;
    }
    default: break;
    }
}

} // namespace UsbSim
