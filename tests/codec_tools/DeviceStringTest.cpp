/*
 * Tests the string operations on the codec's configuration block, a 4096-byte container held in
 * flash at 0xF000. container() and stringDesc() build the expected images. placeConfig() seeds the
 * simulated flash with a block between two guard bytes, config() reads the block back, and
 * quietly() captures what a call prints. Further tests cover calls that must leave flash
 * untouched, the error codes of the protected EEPROM write, and the protection kinds accepted for
 * a second device id.
 */
#include "CodecToolsFixture.h"

#include "Eeprom.h"
#include "ExtUnit.h"

namespace {

using UsbSim::Fault;
using Bytes = std::vector<uint8_t>;

Bytes stringDesc(uint8_t type, const std::string& text)
{
    // The first byte is the whole descriptor length and the third is the text length plus two:
    // "Old" with type 2 gives {7, 2, 5, 0x03, 'O', 'l', 'd'}.
    Bytes d = {uint8_t(text.size() + 4), type, uint8_t(text.size() + 2), 0x03};
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

Bytes container(uint8_t chipType, const std::vector<Bytes>& descriptors)
{
    // Byte 2 packs chipType above a set low bit (21 gives 0xA9); bytes 3 and 4 are patched below
    // with the used length, low byte first.
    Bytes c = {0x30, 0xA5, uint8_t(chipType << 3 | 1), 0, 0, uint8_t(descriptors.size())};
    for (const auto& d : descriptors)
        c.insert(c.end(), d.begin(), d.end());
    // For the SetUp configuration this is 6 + 6 + 11 + 7 + 7 + 11 = 48, so c[3] is 48 and c[4] is
    // 0; the rest of the 4096 bytes reads as erased 0xFF.
    c[3] = uint8_t(c.size());
    c[4] = uint8_t(c.size() >> 8);
    c.resize(4096, 0xFF);
    return c;
}

// Both entries start with their own length, like the descriptors built by stringDesc.
const Bytes kVersion = {6, 0x2F, 0x40, 0x40, 0x60, 0x10};
const Bytes kCustom = {7, 0x10, 1, 2, 3, 4, 5};

class DeviceStringTest : public CodecToolsFixture
{
protected:
    void SetUp() override
    {
        CodecToolsFixture::SetUp();
        original = container(21, {kVersion, stringDesc(1, "Tessaly"), stringDesc(2, "Old"), kCustom,
                                  stringDesc(3, "SN-0001")});
        placeConfig(original);
    }

    void placeConfig(const Bytes& config)
    {
        Bytes flash(UsbSim::OrvixCodecSim::FlashSize, 0xFF);
        // The block ends exactly at 0x10000, where the second guard byte sits, so any spill past
        // the sector shows at once.
        std::copy(config.begin(), config.end(), flash.begin() + 0xF000);
        flash[0xEFFF] = 0x5A; // neighbours of the sector stay
        flash[0x10000] = 0x5B;
        codec->setFlash(flash);
    }

    Bytes config() const
    {
        const Bytes flash = codec->flash();
        return Bytes(flash.begin() + 0xF000, flash.begin() + 0x10000);
    }

    template <class F>
    auto quietly(F f)
    {
        testing::internal::CaptureStdout();
        auto result = f();
        printed = testing::internal::GetCapturedStdout();
        return result;
    }

    iRvcLib lib;
    Bytes original;
    std::string printed;
};

TEST_F(DeviceStringTest, StringRoundTripKeepsTheRestOfTheConfiguration)
{
    ASSERT_TRUE(quietly([&] { return lib.FWString_Write(2, "Orvix Pro"); }));

    // The rewritten descriptor 2 leaves its old place and is appended after the serial string,
    // while every other entry keeps its bytes and order.
    const Bytes expected = container(21, {kVersion, stringDesc(1, "Tessaly"), kCustom, stringDesc(3, "SN-0001"),
                                          stringDesc(2, "Orvix Pro")});
    EXPECT_EQ(config(), expected);
    EXPECT_EQ(codec->flash()[0xEFFF], 0x5A);
    EXPECT_EQ(codec->flash()[0x10000], 0x5B);
    // The refused writes below must leave the same status value, so success and failure both end
    // in this register state.
    EXPECT_EQ(codec->statusRegister(), 0x8C);
    EXPECT_EQ(codec->resets().back(), 0x22);

    EXPECT_EQ(quietly([&] { return lib.FWString_Read(2); }), "Orvix Pro");
    EXPECT_EQ(printed, "iProduct   : \nOrvix Pro \n");
    EXPECT_EQ(quietly([&] { return lib.FWString_Read(1); }), "Tessaly");
    EXPECT_EQ(quietly([&] { return lib.FWString_Read(3); }), "SN-0001");
    // Each read and write must have closed the handles it opened on the bus.
    EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
}

TEST_F(DeviceStringTest, NothingIsWrittenWithoutAWholeNewConfiguration)
{
    const struct
    {
        const char* what;
        Bytes config;
        bool failRead;
    } cases[] = {
        {"failed flash read", original, true},
        {"chip type 6 cannot take the string", container(6, {kVersion, stringDesc(2, "Old")}), false},
        {"no configuration", Bytes(4096, 0xFF), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        placeConfig(c.config);
        codec->clearTransfers();
        if (c.failRead)
            codec->injectFault({Fault::Kind::Stall, 0, [](const UsbSim::Setup& s) {
                                    return s.requestType == 0xA1 && s.value == 0x0B00;
                                }});
        EXPECT_FALSE(quietly([&] { return lib.FWString_Write(2, "New"); }));
        EXPECT_EQ(config(), c.config);
        EXPECT_EQ(codec->statusRegister(), 0x8C);
        // Scans every unit command since the clear, so a write sent before the failure would also
        // be caught.
        for (const auto& command : codec->unitCommands())
            EXPECT_NE(command[1], 0x82) << "nothing written";
    }
}

TEST_F(DeviceStringTest, EdgesOfTheStringOperations)
{
    // An empty string succeeds without changing a byte, yet the device is still opened.
    EXPECT_TRUE(lib.FWString_Write(2, ""));
    EXPECT_EQ(config(), original);
    EXPECT_GE(codec->opens(), 1);

    ASSERT_TRUE(RH_Open());
    std::string text = "kept";
    // ID 4 is refused in both directions with 0 and the same message, and the read leaves its
    // output string as it was.
    EXPECT_EQ(quietly([&] { return RsAudio_EEPROMWriteString(4, "x"); }), 0);
    EXPECT_EQ(printed, "Does NOT support this String ID \n");
    EXPECT_EQ(quietly([&] { return RsAudio_EEPROMReadString(4, text); }), 0);
    EXPECT_EQ(printed, "Does NOT support this String ID \n");
    EXPECT_EQ(text, "kept");
    RH_Close();
}

TEST_F(DeviceStringTest, ProtectedWriteReportsEachFailure)
{
    ASSERT_TRUE(RH_Open());
    codec->clearTransfers();
    const Bytes data(4096, 0x3C);
    // With 0 as the first argument, the write returns -1 before any transfer reaches the bus.
    EXPECT_EQ(EEPROMWrite4(0, 4096, 0xF000, data.data()), -1);
    EXPECT_TRUE(codec->transfers().empty());

    // A cell that does not take the data fails the write, protection back on.
    codec->setStuckByte(0xF010, 0x00);
    EXPECT_EQ(quietly([&] { return EEPROMWrite4(2, 4096, 0xF000, data.data()); }), -5);
    EXPECT_EQ(count(printed, "\nCompare Write and Read Flash Fail \n"), 1u);
    EXPECT_EQ(codec->statusRegister(), 0x8C);
    RH_Close();

    // A sector erase that never reports done.
    ASSERT_TRUE(RH_Open());
    codec->setEraseStuck(true);
    ASSERT_TRUE(EEPROM_DISABLEWRITEPROTECT(8));
    const size_t before = codec->unitCommands().size();
    EXPECT_EQ(quietly([] { return EEPROM_EraseSectorForU2(0xF000); }), -40);
    size_t controlReads = 0;
    const auto commands = codec->unitCommands();
    // Only commands issued after the protection call are counted, so reads made while disabling
    // protection are left out.
    for (auto command = commands.begin() + long(before); command != commands.end(); ++command)
        if ((*command)[1] == 0xC2 && (*command)[2] == 0xE0 && (*command)[3] == 0xFC)
            ++controlReads;
    EXPECT_EQ(controlReads, 42u); // 41 waiting, one after the failure
    // After the erase failure, a write in the same session fails with -6, distinct from the -5 of
    // the compare failure.
    EXPECT_EQ(quietly([&] { return EEPROMWrite4(2, 4096, 0xF000, data.data()); }), -6);
    RH_Close();
}

TEST_F(DeviceStringTest, ProtectionKindsOnTheEightyTenCodec)
{
    // The bus is reset first so that the codec with the other device id is the only one plugged
    // in.
    UsbSim::Bus::instance().reset();
    UsbSim::OrvixCodecSim::Options options;
    options.devId = {0x10, 0x80};
    codec = UsbSim::OrvixCodecSim::plug(options);
    ASSERT_TRUE(RH_Open());
    EXPECT_FALSE(quietly([] { return EEPROM_DISABLEWRITEPROTECT(6); }));
    EXPECT_EQ(printed, "Error memory type!");
    EXPECT_TRUE(quietly([] { return EEPROM_DISABLEWRITEPROTECT(2); }));
    EXPECT_FALSE(quietly([] { return EEPROM_DISABLEWRITEPROTECT(5); }));
    // Kind 5 is refused without printing anything, unlike kind 6.
    EXPECT_EQ(printed, "");
    uint32_t kind = 0, size = 0;
    EXPECT_TRUE(GetEepromInfo(23, kind, size));
    EXPECT_EQ(kind, 8u);
    // 131072 bytes is 128 KiB.
    EXPECT_EQ(size, 131072u);
    EXPECT_FALSE(GetEepromInfo(27, kind, size));
    RH_Close();
}

} // namespace
