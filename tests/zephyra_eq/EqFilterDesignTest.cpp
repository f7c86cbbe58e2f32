/*
 * Checks the EqFilterDesign handle API against reference biquads from EqReference. A design runs
 * in a fixed order. setParam sets band count, gain mode, dump flag and sample rate on a handle,
 * and set_peq_point or set_xpf_point fill each band. generate_cofe computes the stages, and
 * change_rescale_cofe applies the requested gain and packs coefficient words, which get_cofe_param
 * returns for decoding. generate_freq_resp then fills a response curve.
 */
#include "EqReference.h"
#include "zephyra/EqFilterDesign.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EqFilterDesign;
using EqReference::Biquad;

namespace {

// Whether anything allocated the design's work area before the first test.
bool g_workAllocatedAtStart = true;

// Runs before any test and records whether the work area already exists, so the allocation test
// does not depend on which test runs first.
class StartupProbe : public ::testing::Environment
{
public:
    void SetUp() override { g_workAllocatedAtStart = workStorageAllocated(); }
};

// Google Test takes ownership of the environment; the pointer is kept only so registration happens
// during static initialisation.
const auto* const g_probe = ::testing::AddGlobalTestEnvironment(new StartupProbe);

struct Peq
{
    double frequency, gainDb, bandwidth;
};

// Runs the design steps in their required order, with every band a peaking band, and returns
// generate_cofe's code: 0 on success or a negative error.
int design(int handle, double fs, const std::vector<Peq>& bands, unsigned gainMode = 1, unsigned dump = 0)
{
    setParam(handle, static_cast<unsigned>(bands.size()), gainMode, dump, fs);
    for (size_t i = 0; i < bands.size(); ++i)
        set_peq_point(handle, static_cast<int>(i), bands[i].frequency, bands[i].gainDb, bands[i].bandwidth);
    return generate_cofe(handle);
}

// Rescales by gainDb, checks that coefficient words exist and decodes them into stages and an
// output gain. It must follow a successful design.
EqReference::Decoded finish(int handle, double gainDb = 0.0)
{
    EXPECT_EQ(change_rescale_cofe(handle, gainDb), 0);
    EXPECT_NE(get_cofe_count(handle), 0);
    return EqReference::decodeWords(get_cofe_param(handle));
}

class EqFilterDesignTest : public ::testing::Test
{
protected:
    // Destroying every handle resets design state that would otherwise carry over between tests.
    void TearDown() override
    {
        for (int h = 0; h < kHandleCount; ++h)
            destroy(h);
    }
};

} // namespace

TEST_F(EqFilterDesignTest, WorkStorageIsAllocatedOnFirstDesignOnly)
{
    // setParam alone allocates.
    EXPECT_FALSE(g_workAllocatedAtStart);
    setParam(0, 1, 1, 0, 48000);
    EXPECT_TRUE(workStorageAllocated());
}

TEST_F(EqFilterDesignTest, ZeroDbPeakingBandIsFlat)
{
    double c[5];
    // At 0 dB the numerator equals the denominator (b0 = 1, b1 = a1, b2 = a2), so the stage passes
    // every frequency unchanged.
    band_pass(48000, 1000, 2, 0.0, c);
    EXPECT_DOUBLE_EQ(c[0], 1.0);
    EXPECT_DOUBLE_EQ(c[1], c[3]);
    EXPECT_DOUBLE_EQ(c[2], c[4]);

    // Through the full path, the stage's scaling and the output gain cancel to unity within 1e-4
    // across the band.
    ASSERT_EQ(design(0, 48000, { { 1000, 0.0, 500 } }), 0);
    const auto d = finish(0);
    ASSERT_EQ(d.stages.size(), 1u);
    for (double f : { 20.0, 1000.0, 10000.0, 23000.0 })
        EXPECT_NEAR(EqReference::cascadeMagnitude(d.stages, f, 48000) * d.outputGain, 1.0, 1e-4) << f;
}

TEST_F(EqFilterDesignTest, CookbookPeakingAt1kHz)
{
    // 500 Hz bandwidth at 1000 Hz is q = 2.
    const Biquad ref = EqReference::peaking(48000, 1000, 2.0, 6.0);
    double c[5];
    // Coefficient order in c is b0, b1, b2, a1, a2.
    band_pass(48000, 1000, 2.0, 6.0, c);
    EXPECT_NEAR(c[0], ref.b0, 1e-12);
    EXPECT_NEAR(c[1], ref.b1, 1e-12);
    EXPECT_NEAR(c[2], ref.b2, 1e-12);
    EXPECT_NEAR(c[3], ref.a1, 1e-12);
    EXPECT_NEAR(c[4], ref.a2, 1e-12);
    // The textbook shape: +6 dB at the centre, unity at both ends.
    EXPECT_NEAR(20 * std::log10(EqReference::cascadeMagnitude({ ref }, 1000, 48000)), 6.0, 1e-9);
    EXPECT_NEAR(EqReference::cascadeMagnitude({ ref }, 0, 48000), 1.0, 1e-9);

    // Through the handle the band keeps its denominator and the shape of its
    // numerator; only the numerator is scaled.
    ASSERT_EQ(design(0, 48000, { { 1000, 6.0, 500 } }), 0);
    const auto d = finish(0);
    ASSERT_EQ(d.stages.size(), 1u);
    const Biquad& s = d.stages[0];
    EXPECT_EQ(EqReference::bandOfStage(s, { ref }), 0);
    const double scale = s.b0 / ref.b0;
    // The handle shrinks the numerator by a scale below 1, and the output gain restores it, so
    // their product is 1.
    EXPECT_LT(scale, 1.0);
    EXPECT_NEAR(s.b1 / scale, ref.b1, 1e-5);
    EXPECT_NEAR(s.b2 / scale, ref.b2, 1e-5);
    EXPECT_NEAR(scale * d.outputGain, 1.0, 1e-5);
}

TEST_F(EqFilterDesignTest, StagesOrderedByGainThenBandIndex)
{
    // Gains are 3, 6 and 3: the 6 dB band 1 comes first, then the two 3 dB bands in band order, 0
    // before 2.
    const std::vector<Peq> bands = { { 200, 3.0, 100 }, { 1000, 6.0, 500 }, { 5000, 3.0, 2000 } };
    ASSERT_EQ(design(0, 48000, bands), 0);
    const auto d = finish(0);
    std::vector<Biquad> refs;
    for (const Peq& b : bands)
        refs.push_back(EqReference::peaking(48000, b.frequency, b.frequency / b.bandwidth, b.gainDb));
    ASSERT_EQ(d.stages.size(), 3u);
    EXPECT_EQ(EqReference::bandOfStage(d.stages[0], refs), 1);
    EXPECT_EQ(EqReference::bandOfStage(d.stages[1], refs), 0);
    EXPECT_EQ(EqReference::bandOfStage(d.stages[2], refs), 2);
}

TEST_F(EqFilterDesignTest, RefusedDesigns)
{
    struct Case
    {
        const char* what;
        double fs;
        std::vector<Peq> bands;
        int expected;
    };
    // The expected codes follow the failing band: -10 for band 0, -11 for band 1, -12 for band 2.
    // A 32000 Hz rate has its own code.
    const std::vector<Case> cases = {
        { "negative bandwidth", 48000, { { 100, 3, 50 }, { 500, 2, 200 }, { 1000, 3, -500 } }, -12 },
        { "zero frequency", 48000, { { 0, 3, 50 } }, -10 },
        { "zero frequency in band 1", 44100, { { 100, 3, 50 }, { 0, 3, 10 } }, -11 },
        { "unsupported rate", 32000, { { 1000, 3, 500 } }, kErrSampleRate },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(design(0, c.fs, c.bands), c.expected) << c.what;
        // Nothing to finish or pack.
        EXPECT_EQ(change_rescale_cofe(0, 0.0), kErrNoDesign) << c.what;
        EXPECT_EQ(get_cofe_count(0), 0) << c.what;
        EXPECT_EQ(generate_freq_resp(0), 0) << c.what;
    }

    setParam(0, 2, 1, 0, 48000);
    set_peq_point(0, 0, 1000, 3, 500);
    // Type 3 for band 1 is refused with kErrBandType.
    set_xpf_point(0, 1, 3, 1000, 0.7);
    EXPECT_EQ(generate_cofe(0), kErrBandType);

    // Counts 0 and 17 give no design and no coefficient words.
    for (unsigned count : { 0u, 17u }) {
        setParam(0, count, 1, 0, 48000);
        EXPECT_EQ(generate_cofe(0), kErrNoDesign) << count;
        EXPECT_EQ(get_cofe_param(0), nullptr) << count;
    }
    setParam(0, 1, 2, 0, 48000); // no such gain mode
    EXPECT_EQ(generate_cofe(0), kErrNoDesign);
    // Handles -1 and 10 give no design and no words.
    for (int handle : { -1, 10 }) {
        setParam(handle, 1, 1, 0, 48000);
        set_peq_point(handle, 0, 1000, 3, 500);
        EXPECT_EQ(generate_cofe(handle), kErrNoDesign);
        EXPECT_EQ(get_cofe_param(handle), nullptr);
    }
    // Bands outside the count are ignored, not written past the state.
    setParam(0, 1, 1, 0, 48000);
    set_peq_point(0, 0, 1000, 3, 500);
    // Zero-frequency bands at indexes 1, 16 and -1 would be refused if used; the success below
    // shows they are dropped.
    set_peq_point(0, 1, 0, 3, 500);
    set_peq_point(0, 16, 0, 3, 500);
    set_peq_point(0, -1, 0, 3, 500);
    EXPECT_EQ(generate_cofe(0), 0);
}

TEST_F(EqFilterDesignTest, LowAndHighPassStagesKeepTheirShape)
{
    // At 96 kHz, an 8 kHz low pass and a 100 Hz high pass with q 0.707. 1 kHz stays within 1 % of
    // unity, while 30 kHz and 20 Hz fall below 0.1.
    setParam(1, 2, 1, 0, 96000);
    set_xpf_point(1, 0, LowPass, 8000, 0.707);
    set_xpf_point(1, 1, HighPass, 100, 0.707);
    ASSERT_EQ(generate_cofe(1), 0);
    const auto d = finish(1);
    ASSERT_EQ(d.stages.size(), 2u);
    EXPECT_NEAR(EqReference::cascadeMagnitude(d.stages, 1000, 96000) * d.outputGain, 1.0, 0.01);
    EXPECT_LT(EqReference::cascadeMagnitude(d.stages, 30000, 96000) * d.outputGain, 0.1);
    EXPECT_LT(EqReference::cascadeMagnitude(d.stages, 20, 96000) * d.outputGain, 0.1);
}

TEST_F(EqFilterDesignTest, TenBandsGive103Words)
{
    std::vector<Peq> bands;
    // Centres start at 31.25 Hz and double up to 16000 Hz, gains cycle -1, 0, 1 dB, and every band
    // has q 1.4.
    for (int i = 0; i < 10; ++i)
        bands.push_back({ 31.25 * std::pow(2.0, i), (i % 3) - 1.0, 31.25 * std::pow(2.0, i) / 1.4 });
    ASSERT_EQ(design(2, 88200, bands), 0);
    ASSERT_EQ(change_rescale_cofe(2, 0.0), 0);
    EXPECT_EQ(get_cofe_count(2), 103);
    // The first packed word holds the band count.
    EXPECT_EQ(get_cofe_param(2)[0], 10);
}

TEST_F(EqFilterDesignTest, GainLimits)
{
    // Three wide boosts at one frequency peak at +36 dB, far above 18 dB,
    // while their numerators need a large make-up gain: it saturates.
    const std::vector<Peq> loud = { { 12000, 12, 240000 }, { 12000, 12, 240000 }, { 12000, 12, 240000 } };
    ASSERT_EQ(design(0, 48000, loud), 0);
    // Three +12 dB peaks at one frequency add to about 36 dB.
    EXPECT_NEAR(get_freq_resp_max(0), 36.0, 0.2);
    const auto d = finish(0, 6.0);
    EXPECT_EQ(d.raw.back(), int32_t(8388607) * 256); // 8388607 * 2^-18 * 2^26
    // The peak exceeds 18.0618 dB, so no gain may be added. Rescaling lowers the design by the
    // excess, about -17.9 dB.
    EXPECT_DOUBLE_EQ(get_M_Gain_dB_max(0), 0.0);
    EXPECT_NEAR(get_Rescaling_dB(0), 0.0 - (get_freq_resp_max(0) - 18.0618), 1e-9);

    // A quiet design leaves room up to 18.0618 dB above its peak.
    ASSERT_EQ(design(0, 48000, { { 1000, 6.0, 500 } }), 0);
    // The requested 30 dB is cut to the room left: 18.0618 minus the roughly 6 dB peak, about
    // 12.06 dB.
    const auto quiet = finish(0, 30.0);
    const double peakDb = get_freq_resp_max(0);
    EXPECT_NEAR(peakDb, 6.0, 0.01);
    EXPECT_NEAR(get_M_Gain_dB_max(0), 18.0618 - peakDb, 1e-9);
    EXPECT_NEAR(get_Rescaling_dB(0), 18.0618 - peakDb, 1e-9);
    // The whole cascade then peaks at 18.0618 dB.
    EXPECT_NEAR(20 * std::log10(EqReference::cascadeMagnitude(quiet.stages, 1000, 48000) * quiet.outputGain),
                18.0618, 0.01);

    // Gain mode 0 limits the requested gain to 12.0412 dB instead.
    ASSERT_EQ(design(0, 48000, { { 1000, 6.0, 500 } }, 0), 0);
    const auto mode0 = finish(0, 20.0);
    // The 20 dB request is capped at 12.0412, and the rescaling is that cap minus the peak.
    EXPECT_NEAR(get_M_Gain_dB_max(0), 12.0412, 1e-12);
    EXPECT_NEAR(get_Rescaling_dB(0), 12.0412 - peakDb, 1e-9);
    EXPECT_NEAR(EqReference::cascadeMagnitude(mode0.stages, 1000, 48000) * mode0.outputGain,
                4.000000079872419 * std::pow(10.0, 6.0 / 20.0) / std::pow(10.0, peakDb / 20.0), 1e-4);
}

TEST_F(EqFilterDesignTest, ResponseCurveFollowsTheGridAndTheDesign)
{
    const std::vector<Peq> bands = { { 100, 4.0, 70 }, { 3000, -5.0, 2000 } };
    EXPECT_EQ(design(3, 44100, bands), 0);
    // generate_freq_resp returns 0 until the design is rescaled, then kCurvePoints.
    EXPECT_EQ(generate_freq_resp(3), 0); // not rescaled yet
    ASSERT_EQ(change_rescale_cofe(3, 0.0), 0);
    ASSERT_EQ(generate_freq_resp(3), kCurvePoints);
    const double* f = get_resp_freq(3);
    const double* y = get_resp_y(3);
    // Grid steps are 1 Hz up to index 499, 2 Hz from 500 to 1498, and 4 Hz from 1500 to 4996.
    // Wider steps then run from 5000 Hz up to 22041 Hz at index 4095.
    const std::vector<std::pair<int, double>> grid = { { 0, 0 },      { 499, 499 },   { 500, 500 },
                                                       { 999, 1498 }, { 1000, 1500 }, { 1999, 4996 },
                                                       { 2000, 5000 }, { 4095, 22041 } };
    for (const auto& [index, hz] : grid)
        EXPECT_EQ(f[index], hz) << index;

    std::vector<Biquad> refs;
    for (const Peq& b : bands)
        refs.push_back(EqReference::peaking(44100, b.frequency, b.frequency / b.bandwidth, b.gainDb));
    // At points spread over the grid, the curve in dB matches the reference cascade within 0.01.
    for (int index : { 10, 100, 700, 1500, 2500, 4000 }) {
        EXPECT_NEAR(y[index], 20 * std::log10(EqReference::cascadeMagnitude(refs, f[index], 44100)), 0.01)
            << f[index];
    }

    // Another handle's design replaces the shared stage responses.
    EXPECT_EQ(design(4, 48000, { { 1000, 1.0, 500 } }), 0);
    ASSERT_EQ(change_rescale_cofe(3, 0.0), 0);
    // Rescaling handle 3 again does not bring its curve back.
    EXPECT_EQ(generate_freq_resp(3), 0);
}

TEST_F(EqFilterDesignTest, DiagnosticFilesOnlyWithDumpFlag)
{
    // The files go to the working directory: keep them out of the build tree.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is destroyed first and the working directory is restored before
    // the temporary directory is removed. It also runs when an ASSERT returns early.
    struct RestoreCwd
    {
        QString path = QDir::currentPath();
        ~RestoreCwd() { QDir::setCurrent(path); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QStringList names = { "coef.txt", "setting.txt", "coef_for_DSP_7.txt", "resp.txt" };

    // Each run of the full path on handle 7 must give 23 words and a full curve, with or without
    // the dump flag.
    auto runAll = [](unsigned dump) {
        EXPECT_EQ(design(7, 96000, { { 1000, 3.0, 500 }, { 60, -2.0, 40 } }, 1, dump), 0);
        EXPECT_EQ(change_rescale_cofe(7, 0.0), 0);
        EXPECT_EQ(get_cofe_count(7), 23);
        EXPECT_EQ(generate_freq_resp(7), kCurvePoints);
    };
    runAll(0);
    // With dump 0, nothing is written.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    runAll(1);
    for (const QString& name : names) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.exists()) << name.toStdString();
        EXPECT_GT(file.size(), 0) << name.toStdString();
    }
    // Exactly the four named files appear, and nothing else.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), names.size());
}
