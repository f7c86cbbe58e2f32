/*
 * Unit tests for the reply parsers and image helpers used in firmware updates, run on hand-built
 * byte vectors. replyWith builds a zeroed reply with chosen bytes at an offset, so each test sets
 * only the fields a parser reads. The tests fix the offsets the parsers read, their refusal of
 * replies too short for those offsets, padding of images to 4096-byte units, the section copy
 * command built from an accessory's image maps, and the challenge responder that wraps an
 * installed derivation.
 */
#include "FirmwareSupport.h"
#include "GenericCommands.h"
#include "VoskTestSupport.h"

#include <gtest/gtest.h>

using namespace VoskLink;
using VoskTest::hex;

namespace {

// A reply of `size` zero bytes with the given bytes placed at `at`.
Bytes replyWith(size_t size, size_t at, const Bytes& value)
{
    Bytes r(size, 0);
    // There is no bounds check here, so at + value.size() must not exceed size.
    std::copy(value.begin(), value.end(), r.begin() + at);
    return r;
}

} // namespace

TEST(FirmwareSetByte, BitsNameSetsAndValidity)
{
    // The set byte sits at offset 12; 0x1A gives both sets valid, currentSet true and nextSet
    // false.
    const auto s = firmwareSetOf(replyWith(16, 12, {0x1A}));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->setZeroValid);
    EXPECT_TRUE(s->setOneValid);
    EXPECT_TRUE(s->currentSet);
    EXPECT_FALSE(s->nextSet);

    // fromByte reads the same byte without a reply around it; 0x09 marks set 0 valid but not set
    // 1.
    const auto onlyZero = FirmwareSetState::fromByte(0x09);
    EXPECT_TRUE(onlyZero.setValid(0));
    EXPECT_FALSE(onlyZero.setValid(1));
    // Bits 5..7 are not validity bits of real sets, and nothing past bit 7.
    EXPECT_FALSE(FirmwareSetState::fromByte(0xFF).setValid(5));
    EXPECT_FALSE(FirmwareSetState::fromByte(0xFF).setValid(200));
}

TEST(FirmwareReplies, ShortRepliesYieldNothing)
{
    // Each reply is one byte short of its field: the set byte and the authorization flag at 12
    // need 13 bytes, the mode byte at 16 needs 17, and the image fields at 16 to 26 need 27.
    EXPECT_FALSE(firmwareSetOf(Bytes(12, 0)));
    EXPECT_FALSE(applicationRunning(Bytes(16, 0)));
    EXPECT_FALSE(authorized(Bytes(12, 0)));
    EXPECT_FALSE(imageInfoOf(Bytes(26, 0)));
    // Claims 20 bytes, carries 4.
    EXPECT_FALSE(lengthPrefixedValue(replyWith(20, 12, {20})));
}

TEST(FirmwareReplies, ExecutionModeAndAuthorization)
{
    // Mode byte at 16: 0x01 and 0x02 count as the application running, 0x00 and 0xFC do not.
    EXPECT_EQ(applicationRunning(replyWith(20, 16, {0x00})), false);
    EXPECT_EQ(applicationRunning(replyWith(20, 16, {0x01})), true);
    EXPECT_EQ(applicationRunning(replyWith(20, 16, {0x02})), true);
    EXPECT_EQ(applicationRunning(replyWith(20, 16, {0xFC})), false);
    // Only the value 1 at offset 12 counts as authorized; 2 does not.
    EXPECT_EQ(authorized(replyWith(16, 12, {1})), true);
    EXPECT_EQ(authorized(replyWith(16, 12, {2})), false);
}

TEST(FirmwareReplies, SerialNumberIsCutAtItsFirstZero)
{
    // Length 12 at offset 12 announces the 12 bytes starting at 16, which fit inside the 32-byte
    // reply.
    Bytes r = replyWith(32, 12, {12});
    const Bytes serial = hex("41 42 43 31 32 33 00 00 00 00 00 00");
    std::copy(serial.begin(), serial.end(), r.begin() + 16);
    const auto value = lengthPrefixedValue(r);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 12u);
    // The value keeps its trailing zeros; cutAtZero drops everything from the first zero, leaving
    // six bytes.
    EXPECT_EQ(cutAtZero(*value), hex("41 42 43 31 32 33"));
}

TEST(ImageInformation, ReplyFillsTheMapOfItsSetAndSection)
{
    Bytes r(32, 0);
    // Byte 10 picks the map: 0x12 fills set 1's firmware fields and leaves set 0 at zero.
    r[10] = 0x12;
    // Little-endian address 0x1000 (4096) and size 16, then a three-byte version read high byte
    // first as 0x010203.
    const Bytes fields = hex("00 10 00 00  10 00 00 00  01 02 03");
    std::copy(fields.begin(), fields.end(), r.begin() + 16);
    const auto info = imageInfoOf(r);
    ASSERT_TRUE(info);
    AccessoryInfo acc;
    storeImageInfo(acc, *info);
    EXPECT_EQ(acc.imageMap1->firmwareAddress, 4096u);
    EXPECT_EQ(acc.imageMap1->firmwareSize, 16u);
    EXPECT_EQ(acc.imageMap1->firmwareVersion, 0x010203u);
    EXPECT_EQ(acc.imageMap0->firmwareAddress, 0u);

    // Section 0 names nothing.
    r[10] = 0x00;
    AccessoryInfo untouched;
    storeImageInfo(untouched, *imageInfoOf(r));
    EXPECT_EQ(untouched.imageMap0->paramsAddress, 0u);
    EXPECT_EQ(untouched.imageMap0->firmwareAddress, 0u);
    EXPECT_EQ(untouched.imageMap0->dataAddress, 0u);
}

TEST(ImageInformation, WrittenImageCountsPaddedUnits)
{
    ImageMetadata img;
    img.imageType = ImageType::Firmware;
    img.address = 0x20000;
    img.version = 0x030500;
    // 10000 bytes pad to 12288, three 4096-byte units, and the map records the unit count 3, not
    // the byte count.
    img.image = addPadding(Bytes(10000, 1));
    ImageMaps map;
    recordWrittenImage(map, img);
    EXPECT_EQ(map.firmwareSize, 3u);
    EXPECT_EQ(map.firmwareAddress, 0x20000u);
    EXPECT_EQ(map.firmwareVersion, 0x030500u);

    // A Persist image changes neither the firmware nor the parameter fields of the map.
    img.imageType = ImageType::Persist;
    ImageMaps none;
    recordWrittenImage(none, img);
    EXPECT_EQ(none.firmwareSize, 0u);
    EXPECT_EQ(none.paramsSize, 0u);
}

TEST(ReuseCommand, CopiesTheSectionIntoTheOtherSet)
{
    AccessoryInfo acc;
    acc.imageMap0->dataAddress = 0x00020000;
    acc.imageMap0->dataSize = 4;
    // The section address fills the low bytes under a fixed top byte: 0x00020000 gives 0x79020000,
    // and the size 4 is the payload's second byte.
    const auto cmd = reuseCommand(acc, 0, ImageType::Data);
    EXPECT_EQ(cmd.address, 0x79020000u);
    EXPECT_EQ(cmd.payload, hex("13 04 0A 0B 0C"));

    acc.imageMap1->paramsAddress = 0x1000;
    acc.imageMap1->paramsSize = 2;
    // Set 1's parameters at 0x1000 with size 2 give 0x79001000 and a size byte of 2.
    const auto back = reuseCommand(acc, 1, ImageType::Parameters);
    EXPECT_EQ(back.address, 0x79001000u);
    EXPECT_EQ(back.payload, hex("01 02 0A 0B 0C"));
}

TEST(ReuseCommand, UnsayableSectionsBecomeTheEmptyCommand)
{
    AccessoryInfo acc;
    acc.imageMap0->firmwareAddress = 0x4000;
    acc.imageMap0->firmwareSize = 300; // does not fit its byte
    acc.imageMap0->dataAddress = 0x01000000; // would overwrite the opcode
    acc.imageMap0->dataSize = 1;
    // Firmware's size 300 exceeds a byte and data's address reaches the top byte; these, and
    // Persist, all yield the bare top-byte address with size 0.
    for (auto section : {ImageType::Firmware, ImageType::Data, ImageType::Persist}) {
        const auto cmd = reuseCommand(acc, 0, section);
        EXPECT_EQ(cmd.address, 0x79000000u);
        EXPECT_EQ(cmd.payload[1], 0);
    }
}

TEST(ImagePadding, PadsToWholeUnitsWithErasedBytes)
{
    // Empty input stays empty and an exact multiple of 4096 is unchanged; one byte more rounds up
    // to 8192, with 0xFF after the data.
    EXPECT_TRUE(addPadding({}).empty());
    EXPECT_EQ(addPadding(Bytes(4096, 7)), Bytes(4096, 7));
    const Bytes p = addPadding(Bytes(4097, 7));
    ASSERT_EQ(p.size(), 8192u);
    EXPECT_EQ(p[4096], 7);
    EXPECT_TRUE(std::all_of(p.begin() + 4097, p.end(), [](uint8_t b) { return b == 0xFF; }));

    EXPECT_EQ(leastCount(100000, 128), 7u);
    EXPECT_EQ(leastCount(100000, 64), 15u);
    // A zero second argument gives 0.
    EXPECT_EQ(leastCount(100000, 0), 0u);
}

TEST(ChallengeResponder, AnswersOnlyThroughAnInstalledDerivation)
{
    ChallengeResponderSetting setting;
    EXPECT_FALSE(setting.installed());
    // Without an installed derivation no answer is produced.
    EXPECT_FALSE(setting.answer(hex("41"), Bytes(16, 1)));

    // The test derivation XORs each challenge byte with the serial repeated: 0x0F ^ 0xF0 = 0xFF
    // and 0x0F ^ 0xF1 = 0xFE.
    setting.install([](const Bytes& serial, const Bytes& challenge) {
        Bytes out(challenge);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] ^= serial.empty() ? 0 : serial[i % serial.size()];
        return out;
    });
    EXPECT_TRUE(setting.installed());
    EXPECT_EQ(setting.answer(hex("0F"), hex("F0 F1")), hex("FF FE"));

    // A derivation that answers with the wrong length is refused.
    setting.install([](const Bytes&, const Bytes&) { return Bytes(3, 0); });
    // Three bytes for a 16-byte challenge is the wrong length, so no answer comes back even with a
    // derivation installed.
    EXPECT_FALSE(setting.answer(hex("0F"), Bytes(16, 0)));
}
