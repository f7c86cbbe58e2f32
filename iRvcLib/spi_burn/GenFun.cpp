/*
 * General helpers for the codec library: file sizes found by seeking, conversion between
 * characters and digit values, reading and writing bit fields under a mask, a hex dump, and shell
 * escaping. It also writes the dump log in the temporary folder and runs a shell command with its
 * output appended to that log. The functions are independent of one another. The only state they
 * keep is GF_PathConvert's static buffer, which each call overwrites.
 */
#include "GenFun.h"

#include <sys/wait.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The size comes from seeking to the end, without reading the file. A file of 0xFFFFFFFF bytes or
// more gets the same value as a failure.
uint32_t GF_CalcFileSize(const char* path)
{
    if (!path)
        return 0xFFFFFFFF;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0xFFFFFFFF;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::fclose(file);
    if (size < 0 || uint64_t(size) >= 0xFFFFFFFFull)
        return 0xFFFFFFFF;
    return uint32_t(size);
}

bool GF_IsHex(char c)
{
    // Any letter passes, so 'z' is accepted here as well.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

uint8_t GF_Char2Hex(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    // Letters run past 15: 'g' gives 16 and 'z' gives 35.
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c - 'A' + 10);
    return 0;
}

char GF_Hex2Char(uint8_t n)
{
    if (n < 10)
        return char('0' + n);
    if (n < 16)
        return char('a' + n - 10);
    // A value of 16 or more gives the NUL character.
    return 0;
}

void GF_PrintLog(const uint8_t* data, size_t length)
{
    if (!data || length == 0)
        return;
    for (size_t i = 0; i < length; ++i) {
        std::printf("%02x ", data[i]);
        // For example, 10 bytes print as a line of 8, a line break, then 2. An exact multiple of 8
        // ends with an empty line, because the final line break follows the one just written.
        if (i % 8 == 7)
            std::printf("\n");
    }
    std::printf("\n");
}

uint8_t GF_GetMaskOffsetRight(uint8_t mask)
{
    uint8_t offset = 0;
    // Counts the trailing zero bits: 0x30 gives 4, and 0 runs out at 8.
    while (offset < 8 && !(mask & (1u << offset)))
        ++offset;
    return offset;
}

uint8_t GF_GetMaskValue(const uint8_t& byte, uint8_t mask)
{
    const uint8_t offset = GF_GetMaskOffsetRight(mask);
    // Byte 0xB7 under mask 0x30: 0xB7 & 0x30 = 0x30, and shifting right by 4 gives 3. A zero mask
    // gives 0.
    return offset >= 8 ? 0 : uint8_t((byte & mask) >> offset);
}

uint8_t GF_SetMaskValue(uint8_t& byte, uint8_t mask, uint8_t value)
{
    const uint8_t offset = GF_GetMaskOffsetRight(mask);
    // The value is shifted to the mask's position and cut to it. Mask 0x30 with value 5 gives 0x50
    // & 0x30 = 0x10, and the byte's other bits are kept. A zero mask leaves the byte unchanged.
    const uint8_t shifted = offset >= 8 ? 0 : uint8_t(value << offset);
    byte = uint8_t((byte & ~mask) | (shifted & mask));
    return byte;
}

uint8_t GF_Mask2Bits(uint8_t mask, uint8_t* high, uint8_t* low)
{
    // The asserts stop a debug build. Without them, a null output makes the function return 0
    // without writing anything.
    assert(high && "high");
    assert(low && "low");
    if (!high || !low)
        return 0;
    *high = 255;
    *low = 255;
    // Bits are walked from low to high. The first set bit fixes `low`, and each set bit moves
    // `high`, so 0x30 gives low 4 and high 5.
    for (uint8_t bit = 0; bit < 8; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (*low == 255)
            *low = bit;
        *high = bit;
    }
    return 0;
}

const char* GF_PathConvert(const char* text)
{
    // Static, so the returned pointer stays valid after the call, but the next call overwrites the
    // text.
    static char buffer[kGfPathBufferSize];
    static const char special[] = " !$&()*,:;<=>?@[]^`{}|\"'\\";
    size_t out = 0;
    buffer[0] = '\0';
    if (!text)
        return buffer;
    for (const char* p = text; *p; ++p) {
        const bool escape = std::strchr(special, *p) != nullptr;
        // The escaped character, its backslash and the terminator must fit.
        if (out + (escape ? 2 : 1) + 1 > sizeof buffer) {
            std::printf("GF_PathConvert: path too long\n");
            buffer[0] = '\0';
            return buffer;
        }
        if (escape)
            buffer[out++] = '\\';
        buffer[out++] = *p;
    }
    buffer[out] = '\0';
    return buffer;
}

namespace {

std::string tempFolder()
{
    // An empty TMPDIR counts as unset.
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

int appendLine(const std::string& path, const char* text, size_t length, bool newline)
{
    // The file is opened in append mode on each call, so it is created if missing and each line
    // goes at its end.
    FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return -1;
    bool ok = std::fwrite(text, 1, length, file) == length;
    // A failed line break or a failed close also makes the result -1.
    if (newline)
        ok = std::fputc('\n', file) != EOF && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok ? 0 : -1;
}

} // namespace

std::string GF_DumpLogPath()
{
    return tempFolder() + "/rvc_dump.log";
}

std::string GF_SettingsDumpPath()
{
    return tempFolder() + "/rvc_settings.log";
}

int GF_CmdFileLog(const char* command)
{
    if (!command)
        return -1;
    // Commands of up to 1023 characters are accepted.
    if (std::strlen(command) + 1 > kGfLogBufferSize) {
        std::printf("GF_CmdFileLog: command too long\n");
        return -1;
    }
    // The command is the caller's to run; only its output is ours to place.
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return -1;
    // If the log cannot be opened, the pipe is still read to its end and the output is discarded,
    // so pclose collects the command after its output has been consumed.
    FILE* log = std::fopen(GF_DumpLogPath().c_str(), "a");
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (log)
            std::fwrite(chunk, 1, got, log);
    if (log)
        std::fclose(log);
    // pclose waits for the shell. Only a normal exit yields its code; a shell ended by a signal
    // gives -1, the same as a failed popen.
    const int status = pclose(pipe);
    if (status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int GF_PrintFileLog(const char* text)
{
    if (!text)
        return -1;
    return appendLine(GF_DumpLogPath(), text, std::strlen(text), true);
}

int CmdNvram()
{
    std::printf("CmdNvram: no firmware-variable tool on this system\n");
    return -1;
}
