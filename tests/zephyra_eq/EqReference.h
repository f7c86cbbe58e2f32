#pragma once

// An independent model of what the headset should do with a custom
// equalizer: textbook peaking biquads in double precision, and a decoder of
// the coefficient record that turns the fixed-point words back into numbers.

#include <QtGlobal>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace EqReference {

struct Biquad
{
    double b0, b1, b2, a1, a2;
};

inline Biquad peaking(double fs, double f0, double q, double gainDb)
{
    const double w0 = 2.0 * M_PI * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double a0 = 1.0 + alpha / A;
    return { (1.0 + alpha * A) / a0, -2.0 * std::cos(w0) / a0, (1.0 - alpha * A) / a0,
             -2.0 * std::cos(w0) / a0, (1.0 - alpha / A) / a0 };
}

inline std::complex<double> response(const Biquad& q, double f, double fs)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    const std::complex<double> z2 = z1 * z1;
    return (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
}

inline double cascadeMagnitude(const std::vector<Biquad>& stages, double f, double fs)
{
    std::complex<double> h = 1.0;
    for (const Biquad& s : stages)
        h *= response(s, f, fs);
    return std::abs(h);
}

// Largest cascade magnitude over whole hertz 0..fs/2 - 1.
inline double cascadePeak(const std::vector<Biquad>& stages, double fs)
{
    double peak = 0.0;
    for (int f = 0; f < static_cast<int>(fs / 2); ++f)
        peak = std::max(peak, cascadeMagnitude(stages, f, fs));
    return peak;
}

// Index of the reference band whose denominator a decoded stage carries
// (exact up to one step of the fixed-point formats), or -1.
inline int bandOfStage(const Biquad& stage, const std::vector<Biquad>& bands)
{
    for (size_t i = 0; i < bands.size(); ++i) {
        if (std::fabs(stage.a1 - bands[i].a1) <= 1.0 / 4194304.0
            && std::fabs(stage.a2 - bands[i].a2) <= 1.0 / 8388608.0)
            return static_cast<int>(i);
    }
    return -1;
}

struct Decoded
{
    std::vector<Biquad> stages;
    double outputGain = 0.0;
    std::vector<int32_t> raw; // B0, B1, B2, A1, A2 of every stage, then G
};

inline int32_t joinWords(const uint16_t* words, unsigned index)
{
    return static_cast<int32_t>((uint32_t(words[index]) << 16) | words[index + 1]);
}

// Decodes packed words: the stage count, five split 32-bit values per stage,
// then the output gain.
inline Decoded decodeWords(const uint16_t* words)
{
    Decoded d;
    const unsigned n = words[0];
    for (unsigned s = 0; s < n; ++s) {
        int32_t v[5];
        for (unsigned c = 0; c < 5; ++c) {
            v[c] = joinWords(words, 1 + 10 * s + 2 * c);
            d.raw.push_back(v[c]);
        }
        d.stages.push_back({ v[0] / 2147483648.0, v[1] / 1073741824.0, v[2] / 2147483648.0,
                             v[3] / 1073741824.0, v[4] / 2147483648.0 });
    }
    const int32_t g = joinWords(words, 10 * n + 1);
    d.raw.push_back(g);
    d.outputGain = static_cast<uint32_t>(g) / 67108864.0;
    return d;
}

inline uint16_t u16At(const uchar* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Block
{
    unsigned rateCode = 0;
    unsigned zeroByte = 0;
    unsigned wordCount = 0;
    std::vector<uint16_t> words;
};

// The block at `p`: rate code, 0x00, word count, little-endian words.
inline Block readBlock(const uchar* p)
{
    Block b;
    b.rateCode = p[0];
    b.zeroByte = p[1];
    b.wordCount = u16At(p + 2);
    for (unsigned i = 0; i < b.wordCount; ++i)
        b.words.push_back(u16At(p + 4 + 2 * i));
    return b;
}

} // namespace EqReference
