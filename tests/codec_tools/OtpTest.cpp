/*
 * Tests OTP programming through eepromWrite on the simulated codec, from image validation through
 * the block and correction tables. Helpers build a vendor image with a code descriptor and string
 * descriptors, and split it into the code and configuration images the library is expected to
 * program. Other helpers decode the OTP's five-byte block entries and four-byte correction
 * entries. Each write opens the device, captures stdout into printed and checks that no handle is
 * left open. Tests then compare the tables, the data with corrections applied and the printed
 * steps, while injected program failures and preset tables drive corrections, block withdrawal and
 * refusals.
 */
#include "CodecToolsFixture.h"

#include "ExtUnit.h"
#include "Otp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Header byte 2 holds kChip << 3 plus 1 in vendor and configuration images and plus 3 in code
// images.
constexpr uint8_t kChip = 21;

// A vendor configuration with a small-cache code descriptor of `codeBytes`
// after the chip version and EEPROM information, then `strings` string
// descriptors.
Bytes otpImage(size_t codeBytes, const std::vector<std::string>& strings, uint8_t seed)
{
    // Bytes 3 and 4 hold the total length little-endian and are filled once the image is complete;
    // byte 5 is 3 plus the string count.
    Bytes image = {0x60, 0xA5, uint8_t(kChip << 3 | 1), 0, 0, uint8_t(3 + strings.size()),
                   6,    0x2F, 0x40, 0x40, 0x60, 0x10, 3, 8, 0xC2};
    const size_t code = codeBytes + 4;
    // Code descriptor: two marker bytes, then its own length including these four bytes,
    // little-endian. For 300 code bytes that is 304, stored as 0x30 0x01.
    image.insert(image.end(), {0xFF, 0xC0 | 0x27, uint8_t(code), uint8_t(code >> 8)});
    for (size_t i = 0; i < codeBytes; ++i)
        image.push_back(uint8_t(seed + i * 7));
    uint8_t type = 1;
    for (const auto& text : strings) {
        // Each string descriptor is a four-byte head followed by the text: length plus 4, a type
        // counting up from 1, length plus 2, then 0x03.
        image.insert(image.end(), {uint8_t(text.size() + 4), type++, uint8_t(text.size() + 2), 0x03});
        image.insert(image.end(), text.begin(), text.end());
    }
    // For 300 code bytes and the three strings used below the total is 15 + 304 + 11 + 9 + 8 = 347
    // bytes.
    image[3] = uint8_t(image.size());
    image[4] = uint8_t(image.size() >> 8);
    return image;
}

size_t codeLength(const Bytes& image)
{
    // Reads the code descriptor's length at bytes 17 and 18, which includes its four-byte head.
    return size_t(image[17] | image[18] << 8);
}

// The code image of an OTP write, as the codec's loader expects it.
Bytes codeImageOf(const Bytes& image)
{
    // Header plus the whole code descriptor: 15 + 304 = 319 bytes for 300 code bytes.
    const size_t size = codeLength(image) + 15;
    Bytes code(image.begin(), image.begin() + long(size));
    code[2] = uint8_t(kChip * 8 + 3);
    code[3] = uint8_t(size);
    code[4] = uint8_t(size >> 8);
    code[5] = 3;
    return code;
}

Bytes configImageOf(const Bytes& image)
{
    // Header followed by everything after the code descriptor. In the 347-byte example that is 15
    // + 28 = 43 bytes, with byte 5 one higher than the image's.
    Bytes config(image.begin(), image.begin() + 15);
    config.insert(config.end(), image.begin() + long(15 + codeLength(image)), image.end());
    config[2] = uint8_t(kChip * 8 + 1);
    config[3] = uint8_t(config.size());
    config[4] = uint8_t(config.size() >> 8);
    config[5] = uint8_t(image[5] + 1);
    return config;
}

struct Block
{
    // start and length as stored big-endian in a five-byte block-table entry, followed by the
    // entry's flag.
    uint16_t start, length;
    uint8_t flag;
    bool operator==(const Block& o) const { return start == o.start && length == o.length && flag == o.flag; }
};

// Lets gtest print blocks in hex when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Block& b)
{
    return os << "{0x" << std::hex << b.start << ", 0x" << b.length << ", 0x" << int(b.flag) << std::dec << "}";
}

std::vector<Block> blocks(const Bytes& otp)
{
    std::vector<Block> out;
    // Entries run from kOtpBlockTable up to the correction table; all-zero entries count as unused
    // and are skipped.
    for (size_t at = kOtpBlockTable; at < kOtpCorrectionTable; at += 5)
        if (otp[at] || otp[at + 1] || otp[at + 2] || otp[at + 3] || otp[at + 4])
            out.push_back({uint16_t(otp[at] << 8 | otp[at + 1]), uint16_t(otp[at + 2] << 8 | otp[at + 3]),
                           otp[at + 4]});
    return out;
}

Bytes entry(uint16_t start, uint16_t length, uint8_t flag)
{
    // Encodes one block-table entry in the same big-endian layout that blocks() decodes.
    return {uint8_t(start >> 8), uint8_t(start), uint8_t(length >> 8), uint8_t(length), flag};
}

// The OTP as its reader sees it: valid corrections in place.
Bytes corrected(Bytes otp)
{
    // A correction entry is a big-endian address, the replacement byte and a flag. Only entries
    // flagged kOtpFlagCorrection apply, in table order, so a later entry for the same address
    // wins.
    for (size_t at = kOtpCorrectionTable; at < otp.size(); at += 4)
        if (otp[at + 3] == kOtpFlagCorrection)
            otp[size_t(otp[at] << 8 | otp[at + 1])] = otp[at + 2];
    return otp;
}

Bytes range(const Bytes& otp, size_t start, size_t length)
{
    return Bytes(otp.begin() + long(start), otp.begin() + long(start + length));
}

class OtpTest : public CodecToolsFixture
{
protected:
    void SetUp() override
    {
        CodecToolsFixture::SetUp();
        // A codec that first goes through its download firmware.
        codec->setMemory(0xFE21, 0x12);
        codec->setMemory(0xFE22, 0xB7);
        codec->setMemory(0xC2A8, 0x01);
    }

    int write(uint16_t option, const Bytes& image)
    {
        // eepromWrite receives a device that is already open, and it must leave no handle open
        // when it returns.
        EXPECT_TRUE(RH_Open());
        testing::internal::CaptureStdout();
        const int result = eepromWrite(option, image.data(), image.size());
        printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(UsbSim::Bus::instance().openHandles(), 0);
        return result;
    }

    bool anyOtpWrite() const
    {
        // Looks for a recorded unit command that begins with 0x02 0x97.
        for (const auto& command : codec->unitCommands())
            if (command[0] == 0x02 && command[1] == 0x97)
                return true;
        return false;
    }

    std::string printed;
};

TEST_F(OtpTest, TwoPassesRecoverFromProgramFailuresByCorrections)
{
    const Bytes image = otpImage(300, {"Tessaly", "Orvix", "SN-1"}, 0x11);
    const Bytes code = codeImageOf(image);
    const Bytes config = configImageOf(image);
    // One cell in each block, and the first correction entry's flag once.
    codec->failOtpProgram(40, 1);
    // Cell 319 + 9 = 328 is offset 9 of the 43-byte configuration block, hence config[9] in the
    // third correction below.
    codec->failOtpProgram(uint16_t(code.size() + 9), 1);
    codec->failOtpProgram(kOtpCorrectionTable + 3, 1);

    // Each block is written and compared once, and the codec records resets 0x07 and then 0x09.
    ASSERT_EQ(write(0, image), 0);
    EXPECT_EQ(count(printed, "Step: OTPWrite... \n"), 2u);
    EXPECT_EQ(count(printed, "Step: Compare... \n"), 2u);
    EXPECT_EQ(count(printed, "Step: OTPWrite VD Block... \n"), 2u);
    EXPECT_EQ(count(printed, "Step: Reset device... \n"), 1u);
    EXPECT_EQ(codec->resets(), (Bytes{0x07, 0x09}));

    Bytes otp = codec->otp();
    EXPECT_EQ(otp[40], 0x00) << "the failed cell stays unprogrammed";
    EXPECT_EQ(blocks(otp), (std::vector<Block>{{0, uint16_t(code.size()), kOtpFlagCode},
                                                {uint16_t(code.size()), uint16_t(config.size()), kOtpFlagConfig}}));
    // The entry whose flag failed is withdrawn; the next ones correct.
    EXPECT_EQ(range(otp, kOtpCorrectionTable, 12),
              (Bytes{0x00, 40, code[40], 0xFF, 0x00, 40, code[40], 0x5A, uint8_t((code.size() + 9) >> 8),
                     uint8_t(code.size() + 9), config[9], 0x5A}));
    // Applying the corrections restores cell 40 from code[40] and cell 328 from config[9], so both
    // blocks read back exactly.
    EXPECT_EQ(range(corrected(otp), 0, code.size()), code);
    EXPECT_EQ(range(corrected(otp), code.size(), config.size()), config);

    // A new image supersedes both blocks and their corrections.
    const Bytes next = otpImage(280, {"Tessaly", "Orvix 2", "SN-2"}, 0x5C);
    const Bytes nextCode = codeImageOf(next);
    const Bytes nextConfig = configImageOf(next);
    ASSERT_EQ(write(0, next), 0);
    otp = codec->otp();
    // The second image starts right after the first one's 319 + 43 = 362 bytes.
    const auto used = uint16_t(code.size() + config.size());
    EXPECT_EQ(blocks(otp),
              (std::vector<Block>{{0, uint16_t(code.size()), kOtpFlagWithdrawn},
                                  {uint16_t(code.size()), uint16_t(config.size()), kOtpFlagWithdrawn},
                                  {used, uint16_t(nextCode.size()), kOtpFlagCode},
                                  {uint16_t(used + nextCode.size()), uint16_t(nextConfig.size()), kOtpFlagConfig}}));
    // All three earlier correction entries carry the withdrawn flag after the second write.
    for (size_t at = kOtpCorrectionTable; at < kOtpCorrectionTable + 12; at += 4)
        EXPECT_EQ(otp[at + 3], kOtpFlagWithdrawn) << "correction at 0x" << std::hex << at;
    EXPECT_EQ(range(corrected(otp), used, nextCode.size()), nextCode);
    EXPECT_EQ(range(corrected(otp), used + nextCode.size(), nextConfig.size()), nextConfig);
}

TEST_F(OtpTest, FailuresBeyondTheBudgetLoseTheAreaAndTheNextWriteFollowsIt)
{
    const Bytes image = otpImage(200, {"Tessaly", "Orvix", "SN-1"}, 0x23);
    // Nine consecutive failing cells, 30 through 38, are more than the write can correct, so it
    // returns -20.
    for (uint16_t at = 30; at < 39; ++at)
        codec->failOtpProgram(at, 1);

    EXPECT_EQ(write(0, image), -20);
    Bytes otp = codec->otp();
    // The partial code block is recorded as 38 bytes and withdrawn. Nothing after it is
    // programmed, no corrections are recorded and the codec is not reset.
    EXPECT_EQ(blocks(otp), (std::vector<Block>{{0, 38, kOtpFlagWithdrawn}}));
    EXPECT_EQ(range(otp, 38, 200), Bytes(200, 0x00)) << "the write stopped at the failure past its budget";
    EXPECT_EQ(range(otp, kOtpCorrectionTable, 64), Bytes(64, 0x00));
    EXPECT_EQ(count(printed, "Step: Reset device... \n"), 0u);

    // The retry places its code block at 38, right after the lost area, as the second table entry.
    ASSERT_EQ(write(0, image), 0);
    otp = codec->otp();
    const Bytes code = codeImageOf(image);
    const Bytes config = configImageOf(image);
    EXPECT_EQ(blocks(otp)[1], (Block{38, uint16_t(code.size()), kOtpFlagCode}));
    EXPECT_EQ(range(corrected(otp), 38, code.size()), code);
    EXPECT_EQ(range(corrected(otp), 38 + code.size(), config.size()), config);
}

TEST_F(OtpTest, ConfigurationOnlyOption)
{
    const Bytes image = otpImage(120, {"Tessaly", "Orvix", "SN-1"}, 0x40);
    const Bytes config = configImageOf(image);
    // kOtpConfigOnly programs just the configuration image: one write step, placed at address 0.
    ASSERT_EQ(write(kOtpConfigOnly, image), 0);
    EXPECT_EQ(count(printed, "Step: OTPWrite... \n"), 1u);
    const Bytes otp = codec->otp();
    EXPECT_EQ(blocks(otp), (std::vector<Block>{{0, uint16_t(config.size()), kOtpFlagConfig}}));
    EXPECT_EQ(range(otp, 0, config.size()), config);
    EXPECT_EQ(range(otp, config.size(), 0x3F60 - config.size()), Bytes(0x3F60 - config.size(), 0));

    // Without a code descriptor the configuration goes as it is.
    Bytes plain = {0x60, 0xA5, uint8_t(kChip << 3 | 1), 0, 0, 4, 6, 0x2F, 0x40, 0x40, 0x60, 0x10, 3, 8, 0xC2,
                   7,    2,    5,    3, 'A', 'b', 'c'};
    // Byte 15 starts a string descriptor rather than the code marker, and byte 5 is 4. The 22-byte
    // image is programmed unchanged after the earlier configuration block, which is withdrawn.
    plain[3] = uint8_t(plain.size());
    ASSERT_EQ(write(0, plain), 0);
    EXPECT_EQ(blocks(codec->otp()).back(), (Block{uint16_t(config.size()), uint16_t(plain.size()), kOtpFlagConfig}));
    EXPECT_EQ(range(codec->otp(), config.size(), plain.size()), plain);
    EXPECT_EQ(blocks(codec->otp()).front().flag, kOtpFlagWithdrawn);
}

TEST_F(OtpTest, RefusedBeforeAnythingIsProgrammed)
{
    const Bytes good = otpImage(64, {"Tessaly", "Orvix", "SN-1"}, 0x01);
    // Returns a copy of image with the given bytes overwritten from offset at.
    auto with = [](Bytes image, size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + long(at));
        return image;
    };
    Bytes full;
    // Sixteen withdrawn entries make up the full-table case.
    for (int i = 0; i < 16; ++i) {
        const Bytes e = entry(uint16_t(i * 0x10), 0x10, kOtpFlagWithdrawn);
        full.insert(full.end(), e.begin(), e.end());
    }
    // 20000 bytes under the good header is over 16 KiB (16384).
    Bytes large(20000, 0);
    std::copy(good.begin(), good.begin() + 15, large.begin());
    large[3] = uint8_t(large.size());
    large[4] = uint8_t(large.size() >> 8);
    large[16] = 0x10; // no code: the whole configuration in one image

    const struct
    {
        const char* what;
        Bytes image;
        Bytes table;
        int result;
        bool reset;
    } cases[] = {
        {"first byte not 0x60", with(good, 0, {0x61}), {}, -20, false},
        {"shorter than its header", Bytes(good.begin(), good.begin() + 10), {}, -27, false},
        {"total length beyond the buffer", Bytes(good.begin(), good.end() - 1), {}, -27, false},
        {"code length beyond the image", with(good, 17, {0xF0, 0x00}), {}, -27, false},
        {"code length below its own header", with(good, 17, {0x02, 0x00}), {}, -27, false},
        {"configuration over 16 KiB", large, {}, -27, false},
        {"full block table", good, full, -20, true},
        {"block beyond the data area", good,
         [] {
             // The existing blocks end at 0x1000 + 0x2F40 = 0x3F40.
             Bytes t = entry(0x0000, 0x1000, kOtpFlagCode);
             const Bytes e = entry(0x1000, 0x2F40, kOtpFlagConfig);
             t.insert(t.end(), e.begin(), e.end());
             return t;
         }(),
         -20, true},
    };
    // The good image is 111 bytes (15 + 68 + 28). A code length of 0xF0 runs past it, one of 2 is
    // below the descriptor's four-byte head, and dropping the last byte leaves the header's 111
    // beyond the buffer. Malformed images give -27 without a reset. A bad first byte gives -20,
    // and the two table cases give -20 after a reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UsbSim::Bus::instance().reset();
        codec = UsbSim::OrvixCodecSim::plug();
        // Repeats the SetUp memory settings for the replugged codec.
        codec->setMemory(0xFE21, 0x12);
        codec->setMemory(0xFE22, 0xB7);
        codec->setMemory(0xC2A8, 0x01);
        codec->setOtp(kOtpBlockTable, c.table);
        // Snapshot taken before the write: a refusal must leave the OTP unchanged byte for byte
        // and send no OTP write command.
        const Bytes before = codec->otp();

        EXPECT_EQ(write(0, c.image), c.result);
        EXPECT_EQ(codec->otp(), before);
        EXPECT_FALSE(anyOtpWrite());
        EXPECT_EQ(codec->resets().empty(), !c.reset) << "a bad image never resets the codec";
    }
    // The block that did not fit leaves the selection at the last valid one.
    EXPECT_EQ(miSelBlock, 1);
}

} // namespace
