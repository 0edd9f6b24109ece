// Every hot loop against its plain scalar reference, in both bodies, on noise; the gliding
// post-filter against its recursion; and the kernels' preconditions, which checked builds stop at.
#include "AnalysisKernels.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// A linear congruential generator that wraps modulo 2^32, so a seed fixes the whole sequence. It
// must be passed by reference for its draws to move on between helpers.
struct Noise
{
    std::uint32_t state;
    // The top 24 bits fit a float exactly, and dividing by 2^23 and subtracting 1 puts them in
    // [-1, 1). From state 9 the next state is 1028884948, shifted to 4019081, which gives about
    // -0.521.
    float operator()() { return (float) ((state = state * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; }
};

// The largest absolute difference between elements at the same index, taken in double. The loop
// follows a's length, so b must be at least as long; empty vectors give 0.
template <typename T>
double worstDifference (const std::vector<T>& a, const std::vector<T>& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::abs ((double) a[i] - (double) b[i]));
    return worst;
}

// The windowed frame the analysis hands the autocorrelation, zeros after it.
std::vector<double> analysisFrame (int length, int order, Noise& noise)
{
    // The zeros past the frame let a loop over all its samples read up to order + 16 places ahead,
    // as lagged products do, and meet only zeros.
    std::vector<double> frame ((size_t) (length + order + 16), 0.0);
    double smooth = 0.0;
    for (int l = 0; l < length; ++l)
    {
        // A one-pole smoother makes neighbouring samples correlated, so the autocorrelation has
        // real content beyond lag 0 and the recursion has something to predict.
        smooth = 0.9 * smooth + noise();
        // The half-sample offset makes the sine window symmetric and keeps it above zero at both
        // ends.
        frame[(size_t) l] = smooth * std::sin (3.14159265358979 * (l + 0.5) / length);
    }
    return frame;
}

// The post-filter's weights for one gamma, as the enhancement stages make them.
struct PostFilterWeights
{
    // Tables of powers indexed directly by lag, from 0 to 68, which covers the highest order used
    // here, 64. The zero weights are powers of 0.5 whatever gamma is; gamma must not be 0, because
    // its negative powers are tabulated too. For gamma 0.804, pole[2] is about 0.646 and
    // inversePole[2] about 1.547.
    explicit PostFilterWeights (double gamma)
    {
        for (int j = 0; j <= 68; ++j)
        {
            zero.push_back (std::pow (0.5, j));
            pole.push_back (std::pow (gamma, j));
            inversePole.push_back (std::pow (gamma, -j));
        }
    }
    std::vector<double> zero, pole, inversePole;
};

// A stable direct form of the given order, stepped up from small reflection coefficients.
std::vector<float> stableDirectForm (int order, double sign)
{
    // Entries 1 to order hold the coefficients. Entry 0 stays 0 because the leading 1 of the
    // polynomial is implied, and entries past the order stay 0, so the result always has 65
    // elements.
    std::vector<double> a (65, 0.0);
    for (int i = 1; i <= order; ++i)
    {
        // The magnitude is at most 0.3 and shrinks with i; reflection coefficients below 1 in
        // magnitude are what keeps the recursive filter stable. With sign 1 and order 2 they are
        // -0.3 and 0.15, which gives a[1] = -0.3 + 0.15 * -0.3 = -0.345 and a[2] = 0.15.
        const double k = sign * (i % 2 == 0 ? 0.3 : -0.3) / i;
        // Each step combines a[j] with its mirror a[i - j], both from the order before. Updating
        // in place would feed already changed values into the second half.
        const auto previous = a;
        for (int j = 1; j < i; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (i - j)];
        a[(size_t) i] = k;
    }
    return std::vector<float> (a.begin(), a.end());
}
} // namespace

// Each kernel family runs in both bodies: the wide one (32-byte registers) and the baseline's.
class KernelBodies : public ::testing::TestWithParam<bool>
{
protected:
    // GetParam() is true for the wide body and false for the baseline's. This member is built
    // before the test body runs, so each call in the body follows the choice.
    WideKernels kernels { GetParam() };
    // GoogleTest makes a new fixture for each test, so each one starts from the same seed
    // whichever tests ran before it.
    Noise noise { 9 };
};

// The autocorrelation of an analysis frame and the recursion that solves it.
TEST_P (KernelBodies, AutocorrelationAndRecursion)
{
    // Order 0 is the smallest case: one autocorrelation value and no reflection coefficients to
    // find.
    for (int order : { 0, 1, 13, 64 })
    {
        const auto frame = analysisFrame (1440, order, noise);
        std::vector<double> r ((size_t) order + 1), expected = r;
        autocorrelate (frame.data(), 1440, order, r.data());
        scalar::autocorrelate (frame.data(), 1440, order, expected.data());
        // The value at lag 0 is the frame's energy, which no other lag exceeds in magnitude, so
        // the tolerance scales with the signal.
        EXPECT_LT (worstDifference (r, expected), 1e-12 * expected[0]) << "autocorrelation, order " << order;

        std::vector<double> k ((size_t) order + 1), a = k, kExpected = k, aExpected = k;
        // Both recursions start from the same r, so any difference found below comes from the
        // recursion and not from the autocorrelation before it.
        const double error = levinsonDurbin (r.data(), order, k.data(), a.data());
        const double errorExpected = scalar::levinsonDurbin (r.data(), order, kExpected.data(), aExpected.data());
        EXPECT_NEAR (error, errorExpected, 1e-12 * r[0]) << "recursion, order " << order;
        EXPECT_LT (worstDifference (k, kExpected), 1e-10) << "reflection coefficients, order " << order;
        EXPECT_LT (worstDifference (a, aExpected), 1e-9) << "polynomial, order " << order;
    }
}

// The lattice, its coefficients gliding, in runs that end anywhere against its order.
TEST_P (KernelBodies, Lattice)
{
    for (int order : { 1, 2, 17, 63, 64 })
    {
        // Coefficients are counted from 1, so 65 elements serve order 64 and index 0 goes unused.
        std::vector<float> k (65), step (65), x (300);
        // The starting coefficients stay under 0.9 / j in magnitude. At one step per sample, 300
        // samples add at most 0.03 / j, so even the first stays under 0.93 and the lattice remains
        // stable while it glides.
        for (int j = 1; j <= order; ++j)
            k[(size_t) j] = 0.9f * noise() / (float) j, step[(size_t) j] = 0.0001f * noise() / (float) j;
        for (auto& s : x)
            s = noise();
        // The lattice moves its coefficients on as it runs, so the reference needs its own copy;
        // the two end points are compared afterwards.
        auto kExpected = k;
        std::vector<float> b (65), bExpected (65), out (x.size()), expected (x.size());
        // The 300 samples split into eight runs of 37 and a last one of 4. Coefficients and b
        // carry over from run to run, so a wrong state at the end of one shows up in the next.
        for (size_t done = 0; done < x.size(); done += 37)
        {
            const int n = std::min (37, (int) (x.size() - done));
            latticeBlock (k.data(), step.data(), b.data(), order, x.data() + done, out.data() + done, n);
            scalar::latticeBlock (kExpected.data(), step.data(), bExpected.data(), order, x.data() + done,
                                  expected.data() + done, n);
        }
        EXPECT_LT (worstDifference (out, expected), 1e-4) << "lattice, order " << order;
        EXPECT_LT (worstDifference (k, kExpected), 1e-6) << "lattice coefficients, order " << order;
    }
}

TEST_P (KernelBodies, LatticeFromRest)
{
    // A lattice at rest (every coefficient 0, holding) passes its input on; when its
    // coefficients move again it goes on from the state running would have left, whatever
    // the runs' lengths against its order.
    for (int order : { 1, 17, 64 })
        for (int run : { 5, 37 })
        {
            // Both vectors start as zeros and step stays so: the coefficients later jump to new
            // values and then hold, without gliding.
            std::vector<float> k (65), step (65), x (300);
            for (auto& s : x)
                s = noise();
            auto kExpected = k;
            std::vector<float> b (65), bExpected (65), out (x.size()), expected (x.size());
            for (size_t done = 0; done < x.size(); done += (size_t) run)
            {
                // The change falls on the first run that starts at sample 150 or later: 150 for
                // runs of 5, 185 for runs of 37. Testing k[1] makes it happen once, since it is
                // 0.5 from then on. Both copies change together, between runs.
                if (done >= 150 && k[1] == 0.0f)
                    for (int j = 1; j <= order; ++j)
                        k[(size_t) j] = kExpected[(size_t) j] = 0.5f / (float) j;
                const int n = std::min (run, (int) (x.size() - done));
                latticeBlock (k.data(), step.data(), b.data(), order, x.data() + done, out.data() + done, n);
                scalar::latticeBlock (kExpected.data(), step.data(), bExpected.data(), order, x.data() + done,
                                      expected.data() + done, n);
            }
            EXPECT_LT (worstDifference (out, expected), 1e-4) << "lattice from rest, order " << order << ", runs of " << run;
        }
}

// Cascades of peaks, from none to more than a vector holds.
TEST_P (KernelBodies, BiquadCascade)
{
    for (int count : { 0, 3, 8, 11 })
    {
        std::vector<Biquad> bands ((size_t) count);
        // The bands sit at multiples of 150 and alternate between gains of 5 and -3, so neighbours
        // differ and running them with swapped coefficients would change the output.
        for (int b = 0; b < count; ++b)
            designPeak (bands[(size_t) b], 48000.0, 150.0 * (b + 1), 1.2, b % 2 == 0 ? 5.0 : -3.0);
        // The copies of the bands and of the input are taken before either cascade runs, because
        // the filtering is done in place.
        auto expectedBands = bands;
        std::vector<float> x (700);
        for (auto& s : x)
            s = noise();
        auto expected = x;
        biquadCascade (x.data(), (int) x.size(), bands.data(), count);
        scalar::biquadCascade (expected.data(), (int) expected.size(), expectedBands.data(), count);
        EXPECT_LT (worstDifference (x, expected), 1e-5) << "cascade of " << count;
    }
}

TEST_P (KernelBodies, RateAdapterFilters)
{
    {
        // The rate adapter's filters: taps held four times in a row, histories as kept.
        std::vector<double> taps (4 * 63), evenTaps (4 * 32), oddTaps (4 * 31);
        // Tap m fills elements 4 * m to 4 * m + 3 with one value, so tap 2 takes 8 to 11. The
        // interpolator's 32 even and 31 odd taps use the same layout.
        for (int m = 0; m < 63; ++m)
            std::fill_n (taps.begin() + 4 * m, 4, 0.05 * noise());
        for (int q = 0; q < 32; ++q)
            std::fill_n (evenTaps.begin() + 4 * q, 4, 0.05 * noise());
        for (int q = 0; q < 31; ++q)
            std::fill_n (oddTaps.begin() + 4 * q, 4, 0.05 * noise());
        // The histories and positions live outside the loop, so all six runs form one continuous
        // stream. The kernel and its reference keep separate ones.
        std::vector<float> ring (126), ringExpected (126), upRing (64), upRingExpected (64);
        int position = 0, phase = 0, positionExpected = 0, phaseExpected = 0, upPosition = 0, upPositionExpected = 0;
        // Odd and even counts are mixed so that runs start from different positions and phases,
        // and lengths range from a single sample to well past the filters' own.
        for (int count : { 1, 2, 7, 64, 3, 200 })
        {
            std::vector<float> x ((size_t) count);
            for (auto& s : x)
                s = noise();
            std::vector<double> scratch ((size_t) (2 * (count + 56) + 130));
            // Both outputs start as zeros and are compared over their full length, so a stray
            // write past the samples made also counts as a difference.
            std::vector<float> down ((size_t) count + 1), downExpected = down;
            const int made = decimateRun (ring.data(), position, phase, x.data(), count, taps.data(), scratch.data(), down.data());
            const int madeExpected = scalar::decimateRun (ringExpected.data(), positionExpected, phaseExpected, x.data(), count,
                                                          taps.data(), downExpected.data());
            // This stops the test at once: after a different number of outputs the two streams are
            // out of step, and later comparisons would mean nothing.
            ASSERT_EQ (made, madeExpected) << "decimator, " << count << " in";
            EXPECT_EQ (phase, phaseExpected);
            EXPECT_LT (worstDifference (down, downExpected), 1e-6) << "decimator, " << count << " in";

            std::vector<float> up (2 * (size_t) count), upExpected = up;
            upPosition = interpolateRun (upRing.data(), upPosition, x.data(), count, evenTaps.data(), oddTaps.data(),
                                         scratch.data(), up.data());
            upPositionExpected = scalar::interpolateRun (upRingExpected.data(), upPositionExpected, x.data(), count,
                                                         evenTaps.data(), oddTaps.data(), upExpected.data());
            EXPECT_LT (worstDifference (up, upExpected), 1e-6) << "interpolator, " << count << " in";
        }
    }
}

// The shifted frame reader at spacings below, at and above 1, and the difference function
// wherever its frame starts.
TEST_P (KernelBodies, FrameReaderAndDifferenceFunction)
{
    {
        // The furthest read position, at the widest spacing, is 1.37 + 2.17 * 202 = 439.71, well
        // inside the 700 samples.
        std::vector<float> history (700), window (203);
        for (auto& s : history)
            s = noise();
        for (auto& w : window)
            w = noise();
        for (double spacing : { 0.6531, 1.0, 2.17 })
        {
            std::vector<double> out (window.size()), expected (window.size());
            readSpaced (history.data(), window.data(), 1.37, spacing, (int) window.size(), out.data());
            scalar::readSpaced (history.data(), window.data(), 1.37, spacing, (int) window.size(), expected.data());
            EXPECT_LT (worstDifference (out, expected), 1e-6) << "frame reader, spacing " << spacing;
        }
        // Moving the start by one float at a time shifts the data by 4 bytes, so the loads meet
        // each float alignment within 16 bytes.
        for (int start : { 0, 1, 2, 3 })
        {
            // Elements 1 to 185 take the lags. The -1 in element 0 is a marker that must survive,
            // which the last check of this loop confirms.
            std::vector<float> d (186, -1.0f), expected = d;
            differenceFunction (history.data() + start, 293, 185, d.data());
            scalar::differenceFunction (history.data() + start, 293, 185, expected.data());
            // Starting at lag 1 also keeps the relative tolerance valid, as the marker in element
            // 0 would make it negative.
            for (size_t tau = 1; tau < d.size(); ++tau)
                EXPECT_NEAR (d[tau], expected[tau], 1e-5 * expected[tau]) << "difference function, lag " << tau;
            EXPECT_EQ (d[0], -1.0f);
        }
    }
}

// The post-filter, its polynomial held or gliding.
TEST_P (KernelBodies, PostFilter)
{
    for (int order : { 3, 40, 64 })
        for (bool glides : { false, true })
        {
            const PostFilterWeights weights (0.5 + 0.38 * 0.8);
            auto a = stableDirectForm (order, 1.0), aExpected = a;
            const auto target = stableDirectForm (order, -1.0);
            std::vector<float> step (65, 0.0f);
            // One 500th of the way to the target per sample, so a gliding polynomial arrives at it
            // after the five runs of 100.
            for (int j = 1; j <= order; ++j)
                step[(size_t) j] = (target[(size_t) j] - a[(size_t) j]) / 500.0f;
            // The settings hold pointers, not copies: a gliding filter changes the vector a
            // itself. A null step means the polynomial is held.
            const PostFilterSettings settings { a.data(), glides ? step.data() : nullptr, order, weights.zero.data(),
                                                weights.pole.data(), weights.inversePole.data(), 0.3f, 0.99f };
            auto expectedSettings = settings;
            // Copying the settings copied the pointer to a as well. Without this line both filters
            // would glide the same array, moving it twice.
            expectedSettings.a = aExpected.data();
            PostFilterState state, expectedState;
            std::vector<float> w (500), out (w.size()), expected (w.size());
            for (auto& s : w)
                s = 0.3f * noise();
            for (size_t done = 0; done < w.size(); done += 100)
            {
                postFilterRun (state, settings, w.data() + done, out.data() + done, 100);
                scalar::postFilterRun (expectedState, expectedSettings, w.data() + done, expected.data() + done, 100);
            }
            EXPECT_LT (worstDifference (out, expected), 1e-4) << "post-filter, order " << order << (glides ? ", gliding" : "");
            // Exact equality, since both sides must add the same steps in the same order; with the
            // polynomial held, both must stay as they were.
            EXPECT_EQ (a, aExpected) << "post-filter's glide, order " << order;
        }
}

// The de-esser's gains over every region of its law.
TEST_P (KernelBodies, SibilanceGains)
{
    {
        std::vector<float> envelope, threshold;
        for (int i = 0; i < 203; ++i)
        {
            // Every 17th envelope is exactly 0, and the others climb from about 1e-6 to about 2.9.
            // The threshold stays at -70 for the first 100 entries, then rises from -10 to 0.2.
            // The 203 entries are no multiple of 4 or 8, so a vector loop has a remainder to
            // handle.
            envelope.push_back (i % 17 == 0 ? 0.0f : (float) std::pow (10.0, -6.0 + 6.5 * i / 203.0));
            threshold.push_back (i < 100 ? -70.0f : -20.0f + 0.1f * (float) i);
        }
        std::vector<float> gains (envelope.size()), expected (envelope.size());
        sibilanceGains (envelope.data(), threshold.data(), (int) envelope.size(), gains.data());
        scalar::sibilanceGains (envelope.data(), threshold.data(), (int) envelope.size(), expected.data());
        for (size_t i = 0; i < gains.size(); ++i)
            EXPECT_NEAR (gains[i], expected[i], 2e-6 * expected[i]) << "sibilance gain " << i;
    }
}

TEST_P (KernelBodies, LevelGains)
{
    {
        // Powers from silence (0) to full scale and past it; ratios past both limits.
        std::vector<float> excitation, output;
        for (int i = 0; i < 203; ++i)
        {
            excitation.push_back (i % 19 == 0 ? 0.0f : (float) std::pow (10.0, -13.0 + 14.0 * i / 203.0));
            // As 203 is 7 * 29, the output power runs down from 10 to about 3e-13 and starts again
            // every 29 entries, while the excitation climbs once over the whole range. That pairs
            // very different powers in both directions. Both are 0 together only at i = 0.
            output.push_back (i % 23 == 0 ? 0.0f : (float) std::pow (10.0, 1.0 - 14.0 * ((i * 7) % 203) / 203.0));
        }
        std::vector<float> gains (excitation.size()), expected (excitation.size());
        for (float exponent : { 0.25f, 0.5f })
        {
            levelMatchGains (excitation.data(), output.data(), exponent, (int) gains.size(), gains.data());
            scalar::levelMatchGains (excitation.data(), output.data(), exponent, (int) gains.size(), expected.data());
            for (size_t i = 0; i < gains.size(); ++i)
                EXPECT_NEAR (gains[i], expected[i], 3e-6 * expected[i]) << "level-match gain " << i;
        }
        for (float threshold : { 0.25f, 0.5f })
        {
            // The threshold and its reciprocal are separate arguments and have to agree: 0.25 goes
            // with 4, 0.5 with 2.
            compressorGains (output.data(), threshold, 1.0f / threshold, -0.75f, (int) gains.size(), gains.data());
            scalar::compressorGains (output.data(), threshold, 1.0f / threshold, -0.75f, (int) gains.size(), expected.data());
            for (size_t i = 0; i < gains.size(); ++i)
                EXPECT_NEAR (gains[i], expected[i], 3e-6 * expected[i]) << "compressor gain " << i;
        }
        for (const LoudnessLaw law : { LoudnessLaw { -40.0f, 20.0f, 0.3f, 8.7f }, LoudnessLaw { -30.0f, 1.0f, 1.0f, -4.0f } })
        {
            // The excitation's powers stand for the phrase level: above and below the voice's.
            loudnessTargets (output.data(), excitation.data(), law, (int) gains.size(), gains.data());
            scalar::loudnessTargets (output.data(), excitation.data(), law, (int) gains.size(), expected.data());
            for (size_t i = 0; i < gains.size(); ++i)
                EXPECT_NEAR (gains[i], expected[i], 3e-6 * expected[i]) << "loudness target " << i;
        }
    }
}

// Bool() supplies false and true, and the lambda turns them into the suffixes Narrow and Wide, so
// a failing test's name tells which body failed.
INSTANTIATE_TEST_SUITE_P (Both, KernelBodies, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& body) { return body.param ? "Wide" : "Narrow"; });

// The synthesiser's voices side by side are each voice alone, to the bit: notes attacking,
// held, releasing and stopping fast (some ending within the render), controls due at every
// phase of their 8 samples, both waveforms, renders cut into pieces as MIDI events cut them.
TEST (Kernels, VoicesSideBySideAreEachVoiceAlone)
{
    for (bool wide : { true, false })
        for (int count : { 1, 3, 10, 16 })
            for (float shape : { 0.3f, 0.7f })
            {
                allowWideKernels (wide);
                // The seed depends on the voice count alone, so both bodies and both shapes are
                // given the same notes.
                Noise noise { (std::uint32_t) (count * 7 + 1) };
                VoiceLanes lanes;
                lanes.count = count;
                lanes.glide = 0.02f, lanes.bendCoefficient = 0.004f, lanes.fadeStep = 1.0f / 240.0f;
                lanes.cutoffLimit = 21600.0f, lanes.shape = shape, lanes.R2 = (float) (1.0 / 0.70710677), lanes.sampleRate = 48000.0;
                for (int l = 0; l < count; ++l)
                {
                    lanes.pitch[l] = 48.0f + 12.0f * (noise() + 1.0f), lanes.targetPitch[l] = lanes.pitch[l] + 2.0f * noise();
                    lanes.bend[l] = 0.5f * noise(), lanes.targetBend[l] = 0.0f;
                    // The states go 3, 2, 1 and round again. Voices in state 2 start at full
                    // envelope, the others between 0.1 and 0.9. Voice 0 has state 3 and the quick
                    // release of 0.02, so with a single voice it is the one that has to end for
                    // the check after the render to hold.
                    lanes.envelopeState[l] = 3 - l % 3;
                    lanes.envelope[l] = lanes.envelopeState[l] == 2 ? 1.0f : 0.5f + 0.4f * noise();
                    lanes.attackRate[l] = 1.0f / 240.0f, lanes.releaseRate[l] = l % 2 == 0 ? 0.02f : 1.0f / 24000.0f;
                    lanes.fastStop[l] = l % 5 == 4 ? 1 : 0;
                    // Voices 4, 9 and 14 stop fast, starting half faded. At one fadeStep of 1 /
                    // 240 per sample they are silent after 120 samples, inside the render.
                    lanes.fade[l] = lanes.fastStop[l] != 0 ? 0.5f : 1.0f;
                    // Multiples of 3 reach each remainder modulo 8 within eight voices: 0, 3, 6,
                    // 1, 4, 7, 2, 5.
                    lanes.counter[l] = l * 3;
                    // An incrementPitch of -1000 matches no pitch a voice can have here, and the
                    // cutoff of -1 below is likewise no real one, so neither can pass for the
                    // voice's current value at the start.
                    lanes.phase[l] = 0.5 * (noise() + 1.0), lanes.increment[l] = 0.01, lanes.incrementPitch[l] = -1000.0f;
                    lanes.g[l] = 0.2f, lanes.h[l] = 0.7f, lanes.s1[l] = lanes.s2[l] = 0.0f, lanes.cutoff[l] = -1.0f;
                }
                // Copied once every lane is filled in, so that both renders start from identical
                // state and then move on separately.
                auto expected = lanes;
                std::vector<float> offsets (300), audio (offsets.size()), amplitude (offsets.size()), expectedAudio (audio),
                    expectedAmplitude (audio);
                for (auto& o : offsets)
                    o = 0.1f * noise();
                // 61 is 7 * 8 + 5, so each cut lands 5 samples further on against the 8-sample
                // control grid. The last piece has 56 samples.
                for (size_t done = 0; done < offsets.size(); done += 61)
                {
                    const int n = std::min (61, (int) (offsets.size() - done));
                    renderVoiceLanes (lanes, offsets.data() + done, n, audio.data() + done, amplitude.data() + done);
                    scalar::renderVoiceLanes (expected, offsets.data() + done, n, expectedAudio.data() + done,
                                              expectedAmplitude.data() + done);
                    // Compared before the lanes are closed up, because the loop below uses one
                    // side's endedAt to decide which voices both sides keep.
                    for (int l = 0; l < lanes.count; ++l)
                        EXPECT_EQ (lanes.endedAt[l], expected.endedAt[l]) << "voice " << l << " of " << lanes.count << ", from sample " << done;
                    // An ended voice sounds no more (the synthesiser ends its note).
                    int kept = 0;
                    // Voices still sounding have a negative endedAt and move down over the ended
                    // ones in order. As kept never exceeds l, no voice is overwritten before it is
                    // moved: if voices 0 and 4 of five end, 1, 2 and 3 become 0, 1 and 2.
                    for (int l = 0; l < lanes.count; ++l)
                        if (lanes.endedAt[l] < 0)
                        {
                            for (auto* side : { &lanes, &expected })
                            {
                                // Each per-voice field filled in above has to move here. One left
                                // out would give a kept voice the state of whichever voice held
                                // that lane before.
                                auto& v = *side;
                                v.pitch[kept] = v.pitch[l], v.targetPitch[kept] = v.targetPitch[l], v.bend[kept] = v.bend[l];
                                v.targetBend[kept] = v.targetBend[l], v.envelopeState[kept] = v.envelopeState[l];
                                v.envelope[kept] = v.envelope[l], v.attackRate[kept] = v.attackRate[l];
                                v.releaseRate[kept] = v.releaseRate[l], v.fade[kept] = v.fade[l], v.fastStop[kept] = v.fastStop[l];
                                v.counter[kept] = v.counter[l], v.phase[kept] = v.phase[l], v.increment[kept] = v.increment[l];
                                v.incrementPitch[kept] = v.incrementPitch[l], v.g[kept] = v.g[l], v.h[kept] = v.h[l];
                                v.s1[kept] = v.s1[l], v.s2[kept] = v.s2[l], v.cutoff[kept] = v.cutoff[l];
                            }
                            ++kept;
                        }
                    // The count may reach 0, as with a single voice that has ended; the remaining
                    // pieces are still rendered and compared.
                    lanes.count = expected.count = kept;
                }
                EXPECT_LT (lanes.count, count) << "no voice ended";
                for (size_t i = 0; i < audio.size(); ++i)
                {
                    ASSERT_EQ (audio[i], expectedAudio[i]) << count << " voices, shape " << shape << (wide ? "" : ", baseline") << ", sample " << i;
                    ASSERT_EQ (amplitude[i], expectedAmplitude[i]) << count << " voices, sample " << i;
                }
            }
    // The loop ends with wide kernels disallowed, so they are allowed again for tests that run
    // later in the same process.
    allowWideKernels (true);
}

// The production path of the post-filter, whose coefficients glide a step each sample, is the
// recursion with explicit weights, the coefficients moved on before each sample.
TEST (Kernels, GlidingPostFilterIsItsRecursion)
{
    for (int order : { 3, 64 })
    {
        const double gamma = 0.5 + 0.38 * 1.1;
        const PostFilterWeights weights (gamma);
        auto a = stableDirectForm (order, 1.0);
        const auto target = stableDirectForm (order, -1.0);
        std::vector<float> step (65, 0.0f);
        // Six blocks of 100 samples carry the coefficients the whole way from a to the target.
        for (int j = 1; j <= order; ++j)
            step[(size_t) j] = (target[(size_t) j] - a[(size_t) j]) / 600.0f;
        // The reference glides its own copy, because the filter changes a through the settings.
        auto glided = a;
        const float tilt = 0.38f * 1.1f, follower = 0.995f;
        const PostFilterSettings settings { a.data(), step.data(), order, weights.zero.data(), weights.pole.data(),
                                            weights.inversePole.data(), tilt, follower };
        PostFilterState state;
        Noise noise { 21 };
        // The complete input and output histories are kept, so the reference can look back by lag
        // without any ring or block logic of its own.
        std::vector<double> ws, os;
        float previous = 0.0f, levelIn = 0.0f, levelOut = 0.0f;
        for (int block = 0; block < 6; ++block)
        {
            std::vector<float> w (100), out (100);
            for (auto& s : w)
                s = 0.3f * noise();
            postFilterRun (state, settings, w.data(), out.data(), 100);
            for (size_t i = 0; i < w.size(); ++i)
            {
                // The coefficients move before the sample is computed, so the very first sample
                // already uses a plus one step.
                for (int j = 1; j <= order; ++j)
                    glided[(size_t) j] += step[(size_t) j];
                double sum = 0.0;
                // The current sample is not pushed yet, so size() - j is the one j samples back.
                // Lags before the start are left out, which equals starting from silence: the
                // first output is just w[0].
                for (int j = 1; j <= order && j <= (int) ws.size(); ++j)
                    sum += (double) glided[(size_t) j]
                         * (std::pow (0.5, j) * ws[ws.size() - (size_t) j] - std::pow (gamma, j) * os[os.size() - (size_t) j]);
                const float o = (float) (w[i] + sum);
                ws.push_back (w[i]);
                os.push_back (o);
                // The tilt uses the coefficient already moved on for this sample, and the previous
                // output before its own tilt, not the tilted one.
                const float t = o + tilt * glided[1] * previous;
                previous = o;
                // Each level keeps 0.995 of its old value and takes 0.005 of the new power: from
                // 0, an input of 0.2 gives 0.04 * 0.005 = 0.0002.
                levelIn = w[i] * w[i] + (levelIn - w[i] * w[i]) * follower;
                levelOut = t * t + (levelOut - t * t) * follower;
                // The gain brings the output's level back to the input's, limited to between a
                // quarter and four times. The small constants prevent a division by zero and make
                // the gain 1 when both levels are 0.
                const float expected = t * std::clamp (std::sqrt ((levelIn + 1e-12f) / (levelOut + 1e-12f)), 0.25f, 4.0f);
                // The tolerance follows the expected value, with a floor of 3e-7 so that samples
                // near zero are not held to an impossible match.
                ASSERT_NEAR (out[i], expected, 3e-4f * (std::abs (expected) + 1e-3f))
                    << "order " << order << ", sample " << block * 100 + (int) i;
            }
        }
        EXPECT_EQ (a, glided) << "the coefficients end where the glide took them";
    }
}

// Each kernel's stated limits, which its callers keep today, stop a checked build at once: the
// lattice at order 0 or 65 and the recursion at 65 would read and write outside their arrays.
// The stop is caught here as an exception, so that no test has to fork (which hangs under qemu).
TEST (Kernels, CallsOutsideTheirPreconditionsStopCheckedBuilds)
{
#if QUORAMEL_ENGINE_CHECKS
    // A type of its own, so the catch below takes only stops raised by the handler; any other
    // exception still fails the test.
    struct Stopped : std::logic_error
    {
        using std::logic_error::logic_error;
    };
    // Throwing leaves the kernel at the failed condition, before it can go on to its arrays. The
    // handler that was set before is kept, to be put back at the end.
    const auto previous = setKernelPreconditionHandler ([] (const char* function, const char* condition) {
        throw Stopped (std::string (function) + ": " + condition);
    });
    const auto expectStop = [] (auto call, const std::string& kernel) {
        try
        {
            call();
            ADD_FAILURE() << kernel << " went on";
        }
        catch (const Stopped& stop)
        {
            // Searching backwards from position 0 can only match at the very start, so this checks
            // that the message begins with the expected kernel's name and not merely that
            // something stopped.
            EXPECT_EQ (std::string (stop.what()).rfind (kernel + ": ", 0), 0u) << stop.what();
        }
    };
    // With 80 elements, index 65 still lies inside these arrays, so an order of 65 that was let
    // through would be reported as a failure instead of running past their ends.
    std::vector<float> k (80), step (80), b (80), x (16), out (16);
    std::vector<double> r (80, 1.0), reflection (80), frame (1000);
    expectStop ([&] { latticeBlock (k.data(), step.data(), b.data(), 0, x.data(), out.data(), 16); }, "latticeBlock");
    expectStop ([&] { latticeBlock (k.data(), step.data(), b.data(), 65, x.data(), out.data(), 16); }, "latticeBlock");
    expectStop ([&] { levinsonDurbin (r.data(), 65, reflection.data()); }, "levinsonDurbin");
    expectStop ([&] { levinsonDurbin (r.data(), -1, reflection.data()); }, "levinsonDurbin");
    expectStop ([&] { autocorrelate (frame.data(), 100, 65, r.data()); }, "autocorrelate");
    // The pointers are null and the length is 0, which leaves the count of 5 as the condition
    // under test.
    const float* inputs[5] {};
    float* outputs[5] {};
    std::vector<Biquad> bands (5);
    expectStop ([&] { biquadsSideBySide (bands.data(), 5, inputs, outputs, 0); }, "biquadsSideBySide");
    setKernelPreconditionHandler (previous);
#else
    GTEST_SKIP() << "a release build does not check";
#endif
}
