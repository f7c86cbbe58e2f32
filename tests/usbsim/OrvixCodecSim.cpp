/*
 * Simulates a codec device on the test bus and answers control transfers by request type and
 * request number. There are four kinds of request: direct reads and writes of a sparse byte map,
 * eight-byte unit commands followed by eight-byte data chunks, a bridge that forwards register
 * access to an MCU or codec model, and vendor flash requests. Codec window registers 0 to 4 hold
 * an address, a value and a command, which run against an external flash model or the headset DSP.
 * flashMutex_ guards memory, flash, OTP and unit state, and mutex_ guards the pending bridge
 * address and the window registers; the shown code never holds both at once.
 */
#include "OrvixCodecSim.h"

#include <libusb.h>

#include <algorithm>
#include <cstring>

namespace UsbSim {

namespace {

constexpr uint16_t kDevIdAddress = 0xFE21;
constexpr uint16_t kRomFlagAddress = 0xC2A8;
// The bridge compares the low byte of setup.value against these halved device numbers.
constexpr unsigned kMcu = OrvixModel::OrvixHeadset::McuDevice >> 1;
constexpr unsigned kCodec = OrvixModel::OrvixHeadset::CodecDevice >> 1;

// Window register number, or -1 when the address names a codec register.
int windowRegister(const std::vector<uint8_t>& address)
{
    // For example, {0x00, 0x03} gives 3, while {0x01, 0x03}, {0x00, 0x05} or any three-byte
    // address gives -1.
    if (address.size() == 2 && address[0] == 0 && address[1] <= 4)
        return address[1];
    return -1;
}

// The bytes are read little-endian and at most four are used: {0x34, 0x12} gives 0x1234.
unsigned registerNumber(const std::vector<uint8_t>& address)
{
    unsigned reg = 0;
    for (size_t i = 0; i < address.size() && i < 4; ++i)
        reg |= unsigned(address[i]) << (8 * i);
    return reg;
}

} // namespace

// Seeds the two dev-id bytes so that memory reads at kDevIdAddress return them.
OrvixCodecSim::OrvixCodecSim(const Options& options) : Device(options.vendorId, options.productId), options_(options)
{
    memory_[kDevIdAddress] = options.devId[0];
    memory_[kDevIdAddress + 1] = options.devId[1];
}

// Registers the device on the shared bus and returns it, so the test can inspect and steer it.
std::shared_ptr<OrvixCodecSim> OrvixCodecSim::plug(const Options& options)
{
    auto codec = std::make_shared<OrvixCodecSim>(options);
    Bus::instance().plug(codec);
    return codec;
}

// Requests are matched in this order, and anything left falls to onVendorRequest.
int OrvixCodecSim::onControl(const Setup& setup, uint8_t* data)
{
    if (setup.requestType == 0xC0 && setup.request == 0x25)
        return readMemory(setup, data);
    if (setup.requestType == 0x40 && setup.request == 0x24)
        return writeMemory(setup, data);
    if (setup.requestType == 0x21 || setup.requestType == 0xA1)
        return unitRequest(setup, data);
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
    // setup.index is the start address, and the uint16_t cast wraps it: index 0xFFFF with length 2
    // reads 0xFFFF and then 0x0000.
    for (unsigned i = 0; i < setup.length; ++i)
        data[i] = memoryReadLocked(uint16_t(setup.index + i));
    return setup.length;
}

uint8_t OrvixCodecSim::memoryReadLocked(uint16_t address) const
{
    // An address never written reads 0, except the ROM flag, which reads 0 in ROM mode and 1
    // otherwise.
    const auto it = memory_.find(address);
    // The ROM flag follows the mode unless a test set it.
    return it != memory_.end() ? it->second : address == kRomFlagAddress ? (romMode_ ? 0 : 1) : 0;
}

int OrvixCodecSim::writeMemory(const Setup& setup, const uint8_t* data)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    for (unsigned i = 0; i < setup.length; ++i)
        memoryWriteLocked(uint16_t(setup.index + i), data[i]);
    return setup.length;
}

void OrvixCodecSim::memoryWriteLocked(uint16_t address, uint8_t value)
{
    // The byte is stored first, so the control register keeps the written command even when no
    // erase happens.
    memory_[address] = value;
    // Only the value 0x82 written to 0xFCE0 starts an erase.
    if (address != 0xFCE0 || value != 0x82)
        return;
    // The flash controller's sector erase.
    if (eraseStuck_) {
        // While stuck, the control register shows 0x02 and flash is untouched.
        memory_[0xFCE0] = 0x02;
        return;
    }
    // An erase needs a zero status register and no busy polls left.
    const bool unlocked = statusRegister_ == 0x00 && busyLeft_ == 0;
    // The sector address is built from three bytes, low first, and aligned down to 4 KiB: 0x012345
    // becomes 0x012000.
    const uint32_t sector = (uint32_t(memory_[0xFCE9]) | (uint32_t(memory_[0xFCEA]) << 8)
                             | (uint32_t(memory_[0xFCEB]) << 16))
                            & ~0xFFFu;
    // A sector past the end of flash is not erased, but the control register still reports 0x40.
    if (unlocked && sector + 0x1000 <= flash_.size())
        std::fill(flash_.begin() + sector, flash_.begin() + sector + 0x1000, 0xFF);
    // The control register ends at 0x40 after an unlocked erase and at 0x48 when the erase was
    // refused.
    memory_[0xFCE0] = unlocked ? 0x40 : 0x48;
}

void OrvixCodecSim::flashWriteLocked(uint32_t address, const uint8_t* data, size_t length)
{
    // Programming can only clear bits (0xF0 over 0x3C leaves 0x30). A stuck byte keeps its set
    // value, and bytes past the end are dropped.
    for (size_t i = 0; i < length && address + i < flash_.size(); ++i) {
        const uint32_t at = uint32_t(address + i);
        const auto it = stuck_.find(at);
        flash_[at] = it != stuck_.end() ? it->second : uint8_t(flash_[at] & data[i]);
    }
}

int OrvixCodecSim::unitRequest(const Setup& setup, uint8_t* data)
{
    // Any other index or length fails the transfer.
    if (setup.index != 0x0400 || setup.length != 8)
        return LIBUSB_ERROR_PIPE;
    std::lock_guard<std::mutex> lock(flashMutex_);
    const bool out = setup.requestType == 0x21 && setup.request == 0x01;
    const bool in = setup.requestType == 0xA1 && setup.request == 0x81;
    // A command is logged for the test and replaces any transfer still in progress.
    if (setup.value == 0x0A00 && out) {
        std::array<uint8_t, 8> command{};
        std::memcpy(command.data(), data, 8);
        unitCommands_.push_back(command);
        unitCommandLocked(command);
        return 8;
    }
    if (setup.value == 0x0A00 && in) {
        // Reading the command slot always returns 254 followed by seven zeros.
        std::memset(data, 0, 8);
        data[0] = 254;
        return 8;
    }
    // Data chunks need an active write command. The command is applied once, when the buffer first
    // reaches the expected length: with 10 expected bytes it runs after the second chunk, and the
    // 6 extra bytes are ignored.
    if (setup.value == 0x0B00 && out) {
        if (!writeActive_)
            return LIBUSB_ERROR_PIPE;
        outBuffer_.insert(outBuffer_.end(), data, data + 8);
        if (!writeApplied_ && outBuffer_.size() >= writeExpected_)
            unitWriteDoneLocked();
        return 8;
    }
    if (setup.value == 0x0B00 && in) {
        if (!readActive_)
            return LIBUSB_ERROR_PIPE;
        // The reply is padded with zeros past the end of the stream, and the cursor keeps
        // advancing across reads.
        for (size_t i = 0; i < 8; ++i, ++inCursor_)
            data[i] = inCursor_ < inStream_.size() ? inStream_[inCursor_] : 0;
        return 8;
    }
    return LIBUSB_ERROR_PIPE;
}

void OrvixCodecSim::unitCommandLocked(const std::array<uint8_t, 8>& command)
{
    command_ = command;
    // Each new command drops the previous read stream and write buffer.
    readActive_ = writeActive_ = writeApplied_ = false;
    inStream_.clear();
    inCursor_ = 0;
    outBuffer_.clear();
    // Bytes 0 and 1 hold the opcode, high byte first; bytes 2–3 the address and 4–5 the length,
    // low byte first; bytes 6–7 the high half of the flash address.
    const uint16_t address = uint16_t(command[2] | (command[3] << 8));
    const uint16_t length = uint16_t(command[4] | (command[5] << 8));
    const uint32_t flashAddress = address | (uint32_t(command[6] | (command[7] << 8)) << 16);
    auto read = [&](std::vector<uint8_t> bytes) {
        readActive_ = true;
        inStream_ = std::move(bytes);
    };
    auto write = [&](size_t expected) {
        writeActive_ = true;
        writeExpected_ = expected;
        if (expected == 0)
            unitWriteDoneLocked();
    };
    // For example, command bytes {0x02, 0xC2, ...} give op 0x02C2.
    const unsigned op = unsigned(command[0]) << 8 | command[1];
    switch (op) {
    case 0x0082: write(length); break;
    case 0x00C2: {
        // The memory bytes are copied when the command arrives, not when the data is read.
        std::vector<uint8_t> bytes(length);
        for (uint16_t i = 0; i < length; ++i)
            bytes[i] = memoryReadLocked(uint16_t(address + i));
        read(std::move(bytes));
        break;
    }
    case 0x00F2:
    // Both opcodes return zeros of the given length.
    case 0x00F0: read(std::vector<uint8_t>(length, 0)); break;
    case 0x00B2:
    case 0x00B0: write(length); break;
    // The two reset opcodes are logged in resets_, and 0x0009 also enters ROM mode.
    case 0x0007: resets_.push_back(0x07); break;
    case 0x0009:
        resets_.push_back(0x09);
        romMode_ = true;
        break;
    case 0x0282: write(length); break;
    case 0x02C2: {
        std::vector<uint8_t> bytes(length, 0);
        // Bytes past the end of flash read as zero.
        for (size_t i = 0; i < length && flashAddress + i < flash_.size(); ++i)
            bytes[i] = flash_[flashAddress + i];
        read(std::move(bytes));
        break;
    }
    case 0x02C1: read(std::vector<uint8_t>(flashId_.begin(), flashId_.end())); break;
    case 0x0283: write(1); break;
    case 0x02C3:
        // The busy bit is set while polls remain, and each poll uses one: with busyReads_ at 2, a
        // status of 0 reads as 1, 1, then 0.
        read({uint8_t(statusRegister_ | (busyLeft_ != 0 ? 1 : 0))});
        if (busyLeft_ > 0)
            --busyLeft_;
        break;
    case 0x02D7: {
        std::vector<uint8_t> bytes(length, 0);
        // OTP bytes past the end read as zero.
        for (size_t i = 0; i < length && address + i < otp_.size(); ++i)
            bytes[i] = otp_[address + i];
        read(std::move(bytes));
        break;
    }
    case 0x0297: write(length); break;
    // Returns the report left by the last OTP program.
    case 0x02DC: read(failReport_); break;
    default: break; // the reset command, or one the unit ignores
    }
}

void OrvixCodecSim::unitWriteDoneLocked()
{
    writeApplied_ = true;
    // The fields are decoded again from the saved command_, because the data arrives in later
    // chunks.
    const uint16_t address = uint16_t(command_[2] | (command_[3] << 8));
    const uint32_t flashAddress = address | (uint32_t(command_[6] | (command_[7] << 8)) << 16);
    // writeExpected_ is used instead of the buffer size, so the padding of the last chunk is not
    // applied.
    const size_t length = writeExpected_;
    const uint8_t* data = outBuffer_.data();
    switch (unsigned(command_[0]) << 8 | command_[1]) {
    case 0x0082:
        for (size_t i = 0; i < length; ++i)
            memoryWriteLocked(uint16_t(address + i), data[i]);
        break;
    case 0x0282:
        // A flash program sent while locked or busy is dropped without an error.
        if (statusRegister_ == 0x00 && busyLeft_ == 0)
            flashWriteLocked(flashAddress, data, length);
        break;
    case 0x0283:
        statusRegister_ = data[0];
        // Writing the status register restarts the busy countdown.
        busyLeft_ = busyReads_;
        break;
    case 0x0297: {
        // The write stops at the failure past its budget.
        const size_t budget = size_t(command_[6] | (command_[7] << 8));
        std::vector<uint16_t> failed;
        // The loop stops after budget + 1 failures: a budget of 0 stops at the first failing byte
        // and a budget of 2 at the third.
        for (size_t i = 0; i < length && address + i < otp_.size() && failed.size() <= budget; ++i) {
            const auto at = uint16_t(address + i);
            auto it = otpFails_.find(at);
            // Each failure uses up one of the remaining counts, and the entry is removed when it
            // reaches zero, so the next program at that address succeeds.
            if (it != otpFails_.end() && it->second > 0) {
                if (--it->second == 0)
                    otpFails_.erase(it);
                failed.push_back(at);
                continue;
            }
            // OTP programming can only set bits, never clear them.
            otp_[at] = uint8_t(otp_[at] | data[i]);
        }
        std::fill(failReport_.begin(), failReport_.end(), 0);
        // The report holds the failure count, then the failing addresses, each high byte first.
        failReport_[0] = uint8_t(failed.size());
        for (size_t i = 0; i < failed.size(); ++i) {
            // Past nine the last slot holds the latest address.
            const size_t slot = std::min<size_t>(i, 8);
            failReport_[1 + 2 * slot] = uint8_t(failed[i] >> 8);
            failReport_[2 + 2 * slot] = uint8_t(failed[i]);
        }
        break;
    }
    default: break;
    }
}

bool OrvixCodecSim::extFlashCommand(uint16_t command, uint32_t address, uint32_t value, uint32_t& readValue)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    // Window addresses from 0x70000000 map onto external flash. Command 3 clears bits using the
    // four value bytes, lowest first; other commands are accepted and do nothing.
    if (address >= 0x70000000 && address - 0x70000000 < extFlash_.size()) {
        const uint32_t at = address - 0x70000000;
        if (command == 3)
            for (uint32_t k = 0; k < 4 && at + k < extFlash_.size(); ++k)
                extFlash_[at + k] = uint8_t(extFlash_[at + k] & (value >> (8 * k)));
        return true;
    }
    switch (address) {
    case 0x1800C0FE:
        if (command == 1)
            extUnlocked_ = (value & 0xFFFF) == 0x0333;
        return true;
    case 0x18009508:
        // The mass erase needs the unlock, starts the busy countdown and locks again. Command 2
        // reads the busy flag, using one poll each time.
        if (command == 3 && value == 1 && extUnlocked_) {
            std::fill(extFlash_.begin(), extFlash_.end(), 0xFF);
            extBusy_ = extErasePolls_;
            extUnlocked_ = false;
        } else if (command == 2) {
            readValue = extBusy_ != 0 ? 1 : 0;
            if (extBusy_ > 0)
                --extBusy_;
        }
        return true;
    case 0x1800950C: return true;
    case 0x18009510: spiBytes_ = value; return true;
    case 0x18009520: spiCount_ = value; return true;
    // Setting 0x18009524 to 1 runs the latched SPI transfer; any other value is ignored.
    case 0x18009524:
        if (value != 1)
            return true;
        // A one-byte 0x06 enables writing, and a four-byte 0x20 erases a sector if writing is
        // enabled.
        if (spiCount_ == 1 && (spiBytes_ & 0xFF) == 0x06) {
            spiWriteEnabled_ = true;
        } else if (spiCount_ == 4 && (spiBytes_ & 0xFF) == 0x20 && spiWriteEnabled_) {
            // Address bytes 1–3 of spiBytes_ are read high byte first: 0x56341220 gives 0x123456
            // and sector 0x123000.
            const uint32_t sector = ((spiBytes_ >> 8 & 0xFF) << 16 | (spiBytes_ >> 16 & 0xFF) << 8
                                     | (spiBytes_ >> 24 & 0xFF))
                                    & ~0xFFFu;
            // Every accepted sector erase is logged, even one past the end of external flash.
            extSectorErases_.push_back(sector);
            if (sector + 0x1000 <= extFlash_.size())
                std::fill(extFlash_.begin() + sector, extFlash_.begin() + sector + 0x1000, 0xFF);
            spiWriteEnabled_ = false;
        }
        return true;
    // Returning false lets windowCommand pass the command to the DSP.
    default: return false;
    }
}

int OrvixCodecSim::longRead(const Setup& setup, const std::vector<uint8_t>& address, uint8_t* data)
{
    if (address.size() != 4)
        return LIBUSB_ERROR_PIPE;
    // The high byte of index is the byte count, and the transfer length must be four more: index
    // 0x1000 needs length 20.
    const unsigned size = setup.index >> 8;
    if (setup.length != size + 4)
        return LIBUSB_ERROR_PIPE;
    // The four address bytes are read lowest first.
    const uint32_t from = uint32_t(address[0]) | uint32_t(address[1]) << 8 | uint32_t(address[2]) << 16
                          | uint32_t(address[3]) << 24;
    std::memset(data, 0, setup.length);
    std::lock_guard<std::mutex> lock(flashMutex_);
    for (unsigned i = 0; i < size; ++i) {
        const uint32_t at = from + i - 0x70000000;
        // Bytes outside external flash, and the trailing four bytes, read as zero.
        if (from + i >= 0x70000000 && at < extFlash_.size())
            data[i] = extFlash_[at];
    }
    return setup.length;
}

std::vector<uint8_t> OrvixCodecSim::extFlash() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return extFlash_;
}

void OrvixCodecSim::setExtFlash(std::vector<uint8_t> bytes)
{
    // Shorter input is padded with 0xFF and longer input is cut to ExtFlashSize.
    bytes.resize(ExtFlashSize, 0xFF);
    std::lock_guard<std::mutex> lock(flashMutex_);
    extFlash_ = std::move(bytes);
}

void OrvixCodecSim::setExtErasePolls(int polls)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    extErasePolls_ = polls;
}

std::vector<uint32_t> OrvixCodecSim::extSectorErases() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return extSectorErases_;
}

std::vector<uint8_t> OrvixCodecSim::otp() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return otp_;
}

void OrvixCodecSim::setOtp(uint16_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    // Bytes are stored as given, unlike programming, which can only set bits; bytes past the end
    // are dropped.
    for (size_t i = 0; i < bytes.size() && address + i < otp_.size(); ++i)
        otp_[address + i] = bytes[i];
}

void OrvixCodecSim::failOtpProgram(uint16_t address, int times)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    // The next `times` programs that reach this address fail.
    otpFails_[address] = times;
}

void OrvixCodecSim::setFlashId(const std::array<uint8_t, 8>& id)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    flashId_ = id;
}

void OrvixCodecSim::setEraseStuck(bool stuck)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    eraseStuck_ = stuck;
}

std::vector<std::array<uint8_t, 8>> OrvixCodecSim::unitCommands() const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    return unitCommands_;
}

int OrvixCodecSim::flashRequest(const Setup& setup, uint8_t* data)
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    const bool unlocked = statusRegister_ == 0x00 && busyLeft_ == 0;
    if (setup.requestType == 0xC0) {
        switch (setup.request) {
        case 0x07: {
            // The 104-byte status block is read in 8-byte pieces, so value must be 0 to 12.
            if (setup.value >= status_.size() / 8 || setup.length != 8)
                return LIBUSB_ERROR_PIPE;
            std::array<uint8_t, 104> block = status_;
            // The copy gets the ROM flag in the low nibble of byte 64, and status_ itself is left
            // unchanged.
            block[64] = uint8_t((block[64] & 0xF0) | (romMode_ ? 0 : 1));
            std::memcpy(data, block.data() + 8 * setup.value, 8);
            return 8;
        }
        case 0x30:
            if (setup.length != 1)
                return LIBUSB_ERROR_PIPE;
            // Uses the same busy countdown as unit opcode 0x02C3.
            data[0] = uint8_t(statusRegister_ | (busyLeft_ != 0 ? 1 : 0));
            if (busyLeft_ > 0)
                --busyLeft_;
            return 1;
        case 0x2E:
            // A read that would pass the end of flash fails outright; nothing is read in part.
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
        // Erases all of flash only when the device is unlocked.
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        return 0;
    case 0x2F:
        if (!unlocked || size_t(setup.index) + setup.length > flash_.size())
            return LIBUSB_ERROR_PIPE;
        // Programming only clears bits, as in flashWriteLocked.
        flashWriteLocked(setup.index, data, setup.length);
        return setup.length;
    case 0x01: resets_.push_back(setup.request); return 0;
    case 0x20:
        resets_.push_back(setup.request);
        // Only value 5 enters ROM mode, and this request never leaves it.
        romMode_ = setup.value == 5 || romMode_;
        return 0;
    case 0x22:
        resets_.push_back(setup.request);
        // This is the one vendor request that leaves ROM mode.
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
    // Shorter input is padded with 0xFF and longer input is cut to FlashSize.
    bytes.resize(FlashSize, 0xFF);
    std::lock_guard<std::mutex> lock(flashMutex_);
    flash_ = std::move(bytes);
}

uint8_t OrvixCodecSim::memory(uint16_t address) const
{
    std::lock_guard<std::mutex> lock(flashMutex_);
    const auto it = memory_.find(address);
    // Returns the stored byte, or 0; unlike memoryReadLocked, it does not fill in the ROM flag.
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
    // The high byte of index is the data length, and the bytes before the data are the address:
    // index 0x0200 with length 4 leaves two address bytes.
    const unsigned dataLength = setup.index >> 8;
    if (setup.length < dataLength)
        return LIBUSB_ERROR_PIPE;
    std::lock_guard<std::mutex> lock(mutex_);
    // A newer address phase replaces one not yet used by bridgeRead.
    pending_ = AddressPhase{setup, std::vector<uint8_t>(data, data + (setup.length - dataLength))};
    return setup.length;
}

int OrvixCodecSim::bridgeRead(const Setup& setup, uint8_t* data)
{
    AddressPhase phase;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A long read must match only the value, while a short read must also match index and
        // length. The pending phase is used up even if the read then fails.
        const bool isLong = (setup.value & 0x100) != 0;
        if (!pending_ || pending_->setup.value != setup.value
            || (!isLong && (pending_->setup.index != setup.index || pending_->setup.length != setup.length)))
            return LIBUSB_ERROR_PIPE;
        phase = std::move(*pending_);
        pending_.reset();
    }
    if (setup.value & 0x100)
        return longRead(setup, phase.address, data);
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
    // For a long codec write, 8 bytes carry two register writes. Each register must be a window
    // register, or the transfer fails at that pair.
    if ((setup.value & 0x100) && (setup.value & 0xFF) == kCodec) {
        // Several window register writes: number, then value, each 16 bits.
        if (setup.length % 4 != 0)
            return LIBUSB_ERROR_PIPE;
        for (size_t at = 0; at < setup.length; at += 4) {
            const std::vector<uint8_t> reg{data[at], data[at + 1]};
            if (windowRegister(reg) < 0 || !writeTarget(kCodec, reg, data + at + 2, 2))
                return LIBUSB_ERROR_PIPE;
        }
        return setup.length;
    }
    const std::vector<uint8_t> address(data, data + addressLength);
    // Only points the codec at a window register.
    if (dataLength == 0 && (setup.value & 0xFF) == kCodec && windowRegister(address) >= 0)
        return setup.length;
    // Everything else goes to writeTarget as an address prefix followed by data.
    if (!writeTarget(setup.value & 0xFF, address, data + addressLength, dataLength))
        return LIBUSB_ERROR_PIPE;
    return setup.length;
}

std::optional<std::vector<uint8_t>> OrvixCodecSim::readTarget(unsigned device, const std::vector<uint8_t>& address,
                                                              unsigned length)
{
    if (address.empty())
        return std::nullopt;
    // MCU reads use only the first address byte.
    if (device == kMcu)
        return headset_.readRegister(OrvixModel::OrvixHeadset::McuDevice, address[0], length);
    if (device != kCodec)
        return std::nullopt;
    const int window = windowRegister(address);
    if (window >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint16_t v = window_[size_t(window)];
        // Window register values are returned high byte first.
        return std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
    }
    auto bytes = headset_.readRegister(OrvixModel::OrvixHeadset::CodecDevice, registerNumber(address), length);
    // Two-byte codec replies have their bytes swapped; other lengths are returned as they are.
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
        // MCU writes use only the first address byte and accept any length.
        headset_.writeSuper(address[0], std::vector<uint8_t>(bytes, bytes + length));
        return true;
    }
    if (device != kCodec || length != 2)
        return false;
    const int window = windowRegister(address);
    if (window < 0) {
        // Codec registers take the value low byte first and window registers high byte first:
        // {0x12, 0x34} gives 0x3412 and 0x1234.
        headset_.writeCodec(registerNumber(address), uint16_t(bytes[0] | (bytes[1] << 8)));
        return true;
    }
    const uint16_t value = uint16_t((bytes[0] << 8) | bytes[1]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        window_[size_t(window)] = value;
    }
    // Only writing register 0 runs a command, so registers 1 to 4 must be written before it.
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
        // The address comes from window 1 (low half) and window 2 (high half), and the value from
        // windows 3 and 4.
        address = uint32_t(window_[1]) | (uint32_t(window_[2]) << 16);
        value = uint32_t(window_[3]) | (uint32_t(window_[4]) << 16);
    }
    uint32_t readValue = 0;
    if (extFlashCommand(command, address, value, readValue)) {
        // Read results are stored in windows 3 and 4, where a later bridge read fetches them.
        if (command == 2) {
            std::lock_guard<std::mutex> lock(mutex_);
            window_[3] = uint16_t(readValue);
            window_[4] = uint16_t(readValue >> 16);
        }
        return;
    }
    switch (command) {
    // Command 1 writes 16 bits to the DSP, command 3 writes 32 and command 2 reads; other commands
    // are ignored.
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
