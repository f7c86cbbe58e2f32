/*
 * Tests the extension unit, which moves memory, OTP and SPI flash data in 8-byte chunks through
 * one control request with index 0x0400 and value 0x0B00. Two call families are exercised: the
 * CExtUnitBase_* functions, and the uvc* helpers with write_uvc_class_data. SetUp opens the device
 * and clears the recorded transfers, so each test sees only its own traffic. dataTransfers() and
 * isUnitData() apply the same filter to recorded transfers and to fault predicates.
 */
#include "CodecToolsFixture.h"

#include "ExtUnit.h"

namespace {

using UsbSim::Fault;
using Bytes = std::vector<uint8_t>;

class ExtUnitTest : public CodecToolsFixture
{
protected:
    void SetUp() override
    {
        CodecToolsFixture::SetUp();
        ASSERT_TRUE(RH_Open());
        codec->clearTransfers();
    }

    // Data-control transfers seen since the last clear.
    std::vector<UsbSim::Transfer> dataTransfers() const
    {
        std::vector<UsbSim::Transfer> out;
        for (const auto& t : codec->transfers())
            if (t.setup.index == 0x0400 && t.setup.value == 0x0B00)
                out.push_back(t);
        return out;
    }

    static bool isUnitData(const UsbSim::Setup& s) { return s.index == 0x0400 && s.value == 0x0B00; }
};

TEST_F(ExtUnitTest, DataMovesInEightByteChunks)
{
    // 0xA0 + i gives the distinct bytes 0xA0 to 0xAC.
    Bytes pattern(13);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(0xA0 + i);

    const struct
    {
        const char* what;
        std::function<RvcStatus(const Bytes&, Bytes&)> run;
        size_t length;
        // Chunks per direction; the transfers below must number two per chunk, one write and one
        // read.
        size_t chunks;
    } cases[] = {
        {"memory 13", [](const Bytes& in, Bytes& out) {
             RvcStatus s = CExtUnitBase_WriteMem(0x1000, in.data(), uint16_t(in.size()));
             return s != kRvcSuccess ? s : CExtUnitBase_ReadMem(0x1000, out.data(), 13);
         }, 13, 2},
        {"memory 0", [](const Bytes& in, Bytes& out) {
             RvcStatus s = CExtUnitBase_WriteMem(0x1000, in.data(), 0);
             return s != kRvcSuccess ? s : CExtUnitBase_ReadMem(0x1000, out.data(), 0);
         }, 0, 0},
        {"uvc 13", [](const Bytes& in, Bytes& out) {
             RvcStatus s = CExtUnit_SetCmd(ExtUnitMakeCommand(0x00, 0x82, 0x1000, 13, 0));
             s = s != kRvcSuccess ? s : write_uvc_class_data(in.data(), in.size());
             return s != kRvcSuccess ? s : uvcReadMem(0x1000, 13, out.data());
         }, 13, 2},
        // The second family always moves one chunk.
        {"uvc 0", [](const Bytes&, Bytes& out) {
             RvcStatus s = CExtUnit_SetCmd(ExtUnitMakeCommand(0x00, 0x82, 0x1000, 0, 0));
             s = s != kRvcSuccess ? s : write_uvc_class_data(nullptr, 0);
             return s != kRvcSuccess ? s : uvcReadMem(0x1000, 0, out.data());
         }, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing 16 bytes keeps a previous case's data from satisfying this one.
        for (uint16_t i = 0; i < 16; ++i)
            codec->setMemory(uint16_t(0x1000 + i), 0x00);
        codec->setMemory(0x1000 + 13, 0x77); // past the data: must stay
        codec->clearTransfers();
        const Bytes in(pattern.begin(), pattern.begin() + long(c.length));
        Bytes out(c.length + 3, 0x55);
        ASSERT_EQ(c.run(in, out), kRvcSuccess);

        const auto transfers = dataTransfers();
        ASSERT_EQ(transfers.size(), 2 * c.chunks);
        // Only the first chunks transfers are checked as writes (request type 0x21); each carries
        // a full 8 bytes, zero-padded past the data, so for 13 bytes chunk 1 holds bytes 8 to 12
        // followed by three zeros.
        for (size_t i = 0; i < c.chunks; ++i) {
            const auto& sent = transfers[i];
            EXPECT_EQ(sent.setup.requestType, 0x21);
            const size_t at = 8 * i;
            Bytes expected(8, 0);
            for (size_t k = 0; k < 8 && at + k < c.length; ++k)
                expected[k] = pattern[at + k];
            EXPECT_EQ(sent.data, expected) << "chunk " << i;
        }
        for (size_t i = 0; i < c.length; ++i)
            EXPECT_EQ(codec->memory(uint16_t(0x1000 + i)), pattern[i]);
        EXPECT_EQ(codec->memory(0x1000 + 13), 0x77);
        // out has three extra 0x55 bytes, so a read that delivers more than the requested length
        // shows up here.
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.length)), in);
        EXPECT_EQ(Bytes(out.begin() + long(c.length), out.end()), Bytes(3, 0x55));
    }
}

TEST_F(ExtUnitTest, TranslatesStatusCodes)
{
    const struct
    {
        uint8_t code;
        const char* name;
    } cases[] = {{0, "VCMD_STS_CMD"},           {1, "VCMD_STS_DATA_IN"},      {2, "VCMD_STS_DATA_OUT"},
                 {3, "VCMD_STS_ERR_DIR"},       {4, "VCMD_STS_NOT_FINISH"},   {5, "VCMD_STS_ERR_LEN"},
                 {6, "VCMD_STS_UNKNOWN_SCMD"},  {7, "VCMD_STS_ERR_OUTRANGE"}, {8, "VCMD_STS_UNKNOWN_CMD"},
                 {9, "VCMD_STS_HW_ERR"},        {10, "Undefined ExtUnit error code"},
                 {253, "Undefined ExtUnit error code"}, {254, "VCMD_STS_RET_NO_ERR"},
                 {255, "Undefined ExtUnit error code"}};
    // Codes 0 to 9 and 254 have names; 10, 253 and 255 fall through to the undefined text.
    for (const auto& c : cases)
        EXPECT_EQ(TranslateErrorCode(c.code), c.name) << int(c.code);
}

TEST_F(ExtUnitTest, OtpWriteOnlyWhileEnabled)
{
    const Bytes data = {0x0F, 0xF0};
    codec->setMemory(0xFD0C, 0x08);
    // With 0x08 at 0xFD0C, the write returns -1, sends no command with 0x97 and leaves OTP
    // unchanged; 0xF7 below allows it.
    EXPECT_EQ(uvcOTPWrite(0x0100, 8, 2, data.data()), -1);
    for (const auto& command : codec->unitCommands())
        EXPECT_NE(command[1], 0x97);
    EXPECT_EQ(codec->otp()[0x100], 0x00);

    codec->setMemory(0xFD0C, 0xF7);
    EXPECT_EQ(uvcOTPWrite(0x0100, 8, 2, data.data()), kRvcSuccess);
    EXPECT_EQ(codec->otp()[0x100], 0x0F);
    EXPECT_EQ(codec->otp()[0x101], 0xF0);
    // Address 0x0100 travels low byte first in bytes 2 and 3, followed by the length 2 and then
    // the 8 passed as the second argument.
    EXPECT_EQ(codec->unitCommands().back(), (std::array<uint8_t, 8>{0x02, 0x97, 0x00, 0x01, 0x02, 0x00, 0x08, 0x00}));

    // Cells only gain bits; a failing cell shows in the report.
    codec->failOtpProgram(0x0101, 1);
    const Bytes more = {0xF0, 0x0F};
    EXPECT_EQ(uvcOTPWrite(0x0100, 8, 2, more.data()), kRvcSuccess);
    Bytes report(kOtpFailReportSize, 0xEE);
    ASSERT_EQ(uvcOTPReadProgramFailAddr(uint16_t(report.size()), report.data()), kRvcSuccess);
    // The report holds the failure count, then the failing address low byte first: 1, then 0x01
    // 0x01 for 0x0101.
    EXPECT_EQ(report[0], 1);
    EXPECT_EQ(report[1], 0x01);
    EXPECT_EQ(report[2], 0x01);
    Bytes cells(2);
    ASSERT_EQ(uvcOTPRead(0x0100, 2, cells.data()), kRvcSuccess);
    // 0x0F | 0xF0 gives 0xFF at 0x0100, while 0x0101 keeps its earlier 0xF0 because programming
    // failed there.
    EXPECT_EQ(cells, (Bytes{0xFF, 0xF0}));
}

TEST_F(ExtUnitTest, FailedRequestResetsTheUnit)
{
    codec->injectFault({Fault::Kind::Stall, 0, [](const UsbSim::Setup& s) { return isUnitData(s); }});
    Bytes out(8);
    testing::internal::CaptureStdout();
    EXPECT_EQ(uvcReadMem(0x1000, 8, out.data()), kRvcStall);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("read_uvc_class_data, usb_control_msg failed"), std::string::npos);
    EXPECT_NE(printed.find("uvcReadMem, read_uvc_class_data failed \n"), std::string::npos);

    const auto transfers = codec->transfers();
    ASSERT_GE(transfers.size(), 2u);
    // The second-to-last transfer is a status read (0xA1, value 0x0A00), and the last unit command
    // sent starts with 0xFF.
    const auto& statusRead = transfers[transfers.size() - 2];
    EXPECT_EQ(statusRead.setup.requestType, 0xA1);
    EXPECT_EQ(statusRead.setup.value, 0x0A00);
    EXPECT_EQ(codec->unitCommands().back()[0], 0xFF);

    // The first family reports where the transfer stopped.
    codec->injectFault({Fault::Kind::Error, 1, [](const UsbSim::Setup& s) { return isUnitData(s); }});
    Bytes in(20, 1);
    testing::internal::CaptureStdout();
    EXPECT_NE(CExtUnitBase_WriteMem(0x2000, in.data(), uint16_t(in.size())), kRvcSuccess);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WriteMem SetData 0x2008 \n"), std::string::npos);
}

TEST_F(ExtUnitTest, SpiFlashThroughTheUnit)
{
    uint8_t id[8] = {};
    ASSERT_EQ(CExtUnitBase_SPI_SF_ReadID(id), kRvcSuccess);
    EXPECT_EQ(id[0], 0xC8);

    ASSERT_EQ(CExtUnitBase_SPI_SF_WriteSr(0x00), kRvcSuccess);
    uint8_t sr = 0xFF;
    ASSERT_EQ(CExtUnitBase_SPI_SF_ReadSr(sr), kRvcSuccess);
    EXPECT_EQ(sr, 0x00);

    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The 11 bytes span two 8-byte chunks and are read back from the same address.
    ASSERT_EQ(CExtUnitBase_SPI_SF_Write(0x1F000, data.data(), uint16_t(data.size())), kRvcSuccess);
    Bytes back(data.size());
    ASSERT_EQ(CExtUnitBase_SPI_SF_Read(0x1F000, back.data(), uint16_t(back.size())), kRvcSuccess);
    EXPECT_EQ(back, data);
    // The last command carries 0x1F000 split up: its low 16 bits, 0xF000, low byte first in bytes
    // 2 and 3, the length 11 in byte 4, and the high part 0x01 in byte 6.
    EXPECT_EQ(codec->unitCommands().back(), (std::array<uint8_t, 8>{0x02, 0xC2, 0x00, 0xF0, 11, 0x00, 0x01, 0x00}));
}

} // namespace
