/*
 * Checks the low-level RH_ USB layer against the simulated bus: which device it opens, the exact
 * request and time-out each command sends, and the status each transfer fault turns into. A single
 * table pairs each RH_ call with its expected setup packet and serves both the no-device test and
 * the echo-device test. Further tests cover decoding the device id from codec memory, one open
 * device at a time, narrowing the vendor/product pool, the block-by-block status read, and
 * splitting length-prefixed string records.
 */
#include "CodecUsbFixture.h"

#include <libusb.h>

#include <functional>
#include <string>

namespace {

using UsbSim::Fault;

struct Command
{
    const char* name;
    std::function<RvcStatus(uint8_t*)> send;
    uint8_t type, request;
    uint16_t value, index, length;
};

const std::vector<Command>& commands()
{
    // Plain ReadFlash and WriteFlash keep only the low 16 address bits in the index, while
    // ReadFlash_Cmd sends 0x31234 with length 0x20010 as value 0x2300, index 0x1234 and length
    // 0x10.
    static const std::vector<Command> table = {
        {"ReadMem", [](uint8_t* b) { return RH_ReadMem(0x1234, b, 8); }, 0xC0, 0x25, 0, 0x1234, 8},
        {"WriteMem", [](uint8_t* b) { return RH_WriteMem(0x4321, b, 3); }, 0x40, 0x24, 0, 0x4321, 3},
        {"GetDevId", [](uint8_t* b) { return RH_GetDevId(b); }, 0xC0, 0x25, 0, 0xFE21, 2},
        {"ReadSr", [](uint8_t* b) { return RH_ReadSr(b); }, 0xC0, 0x30, 0, 0, 1},
        {"WriteSr", [](uint8_t* b) { return RH_WriteSr(b); }, 0x40, 0x31, 0, 0, 1},
        {"EraseFlash", [](uint8_t*) { return RH_EraseFlash(); }, 0x40, 0x32, 0, 0, 0},
        {"WriteFlash", [](uint8_t* b) { return RH_WriteFlash(0x12345, b, 16); }, 0x40, 0x2F, 0, 0x2345, 16},
        {"ReadFlash", [](uint8_t* b) { return RH_ReadFlash(0x54321, b, 16); }, 0xC0, 0x2E, 0, 0x4321, 16},
        {"ReadFlashCmd", [](uint8_t* b) { return RH_ReadFlash_Cmd(0x31234, b, 0x20010); }, 0xC0, 0x2E, 0x2300,
         0x1234, 0x10},
        {"HubReset", [](uint8_t*) { return RH_HubReset(); }, 0x40, 0x01, 0, 0, 0},
        {"HubResetRom", [](uint8_t*) { return RH_HubResetRom(); }, 0x40, 0x20, 0, 0, 0},
        {"HubResetRomEx", [](uint8_t*) { return RH_HubResetRomEx(); }, 0x40, 0x20, 5, 0, 0},
        {"HubResetCode", [](uint8_t*) { return RH_HubResetCode(); }, 0x40, 0x22, 0, 0, 0},
        {"WriteTag", [](uint8_t*) { return RH_WriteTag(); }, 0x40, 0x34, 0, 0, 0},
        {"VdCmdEnable", [](uint8_t*) { return RH_VdCmdEnable(0x77); }, 0x40, 0x02, 0x77, 0x0BDA, 0},
    };
    return table;
}

class RvcUsbTest : public CodecUsbFixture
{
};

TEST_F(RvcUsbTest, WithNoPoolDeviceTheOpenFailsAndRequestsSendNothing)
{
    // The stranger's ids are not in the pool, so the open fails with error code 5 and every
    // command reports that no device is open.
    auto stranger = std::make_shared<EchoDevice>(0x1234, 0x5678);
    UsbSim::Bus::instance().plug(stranger);

    EXPECT_FALSE(RH_Open());
    EXPECT_EQ(g_ErrCode, 5u);
    EXPECT_EQ(openDevice(), kRvcError);
    EXPECT_FALSE(IsExistDevice());
    uint8_t buffer[104] = {};
    for (const auto& command : commands())
        EXPECT_EQ(command.send(buffer), kRvcNoDeviceOpen) << command.name;
    EXPECT_EQ(RH_Status(buffer), kRvcNoDeviceOpen);
    RH_Close();
    // The stranger is never opened and receives no transfer.
    EXPECT_EQ(stranger->opens(), 0);
    EXPECT_TRUE(stranger->transfers().empty());
}

TEST_F(RvcUsbTest, VendorCommandsSendTheirRequestsWithTheTimeOut)
{
    auto device = std::make_shared<EchoDevice>(0x0BDA, 0x4042);
    UsbSim::Bus::instance().plug(device);
    ASSERT_TRUE(RH_Open());
    for (const auto& command : commands()) {
        device->clearTransfers();
        uint8_t buffer[64] = {0xA0, 0xA1, 0xA2};
        // Each command must send exactly one transfer carrying the library's request time-out.
        EXPECT_EQ(command.send(buffer), kRvcSuccess) << command.name;
        const auto transfers = device->transfers();
        ASSERT_EQ(transfers.size(), 1u) << command.name;
        EXPECT_EQ(transfers[0].setup, setup(command.type, command.request, command.value, command.index,
                                            command.length))
            << command.name;
        EXPECT_EQ(transfers[0].timeoutMs, kRvcRequestTimeoutMs) << command.name;
        // WriteMem is the only host-to-device command with a three-byte payload, so only its data
        // is checked.
        if (command.type == 0x40 && command.length == 3) {
            EXPECT_EQ(transfers[0].data, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));
        }
    }
}

// The preloaded bus runs as long as the program polls: it answers as ever
// and keeps nothing.
TEST_F(RvcUsbTest, ABusThatDoesNotRecordAnswersAndKeepsNothing)
{
    UsbSim::Bus::instance().setRecording(false);
    auto device = std::make_shared<EchoDevice>(0x0BDA, 0x4042);
    UsbSim::Bus::instance().plug(device);
    ASSERT_TRUE(RH_Open());
    uint8_t buffer[8] = {};
    EXPECT_EQ(RH_ReadMem(0x1234, buffer, 8), kRvcSuccess);
    // The echo counts up from wValue 0, so byte 7 reads 7 even though recording is off.
    EXPECT_EQ(buffer[7], 7);
    EXPECT_EQ(RH_WriteMem(0x4321, buffer, 3), kRvcSuccess);
    EXPECT_TRUE(device->transfers().empty());

    UsbSim::Bus::instance().reset();
    // A bus reset turns recording back on.
    EXPECT_TRUE(UsbSim::Bus::instance().recording());
}

TEST_F(RvcUsbTest, DeviceIdentityFromTheCodecMemory)
{
    struct Case
    {
        std::array<uint8_t, 2> bytes;
        uint32_t id;
    };
    const Case cases[] = {
        {{0x12, 0xB7}, 0xB010}, {{0x1F, 0xF3}, 0xF010}, {{0x10, 0xC0}, 0xC010},
        {{0x1A, 0xDF}, 0xD010}, {{0x34, 0x12}, 0},      {{0x00, 0x00}, 0},
    };
    // The bus is reset for each case so that only this codec, with its own two id bytes, is
    // plugged.
    for (const auto& c : cases) {
        UsbSim::Bus::instance().reset();
        UsbSim::OrvixCodecSim::Options options;
        options.devId = c.bytes;
        UsbSim::OrvixCodecSim::plug(options);
        testing::internal::CaptureStdout();
        const bool opened = RH_Open();
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        RH_Close();
        EXPECT_TRUE(opened);
        EXPECT_EQ(g_UACDevID, c.id);
        // Unrecognised byte pairs give id 0 and print a warning, but the open still succeeds.
        EXPECT_EQ(printed, c.id ? "" : "Unknown UAC Device ID! \n");
    }
}

TEST_F(RvcUsbTest, OnlyOneDeviceOpensAtATime)
{
    auto codec = UsbSim::OrvixCodecSim::plug();
    ASSERT_TRUE(RH_Open());
    // A second open fails with error code 5 and keeps the single handle; a repeated close does no
    // harm.
    EXPECT_FALSE(RH_Open());
    EXPECT_EQ(g_ErrCode, 5u);
    EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 1);
    RH_Close();
    RH_Close();
    EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);

    // A device that refuses to open gives the same error code.
    codec->setOpenRefused(true);
    EXPECT_FALSE(RH_Open());
    EXPECT_EQ(g_ErrCode, 5u);
}

TEST_F(RvcUsbTest, AReducedPoolFindsOnlyItsDevice)
{
    UsbSim::OrvixCodecSim::Options first;
    first.productId = 0x4B0E;
    UsbSim::OrvixCodecSim::Options second;
    second.productId = 0x4042;
    auto other = UsbSim::OrvixCodecSim::plug(first);
    auto chosen = UsbSim::OrvixCodecSim::plug(second);

    // Before narrowing, the first pool device in bus order is the one opened.
    ASSERT_TRUE(RH_Open()); // the first pool device in bus order
    RH_Close();
    EXPECT_EQ(other->opens(), 1);

    // Arguments go product then vendor here, but vendor then product in isInVidPidPool.
    Clear_and_SetVidPidDev(0x4042, 0x0BDA);
    EXPECT_TRUE(isInVidPidPool(0x0BDA, 0x4042));
    EXPECT_FALSE(isInVidPidPool(0x0BDA, 0x4B0E));
    EXPECT_TRUE(isInVidPidPidPool(0x0BDA, 0, 0x4042));
    // With 0 as the middle argument the pair matches, and with 1 it does not.
    EXPECT_FALSE(isInVidPidPidPool(0x0BDA, 1, 0x4042));
    ASSERT_TRUE(RH_Open());
    RH_Close();
    EXPECT_EQ(other->opens(), 1);
    EXPECT_EQ(chosen->opens(), 1);
}

TEST_F(RvcUsbTest, StatusStopsAtTheFirstFailingBlock)
{
    auto device = std::make_shared<EchoDevice>(0x0BDA, 0x4042);
    UsbSim::Bus::instance().plug(device);
    ASSERT_TRUE(RH_Open());
    device->clearTransfers();
    // The first five status requests go through and the sixth stalls, which ends the read.
    device->injectFault(
        {Fault::Kind::Stall, 5, [](const UsbSim::Setup& s) { return s.request == 0x07; }, 0});
    uint8_t buffer[kRvcStatusBlocks * kRvcStatusBlockSize] = {};
    EXPECT_EQ(RH_Status(buffer), kRvcStall);
    EXPECT_EQ(device->transfers().size(), 6u);
    for (unsigned block = 0; block < kRvcStatusBlocks; ++block)
        EXPECT_EQ(buffer[block * kRvcStatusBlockSize], block < 5 ? block : 0) << block;
}

TEST_F(RvcUsbTest, FailedTransfersGiveTheirStatus)
{
    struct Case
    {
        const char* name;
        Fault::Kind kind;
        RvcStatus status;
    };
    const Case cases[] = {
        {"stall", Fault::Kind::Stall, kRvcStall},
        {"time-out", Fault::Kind::Timeout, kRvcTimeout},
        {"error", Fault::Kind::Error, kRvcError},
        {"short reply", Fault::Kind::ShortRead, kRvcShortTransfer},
        {"unplugged", Fault::Kind::Unplug, kRvcDeviceGone},
    };
    for (const auto& c : cases) {
        UsbSim::Bus::instance().reset();
        auto device = std::make_shared<EchoDevice>(0x0BDA, 0x4042);
        UsbSim::Bus::instance().plug(device);
        ASSERT_TRUE(RH_Open()) << c.name;
        // No filter and no skip: the first transfer fails with the given kind.
        device->injectFault({c.kind, 0, {}, 1});
        uint8_t buffer[8] = {};
        EXPECT_EQ(RH_ReadMem(0x100, buffer, 8), c.status) << c.name;
        RH_Close();
    }
}

TEST_F(RvcUsbTest, StringRecordsAreSplitWithinTheirBounds)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> buffer;
        size_t length;
        std::string first, second, third;
    };
    // Records are a length byte, type 3, then text; the fourth record claims 9 bytes and runs past
    // the 15-byte buffer.
    const std::vector<uint8_t> chain = {5, 3, 'a', 'b', 'c', 4, 3, 'd', 'e', 3, 3, 'f', 9, 3, 'x'};
    const Case cases[] = {
        {"three records", chain, chain.size(), "abc", "de", "f"},
        {"second of length 0", {4, 3, 'a', 'b', 0, 3, 'z'}, 7, "ab", "-", "-"},
        {"second shorter than its header", {4, 3, 'a', 'b', 1, 3, 'z'}, 7, "ab", "-", "-"},
        {"second past the length", {4, 3, 'a', 'b', 6, 3, 'z', 'z', 'z', 'z'}, 9, "ab", "-", "-"},
        {"first cut to its destination", {12, 3, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}, 12, "1234567",
         "-", "-"},
        {"empty payload", {2, 3, 3, 3, 'q'}, 5, "", "q", "-"},
        {"length shorter than a header", {4, 3, 'a', 'b'}, 1, "-", "-", "-"},
    };
    // Any destination whose record is not parsed keeps its "-".
    for (const auto& c : cases) {
        char first[8] = "-";
        char second[8] = "-";
        char third[8] = "-";
        GetStrInfo(c.buffer.data(), c.length, first, sizeof first, second, sizeof second, third, sizeof third);
        EXPECT_EQ(std::string(first), c.first) << c.name;
        EXPECT_EQ(std::string(second), c.second) << c.name;
        EXPECT_EQ(std::string(third), c.third) << c.name;
    }
}

} // namespace
