/*
 * Checks the Zephyra converters against their two byte formats. BytesToEq and GetEqBytes are
 * tested on the wire record: which sizes parse, that a refused parse leaves the target untouched,
 * and the exact byte layout in both directions. GetCoefBytes is tested on the coefficient record:
 * its blocks per sample rate, its refusal of designs it cannot build, and whether each decoded
 * stage matches a double-precision peaking biquad. The helpers feed one ZephyraEq both to the
 * converter and to EqReference, so both sides start from identical band fields.
 */
#include "EqReference.h"
#include "zephyra/EqFilterDesign.h"
#include "zephyra/ZephyraConverters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace Devices;
using EqReference::Biquad;

namespace {

// Indexed together with kRateCodes: block k of a coefficient record is expected at rate kRates[k]
// with code kRateCodes[k].
const double kRates[] = { 44100, 48000, 88200, 96000 };
const unsigned kRateCodes[] = { 1, 2, 5, 6 };
// graphicEq reads kCentres[i] for each gain it is given, so it takes at most ten gains.
const double kCentres[] = { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };

// A ten-band graphic equalizer of about 1.4 octave-ish Q, in the record's
// hundredths.
ZephyraEq graphicEq(const std::vector<double>& gainsDb)
{
    ZephyraEq eq;
    eq.headerByte = 0x01;
    eq.headerValue = 0x0A;
    for (size_t i = 0; i < gainsDb.size(); ++i) {
        ZephyraEqBand b;
        // Frequency and gain are stored in hundredths, so 1000 Hz becomes 100000 and 2 dB becomes
        // 200.
        b.frequency = static_cast<int32_t>(kCentres[i] * 100);
        b.gain = static_cast<int32_t>(std::lround(gainsDb[i] * 100));
        // The bandwidth is the centre over 1.41, which makes Q about 1.41 at every band; for 1000
        // Hz, 1000 / 1.41 × 100 rounds to 70922.
        b.bandwidth = static_cast<int32_t>(std::lround(kCentres[i] / 1.41 * 100));
        eq.bands.push_back(b);
    }
    return eq;
}

std::vector<Biquad> referenceBands(const ZephyraEq& eq, double fs)
{
    std::vector<Biquad> out;
    for (const ZephyraEqBand& b : eq.bands) {
        // Q is the centre over the bandwidth, both taken back from hundredths: the 1000 Hz band
        // gives 1000 / 709.22 ≈ 1.41, using the same rounded field the converter sees.
        const double f = b.frequency / 100.0;
        out.push_back(EqReference::peaking(fs, f, f / (b.bandwidth / 100.0), b.gain / 100.0));
    }
    return out;
}

std::vector<uchar> sampleWireRecord()
{
    // Header, then ten bands whose every byte differs, negative values and
    // opaque bytes included.
    std::vector<uchar> bytes = { 0x7E, 0x01, 0x02, 0x03, 0x84 };
    // Ten 18-byte bands follow the 5-byte header, 185 bytes in all; the four header bytes after
    // 0x7E read little-endian as 0x84030201, and every fourth byte of a band has 0x80 added.
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 18; ++j)
            bytes.push_back(static_cast<uchar>(i * 18 + j + 0x40 + (j % 4 == 3 ? 0x80 : 0)));
    }
    return bytes;
}

} // namespace

TEST(ZephyraConvertersTest, WireRecordSizes)
{
    const std::vector<uchar> record = sampleWireRecord();
    struct Case
    {
        size_t size;
        bool ok;
        size_t bands;
    };
    // A record parses only when its size is 5 plus whole 18-byte bands: 5 gives no bands, 23 one
    // and 185 ten, while 0, 4, 22 (one byte short of a band) and 40 (5 + 35) fail.
    for (const Case& c : { Case{ 0, false, 0 }, Case{ 4, false, 0 }, Case{ 5, true, 0 }, Case{ 22, false, 0 },
                           Case{ 23, true, 1 }, Case{ 40, false, 0 }, Case{ 185, true, 10 } }) {
        ZephyraEq eq;
        eq.headerByte = 0x55;
        // A different header byte and three bands make any change by a failed parse visible
        // against before.
        eq.bands.resize(3);
        const ZephyraEq before = eq;
        EXPECT_EQ(ZephyraConverters::BytesToEq(record.data(), c.size, eq), c.ok) << c.size;
        if (c.ok) {
            EXPECT_EQ(eq.bands.size(), c.bands) << c.size;
            EXPECT_EQ(eq.headerByte, 0x7E);
        } else {
            EXPECT_EQ(eq, before) << c.size;
        }
    }
    ZephyraEq eq;
    // A null pointer fails even with a size that would parse.
    EXPECT_FALSE(ZephyraConverters::BytesToEq(nullptr, 23, eq));
}

TEST(ZephyraConvertersTest, WireRecordRoundTripsByteForByte)
{
    const std::vector<uchar> record = sampleWireRecord();
    ZephyraEq eq;
    ASSERT_TRUE(ZephyraConverters::BytesToEq(record.data(), record.size(), eq));
    EXPECT_EQ(eq.headerValue, 0x84030201u);
    // Writing back yields the same 185 bytes, so the band bytes with no design meaning survive a
    // round trip too.
    EXPECT_EQ(ZephyraConverters::GetEqBytes(eq), record);
}

TEST(ZephyraConvertersTest, WireRecordLayout)
{
    ZephyraEq eq;
    eq.headerByte = 0x03;
    eq.headerValue = 0x11223344;
    ZephyraEqBand band;
    band.wireByte0 = 0xA1;
    band.wireByte1 = 0xB2;
    band.frequency = 100000;
    band.gain = -350;
    band.bandwidth = 50000;
    band.extra = -2;
    eq.bands = { band, ZephyraEqBand{} };
    // The header is headerByte, then headerValue little-endian; each band is wireByte0, wireByte1,
    // then frequency, gain, bandwidth and extra as little-endian 32-bit two's complement: 100000
    // is 0x000186A0, -350 is 0xFFFFFEA2 and 50000 is 0x0000C350.
    const std::vector<uchar> expected = {
        0x03, 0x44, 0x33, 0x22, 0x11,                  // header
        0xA1, 0xB2, 0xA0, 0x86, 0x01, 0x00,            // bytes, 100000
        0xA2, 0xFE, 0xFF, 0xFF, 0x50, 0xC3, 0x00, 0x00, // -350, 50000
        0xFE, 0xFF, 0xFF, 0xFF,                        // extra
    };
    const std::vector<uchar> bytes = ZephyraConverters::GetEqBytes(eq);
    ASSERT_EQ(bytes.size(), 5u + 2 * 18);
    EXPECT_EQ(std::vector<uchar>(bytes.begin(), bytes.begin() + 23), expected);
    // A default band is written as 18 zero bytes.
    EXPECT_EQ(std::vector<uchar>(bytes.begin() + 23, bytes.end()), std::vector<uchar>(18, 0));
}

TEST(ZephyraConvertersTest, CoefficientRecordLayoutForTenBands)
{
    const ZephyraEq eq = graphicEq({ 3, 2, 1, 0, -1, -2, -1, 0, 2, 4 });
    const std::vector<uchar> coef = ZephyraConverters::GetCoefBytes(eq);
    // 844 = 4 + 4 × 210: each block is 4 header bytes plus 103 two-byte words, and 103 = 1 stage
    // count + 10 stages × 10 words + 2 words of output gain.
    ASSERT_EQ(coef.size(), 844u);
    EXPECT_EQ(std::vector<uchar>(coef.begin(), coef.begin() + 4), (std::vector<uchar>{ 4, 0, 0, 0 }));
    for (int k = 0; k < 4; ++k) {
        const EqReference::Block block = EqReference::readBlock(coef.data() + 4 + 210 * k);
        EXPECT_EQ(block.rateCode, kRateCodes[k]);
        EXPECT_EQ(block.zeroByte, 0u);
        EXPECT_EQ(block.wordCount, 103u);
        EXPECT_EQ(block.words[0], 10);
        EXPECT_EQ(ZephyraConverters::SampleRateOfCode(static_cast<uchar>(block.rateCode)), kRates[k]);
    }
    // Codes between and beyond the four used ones map to 0.
    for (uchar unused : { 0, 3, 4, 7, 255 })
        EXPECT_EQ(ZephyraConverters::SampleRateOfCode(unused), 0u) << int(unused);
}

TEST(ZephyraConvertersTest, BandFieldsAreDesignedInHertzAndDecibels)
{
    ZephyraEq eq;
    ZephyraEqBand band;
    // 1000 Hz, -3.5 dB and 500 Hz in hundredths, so the expected design is a peaking filter with Q
    // = 1000 / 500 = 2.
    band.frequency = 100000;
    band.gain = -350;
    band.bandwidth = 50000;
    eq.bands = { band };
    const std::vector<uchar> coef = ZephyraConverters::GetCoefBytes(eq);
    // With n bands the record is 44 + 80n bytes: 4 leading bytes and four blocks of 4 + 2 × (1 +
    // 10n + 2) bytes, so n = 1 gives 124.
    ASSERT_EQ(coef.size(), 44u + 80);
    for (int k = 0; k < 4; ++k) {
        const auto block = EqReference::readBlock(coef.data() + 4 + 30 * k);
        const auto decoded = EqReference::decodeWords(block.words.data());
        const Biquad ref = EqReference::peaking(kRates[k], 1000, 2, -3.5);
        ASSERT_EQ(decoded.stages.size(), 1u);
        // A matching denominator shows frequency and Q were read as hertz; the level at the
        // centre, after the output gain, shows the gain was read as -3.5 dB.
        EXPECT_EQ(EqReference::bandOfStage(decoded.stages[0], { ref }), 0) << kRates[k];
        EXPECT_NEAR(20 * std::log10(EqReference::cascadeMagnitude(decoded.stages, 1000, kRates[k])
                                    * decoded.outputGain),
                    -3.5, 0.001);
    }
}

TEST(ZephyraConvertersTest, RefusedDesignsProduceNoRecord)
{
    // Each of these must be refused: a negative bandwidth gives a negative Q, a zero centre
    // frequency, seventeen bands (ten plus seven copies), and no bands at all.
    ZephyraEq unstable = graphicEq({ 3, 2, 1, 0, -1, -2, -1, 0, 2, 4 });
    unstable.bands[4].bandwidth = -35000;
    ZephyraEq zeroFrequency = graphicEq({ 3, 2, 1 });
    zeroFrequency.bands[1].frequency = 0;
    ZephyraEq tooMany = graphicEq({ 3, 2, 1, 0, -1, -2, -1, 0, 2, 4 });
    tooMany.bands.insert(tooMany.bands.end(), tooMany.bands.begin(), tooMany.bands.begin() + 7);

    for (const ZephyraEq& eq : { unstable, zeroFrequency, tooMany, ZephyraEq{} }) {
        EXPECT_TRUE(ZephyraConverters::GetCoefBytes(eq).empty()) << eq.bands.size();
        // The design handle is released even on refusal.
        EXPECT_EQ(EqFilterDesign::get_cofe_param(0), nullptr);
    }
    // Sixteen bands are still designed.
    tooMany.bands.pop_back();
    // Sixteen bands give 44 + 80 × 16 = 1324 bytes, so the refused case was one band over.
    EXPECT_EQ(ZephyraConverters::GetCoefBytes(tooMany).size(), 44u + 80 * 16);
}

// The record, decoded and run as the processor would (fixed-point stages, then
// the output gain), must sound like the textbook biquads: the same response
// across the audible band, brought down by the design only when it peaks above
// 18 dB, and no stage saturating a coefficient or the signal between stages.
TEST(ZephyraConvertersTest, QuantisedCascadeMatchesTheTextbookDesign)
{
    const std::vector<std::vector<double>> settings = {
        { 6, 5, 3, 0, -2, -3, -1, 2, 5, 6 },      // V shape
        { -4, -3, -1, 2, 4, 5, 4, 2, -1, -3 },    // voice
        { 12, 10, 6, 2, 0, 0, 0, 0, 0, 0 },       // heavy bass, peaks above 18 dB
        { -12, -12, -6, 0, 0, 0, -6, -12, -12, -12 },
    };
    for (const auto& gains : settings) {
        const ZephyraEq eq = graphicEq(gains);
        const std::vector<uchar> coef = ZephyraConverters::GetCoefBytes(eq);
        ASSERT_EQ(coef.size(), 844u);
        for (int k = 0; k < 4; ++k) {
            const double fs = kRates[k];
            SCOPED_TRACE(testing::Message() << "gains from " << gains[0] << " dB at " << fs << " Hz");
            const auto block = EqReference::readBlock(coef.data() + 4 + 210 * k);
            const auto decoded = EqReference::decodeWords(block.words.data());
            const std::vector<Biquad> refs = referenceBands(eq, fs);
            ASSERT_EQ(decoded.stages.size(), refs.size());

            // Each stage is one band: its denominator exactly, its numerator
            // only scaled, nothing clipped.
            std::vector<size_t> bandOf;
            std::vector<double> scaleOf;
            // Stages may come in any order: bandOfStage finds the band by denominator, the count
            // rules out two stages claiming one band, and the numerator must be the reference's
            // times one positive factor, within two steps of b1 and b2.
            for (const Biquad& s : decoded.stages) {
                const int band = EqReference::bandOfStage(s, refs);
                ASSERT_GE(band, 0);
                EXPECT_EQ(std::count(bandOf.begin(), bandOf.end(), size_t(band)), 0);
                bandOf.push_back(static_cast<size_t>(band));
                const Biquad& r = refs[static_cast<size_t>(band)];
                const double scale = s.b0 / r.b0;
                EXPECT_GT(scale, 0.0);
                EXPECT_NEAR(s.b1, r.b1 * scale, 2.0 / 4194304.0);
                EXPECT_NEAR(s.b2, r.b2 * scale, 2.0 / 8388608.0);
                scaleOf.push_back(scale);
            }
            EXPECT_LT(decoded.outputGain, 31.9);

            // Whole-hertz grid: reference peak and the level after each stage.
            double refPeak = 0.0;
            std::vector<double> stagePeaks(decoded.stages.size(), 0.0);
            // At each whole hertz below fs/2, h is the running product up to stage s, so
            // stagePeaks[s] is the highest level after that stage; every one must stay at or below
            // 4 with 0.1 % slack.
            for (int f = 0; f < static_cast<int>(fs / 2); ++f) {
                refPeak = std::max(refPeak, EqReference::cascadeMagnitude(refs, f, fs));
                std::complex<double> h = 1.0;
                for (size_t s = 0; s < decoded.stages.size(); ++s) {
                    h *= EqReference::response(decoded.stages[s], f, fs);
                    stagePeaks[s] = std::max(stagePeaks[s], std::abs(h));
                }
            }
            for (double p : stagePeaks)
                EXPECT_LE(p, 4.0 * 1.001);

            // Fixed point cannot be exact: allow at each frequency what one
            // step of every coefficient and of the output gain can move the
            // response (large only where a numerator or denominator is tiny,
            // in the low bass at high rates), and nothing beyond.
            const double expectedScale = refPeak > 8.0 ? 8.0 / refPeak : 1.0;
            // The wanted response is the reference scaled down to a peak of 8 (about 18.06 dB)
            // when it peaks higher, so a peak of 16 gives 0.5. The sweep runs in 1 % steps from 20
            // Hz up to the lower of 20 kHz and 0.45 fs, which is 19845 Hz at 44100 Hz.
            const double top = std::min(20000.0, 0.45 * fs);
            for (double f = 20.0; f <= top; f *= 1.01) {
                // bound is a relative error: 2^-18 over the output gain, plus per stage 2^-21 over
                // the scaled numerator and 1.5 × 2^-22 over the denominator at f; a denominator of
                // 0.001 alone adds about 3.6e-4, about 0.003 dB.
                double bound = std::ldexp(1.0, -18) / decoded.outputGain;
                for (size_t s = 0; s < bandOf.size(); ++s) {
                    const Biquad& r = refs[bandOf[s]];
                    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
                    const double num = std::abs(r.b0 + r.b1 * z1 + r.b2 * z1 * z1) * scaleOf[s];
                    const double den = std::abs(1.0 + r.a1 * z1 + r.a2 * z1 * z1);
                    bound += std::ldexp(1.0, -21) / num + 1.5 * std::ldexp(1.0, -22) / den;
                }
                const double got = EqReference::cascadeMagnitude(decoded.stages, f, fs) * decoded.outputGain;
                const double want = EqReference::cascadeMagnitude(refs, f, fs) * expectedScale;
                ASSERT_LT(std::fabs(20 * std::log10(got / want)), 20 * std::log10(1 + bound) + 0.001)
                    << f << " Hz";
            }
        }
    }
}
