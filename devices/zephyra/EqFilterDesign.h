#pragma once

#include <cstdint>

// Parametric equalizer design for the headset's fixed-point signal processor:
// one biquad per band, ordered and scaled so the processor neither clips nor
// loses precision, quantised to its formats and packed as 16-bit words.
//
// Handles 0..9 share one process-wide work area, allocated on first use, so
// the module is not reentrant: callers serialise (the Zephyra transport mutex).
namespace EqFilterDesign {

struct s_complex
{
    double re;
    double im;
};

constexpr int kHandleCount = 10;
constexpr int kMaxBands = 16;
constexpr int kCurvePoints = 4096;
constexpr int kMaxWords = 10 * kMaxBands + 3;

// Results of generate_cofe (besides 0 and -10 - i for an unstable band i).
constexpr int kErrSampleRate = -1;
constexpr int kErrBandType = -2;
// No design on this handle: bad handle, band count outside 1..16, or a step
// called before the one it depends on.
constexpr int kErrNoDesign = -3;
constexpr int kErrUnstable = -10;

enum BandType : unsigned { Peaking = 0, LowPass = 1, HighPass = 2 };

// Handle-level interface.
void setParam(int handle, unsigned bandCount, unsigned gainMode, unsigned dumpFlag, double sampleRate);
void set_peq_point(int handle, int band, double frequency, double gainDb, double bandwidth);
void set_xpf_point(int handle, int band, unsigned type, double frequency, double q);
int generate_cofe(int handle);
int change_rescale_cofe(int handle, double gainDb);
uint16_t get_cofe_count(int handle);
const uint16_t* get_cofe_param(int handle);
void destroy(int handle);

int generate_freq_resp(int handle);
const double* get_resp_freq(int handle);
const double* get_resp_y(int handle);
double get_freq_resp_max(int handle);
double get_M_Gain_dB_max(int handle);
double get_Rescaling_dB(int handle);

// Building blocks. Coefficients are b0, b1, b2, a1, a2 with a0 divided out.
void band_pass(double fs, double f0, double q, double gainDb, double out[5]);
void low_pass(double fs, double f0, double q, double out[5]);
void high_pass(double fs, double f0, double q, double out[5]);
int check_stable(const double coefficients[5]);
void calc_z(double fs);
// `out` holds fs/2 values, one per whole hertz from 0.
int calc_response(double fs, double b0, double b1, double b2, double a1, double a2, s_complex* out);
void mult_resp(double fs, const s_complex* x, const s_complex* y, s_complex* out);
void calc_abs_response(double fs, const s_complex* x, double* out);

struct SortEntry
{
    int index;
    double key;
};
bool compare1(const SortEntry& a, const SortEntry& b); // larger key first
bool compare2(const SortEntry& a, const SortEntry& b); // smaller index first

// Whether the shared work area has been allocated (it is not until a design
// or a response needs it).
bool workStorageAllocated();

} // namespace EqFilterDesign
