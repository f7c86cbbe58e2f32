/*
 * Tests writing, erasing and reading the codec's external flash through vendor control transfers
 * on the simulated bus. longWrites() picks the data-carrying writes out of the recorded transfers
 * and erasePolls() counts erase status polls, so tests check both the flash contents and the exact
 * traffic. kCodec is passed unchanged to every call.
 */
#include "CodecToolsFixture.h"

#include "ExtCodecFlash.h"

namespace {

using UsbSim::Fault;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kCodec = 90;

class ExtCodecFlashTest : public CodecToolsFixture
{
protected:
    // Selects request type 0x40 and request 0x3E with bit 0x100 set in value; 0x12D, the value
    // every image write must carry, has that bit.
    std::vector<UsbSim::Transfer> longWrites() const
    {
        std::vector<UsbSim::Transfer> out;
        for (const auto& t : codec->transfers())
            if (t.setup.requestType == 0x40 && t.setup.request == 0x3E && (t.setup.value & 0x100))
                out.push_back(t);
        return out;
    }

    size_t erasePolls() const
    {
        size_t polls = 0;
        for (const auto& t : codec->transfers())
            if (t.setup.requestType == 0xC0 && t.setup.request == 0x3D && t.setup.value == 0x2D)
                ++polls;
        // Integer division: 201 matching reads would still count as 100 polls.
        return polls / 2; // two reads per poll
    }

    iRvcLib lib;
};

TEST_F(ExtCodecFlashTest, ThirtyByteImageIsWrittenWhole)
{
    codec->setExtFlash(Bytes(64, 0x00));
    Bytes image(30);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(0x11 * (i % 15) + i);

    testing::internal::CaptureStdout();
    ASSERT_TRUE(lib.UpdateExtCodecFW(kCodec, image.data(), image.size()));
    testing::internal::GetCapturedStdout();

    const Bytes flash = codec->extFlash();
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 30), image);
    // Bytes past the image read 0xFF although the flash started as 0x00, so the whole 64-byte area
    // was erased before the writes.
    EXPECT_EQ(Bytes(flash.begin() + 30, flash.begin() + 64), Bytes(34, 0xFF));

    const auto writes = longWrites();
    ASSERT_EQ(writes.size(), 4u);
    const struct
    {
        uint16_t index, length;
        uint32_t address;
    } expected[] = {{0x3800, 60, 0x70000000}, {0x3800, 60, 0x7000000C}, {0x1000, 20, 0x70000018},
                    {0x1000, 20, 0x7000001C}};
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].setup.value, 0x12D);
        EXPECT_EQ(writes[i].setup.index, expected[i].index);
        EXPECT_EQ(writes[i].setup.length, expected[i].length);
        const Bytes& d = writes[i].data;
        EXPECT_EQ((Bytes{d[0], d[1], d[4], d[5]}), (Bytes{0x00, 0x01, 0x00, 0x02}));
        // The address is split into 16-bit halves, each high byte first: low half in d[2..3], high
        // half in d[6..7], so 0x7000000C appears as 00 0C and 70 00.
        EXPECT_EQ(uint32_t(d[2] << 8 | d[3]) | uint32_t(d[6] << 8 | d[7]) << 16, expected[i].address);
    }
    // The last word carries bytes 28 and 29, padded with the erased value.
    const Bytes& last = writes[3].data;
    // The pair is stored swapped, with byte 29 ahead of byte 28.
    EXPECT_EQ((Bytes{last[10], last[11], last[14], last[15]}), (Bytes{image[29], image[28], 0xFF, 0xFF}));
    EXPECT_EQ(codec->resets().back(), 0x22);
}

TEST_F(ExtCodecFlashTest, EraseThatNeverFinishesOrCannotBeReadFails)
{
    const Bytes image(24, 0x42);
    codec->setExtErasePolls(-1);
    testing::internal::CaptureStdout();
    // -1 makes the simulated erase never report done; the call gives up after 100 polls with -6000
    // and writes nothing.
    EXPECT_EQ(UpdateExtCodecFW(kCodec, image.data(), image.size()), -6000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "Erase Flash Fail !\n"), 1u);
    EXPECT_EQ(erasePolls(), 100u);
    EXPECT_TRUE(longWrites().empty());
    RH_Close();

    // A failed read is no answer: the erase ends at once.
    UsbSim::Bus::instance().reset();
    codec = UsbSim::OrvixCodecSim::plug();
    codec->setExtErasePolls(0);
    // The erase would report done at once, but every status read stalls, so the update fails on
    // the first poll.
    codec->injectFault({Fault::Kind::Stall, 0,
                        [](const UsbSim::Setup& s) { return s.requestType == 0xC0 && s.request == 0x3D; }});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.UpdateExtCodecFW(kCodec, image.data(), image.size()));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(systemLog().back(), "Update Codec Flash Failed \n");
    EXPECT_TRUE(longWrites().empty());
    EXPECT_EQ(codec->extFlash()[0], 0xFF);
}

TEST_F(ExtCodecFlashTest, SectorEraseTakesWholeFourKilobyteSectors)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lib.EraseExtCodecFlashSector(kCodec, 0, 6));
    // 6 is refused before any sector erase is sent.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error erase size! 4K multiple \n");
    EXPECT_TRUE(codec->extSectorErases().empty());

    codec->setExtFlash(Bytes(0x3000, 0x00));
    EXPECT_TRUE(lib.EraseExtCodecFlashSector(kCodec, 0, 8));
    // 8 erases two 4096-byte sectors, 0 and 4096, covering 0x0000 to 0x1FFF; the last erased byte
    // and the first untouched byte are checked next.
    EXPECT_EQ(codec->extSectorErases(), (std::vector<uint32_t>{0, 4096}));
    const Bytes flash = codec->extFlash();
    EXPECT_EQ(flash[0x1FFF], 0xFF);
    EXPECT_EQ(flash[0x2000], 0x00);
    EXPECT_EQ(systemLog().back(), "Sector Erase Codec Flash Complete! \n");
}

TEST_F(ExtCodecFlashTest, FreeAddressWriteAndRead)
{
    Bytes data(17);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(0xC0 + i);
    // Address 0x70000100 lands at offset 0x100 of the external flash, as the untouched byte just
    // after the 17 data bytes shows.
    ASSERT_TRUE(lib.UpdateCodecFlashMem(kCodec, data.data(), data.size(), 0x70000100));
    Bytes back(17, 0);
    ASSERT_TRUE(lib.GetCodecFlashMem(kCodec, 0x70000100, back.size(), back.data()));
    EXPECT_EQ(back, data);
    EXPECT_EQ(codec->extFlash()[0x100 + 17], 0xFF);

    codec->clearTransfers();
    Bytes big(61);
    // 61 bytes is refused before any access transfer, and the failure goes to the system log.
    EXPECT_FALSE(lib.GetCodecFlashMem(kCodec, 0x70000000, big.size(), big.data()));
    EXPECT_TRUE(accessTransfers(*codec).empty());
    EXPECT_EQ(systemLog().back(), "Get Codec Flash Memory Failed \n");
}

TEST_F(ExtCodecFlashTest, UnknownResetKindSendsNothing)
{
    ASSERT_TRUE(RH_Open());
    codec->clearTransfers();
    // Unknown kind 5 fails before any transfer; the code kind then sends exactly one reset, 0x22.
    EXPECT_EQ(Vendor2_Reset(0, 5), kRvcUnknownResetKind);
    EXPECT_TRUE(codec->transfers().empty());
    EXPECT_EQ(Vendor2_Reset(0, kResetKindCode), kRvcSuccess);
    EXPECT_EQ(codec->resets(), std::vector<uint8_t>{0x22});
}

} // namespace
