/*
 * Designs a cascade of second-order filter stages for a DSP from per-band settings kept under
 * small integer handles, and packs the result into 16-bit words. A caller runs setParam, then
 * set_peq_point or set_xpf_point per band, then generate_cofe and change_rescale_cofe, and finally
 * get_cofe_count before reading get_cofe_param; generate_freq_resp plots the quantised cascade.
 * Each response is evaluated on a 1 Hz grid from 0 to fs/2, and these grids live in one lazily
 * built WorkStorage shared by all handles. The designed and rescaled flags gate each later step,
 * and lastDesignedHandle records whose stage responses that storage holds.
 */
#include "zephyra/EqFilterDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace EqFilterDesign {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Only these rates have z tables; rateIndex maps each to its slot in WorkStorage::z, and any other
// rate fails design.
constexpr double kSupportedRates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
constexpr int kRateCount = 4;
constexpr int kMaxPoints = 48000; // fs/2 at the highest rate

// Headroom the processor keeps between stages, and the extra margin on every
// numerator.
constexpr double kStageHeadroom = 4.0;
constexpr double kNumeratorMargin = 1.19;
constexpr double kPeakLimitDb = 18.0618;     // 8 as decibels
constexpr double kPeakLimit = 8.0;
constexpr double kGainLimitDb = 12.0412;     // 4 as decibels
constexpr double kGainLimitLinear = 4.000000079872419; // 10^(12.0412/20)

// Fixed-point scales: 2^23, 2^22 and 2^18 are the steps of Q23, Q22 and G18, while 2^31, 2^30 and
// 2^26 place those values in 32-bit words.
constexpr double kTwo18 = 262144.0;
constexpr double kTwo22 = 4194304.0;
constexpr double kTwo23 = 8388608.0;
constexpr double kTwo26 = 67108864.0;
constexpr double kTwo30 = 1073741824.0;
constexpr double kTwo31 = 2147483648.0;

// Everything one handle keeps between calls; its coefficient words and plotted curve stay here
// after the shared work storage moves on to another handle.
struct EqDesignState
{
    double sampleRate;
    int32_t bandCount;
    double magnitudeGain;
    uint32_t dumpFlag;
    uint32_t gainMode;
    double peakResponse;
    double inputScale;
    double gainProduct;
    double peakResponseDb;
    double stageDivisors[kMaxBands];
    double gainLimit;
    double rescalingDb;
    double maxGainDb;
    uint32_t type[kMaxBands];
    double frequency[kMaxBands];
    double gain[kMaxBands];
    double bandwidth[kMaxBands];
    double passFrequency[kMaxBands];
    double passQ[kMaxBands];
    double outputGain;
    double curveFrequency[kCurvePoints];
    double curveDb[kCurvePoints];
    uint16_t wordCount;
    // words[0] is the stage count, then ten words per stage, then two output-gain words appended
    // by get_cofe_count.
    uint16_t words[kMaxWords];
    // Which steps have run since the bands last changed.
    bool designed;
    bool rescaled;
};

// Per-rate cache of the delay factors at each 1 Hz bin, filled once by calc_z.
struct ZTable
{
    std::vector<s_complex> z1; // e^(-jw)
    std::vector<s_complex> z2; // e^(-2jw)
    bool computed = false;
};

// Tens of megabytes: built on the first design, on the heap, and kept.
struct WorkStorage
{
    ZTable z[kRateCount];
    std::vector<std::vector<s_complex>> bandResponses;
    std::vector<std::vector<s_complex>> stageResponses;
    std::vector<s_complex> accumulator1;
    std::vector<s_complex> accumulator2;
    std::vector<double> magnitude;
    // Indexed by band until generate_cofe sorts, then by stage; quantisedCoefs and quantisedInts
    // are filled by stage.
    double designedCoefs[kMaxBands][5];
    double quantisedCoefs[kMaxBands][5];
    SortEntry sortList[kMaxBands];
    int32_t quantisedInts[kMaxBands][5];
    double bandPeaks[kMaxBands];
    // Stage responses belong to the handle that designed last.
    int lastDesignedHandle = -1;

    WorkStorage()
        : bandResponses(kMaxBands, std::vector<s_complex>(kMaxPoints))
        , stageResponses(kMaxBands, std::vector<s_complex>(kMaxPoints))
        , accumulator1(kMaxPoints)
        , accumulator2(kMaxPoints)
        , magnitude(kMaxPoints)
    {
    }
};

// Created by work() on first use and kept until program exit; one instance serves every handle.
std::unique_ptr<WorkStorage> g_work;
std::array<std::unique_ptr<EqDesignState>, kHandleCount> g_handles;

WorkStorage& work()
{
    if (!g_work)
        g_work = std::make_unique<WorkStorage>();
    return *g_work;
}

// Exact comparison: 48000.0 gives 1, while 47999.9 gives -1.
int rateIndex(double fs)
{
    for (int i = 0; i < kRateCount; ++i) {
        if (fs == kSupportedRates[i])
            return i;
    }
    return -1;
}

EqDesignState* stateOf(int handle)
{
    if (handle < 0 || handle >= kHandleCount)
        return nullptr;
    return g_handles[static_cast<size_t>(handle)].get();
}

bool validBand(const EqDesignState* st, int band)
{
    return st && band >= 0 && band < st->bandCount;
}

// Rounds to the nearest step with saturation: Q23(0.5) gives 4194304.5, floored to 4194304, so
// exactly 0.5; Q23(1.0) clamps to 8388607, giving 1 - 2^-23.
double quantise(double x, double scale, double clampLow, double clampHigh)
{
    return std::floor(std::clamp(x * scale + 0.5, clampLow, clampHigh)) / scale;
}

// Ranges: Q23 covers [-1, 1), Q22 [-2, 2) and G18 [-32, 32), each in 24-bit steps.
double Q23(double x) { return quantise(x, kTwo23, -8388608.0, 8388607.0); }
double Q22(double x) { return quantise(x, kTwo22, -8388608.0, 8388607.0); }
double G18(double x) { return quantise(x, kTwo18, -8388608.0, 8388607.0); }

double peakOf(const double* magnitude, int points)
{
    double peak = 0.0;
    for (int k = 0; k < points; ++k)
        peak = std::max(peak, magnitude[k]);
    return peak;
}

// scratch must hold fs/2 doubles, and its contents are overwritten with the magnitudes.
double peakMagnitude(double fs, const s_complex* response, double* scratch)
{
    calc_abs_response(fs, response, scratch);
    return peakOf(scratch, static_cast<int>(fs / 2));
}

// High half first: -2 (0xFFFFFFFE) becomes 0xFFFF then 0xFFFE.
void splitWords(int32_t value, uint16_t* out)
{
    const auto bits = static_cast<uint32_t>(value);
    out[0] = static_cast<uint16_t>(bits >> 16);
    out[1] = static_cast<uint16_t>(bits & 0xFFFFu);
}

// Diagnostics go to the working directory under fixed names; the handle in
// one of them is always 0..9.
std::FILE* openDump(const char* name)
{
    return std::fopen(name, "w");
}

void dumpCoefficients(const EqDesignState& st, const WorkStorage& w)
{
    std::FILE* f = openDump("coef.txt");
    if (!f)
        return;
    for (int s = 0; s < st.bandCount; ++s) {
        // sortList still maps each stage back to the band it came from.
        std::fprintf(f, "stage %d (band %d)\n", s, w.sortList[s].index);
        for (int c = 0; c < 5; ++c) {
            std::fprintf(f, "  %.12f  %.12f  0x%08X\n", w.designedCoefs[s][c], w.quantisedCoefs[s][c],
                         static_cast<uint32_t>(w.quantisedInts[s][c]));
        }
    }
    std::fclose(f);
}

void dumpSettings(const EqDesignState& st)
{
    std::FILE* f = openDump("setting.txt");
    if (!f)
        return;
    std::fprintf(f, "sample rate %.1f\nband count %d\ngain mode %u\n", st.sampleRate, st.bandCount,
                 st.gainMode);
    std::fprintf(f, "peak response %.9f (%.6f dB)\ninput scale %.9f\ngain product %.9f\n",
                 st.peakResponse, st.peakResponseDb, st.inputScale, st.gainProduct);
    std::fprintf(f, "magnitude gain %.9f\ngain limit %.9f\nmax gain %.6f dB\nrescaling %.6f dB\n",
                 st.magnitudeGain, st.gainLimit, st.maxGainDb, st.rescalingDb);
    std::fprintf(f, "output gain %.9f\n", st.outputGain);
    std::fclose(f);
}

void dumpWords(const EqDesignState& st, int handle)
{
    char name[32];
    std::snprintf(name, sizeof name, "coef_for_DSP_%d.txt", handle);
    std::FILE* f = openDump(name);
    if (!f)
        return;
    for (int i = 0; i < st.wordCount; ++i)
        std::fprintf(f, "0x%04X\n", st.words[i]);
    std::fclose(f);
}

void dumpCurve(const EqDesignState& st)
{
    std::FILE* f = openDump("resp.txt");
    if (!f)
        return;
    for (int i = 0; i < kCurvePoints; ++i)
        std::fprintf(f, "%.0f\t%.6f\n", st.curveFrequency[i], st.curveDb[i]);
    std::fclose(f);
}

// Designs band i of the state; false for an unknown band type.
bool designBand(const EqDesignState& st, int i, double out[5], double& key)
{
    switch (st.type[i]) {
    case Peaking:
        // A peaking band's Q is its centre frequency over its bandwidth; 1000 Hz with a 500 Hz
        // bandwidth gives Q 2.
        band_pass(st.sampleRate, st.frequency[i], st.frequency[i] / st.bandwidth[i], st.gain[i], out);
        // The key orders stages in descending order: pass filters sit at 0, so boosts run first
        // and cuts after the pass filters.
        key = st.gain[i];
        return true;
    case LowPass:
        low_pass(st.sampleRate, st.passFrequency[i], st.passQ[i], out);
        key = 0.0;
        return true;
    case HighPass:
        high_pass(st.sampleRate, st.passFrequency[i], st.passQ[i], out);
        key = 0.0;
        return true;
    default:
        return false;
    }
}

// Only the numerator (b0, b1, b2) is divided by the stage divisor; a1 and a2 keep their values, so
// the poles stay where designed. b1 and a1 use Q22 because they reach twice the range of the
// others.
void quantiseStage(WorkStorage& w, int s, double divisor)
{
    const double* c = w.designedCoefs[s];
    double* q = w.quantisedCoefs[s];
    q[0] = Q23(c[0] / divisor);
    q[1] = Q22(c[1] / divisor);
    q[2] = Q23(c[2] / divisor);
    q[3] = Q22(c[3]);
    q[4] = Q23(c[4]);
    // Exact: every value is a multiple of its format's step.
    int32_t* v = w.quantisedInts[s];
    // Each value is a multiple of 2^-23 or 2^-22 inside its range, so the product is a whole
    // number with eight zero low bits; Q23 0.5 becomes 0x40000000.
    v[0] = static_cast<int32_t>(static_cast<int64_t>(q[0] * kTwo31));
    v[1] = static_cast<int32_t>(static_cast<int64_t>(q[1] * kTwo30));
    v[2] = static_cast<int32_t>(static_cast<int64_t>(q[2] * kTwo31));
    v[3] = static_cast<int32_t>(static_cast<int64_t>(q[3] * kTwo30));
    v[4] = static_cast<int32_t>(static_cast<int64_t>(q[4] * kTwo31));
}

} // namespace

// ---- building blocks -------------------------------------------------------

void band_pass(double fs, double f0, double q, double gainDb, double out[5])
{
    // Returns b0, b1, b2, a1, a2 normalised by a0; at 0 dB A is 1, so numerator and denominator
    // match and the band passes unchanged.
    const double w0 = 2.0 * kPi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double cosw = std::cos(w0);
    const double a0 = 1.0 + alpha / A;
    out[0] = (1.0 + alpha * A) / a0;
    out[1] = (-2.0 * cosw) / a0;
    out[2] = (1.0 - alpha * A) / a0;
    out[3] = (-2.0 * cosw) / a0;
    out[4] = (1.0 - alpha / A) / a0;
}

void low_pass(double fs, double f0, double q, double out[5])
{
    const double w0 = 2.0 * kPi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    const double a0 = 1.0 + alpha;
    // At DC the numerator and denominator both sum to 2(1 - cos w0)/a0, so the gain there is
    // exactly 1.
    out[0] = ((1.0 - cosw) / 2.0) / a0;
    out[1] = (1.0 - cosw) / a0;
    out[2] = ((1.0 - cosw) / 2.0) / a0;
    out[3] = (-2.0 * cosw) / a0;
    out[4] = (1.0 - alpha) / a0;
}

void high_pass(double fs, double f0, double q, double out[5])
{
    const double w0 = 2.0 * kPi * f0 / fs;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosw = std::cos(w0);
    const double a0 = 1.0 + alpha;
    // At fs/2 (z = -1), b0 - b1 + b2 and 1 - a1 + a2 both equal 2(1 + cos w0)/a0, so the gain
    // there is 1.
    out[0] = ((1.0 + cosw) / 2.0) / a0;
    out[1] = (-(1.0 + cosw)) / a0;
    out[2] = ((1.0 + cosw) / 2.0) / a0;
    out[3] = (-2.0 * cosw) / a0;
    out[4] = (1.0 - alpha) / a0;
}

int check_stable(const double c[5])
{
    // A set that is not finite (zero frequency, zero Q) cannot run either.
    for (int i = 0; i < 5; ++i) {
        if (!std::isfinite(c[i]))
            return kErrUnstable;
    }
    const double a1 = c[3];
    const double a2 = c[4];
    // The poles are the roots of z^2 + a1 z + a2; e.g. a1 = -1.8 and a2 = 0.81 give disc 0 and a
    // double root of 0.9, which passes.
    const double disc = a1 * a1 - 4.0 * a2;
    double largest;
    if (disc < 0.0) {
        // Complex pair: both roots have magnitude sqrt(a2).
        largest = std::sqrt(a1 * a1 - disc) / 2.0;
    } else {
        const double root = std::sqrt(disc);
        largest = std::max(std::fabs(-a1 + root), std::fabs(-a1 - root)) / 2.0;
    }
    // A root of magnitude exactly 1 passes here.
    return largest > 1.0 ? kErrUnstable : 0;
}

void calc_z(double fs)
{
    const int r = rateIndex(fs);
    if (r < 0)
        return;
    ZTable& t = work().z[r];
    if (t.computed)
        return;
    // Bin k is k Hz because w steps by 2 pi/fs; at 48000 the table has 24000 bins.
    const int points = static_cast<int>(fs / 2);
    t.z1.resize(static_cast<size_t>(points));
    t.z2.resize(static_cast<size_t>(points));
    for (int k = 0; k < points; ++k) {
        const double w = 2.0 * kPi * k / fs;
        t.z1[static_cast<size_t>(k)] = { std::cos(w), -std::sin(w) };
        t.z2[static_cast<size_t>(k)] = { std::cos(2.0 * w), -std::sin(2.0 * w) };
    }
    t.computed = true;
}

int calc_response(double fs, double b0, double b1, double b2, double a1, double a2, s_complex* out)
{
    const int r = rateIndex(fs);
    if (r < 0)
        return kErrSampleRate;
    calc_z(fs);
    const ZTable& t = work().z[r];
    const int points = static_cast<int>(fs / 2);
    for (int k = 0; k < points; ++k) {
        const s_complex z1 = t.z1[static_cast<size_t>(k)];
        const s_complex z2 = t.z2[static_cast<size_t>(k)];
        // H = N/D is taken as N times the conjugate of D, over |D|^2.
        const double nr = b0 + b1 * z1.re + b2 * z2.re;
        const double ni = b1 * z1.im + b2 * z2.im;
        const double dr = 1.0 + a1 * z1.re + a2 * z2.re;
        const double di = a1 * z1.im + a2 * z2.im;
        const double den = dr * dr + di * di;
        out[k] = { (nr * dr + ni * di) / den, (ni * dr - nr * di) / den };
    }
    return 0;
}

void mult_resp(double fs, const s_complex* x, const s_complex* y, s_complex* out)
{
    if (rateIndex(fs) < 0)
        return; // the arrays are sized for the supported rates only
    const int points = static_cast<int>(fs / 2);
    for (int k = 0; k < points; ++k) {
        // Both inputs are read before out[k] is written, so out may be x or y; generate_cofe
        // multiplies in place this way.
        const s_complex a = x[k];
        const s_complex b = y[k];
        out[k] = { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
    }
}

void calc_abs_response(double fs, const s_complex* x, double* out)
{
    if (rateIndex(fs) < 0)
        return; // the arrays are sized for the supported rates only
    const int points = static_cast<int>(fs / 2);
    for (int k = 0; k < points; ++k)
        out[k] = std::sqrt(x[k].re * x[k].re + x[k].im * x[k].im);
}

// Descending key, so the largest gains come first.
bool compare1(const SortEntry& a, const SortEntry& b)
{
    return a.key > b.key;
}

bool compare2(const SortEntry& a, const SortEntry& b)
{
    return a.index < b.index;
}

bool workStorageAllocated()
{
    return g_work != nullptr;
}

// ---- handle interface -------------------------------------------------------

void setParam(int handle, unsigned bandCount, unsigned gainMode, unsigned dumpFlag, double sampleRate)
{
    // The slot is emptied first, so rejected arguments leave the handle with no state at all, and
    // any stage responses it owned are disowned.
    if (handle < 0 || handle >= kHandleCount)
        return;
    auto& slot = g_handles[static_cast<size_t>(handle)];
    slot.reset();
    if (g_work && g_work->lastDesignedHandle == handle)
        g_work->lastDesignedHandle = -1;
    // A state that could only produce silence or overrun the tables is not made.
    if (bandCount < 1 || bandCount > static_cast<unsigned>(kMaxBands) || gainMode > 1)
        return;
    slot = std::make_unique<EqDesignState>(); // value-initialised: all zero
    slot->sampleRate = sampleRate;
    slot->bandCount = static_cast<int32_t>(bandCount);
    slot->gainMode = gainMode;
    slot->dumpFlag = dumpFlag;
    // An unsupported rate is still stored; calc_z skips it, and generate_cofe then returns
    // kErrSampleRate.
    calc_z(sampleRate);
}

void set_peq_point(int handle, int band, double frequency, double gainDb, double bandwidth)
{
    EqDesignState* st = stateOf(handle);
    if (!validBand(st, band))
        return;
    st->type[band] = Peaking;
    st->frequency[band] = frequency;
    st->gain[band] = gainDb;
    st->bandwidth[band] = bandwidth;
    // Any band change voids the design and the rescale, so both steps must run again.
    st->designed = st->rescaled = false;
}

void set_xpf_point(int handle, int band, unsigned type, double frequency, double q)
{
    EqDesignState* st = stateOf(handle);
    if (!validBand(st, band))
        return;
    // Any type value is stored; designBand rejects an unknown one when generate_cofe runs.
    st->type[band] = type;
    st->passFrequency[band] = frequency;
    st->passQ[band] = q;
    st->designed = st->rescaled = false;
}

int generate_cofe(int handle)
{
    EqDesignState* st = stateOf(handle);
    if (!st)
        return kErrNoDesign;
    // Flags drop first, so a failed design leaves the handle unusable for rescaling and output;
    // the owner mark drops because the shared band and stage responses are about to be
    // overwritten.
    st->designed = st->rescaled = false;
    const double fs = st->sampleRate;
    if (rateIndex(fs) < 0)
        return kErrSampleRate;
    WorkStorage& w = work();
    w.lastDesignedHandle = -1;
    const int n = st->bandCount;
    const int points = static_cast<int>(fs / 2);
    double* magnitude = w.magnitude.data();

    for (int i = 0; i < n; ++i) {
        double* c = w.designedCoefs[i];
        double key = 0.0;
        if (!designBand(*st, i, c, key))
            return kErrBandType;
        // Errors count down from kErrUnstable by the band index, so the caller can tell which band
        // failed.
        if (check_stable(c) != 0)
            return kErrUnstable - i;
        calc_response(fs, c[0], c[1], c[2], c[3], c[4], w.bandResponses[static_cast<size_t>(i)].data());
        w.bandPeaks[i] = peakMagnitude(fs, w.bandResponses[static_cast<size_t>(i)].data(), magnitude);
        // Poles on the unit circle can still blow up at a grid point.
        if (!std::isfinite(w.bandPeaks[i]))
            return kErrUnstable - i;
        w.sortList[i] = { i, key };
    }

    s_complex* cascade = w.accumulator1.data();
    std::copy_n(w.bandResponses[0].data(), points, cascade);
    for (int i = 1; i < n; ++i)
        mult_resp(fs, cascade, w.bandResponses[static_cast<size_t>(i)].data(), cascade);
    st->peakResponse = peakMagnitude(fs, cascade, magnitude);
    if (!(st->peakResponse > 0.0) || !std::isfinite(st->peakResponse))
        return kErrNoDesign;
    st->peakResponseDb = 20.0 * std::log10(st->peakResponse);
    // Above the headroom the input is scaled down to fit: a peak of 10 gives inputScale 2.5, while
    // a peak of 3 gives 1.
    st->inputScale = st->peakResponse < kStageHeadroom ? 1.0 : st->peakResponse / kStageHeadroom;

    // Largest boosts first, equal gains in band order.
    std::stable_sort(w.sortList, w.sortList + n, compare1);
    // Each run of equal keys is then ordered by band index.
    for (int i = 0; i < n;) {
        int j = i + 1;
        while (j < n && w.sortList[j].key == w.sortList[i].key)
            ++j;
        std::sort(w.sortList + i, w.sortList + j, compare2);
        i = j;
    }
    {
        // Gathering through temporaries applies the permutation in one pass; swapping the response
        // vectors moves them without copying their fs/2 points.
        double coefs[kMaxBands][5];
        double peaks[kMaxBands];
        std::vector<std::vector<s_complex>> responses(static_cast<size_t>(n));
        for (int s = 0; s < n; ++s) {
            const int from = w.sortList[s].index;
            std::copy_n(w.designedCoefs[from], 5, coefs[s]);
            peaks[s] = w.bandPeaks[from];
            responses[static_cast<size_t>(s)].swap(w.bandResponses[static_cast<size_t>(from)]);
        }
        for (int s = 0; s < n; ++s) {
            std::copy_n(coefs[s], 5, w.designedCoefs[s]);
            w.bandPeaks[s] = peaks[s];
            w.bandResponses[static_cast<size_t>(s)].swap(responses[static_cast<size_t>(s)]);
        }
    }

    // First stage also carries the input scaling and the numerator margin.
    const double* c0 = w.designedCoefs[0];
    // b1 is halved because its Q22 format holds twice the range of b0 and b2; dividing by D, which
    // is at least 1.19 d, keeps all three inside their formats.
    double d = std::max({ std::fabs(c0[0]), std::fabs(c0[1]) / 2.0, std::fabs(c0[2]) });
    double D = d * st->inputScale * kNumeratorMargin;
    // d is raised only when the stage would exceed headroom: d = 0.5 and inputScale 1 give D
    // 0.595, and a band peak of 3 gives about 5.04 > 4, so d becomes 1, D 1.19, and the ratio
    // about 2.52.
    if (w.bandPeaks[0] / D > kStageHeadroom) {
        d = std::max(1.0, d);
        D = d * st->inputScale * kNumeratorMargin;
    }
    double runningInverse = 1.0 / D;
    quantiseStage(w, 0, D);
    st->stageDivisors[0] = D;
    // gainProduct excludes inputScale and the margin; change_rescale_cofe multiplies them back in.
    st->gainProduct = d;

    s_complex* partial = w.accumulator2.data();
    std::copy_n(w.bandResponses[0].data(), points, partial);
    for (int s = 1; s < n; ++s) {
        const double* c = w.designedCoefs[s];
        d = std::max({ std::fabs(c[0]), std::fabs(c[1]) / 2.0, std::fabs(c[2]) });
        mult_resp(fs, partial, w.bandResponses[static_cast<size_t>(s)].data(), partial);
        // P is the peak of the cascade through stage s, and inverse times P is that peak after all
        // the divisors so far.
        const double P = peakMagnitude(fs, partial, magnitude);
        double inverse = runningInverse / d;
        if (inverse * P > kStageHeadroom) {
            d = std::max(1.0, d);
            inverse = runningInverse / d;
        }
        runningInverse = inverse;
        quantiseStage(w, s, d);
        st->stageDivisors[s] = d;
        st->gainProduct *= d;
    }

    // For n stages, word 0 holds n and stage s fills words 1 + 10s to 10 + 10s; n = 2 uses words 0
    // to 20.
    st->words[0] = static_cast<uint16_t>(n);
    for (int s = 0; s < n; ++s) {
        const double* q = w.quantisedCoefs[s];
        // Stage responses come from the quantised coefficients, so the later plot shows what the
        // DSP will run.
        calc_response(fs, q[0], q[1], q[2], q[3], q[4], w.stageResponses[static_cast<size_t>(s)].data());
        for (int c = 0; c < 5; ++c)
            splitWords(w.quantisedInts[s][c], &st->words[1 + 10 * s + 2 * c]);
    }
    if (st->dumpFlag == 1)
        dumpCoefficients(*st, w);
    st->designed = true;
    // Set only on success, so generate_freq_resp uses this handle's stage responses only after a
    // full design.
    w.lastDesignedHandle = handle;
    return 0;
}

// Chooses the output gain from the requested gain in dB; gainProduct * inputScale *
// kNumeratorMargin is the product of all stage divisors and restores the cascade's level before
// the limit applies.
int change_rescale_cofe(int handle, double gainDb)
{
    EqDesignState* st = stateOf(handle);
    if (!st || !st->designed)
        return kErrNoDesign;
    st->magnitudeGain = std::pow(10.0, gainDb / 20.0);
    if (st->gainMode == 1) {
        // Mode 1 caps the cascade's final peak at 8: with a peak of 2 (6.02 dB) the maximum is
        // 12.04 dB, so a 15 dB request is cut to 12.04 and magnitudeGain to about 4.
        if (st->peakResponse <= kPeakLimit) {
            st->gainLimit = st->peakResponse;
            st->maxGainDb = kPeakLimitDb - st->peakResponseDb;
            if (gainDb > st->maxGainDb) {
                gainDb = st->maxGainDb;
                st->magnitudeGain = std::pow(10.0, st->maxGainDb / 20.0);
            }
            st->rescalingDb = gainDb;
        } else {
            // A peak over 8 is first brought down to 8, and only cuts are accepted.
            st->gainLimit = kPeakLimit;
            st->maxGainDb = 0.0;
            if (gainDb > 0.0) {
                gainDb = 0.0;
                st->magnitudeGain = 1.0;
            }
            st->rescalingDb = gainDb - (st->peakResponseDb - kPeakLimitDb);
        }
        // In the first branch gainLimit equals the peak, so the peak division cancels and the
        // cascade is scaled only by magnitudeGain.
        st->outputGain = G18(st->gainProduct * st->inputScale / st->peakResponse * st->gainLimit
                             * kNumeratorMargin * st->magnitudeGain);
    } else {
        // Mode 0 normalises the cascade's peak to magnitudeGain, capped at 12.0412 dB.
        st->maxGainDb = kGainLimitDb;
        if (gainDb > kGainLimitDb) {
            gainDb = kGainLimitDb;
            st->magnitudeGain = kGainLimitLinear;
        }
        st->rescalingDb = gainDb - st->peakResponseDb;
        st->outputGain = G18(st->gainProduct * st->inputScale / st->peakResponse * kNumeratorMargin
                             * st->magnitudeGain);
    }
    st->rescaled = true;
    if (st->dumpFlag == 1)
        dumpSettings(*st);
    return 0;
}

uint16_t get_cofe_count(int handle)
{
    EqDesignState* st = stateOf(handle);
    if (!st || !st->designed || !st->rescaled)
        return 0;
    const int n = st->bandCount;
    // outputGain is a multiple of 2^-18, so times 2^26 it is a whole number; 1.0 becomes
    // 0x04000000, giving words 0x0400 and 0x0000.
    const auto G = static_cast<uint32_t>(static_cast<int64_t>(st->outputGain * kTwo26));
    st->words[10 * n + 1] = static_cast<uint16_t>(G >> 16);
    st->words[10 * n + 2] = static_cast<uint16_t>(G & 0xFFFFu);
    // Recomputed on each call from the stored outputGain; n = 2 gives 23 words.
    st->wordCount = static_cast<uint16_t>(10 * n + 3);
    if (st->dumpFlag == 1)
        dumpWords(*st, handle);
    return st->wordCount;
}

const uint16_t* get_cofe_param(int handle)
{
    EqDesignState* st = stateOf(handle);
    // The pointer stays valid until setParam or destroy empties this slot; the word count says how
    // much of it is filled.
    return st ? st->words : nullptr;
}

void destroy(int handle)
{
    if (handle < 0 || handle >= kHandleCount)
        return;
    g_handles[static_cast<size_t>(handle)].reset();
    if (g_work && g_work->lastDesignedHandle == handle)
        g_work->lastDesignedHandle = -1;
}

int generate_freq_resp(int handle)
{
    EqDesignState* st = stateOf(handle);
    // The stage responses are shared, so they are used only if this handle designed last;
    // otherwise no points are produced.
    if (!st || !st->designed || !st->rescaled || !g_work || g_work->lastDesignedHandle != handle)
        return 0;
    WorkStorage& w = *g_work;
    const double fs = st->sampleRate;
    const int points = static_cast<int>(fs / 2);
    s_complex* total = w.accumulator1.data();
    std::copy_n(w.stageResponses[0].data(), points, total);
    for (int s = 1; s < st->bandCount; ++s)
        mult_resp(fs, total, w.stageResponses[static_cast<size_t>(s)].data(), total);
    // The same scale as outputGain, but taken before G18 rounding.
    double scale = st->gainProduct * kNumeratorMargin * st->inputScale * st->magnitudeGain / st->peakResponse;
    if (st->gainMode == 1)
        scale *= st->gainLimit;
    double* magnitude = w.magnitude.data();
    calc_abs_response(fs, total, magnitude);

    int i = 0;
    // 500 points each at 1, 2, 3 and 4 Hz spacing, then an even spread up to fs/2.
    const int starts[4] = { 0, 500, 1500, 3000 };
    for (int band = 0; band < 4; ++band) {
        // The first four runs cover 0 to 499, 500 to 1498, 1500 to 2997 and 3000 to 4996 Hz.
        for (int j = 0; j < 500; ++j, ++i)
            st->curveFrequency[i] = starts[band] + j * (band + 1);
    }
    // At 48000 the tail spans 19000 Hz; each point is truncated to whole hertz, so it lands on a
    // grid bin.
    const double tailSpan = fs / 2 - 5000.0;
    for (int j = 0; j < kCurvePoints - 2000; ++j, ++i)
        st->curveFrequency[i] = std::trunc(5000.0 + j * tailSpan / (kCurvePoints - 2000));
    for (int p = 0; p < kCurvePoints; ++p) {
        // Held to the last bin; a zero magnitude, as a high-pass can give at 0 Hz, yields minus
        // infinity dB.
        const int k = std::min(static_cast<int>(st->curveFrequency[p]), points - 1);
        st->curveDb[p] = 20.0 * std::log10(magnitude[k] * scale);
    }
    if (st->dumpFlag == 1)
        dumpCurve(*st);
    return kCurvePoints;
}

const double* get_resp_freq(int handle)
{
    // Holds a curve only after generate_freq_resp returned kCurvePoints; otherwise it holds zeros
    // or an earlier curve.
    EqDesignState* st = stateOf(handle);
    return st ? st->curveFrequency : nullptr;
}

const double* get_resp_y(int handle)
{
    EqDesignState* st = stateOf(handle);
    return st ? st->curveDb : nullptr;
}

// Returns the stored value, which means something only after the step that sets it; an empty
// handle gives 0.0.
double get_freq_resp_max(int handle)
{
    EqDesignState* st = stateOf(handle);
    return st ? st->peakResponseDb : 0.0;
}

double get_M_Gain_dB_max(int handle)
{
    EqDesignState* st = stateOf(handle);
    return st ? st->maxGainDb : 0.0;
}

double get_Rescaling_dB(int handle)
{
    EqDesignState* st = stateOf(handle);
    return st ? st->rescalingDb : 0.0;
}

} // namespace EqFilterDesign
