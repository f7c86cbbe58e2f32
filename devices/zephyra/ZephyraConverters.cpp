/*
 * Converts a custom equalizer to and from the headset's wire record and builds its coefficient
 * record. BytesToEq and GetEqBytes share one little-endian, field-for-field layout, so a parsed
 * record writes back byte for byte. GetCoefBytes designs the bands once per rate code through
 * appendRateBlock on design handle 0, and returns nothing unless every rate succeeds.
 */
#include "zephyra/ZephyraConverters.h"

#include "GlobalLogger.h"
#include "zephyra/EqFilterDesign.h"

#include <utility>

namespace Devices {
namespace ZephyraConverters {

namespace {

constexpr size_t kHeaderSize = 5;
constexpr size_t kBandSize = 18;
// Ten bands take 4 leading bytes plus four blocks of 4 + 2 × 103 bytes, so 4 + 4 × 210 = 844.
constexpr size_t kTenBandCoefSize = 844;
constexpr uchar kRateCodes[] = { 1, 2, 5, 6 };
constexpr int kDesignHandle = 0;

uint32_t readU32(const uchar* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void appendU16(std::vector<uchar>& out, uint16_t v)
{
    out.push_back(uchar(v & 0xFF));
    out.push_back(uchar(v >> 8));
}

void appendU32(std::vector<uchar>& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uchar((v >> shift) & 0xFF));
}

// Appends one rate block; false when any design step refuses.
bool appendRateBlock(std::vector<uchar>& out, const ZephyraEq& eq, uchar rateCode)
{
    using namespace EqFilterDesign;
    const auto n = static_cast<unsigned>(eq.bands.size());
    setParam(kDesignHandle, n, 1, 0, SampleRateOfCode(rateCode));
    for (unsigned i = 0; i < n; ++i) {
        const ZephyraEqBand& b = eq.bands[i];
        // Stored values are hundredths: 100000, -350 and 5000 become 1000 Hz, -3.5 dB and 50 Hz.
        set_peq_point(kDesignHandle, static_cast<int>(i), b.frequency * 0.01, b.gain * 0.01,
                      b.bandwidth * 0.01);
    }
    int result = generate_cofe(kDesignHandle);
    if (result == 0)
        result = change_rescale_cofe(kDesignHandle, 0.0);
    const uint16_t count = result == 0 ? get_cofe_count(kDesignHandle) : 0;
    const uint16_t* words = get_cofe_param(kDesignHandle);
    // n bands must yield 10 n + 3 words, e.g. 103 for ten; any other count fails the block.
    const bool ok = result == 0 && count == 10 * n + 3 && words;
    if (!ok) {
        GlobalLogger::Instance().message(QtWarningMsg, "Equalizer design of %u bands at %u Hz refused (%d)", n,
                                         SampleRateOfCode(rateCode), result);
    }
    if (ok) {
        out.push_back(rateCode);
        out.push_back(0x00);
        appendU16(out, count);
        for (uint16_t i = 0; i < count; ++i)
            appendU16(out, words[i]);
    }
    // Runs on success and failure alike, so no rate's bands carry over into the next rate.
    destroy(kDesignHandle);
    return ok;
}

} // namespace

unsigned SampleRateOfCode(uchar code)
{
    switch (code) {
    case 1: return 44100;
    case 2: return 48000;
    case 5: return 88200;
    case 6: return 96000;
    default: return 0;
    }
}

bool BytesToEq(const uchar* bytes, size_t size, ZephyraEq& eq)
{
    // 185 bytes give ten bands and 5 bytes give none; 184 bytes are refused.
    if (size < kHeaderSize || (size - kHeaderSize) % kBandSize != 0 || !bytes)
        return false;
    ZephyraEq parsed;
    parsed.headerByte = bytes[0];
    parsed.headerValue = readU32(bytes + 1);
    const size_t n = (size - kHeaderSize) / kBandSize;
    parsed.bands.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uchar* p = bytes + kHeaderSize + kBandSize * i;
        ZephyraEqBand& b = parsed.bands[i];
        b.wireByte0 = p[0];
        b.wireByte1 = p[1];
        // Read as unsigned, then cast, so the bytes FF FF FF FF give -1.
        b.frequency = static_cast<int32_t>(readU32(p + 2));
        b.gain = static_cast<int32_t>(readU32(p + 6));
        b.bandwidth = static_cast<int32_t>(readU32(p + 10));
        b.extra = static_cast<int32_t>(readU32(p + 14));
    }
    eq = std::move(parsed);
    return true;
}

std::vector<uchar> GetEqBytes(const ZephyraEq& eq)
{
    std::vector<uchar> out;
    out.reserve(kHeaderSize + kBandSize * eq.bands.size());
    out.push_back(eq.headerByte);
    appendU32(out, eq.headerValue);
    for (const ZephyraEqBand& b : eq.bands) {
        out.push_back(b.wireByte0);
        out.push_back(b.wireByte1);
        appendU32(out, static_cast<uint32_t>(b.frequency));
        appendU32(out, static_cast<uint32_t>(b.gain));
        appendU32(out, static_cast<uint32_t>(b.bandwidth));
        appendU32(out, static_cast<uint32_t>(b.extra));
    }
    return out;
}

std::vector<uchar> GetCoefBytes(const ZephyraEq& eq)
{
    std::vector<uchar> out;
    out.reserve(kTenBandCoefSize);
    // A leading 32-bit 4, equal to the number of entries in kRateCodes.
    appendU32(out, 4);
    for (uchar code : kRateCodes) {
        // One refused rate discards the blocks already built, so the record is never partial.
        if (!appendRateBlock(out, eq, code))
            return {};
    }
    return out;
}

} // namespace ZephyraConverters
} // namespace Devices
