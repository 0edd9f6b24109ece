/*
 * Checks the filter designs, the gain laws and the block kernels against references that are
 * simple enough to trust by reading: known decibel values, one-sample-at-a-time loops, and
 * textbook formulas in double or long double. A kernel test usually builds its input, hands the
 * kernel and the reference the same start, and compares them sample by sample. Tests that loop
 * over wide repeat the same checks with WideKernels set both ways. Noise comes from a seeded
 * integer generator, so a failure repeats exactly. Tolerances differ on purpose: exact equality
 * where the arithmetic must be the same, a small bound where only the result must agree.
 */
#include "AnalysisKernels.h"
#include "DspBlocks.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quoramel;
using namespace quoramel::test;

TEST (DspBlocks, DefaultBiquadPassesItsInput)
{
    // Compared with exact equality, so an undesigned section must have unity gain and add nothing
    // from earlier samples.
    Biquad b;
    for (float x : { 0.5f, -1.0f, 0.25f, 3.0f })
        EXPECT_EQ (b.process (x), x);
}

TEST (DspBlocks, DesignsMeasuredAtTheCornerAndTwiceIt)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas below must capture nothing; each one fixes its
        // own Q where the design takes one.
        void (*design) (Biquad&, double fs, double f);
        double corner, atCornerDb, atTwiceDb;
    };
    const double fs = 48000.0;
    // Butterworth sections: -3 dB at the corner; second order falls 12 dB per octave, first 6.
    const std::vector<Case> cases {
        { "low-pass", [] (Biquad& b, double r, double f) { designLowPass (b, r, f, 0.7071); }, 1000.0, -3.01, -12.3 },
        { "high-pass", [] (Biquad& b, double r, double f) { designHighPass (b, r, f, 0.7071); }, 1000.0, -3.01, -0.26 },
        { "first-order low-pass", [] (Biquad& b, double r, double f) { designFirstOrderLowPass (b, r, f); }, 1000.0, -3.01, -6.99 },
        { "first-order high-pass", [] (Biquad& b, double r, double f) { designFirstOrderHighPass (b, r, f); }, 1000.0, -3.01, -0.97 },
    };
    for (const auto& c : cases)
    {
        Biquad b;
        c.design (b, fs, c.corner);
        EXPECT_NEAR (measuredGainDb (b, fs, c.corner), c.atCornerDb, 0.1) << c.name;
        // The tolerance is wider here because the bilinear transform bends frequencies: at 48 kHz,
        // 2000 Hz lands at 2.009 times the 1000 Hz corner instead of 2, so the low-pass gives
        // about -12.37 dB where the analogue formula, 1 / (1 + 2^4), gives -12.30.
        EXPECT_NEAR (measuredGainDb (b, fs, 2.0 * c.corner), c.atTwiceDb, 0.15) << c.name;
    }
}

TEST (DspBlocks, PeakAndLimits)
{
    const double fs = 44100.0;
    Biquad peak;
    designPeak (peak, fs, 2000.0, 1.4, 6.0);
    EXPECT_NEAR (measuredGainDb (peak, fs, 2000.0), 6.0, 0.05);

    // At 0 dB the numerator and denominator must be the same polynomial, so they cancel and the
    // section is flat at every frequency, not just at its centre.
    Biquad flat;
    designPeak (flat, fs, 2000.0, 1.4, 0.0);
    EXPECT_FLOAT_EQ (flat.b0, 1.0f);
    EXPECT_FLOAT_EQ (flat.b1, flat.a1);
    EXPECT_FLOAT_EQ (flat.b2, flat.a2);

    // Above Nyquist a bilinear section goes unstable: the pass filters stop at 0.49 fs, and a
    // peak there passes everything.
    Biquad above, limit;
    // Nyquist is 22050 Hz here, so 30000 Hz must give the very coefficients of a corner at 0.49 *
    // 44100 = 21609 Hz.
    designLowPass (above, fs, 30000.0, 0.7071);
    designLowPass (limit, fs, 0.49 * fs, 0.7071);
    EXPECT_EQ (above.b0, limit.b0);
    EXPECT_EQ (above.a1, limit.a1);
    Biquad hpAbove, hpLimit;
    designHighPass (hpAbove, fs, 30000.0, 0.7071);
    designHighPass (hpLimit, fs, 0.49 * fs, 0.7071);
    EXPECT_EQ (hpAbove.a1, hpLimit.a1);
    // a2 is the product of the two poles, so a magnitude of 1 or more would mean an unstable
    // filter.
    EXPECT_LT (std::abs (hpAbove.a2), 1.0f);
    Biquad peakAbove;
    // At 16 kHz Nyquist is 8 kHz, so this 12.5 kHz peak lies above it and its 26 dB must not
    // appear anywhere in the band.
    designPeak (peakAbove, 16000.0, 12500.0, 1.4, 26.0);
    EXPECT_EQ (peakAbove.b0, 1.0f);
    EXPECT_EQ (peakAbove.b1, 0.0f);
    EXPECT_EQ (peakAbove.a1, 0.0f);
    EXPECT_EQ (peakAbove.a2, 0.0f);
}

TEST (DspBlocks, OnePoleAndSoftKnee)
{
    // The time is in milliseconds: 5 ms at 44.1 kHz is 220.5 samples, and the coefficient decays
    // by a factor of e over that many.
    EXPECT_DOUBLE_EQ (onePole (5.0, 44100.0), std::exp (-1.0 / 220.5));
    EXPECT_NEAR (dbToGain (-6.0206f), 0.5f, 1e-5f);

    struct Case
    {
        float level, threshold, ratio, knee, expected;
    };
    // The expected values are gain changes in dB. At the threshold with a 6 dB knee: (1/2 - 1) *
    // 3^2 / (2 * 6) = -0.375. With no knee, 10 dB over at 2:1 gives -5. A level of -30 is below
    // the knee's lower edge at -23, and a ratio of 1 changes nothing. A ratio of 0.5 would work
    // out as a 10 dB boost, but must give 0.
    for (auto c : { Case { -20, -20, 2, 6, -0.375f }, Case { -20, -20, 2, 0, 0.0f }, Case { -10, -20, 2, 0, -5.0f },
                    Case { -30, -20, 4, 6, 0.0f }, Case { 0, -20, 1, 6, 0.0f }, Case { -10, -20, 0.5f, 0, 0.0f } })
        EXPECT_NEAR (softKneeGain (c.level, c.threshold, c.ratio, c.knee), c.expected, 1e-6f)
            << c.level << " " << c.threshold << " " << c.ratio << " " << c.knee;
}

// The cascade kernel must sound as the bands one after another, block after block, for any
// number of bands and any block length (1 included: the wavefront then never fills).
TEST (DspBlocks, BiquadCascadeMatchesTheBandsInSeries)
{
    for (const bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        SCOPED_TRACE (wide ? "wide body" : "narrow body");
        // With 0 bands the reference loop does nothing, so the kernel must leave the block as it
        // was.
        for (int count : { 0, 1, 2, 11, 16 })
            for (int block : { 1, 7, 512 })
            {
                // Neighbouring bands differ in frequency and in the sign of their gain, so a band
                // that is skipped or given another's coefficients shows in the output.
                std::vector<Biquad> serial ((size_t) count), cascade;
                for (int b = 0; b < count; ++b)
                    designPeak (serial[(size_t) b], 48000.0, 100.0 * (b + 1), 1.4, b % 2 == 0 ? 6.0 : -4.0);
                // Copied after the design and before any sample runs, so both sets start with
                // equal coefficients and state. From here each keeps its own state from block to
                // block.
                cascade = serial;
                // The generator wraps modulo 2^32 by unsigned arithmetic. Its top 24 bits, divided
                // by 2^23 and less 1, give values from -1 up to but not including 1, which a float
                // holds exactly.
                std::uint32_t noise = 7;
                double worst = 0.0;
                // Blocks are always whole, so the run may pass 2048: blocks of 7 make 293 calls
                // and 2051 samples.
                for (int done = 0; done < 2048; done += block)
                {
                    std::vector<float> x ((size_t) block), y;
                    for (auto& s : x)
                        s = (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
                    y = x;
                    for (auto& s : x)
                        for (auto& band : serial)
                            s = band.process (s);
                    biquadCascade (y.data(), block, cascade.data(), count);
                    for (size_t i = 0; i < x.size(); ++i)
                        worst = std::max (worst, (double) std::abs (x[i] - y[i]));
                }
                EXPECT_LT (worst, 1e-5) << count << " bands, blocks of " << block;
            }
    }
}

// Bands side by side, each on its own signal, do each band's own arithmetic, in place too.
TEST (DspBlocks, BandsSideBySideMatchTheBandsAlone)
{
    std::uint32_t noise = 5;
    const auto next = [&noise] { return (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; };
    for (int count : { 1, 2, 3, 4 })
    {
        std::vector<Biquad> alone ((size_t) count);
        for (int b = 0; b < count; ++b)
            designHighPass (alone[(size_t) b], 48000.0, 400.0 * (b + 1), 0.707);
        std::vector<Biquad> side = alone;
        std::vector<std::vector<float>> x ((size_t) count, std::vector<float> (300));
        for (auto& signal : x)
            for (auto& v : signal)
                v = next();
        std::vector<std::vector<float>> y = x; // the last band runs in place
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
        for (int b = 0; b < count; ++b)
        {
            // The last band reads the buffer it writes. Since y began as a copy of x, its input is
            // still the one the reference reads from x.
            inputs.push_back (b == count - 1 ? y[(size_t) b].data() : x[(size_t) b].data());
            outputs.push_back (y[(size_t) b].data());
        }
        // Three calls of 100 samples rather than one of 300, so the state must carry over between
        // calls.
        for (int done = 0; done < 300; done += 100)
        {
            std::vector<const float*> in = inputs;
            std::vector<float*> out = outputs;
            for (int b = 0; b < count; ++b)
                in[(size_t) b] += done, out[(size_t) b] += done;
            biquadsSideBySide (side.data(), count, in.data(), out.data(), 100);
        }
        // The lone filters run only now, in sample order. The assertion evaluates process once per
        // sample, so each state advances one step at a time.
        for (int b = 0; b < count; ++b)
            for (size_t i = 0; i < 300; ++i)
                ASSERT_EQ (y[(size_t) b][i], alone[(size_t) b].process (x[(size_t) b][i])) << count << " bands, band " << b << ", sample " << i;
    }
}

// The lattice a block at a time gives exactly what it gives a sample at a time, whatever the
// order (an odd one gets a pass-through stage on top) and wherever the blocks end; and that is
// the stages run one by one, here in double precision.
TEST (DspBlocks, LatticeBlockMatchesTheStagesSampleBySample)
{
    for (const bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        SCOPED_TRACE (wide ? "wide body" : "narrow body");
        struct Run
        {
            std::vector<float> output;
            // Stages count from 1. The largest order, 64, still needs entry 65 for the stage above
            // it, hence 66 entries.
            std::array<float, 66> k {};
        };
        const auto run = [] (int order, int block) {
            // The seed depends on the order alone, so every block length gets the same
            // coefficients and input and the runs can be compared exactly.
            std::uint32_t noise = 11u + (std::uint32_t) order;
            const auto next = [&noise] { return (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; };
            std::array<float, 66> kStep {}, b {};
            Run r;
            for (int j = 1; j <= 65; ++j)
            {
                // Keeps the lattice stable while the coefficients move: stage j starts within 0.9
                // / j and drifts at most 0.0001 / j per sample, so after 600 samples it is still
                // within 0.96 / j.
                r.k[(size_t) j] = 0.9f * next() / (float) j;
                kStep[(size_t) j] = 0.02f * next() / (float) (j * 200);
            }
            std::vector<float> x (600);
            for (auto& s : x)
                s = next();
            r.output.resize (x.size());
            // k and b carry over from call to call, and the last block may be short: blocks of 32
            // make 18 full ones and one of 24.
            for (size_t done = 0; done < x.size(); done += (size_t) block)
                latticeBlock (r.k.data(), kStep.data(), b.data(), order, x.data() + done, r.output.data() + done,
                              std::min (block, (int) (x.size() - done)));

            // The reference: the same start, in double.
            noise = 11u + (std::uint32_t) order;
            // Draws the same numbers in the same order as above, coefficients first and then
            // input, so the order of the calls to next must stay the same in both places.
            std::array<double, 66> k {}, step {}, back {};
            for (int j = 1; j <= 65; ++j)
            {
                k[(size_t) j] = 0.9f * next() / (float) j;
                step[(size_t) j] = 0.02f * next() / (float) (j * 200);
            }
            double worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                // The coefficients step before they are used, so the first sample already runs
                // with k + step.
                double f = next();
                for (int j = 1; j <= order; ++j)
                    k[(size_t) j] += step[(size_t) j];
                // Runs from the top stage down because each stage writes the entry above its own,
                // which has already been read. Going upwards would overwrite values still needed.
                for (int j = order; j >= 1; --j)
                {
                    f -= k[(size_t) j] * back[(size_t) j];
                    if (j < order)
                        back[(size_t) j + 1] = k[(size_t) j] * f + back[(size_t) j];
                }
                back[1] = f;
                worst = std::max (worst, std::abs (f - r.output[i]));
            }
            EXPECT_LT (worst, 1e-4) << "order " << order << ", blocks of " << block;
            EXPECT_EQ (r.k[(size_t) order + 1], (float) k[(size_t) order + 1]) << "the stage above the order stays put";
            return r;
        };
        for (int order : { 2, 3, 17, 40, 63, 64 })
        {
            const Run single = run (order, 1);
            for (int block : { 5, 31, 32, 33, 600 })
            {
                const Run r = run (order, block);
                // No tolerance: the output and the final coefficients must not depend on where the
                // blocks end.
                EXPECT_EQ (r.output, single.output) << "order " << order << ", blocks of " << block;
                EXPECT_EQ (r.k, single.k) << "order " << order << ", blocks of " << block;
            }
        }
    }
}

// The analysis kernels against the textbook loops in long double, on a windowed noise frame.
TEST (DspBlocks, AutocorrelationAndRecursionMatchTheTextbook)
{
    for (const bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        SCOPED_TRACE (wide ? "wide body" : "narrow body");
        for (int order : { 2, 13, 31, 45, 64 })
        {
            const int length = 1440;
            // The zeros after the frame make products that reach past its end add nothing, as in
            // the reference loop, which stops there.
            std::vector<double> frame ((size_t) (length + order + 16), 0.0);
            std::uint32_t noise = 5;
            double smooth = 0.0;
            for (int l = 0; l < length; ++l)
            {
                // Smoothing ties neighbouring samples together, so the recursion gets clearly
                // non-zero coefficients to work on.
                smooth = 0.9 * smooth + (double) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0 - 1.0;
                frame[(size_t) l] = smooth * std::sin (3.14159265358979 * (l + 0.5) / length);
            }
            std::vector<long double> exact ((size_t) order + 1, 0.0L);
            for (int j = 0; j <= order; ++j)
                for (int l = 0; l + j < length; ++l)
                    exact[(size_t) j] += (long double) frame[(size_t) l] * frame[(size_t) (l + j)];
            // The frame on a 16-byte boundary and off it.
            std::vector<double> r ((size_t) order + 1), offBoundary (frame.size() + 1);
            // A double is 8 bytes, so moving the copy by one element changes its position against
            // a 16-byte boundary.
            std::copy (frame.begin(), frame.end(), offBoundary.begin() + 1);
            for (const double* f : { frame.data(), offBoundary.data() + 1 })
            {
                autocorrelate (f, length, order, r.data());
                // The bound scales with lag 0, the frame's energy, because the higher lags can
                // nearly cancel to zero.
                for (int j = 0; j <= order; ++j)
                    EXPECT_NEAR (r[(size_t) j], (double) exact[(size_t) j], 1e-12 * (double) exact[0]) << "lag " << j;
            }

            std::vector<double> k ((size_t) order + 1, 0.0), polynomial ((size_t) order + 1, 0.0);
            const double error = levinsonDurbin (r.data(), order, k.data(), polynomial.data());
            std::vector<long double> a ((size_t) order + 1, 0.0L), previous;
            long double e = r[0];
            for (int i = 1; i <= order; ++i)
            {
                long double acc = r[(size_t) i];
                for (int j = 1; j < i; ++j)
                    acc += a[(size_t) j] * r[(size_t) (i - j)];
                // With r = 1, 0.9 the first stage gives ki = -0.9 and leaves an error of 1 - 0.81
                // = 0.19. The clamp keeps each factor 1 - ki * ki at 0.009975 or more, so a
                // positive error stays positive for the next division.
                const long double ki = std::clamp (-acc / e, -0.995L, 0.995L);
                // The update reads the previous order's coefficients from both ends; working in
                // place would mix old and new ones.
                previous = a;
                for (int j = 1; j < i; ++j)
                    a[(size_t) j] = previous[(size_t) j] + ki * previous[(size_t) (i - j)];
                a[(size_t) i] = ki;
                EXPECT_NEAR (k[(size_t) i], (double) ki, 1e-9) << "order " << order << ", stage " << i;
                e *= 1.0L - ki * ki;
            }
            EXPECT_NEAR (error, (double) e, 1e-9 * r[0]) << "order " << order;

            // The polynomial the recursion stepped up to.
            for (int j = 1; j <= order; ++j)
                EXPECT_NEAR (polynomial[(size_t) j], (double) a[(size_t) j], 1e-9 * std::max (1.0, std::abs ((double) a[(size_t) j])))
                    << "order " << order << ", a[" << j << "]";
        }
    }
}

// The pitch detector's difference function, wherever the frame's newest samples fall against a
// 16-byte boundary, and the analysis frame reader, against their plain loops (the reader
// against the textbook form of its cubic).
TEST (DspBlocks, DifferenceFunctionAndFrameReaderMatchTheirLoops)
{
    std::uint32_t noise = 3;
    const auto next = [&noise] { return (float) ((noise = noise * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f; };
    for (const bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        SCOPED_TRACE (wide ? "wide body" : "narrow body");
        const int W = 293, maxLag = 185;
        std::vector<float> buffer ((size_t) (W + maxLag + 4));
        for (auto& s : buffer)
            s = next();
        // Floats are 4 bytes, so four starts cover each float position within 16 bytes; the
        // buffer's 4 spare samples make room for them.
        for (int start = 0; start < 4; ++start)
        {
            const float* frame = buffer.data() + start;
            std::vector<float> d ((size_t) maxLag + 1, -1.0f);
            differenceFunction (frame, W, maxLag, d.data());
            EXPECT_EQ (d[0], -1.0f) << "d[0] is left alone";
            for (int tau = 1; tau <= maxLag; ++tau)
            {
                double exact = 0.0;
                // The window is the newest W samples, from frame[maxLag] on; the longest lag
                // reaches back exactly to frame[0].
                for (int j = 0; j < W; ++j)
                    exact += std::pow ((double) frame[maxLag + j] - frame[maxLag + j - tau], 2.0);
                EXPECT_NEAR (d[(size_t) tau], exact, 1e-5 * exact) << "frame at " << start << ", lag " << tau;
            }
        }

        std::vector<float> window (203);
        for (auto& w : window)
            w = next();
        for (const double spacing : { 1.0, 0.6531, 1.0884 })
        {
            // The cubic also reads one sample before its position and two after, so the start must
            // be at least 1. Here 2.37 reads samples 1 to 4.
            const double start = 2.37;
            std::vector<double> out (window.size());
            readSpaced (buffer.data(), window.data(), start, spacing, (int) window.size(), out.data());
            for (size_t n = 0; n < window.size(); ++n)
            {
                const double t = start + spacing * (double) n;
                const int i = (int) t;
                // f is the fraction between b and c: the cubic gives b at f = 0 and c at f = 1.
                // With spacing 0.6531, sample 1 sits at 3.0231, so i = 3 and f = 0.0231.
                const double f = t - i, a = buffer[(size_t) i - 1], b = buffer[(size_t) i], c = buffer[(size_t) i + 1],
                             d = buffer[(size_t) i + 2];
                const double cubic = 0.5 * (2.0 * b + (c - a) * f + (2.0 * a - 5.0 * b + 4.0 * c - d) * f * f
                                            + (3.0 * (b - c) + d - a) * f * f * f);
                const double expected = cubic * window[n];
                EXPECT_NEAR (out[n], expected, 1e-6) << "spacing " << spacing << ", sample " << n;
            }
        }

        // Whole positions read the samples themselves, to the bit (an unshifted frame).
        std::vector<double> out (window.size());
        readSpaced (buffer.data(), window.data(), 3.0, 1.0, (int) window.size(), out.data());
        // The product is taken in float and only then widened, so the reader must round the same
        // way to match.
        for (size_t n = 0; n < window.size(); ++n)
            ASSERT_EQ (out[n], (double) (buffer[n + 3] * window[n])) << "sample " << n;
    }
}

// The de-esser's gains against the library's logarithm and exponential in double: every
// region of the law (no turn-down, the 0.9 dB slope, the 16 dB floor, an envelope of 0), runs
// that end between vector steps, and both bodies.
TEST (DspBlocks, SibilanceGainsFollowTheLevelLaw)
{
    std::vector<float> envelope, threshold;
    for (int i = 0; i < 203; ++i)
    {
        // Levels rise from -120 dB to about +9 dB, with a zero at every 17th sample, the first
        // included.
        envelope.push_back (i % 17 == 0 ? 0.0f : (float) std::pow (10.0, -6.0 + 6.5 * i / 203.0));
        threshold.push_back (i < 100 ? -70.0f : -20.0f + 0.1f * (float) i);
    }
    for (const bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        for (const int n : { 203, 13, 1 })
        {
            // Filled with -1, which no gain can be, so a sample the kernel fails to write is
            // caught.
            std::vector<float> gains ((size_t) n, -1.0f);
            sibilanceGains (envelope.data(), threshold.data(), n, gains.data());
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                // An envelope of 0 has no logarithm, so it counts as -100 dB, the same floor that
                // quieter non-zero values get.
                const double level = envelope[i] > 0.0f ? std::max (20.0 * std::log10 ((double) envelope[i]), -100.0) : -100.0;
                // Negative once the level passes the threshold. Sample 99 is at about -56.6 dB
                // against -70, so 13.4 dB over gives -12.06 dB, a gain of about 0.25.
                const double reduction = std::clamp ((threshold[i] - level) * 0.9, -16.0, 0.0);
                const double expected = std::pow (10.0, reduction / 20.0);
                EXPECT_NEAR (gains[i], expected, 1e-6 * expected) << "wide " << wide << ", sample " << i;
            }
        }
    }
}
