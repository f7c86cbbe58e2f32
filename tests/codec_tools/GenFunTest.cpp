/*
 * Unit-tests the GenFun helpers and the firmware-container functions: bit-mask arithmetic, hex
 * digit conversion, shell-style path escaping, hex dumps, container loading, container IDs and
 * detail strings, and the file log and backup writers. Each test calls the library with fixed
 * inputs and compares the results, the global g_ErrCode and any files produced. FileLogTest sets
 * TMPDIR to a per-process folder before GF_DumpLogPath is read and removes that log around each
 * test. It restores the previous TMPDIR, or its absence, afterwards.
 */
#include "FwContainer.h"
#include "GenFun.h"
#include "RvcUsb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the whole file as a string; a file that can't be opened yields empty text.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GenFunTest, Mask2Bits)
{
    const struct
    {
        uint8_t mask, high, low;
    } cases[] = {{0x18, 4, 3}, {0x00, 255, 255}, {0x01, 0, 0}, {0x80, 7, 7}, {0x81, 7, 0}};
    for (const auto& c : cases) {
        // Starting high and low at 1 shows both are written even for an empty mask, which reports
        // 255.
        uint8_t high = 1;
        uint8_t low = 1;
        EXPECT_EQ(GF_Mask2Bits(c.mask, &high, &low), 0);
        EXPECT_EQ(high, c.high) << int(c.mask);
        EXPECT_EQ(low, c.low) << int(c.mask);
    }
}

TEST(GenFunTest, MaskValues)
{
    uint8_t byte = 0xA5;
    // 0xA5 & 0x3C is 0x24; shifted right past the mask's two trailing zeros it gives 0x09.
    EXPECT_EQ(GF_GetMaskValue(byte, 0x3C), 0x09);
    // Setting clears the masked bits (0xA5 becomes 0x81) and ORs in 0x0F << 2 = 0x3C, giving 0xBD.
    EXPECT_EQ(GF_SetMaskValue(byte, 0x3C, 0x0F), 0xBD);
    // 0x30 << 2 is 0xC0, entirely outside 0x3C, so only 0x81 remains.
    EXPECT_EQ(GF_SetMaskValue(byte, 0x3C, 0x30), 0x81); // bits beyond the mask dropped
    // An empty mask counts as a shift of eight places.
    EXPECT_EQ(GF_GetMaskOffsetRight(0), 8);
    EXPECT_EQ(GF_GetMaskValue(byte, 0), 0);
}

TEST(GenFunTest, HexDigits)
{
    // 'z' is accepted and valued 35, so letters count beyond 'f', while '{' yields 0. GF_Hex2Char
    // answers in lowercase and gives 0 for 16.
    EXPECT_TRUE(GF_IsHex('z'));
    EXPECT_FALSE(GF_IsHex('-'));
    EXPECT_EQ(GF_Char2Hex('7'), 7);
    EXPECT_EQ(GF_Char2Hex('F'), 15);
    EXPECT_EQ(GF_Char2Hex('z'), 35);
    EXPECT_EQ(GF_Char2Hex('{'), 0);
    EXPECT_EQ(GF_Hex2Char(11), 'b');
    EXPECT_EQ(GF_Hex2Char(16), 0);
}

TEST(GenFunTest, PathConvert)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"my file", "my\\ file"},
                 {"a'b\"c\\d|e", "a\\'b\\\"c\\\\d\\|e"},
                 {"!$&()*,:;<=>?@[]^`{}", "\\!\\$\\&\\(\\)\\*\\,\\:\\;\\<\\=\\>\\?\\@\\[\\]\\^\\`\\{\\}"},
                 {"/plain/path-1.bin", "/plain/path-1.bin"}};
    // Spaces, quotes, backslashes, pipes and the listed punctuation each gain a leading backslash.
    // Slashes, hyphens, dots and alphanumerics pass through unchanged.
    for (const auto& c : cases)
        EXPECT_STREQ(GF_PathConvert(c.in), c.out);

    // The escaped text must fit the buffer with its terminator.
    const std::string fits(kGfPathBufferSize - 1, 'a');
    EXPECT_EQ(GF_PathConvert(fits.c_str()), fits);
    // kGfPathBufferSize - 2 letters plus an escaped space need kGfPathBufferSize characters,
    // leaving no room for the terminator, so the result is empty.
    const std::string overflows = std::string(kGfPathBufferSize - 2, 'a') + " ";
    EXPECT_STREQ(GF_PathConvert(overflows.c_str()), "");
}

TEST(GenFunTest, PrintLogBreaksEveryEighthByte)
{
    const Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 0xAB};
    testing::internal::CaptureStdout();
    // Each byte prints as two lowercase hex digits and a space, with a newline after every eighth
    // byte and after a final partial line. An empty buffer prints nothing.
    GF_PrintLog(bytes.data(), bytes.size());
    GF_PrintLog(nullptr, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "00 01 02 03 04 05 06 07 \nab \n");
}

TEST(GenFunTest, ContainerLoadsFromTwoHundredFiftySixBytes)
{
    const struct
    {
        int64_t size;
        bool loaded;
        uint32_t error;
    } cases[] = {{255, false, 7}, {256, true, 0}, {0, false, 6}};
    for (const auto& c : cases) {
        // g_ErrCode is global and cleared first, so a success can be shown to leave it at 0.
        g_ErrCode = 0;
        // One extra byte keeps data.data() a real pointer even when size is 0.
        const Bytes data(size_t(c.size) + 1, 0x42);
        RtsFwInfo container;
        EXPECT_EQ(FwInitFromBuffer(container, data.data(), c.size), c.loaded);
        EXPECT_EQ(container.loaded, c.loaded);
        EXPECT_EQ(g_ErrCode, c.error);
        // The image is kept even when loading is refused; FwReset then empties it.
        EXPECT_EQ(container.image.size(), size_t(c.size));
        FwReset(container);
        EXPECT_TRUE(container.image.empty());
    }
    RtsFwInfo container;
    g_ErrCode = 0;
    EXPECT_FALSE(FwInit(container, "/nonexistent/image.bin"));
    EXPECT_EQ(g_ErrCode, 6u);
}

TEST(GenFunTest, ContainerIdRoundTrip)
{
    RtsFwInfo container;
    // Braces and dashes are skipped and hex digit pairs fill the 16 bytes in order, so 01 becomes
    // byte 0 and CD byte 3. The ID prints back in lowercase 8-4-4-4-12 form.
    EXPECT_TRUE(FwSetContainerID(container, "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}"));
    ASSERT_EQ(container.containerId.size(), 16u);
    EXPECT_EQ(container.containerId[0], 0x01);
    EXPECT_EQ(container.containerId[3], 0xCD);
    EXPECT_EQ(FwGetContainerID(container), "{0123abcd-4567-89ef-0a1b-2c3d4e5f6071}");

    // Digits beyond 32 are ignored.
    FwSetContainerID(container, "00112233445566778899aabbccddeeff1234");
    EXPECT_EQ(FwGetContainerID(container), "{00112233-4455-6677-8899-aabbccddeeff}");
}

TEST(GenFunTest, DetailStringsFitTwentyNineCharacters)
{
    RtsFwInfo container;
    // Tessaly (7), Orvix (5) and the 17-character serial total exactly 29 characters, which is
    // accepted.
    ASSERT_TRUE(FwSetDetailStrInfo(container, "Tessaly", "Orvix", "0123456789ABCDEF0"));
    char first[64], second[64], third[64];
    FwGetDetailStrInfo(container, first, second, third);
    EXPECT_STREQ(first, "Tessaly");
    EXPECT_STREQ(second, "Orvix");
    EXPECT_STREQ(third, "0123456789ABCDEF0");

    // Three ten-character strings total 30, so the set fails and clears the stored strings.
    EXPECT_FALSE(FwSetDetailStrInfo(container, "0123456789", "0123456789", "0123456789"));
    EXPECT_TRUE(container.detailStr.empty());
    FwGetDetailStrInfo(container, first, second, third);
    EXPECT_STREQ(first, "");
}

class FileLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both the value and whether TMPDIR was set at all are kept, so TearDown can remove a
        // variable that was unset before.
        const char* old = std::getenv("TMPDIR");
        m_oldTmp = old ? old : "";
        m_hadTmp = old != nullptr;
        // The folder name carries the process id.
        m_dir = ::testing::TempDir() + "rvc_logs_" + std::to_string(::getpid());
        ::mkdir(m_dir.c_str(), 0700);
        ::setenv("TMPDIR", m_dir.c_str(), 1);
        // The log is removed in both SetUp and TearDown, so each test starts without one and
        // leaves none.
        std::remove(GF_DumpLogPath().c_str());
    }

    void TearDown() override
    {
        std::remove(GF_DumpLogPath().c_str());
        if (m_hadTmp)
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    std::string m_dir;

private:
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

TEST_F(FileLogTest, CallerTextReachesTheLogAsWritten)
{
    const std::string marker = m_dir + "/touched";
    // The text holds shell command substitutions that would create marker if a shell ran them.
    const std::string text = "$(touch " + marker + "); `touch " + marker + "` 'quoted' \"x\"";
    EXPECT_EQ(GF_PrintFileLog(text.c_str()), 0);
    EXPECT_EQ(GF_PrintFileLog("second"), 0);
    // Each call appends its text verbatim plus a newline.
    EXPECT_EQ(readFile(GF_DumpLogPath()), text + "\nsecond\n");
    struct stat st;
    // The marker's absence shows that the text never ran as a command.
    EXPECT_NE(::stat(marker.c_str(), &st), 0);
}

TEST_F(FileLogTest, CommandOutputIsAppendedWithItsStatus)
{
    EXPECT_EQ(GF_CmdFileLog("echo first; echo second"), 0);
    // The command's exit status is returned, and its output is still appended.
    EXPECT_EQ(GF_CmdFileLog("echo third; exit 3"), 3);
    EXPECT_EQ(readFile(GF_DumpLogPath()), "first\nsecond\nthird\n");

    const std::string tooLong = "echo " + std::string(kGfLogBufferSize, 'x');
    // A command longer than kGfLogBufferSize is refused with -1 and appends nothing.
    EXPECT_EQ(GF_CmdFileLog(tooLong.c_str()), -1);
    EXPECT_EQ(readFile(GF_DumpLogPath()), "first\nsecond\nthird\n");
    EXPECT_EQ(CmdNvram(), -1);
}

TEST_F(FileLogTest, BackUpAppendsIntoAnOwnerOnlyFolder)
{
    const Bytes data = {1, 2, 3};
    // The file is named prefix, then suffix, then .rfw inside a BackUp subfolder of the given
    // directory. The second call appends, so the file holds 1 2 3 and then 1.
    ASSERT_TRUE(FwBackUp(data.data(), data.size(), m_dir.c_str(), "_tail", "head"));
    ASSERT_TRUE(FwBackUp(data.data(), 1, m_dir.c_str(), "_tail", "head"));
    const std::string path = m_dir + "/BackUp/head_tail.rfw";
    EXPECT_EQ(readFile(path), std::string("\x01\x02\x03\x01", 4));
    struct stat st;
    ASSERT_EQ(::stat((m_dir + "/BackUp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    g_ErrCode = 0;
    const std::string longName(300, 'n');
    // A 300-character suffix is refused with error 6.
    EXPECT_FALSE(FwBackUp(data.data(), data.size(), m_dir.c_str(), longName.c_str(), "h"));
    EXPECT_EQ(g_ErrCode, 6u);
    std::remove(path.c_str());
    ::rmdir((m_dir + "/BackUp").c_str());
}

} // namespace
