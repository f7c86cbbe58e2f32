/*
 * Drives iRvcLib's firmware update, SPI erase, ROM-code detection and version reads against the
 * simulated Orvix codec, then checks the flash contents, status register, ROM mode and recorded
 * USB transfers. The fixture writes each image to a temporary file named after the running test.
 * It passes that path to UpdateFW with stdout captured into out, and deletes the file afterwards.
 * flashHead then slices the simulated flash for comparison. Cases that need a fresh device reset
 * the bus and plug a new codec, replacing the fixture's one, before they call the library.
 */
#include "CodecToolsFixture.h"

#include "FwContainer.h"
#include "RtsFun.h"

#include <cstdio>
#include <fstream>

namespace {

using UsbSim::Fault;
using Bytes = std::vector<uint8_t>;

// Fills size bytes with i*7 plus i/251, truncated to a byte. Because 256*7 is a multiple of 256,
// the i/251 term alone makes bytes 256 apart differ: byte 0 is 0 and byte 256 is 1. A chunk
// written at the wrong offset therefore fails the comparison.
Bytes pattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

class FlashUpdateTest : public CodecToolsFixture
{
protected:
    std::string writeImage(const Bytes& bytes)
    {
        // Naming the file after the current test keeps the images of different tests apart in the
        // shared temporary directory.
        const std::string path = ::testing::TempDir() + "/codec_image_"
                                 + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".bin";
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before UpdateFW opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    int update(const Bytes& image)
    {
        const std::string path = writeImage(image);
        // Capture must start before UpdateFW runs so its progress lines land in out, which the
        // busy-bit test counts.
        testing::internal::CaptureStdout();
        const int result = lib.UpdateFW(path.c_str());
        out = testing::internal::GetCapturedStdout();
        // The image file is removed whatever the update returned.
        std::remove(path.c_str());
        return result;
    }

    // size must not exceed the simulated flash, or the slice runs past its end.
    Bytes flashHead(size_t size) const
    {
        const Bytes all = codec->flash();
        return Bytes(all.begin(), all.begin() + long(size));
    }

    iRvcLib lib;
    // Stdout of the latest update call only; each call replaces it.
    std::string out;
};

TEST_F(FlashUpdateTest, UpdateLeavesTheImageInProtectedFlashAndRunsIt)
{
    codec->setFlash(Bytes(0x3000, 0x00)); // old content that only an erase clears
    const Bytes image = pattern(10000);

    ASSERT_EQ(update(image), 0);

    const Bytes flash = codec->flash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 10000), image);
    // Bytes 10000 through 0x2FFF held zeros before the update, so this passes only if the erase
    // reached past the image.
    EXPECT_TRUE(std::all_of(flash.begin() + 10000, flash.end(), [](uint8_t b) { return b == 0xFF; }));
    // The same 0x8C that EraseSpiFlashLeavesItErasedAndProtected expects after its erase.
    EXPECT_EQ(codec->statusRegister(), 0x8C);
    EXPECT_FALSE(codec->romMode());
    EXPECT_EQ(codec->resets().back(), 0x22);
    // Each 0x2E or 0x2F request, the codes the fault cases label read and write, must move at most
    // 4096 bytes.
    for (const auto& t : codec->transfers()) {
        if (t.setup.request == 0x2F || t.setup.request == 0x2E) {
            EXPECT_LE(t.setup.length, 4096u);
        }
    }
    // The update must have slept at least once.
    EXPECT_GT(sleptUs(), 0u);
}

TEST_F(FlashUpdateTest, OneDifferingByteFailsVerificationInRomMode)
{
    // Address 4097 lies in the second 4096-byte chunk and holds 0x00 against the image's 0x5A, so
    // only the read-back comparison can catch it.
    codec->setStuckByte(4097, 0x00);
    Bytes image = pattern(8192);
    image[4097] = 0x5A;

    // -9000 is the verification code; after it the codec is expected to stay in ROM mode with
    // status 0x00.
    EXPECT_EQ(update(image), -9000);
    EXPECT_TRUE(codec->romMode());
    EXPECT_EQ(codec->statusRegister(), 0x00);
}

TEST_F(FlashUpdateTest, ImageSizeDecidesBeforeTheDeviceIsTouched)
{
    const struct
    {
        size_t size;
        int result;
    } cases[] = {{255, -1000}, {256, 0}, {65536, 0}, {65537, -1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Transfers and flash are reset per case, so the rejection checks see only this case's
        // traffic against a fully erased flash.
        codec->clearTransfers();
        codec->setFlash({});
        const Bytes image = pattern(c.size);
        EXPECT_EQ(update(image), c.result);
        if (c.result == 0) {
            EXPECT_EQ(flashHead(c.size), image);
        } else {
            // A rejected size must not cause a single USB transfer.
            EXPECT_TRUE(codec->transfers().empty());
            EXPECT_EQ(codec->flash(), Bytes(UsbSim::OrvixCodecSim::FlashSize, 0xFF));
        }
    }
}

TEST_F(FlashUpdateTest, FailedRequestsEndWithTheirStepsCode)
{
    // Builds a fault filter that matches setup packets carrying the given request code.
    auto request = [](uint8_t code) {
        return std::function<bool(const UsbSim::Setup&)>(
            [code](const UsbSim::Setup& s) { return s.request == code; });
    };
    // 10000 bytes: three chunks per pass over the flash.
    const struct
    {
        const char* what;
        std::vector<Fault> faults;
        int result;
    } cases[] = {
        {"first read", {{Fault::Kind::Stall, 0, request(0x2E)}}, -3000},
        {"status write", {{Fault::Kind::Error, 0, request(0x31)}}, -5000},
        {"erase thrice", {{Fault::Kind::Error, 0, request(0x32)}, {Fault::Kind::Error, 0, request(0x32)},
                          {Fault::Kind::Error, 0, request(0x32)}}, -6000},
        {"write", {{Fault::Kind::Timeout, 1, request(0x2F)}}, -7000},
        {"unplug while writing", {{Fault::Kind::Unplug, 1, request(0x2F)}}, -7000},
        {"read-back", {{Fault::Kind::ShortRead, 4, request(0x2E), 100}}, -8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh bus and codec per case drop the previous case's faults and flash contents.
        UsbSim::Bus::instance().reset();
        codec = UsbSim::OrvixCodecSim::plug();
        for (const auto& f : c.faults)
            codec->injectFault(f);
        // Codes per step: -3000 read, -5000 status write, -6000 erase, -7000 write, -8000
        // read-back. An unplug while writing reports the same -7000 as a timeout.
        EXPECT_EQ(update(pattern(10000)), c.result);
        // Each failing case must leave no device handle open.
        EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
    }
}

TEST_F(FlashUpdateTest, EraseRetriesThenSucceeds)
{
    // Two erase errors stay below the three that make the erase case fail with -6000, so the
    // update retries and finishes.
    codec->injectFault({Fault::Kind::Error, 0, [](const UsbSim::Setup& s) { return s.request == 0x32; }});
    codec->injectFault({Fault::Kind::Error, 0, [](const UsbSim::Setup& s) { return s.request == 0x32; }});
    EXPECT_EQ(update(pattern(1000)), 0);
    EXPECT_EQ(flashHead(1000), pattern(1000));
}

TEST_F(FlashUpdateTest, ProtectionWaitsForTheBusyBit)
{
    // Three busy polls produce three waiting lines before the status write goes through.
    codec->setBusyReads(3);
    EXPECT_EQ(update(pattern(1000)), 0);
    EXPECT_EQ(count(out, "Waiting for SPI_SF_WriteSr\n"), 3u);

    // A flash that never gets ready was never unlocked: nothing is erased.
    codec->setFlash(Bytes(16, 0x11));
    // -1 keeps the device busy. The library gives up after 20 polls, prints the timeout once and
    // returns -5000.
    codec->setBusyReads(-1);
    EXPECT_EQ(update(pattern(1000)), -5000);
    EXPECT_EQ(count(out, "Waiting for SPI_SF_WriteSr\n"), 20u);
    EXPECT_EQ(count(out, "Waiting Time Out\n"), 1u);
    EXPECT_EQ(flashHead(16), Bytes(16, 0x11));
}

TEST_F(FlashUpdateTest, EraseSpiFlashLeavesItErasedAndProtected)
{
    codec->setFlash(Bytes(64, 0x00));
    EXPECT_TRUE(lib.EraseSPIFlash());
    EXPECT_EQ(flashHead(64), Bytes(64, 0xFF));
    EXPECT_EQ(codec->statusRegister(), 0x8C);
    EXPECT_EQ(systemLog(), std::vector<std::string>{"Erase Successful \n"});

    // With the bus reset no codec is present, so the erase returns false and logs the open
    // failure.
    UsbSim::Bus::instance().reset();
    EXPECT_FALSE(lib.EraseSPIFlash());
    EXPECT_EQ(systemLog().back(), "Open device failed \n");
}

TEST_F(FlashUpdateTest, RomCodeIsToldByIdThenFlagOrStatus)
{
    const struct
    {
        std::array<uint8_t, 2> id;
        bool rom;
        uint8_t flag; // the byte at 0xC2A8
        bool expected;
    } cases[] = {
        {{0x1F, 0x7A}, true, 0x55, true},   // 0x7010: status byte 64 decides
        {{0x1F, 0x7A}, false, 0x00, false},
        {{0x12, 0xB7}, false, 0x00, true},  // other ids: the byte at 0xC2A8
        {{0x12, 0xB7}, true, 0x01, false},
    };
    for (const auto& c : cases) {
        // Each case plugs a codec with its own id and sets the flag byte before opening.
        UsbSim::Bus::instance().reset();
        UsbSim::OrvixCodecSim::Options options;
        options.devId = c.id;
        codec = UsbSim::OrvixCodecSim::plug(options);
        codec->setMemory(0xC2A8, c.flag);
        ASSERT_TRUE(RH_Open());
        if (c.rom) {
            ASSERT_EQ(RH_HubResetRomEx(), kRvcSuccess);
        }
        // For id 1F 7A the flag 0x55 is ignored and the ROM reset decides. For 12 B7 the flag
        // decides even after a ROM reset: 0x00 reads as ROM code, 0x01 as not.
        EXPECT_EQ(RtsFun_IsRomCode(), c.expected);
        RH_Close();
    }
}

TEST_F(FlashUpdateTest, VersionsFromDeviceAndImage)
{
    std::array<uint8_t, 104> status{};
    const uint8_t version[] = {0x34, 0x12, 0x05, 0x1A, 0x78, 0x56, 0xBC, 0x9A};
    // The eight bytes at status offset 76 read as little-endian words 0x1234, 0x1A05, 0x5678 and
    // 0x9ABC. The expected text prints 0x1A05 as 1.A05, then 1234-9ABC.5678.
    std::copy(std::begin(version), std::end(version), status.begin() + 76);
    codec->setStatusBlock(status);
    EXPECT_EQ(lib.GetFWVerFromDevice(), "1.A05.1234-9ABC.5678");

    // Codecs that keep their version past the status block read as none.
    codec->setMemory(0xC2A8, 0x10);
    EXPECT_EQ(lib.GetFWVerFromDevice(), "0.00");
    // With no device at all the read also yields 0.00.
    UsbSim::Bus::instance().reset();
    EXPECT_EQ(lib.GetFWVerFromDevice(), "0.00");

    // In an image the same four words are stored big-endian: 1A05, 1234, 9ABC, 5678.
    const uint8_t inImage[] = {0x1A, 0x05, 0x12, 0x34, 0x9A, 0xBC, 0x56, 0x78};
    const struct
    {
        size_t size;
        size_t offset;
        const char* expected;
    } images[] = {{300, 283, "1.A05.1234-9ABC.5678"}, {65536, 4108, "1.A05.1234-9ABC.5678"},
                  {290, 283, "0.00"}, {100, 283, "0.00"}};
    for (const auto& c : images) {
        SCOPED_TRACE(c.size);
        Bytes image(c.size, 0);
        // The version sits at 283 in a 300-byte image and at 4108 in a 65536-byte one. In the
        // 290-byte case 283 + 8 exceeds the size, so nothing is copied; that case and the 100-byte
        // one expect 0.00.
        if (c.offset + 8 <= c.size) {
            std::copy(std::begin(inImage), std::end(inImage), image.begin() + long(c.offset));
        }
        const std::string path = writeImage(image);
        EXPECT_EQ(lib.GetFWVerFromBinary(path.c_str()), c.expected);
        // The global container must not stay loaded after the version read.
        EXPECT_FALSE(rtsFwInfo.loaded);
        std::remove(path.c_str());
    }
}

} // namespace
