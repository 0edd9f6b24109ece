/*
 * Checks the sample rate conversion around an engine: filter gain, delay, block sizes and the
 * agreement of voice with source. Most tests send a signal through process() with a callback that
 * leaves its buffer alone, so the output shows the conversions only. The last test calls the
 * decimating and interpolating stages directly and holds them to a slow reference. Filter history
 * and decimation phase carry over from call to call, so each case starts with a new adapter.
 */
#include "RateAdapter.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Runs the adapter around an engine that changes nothing, in chunks of `chunk` host samples.
std::vector<float> throughIdentity (RateAdapter& adapter, std::vector<float> x, int chunk, std::vector<int>* engineSizes = nullptr)
{
    // process() works in place, so x is input and output at once. The last chunk shrinks to what
    // is left: 2048 samples in chunks of 100 end with one of 48.
    for (size_t done = 0; done < x.size(); done += (size_t) chunk)
    {
        const int n = std::min (chunk, (int) (x.size() - done));
        adapter.process (x.data() + done, nullptr, n, [engineSizes] (float*, const float*, int m) {
            if (engineSizes != nullptr)
                engineSizes->push_back (m);
        });
    }
    return x;
}
} // namespace

TEST (RateAdapter, FilterHasUnityGainAndHalvesThatSumToAHalf)
{
    RateAdapter adapter;
    adapter.prepare (2, 512);
    const auto& fir = adapter.filter();
    // Interpolation puts a zero after each sample, so an output sample meets only the even or only
    // the odd taps. With the input doubled, each half must sum to 0.5, or a constant signal would
    // come out with alternating levels.
    double even = 0.0, odd = 0.0;
    for (size_t i = 0; i < fir.size(); ++i)
        (i % 2 == 0 ? even : odd) += fir[i];
    EXPECT_NEAR (even + odd, 1.0, 1e-12);
    EXPECT_NEAR (even, 0.5, 4e-6);
    EXPECT_NEAR (odd, 0.5, 4e-6);
}

TEST (RateAdapter, DcPassesAtUnityGain)
{
    for (int d : { 2, 4 })
    {
        RateAdapter adapter;
        adapter.prepare (d, 512);
        const auto out = throughIdentity (adapter, std::vector<float> (4096, 1.0f), 512);
        // Skips the start, where the filters still hold zeros from before the step.
        for (size_t i = 1024; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 1.0f, 1e-5f) << "D = " << d << ", sample " << i;
    }
}

TEST (RateAdapter, ChunksOf33YieldSixteenOrSeventeenAndKeepTheirLength)
{
    RateAdapter adapter;
    adapter.prepare (2, 64);
    std::vector<int> sizes;
    std::vector<float> x (33 * 20, 0.5f);
    const auto out = throughIdentity (adapter, x, 33, &sizes);
    EXPECT_EQ (out.size(), x.size());
    // 33 is odd, so a sample is left waiting for its partner: the first chunk gives 16, the next
    // has 34 to draw on and gives 17.
    for (int n : sizes)
        EXPECT_TRUE (n == 16 || n == 17) << n;
    EXPECT_EQ (std::accumulate (sizes.begin(), sizes.end(), 0), 33 * 20 / 2);
}

TEST (RateAdapter, ImpulseDelay)
{
    struct Case
    {
        int decimation, delay;
    };
    // A 63-tap filter delays by 31 samples, so halving and doubling cost 62. At D = 4 the inner
    // pair runs at half the rate and costs 124 host samples more, giving 186; a further D samples
    // come on top.
    for (auto c : { Case { 2, 62 + 2 }, Case { 4, 186 + 4 } })
    {
        // Four offsets put the impulse at each position within a group of four, so the delay must
        // not depend on the decimation phase.
        for (int offset : { 0, 1, 2, 3 })
        {
            RateAdapter adapter;
            adapter.prepare (c.decimation, 128);
            ASSERT_EQ (adapter.latency(), c.delay) << "the length reported for D = " << c.decimation;
            std::vector<float> x (2048, 0.0f);
            x[(size_t) (400 + offset)] = 1.0f;
            const auto out = throughIdentity (adapter, x, 100);
            const auto peak = std::max_element (out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_EQ (peak - out.begin(), 400 + offset + c.delay) << "D = " << c.decimation << ", offset " << offset;
        }
    }
}

// VOICE mode feeds no source; after a switch the source must be decimated in step with the
// voice, whatever chunk sizes came before: the same signal on both gives the same samples.
TEST (RateAdapter, SourceStaysInStepWithTheVoiceAcrossASwitch)
{
    for (int d : { 2, 4 })
    {
        RateAdapter adapter;
        adapter.prepare (d, 512);
        std::vector<float> x (4096);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (0.01 * (double) i);

        size_t done = 0;
        const auto run = [&] (int chunk, bool withSource, int checkAfter) {
            std::vector<float> voice (x.begin() + (long) done, x.begin() + (long) done + chunk);
            // Copied before process() overwrites the voice.
            const std::vector<float> source (voice);
            adapter.process (voice.data(), withSource ? source.data() : nullptr, chunk, [&] (float* v, const float* s, int m) {
                // A positive checkAfter turns the comparison off while the histories still differ.
                if (s != nullptr && checkAfter <= 0)
                    for (int i = 0; i < m; ++i)
                        ASSERT_EQ (v[i], s[i]) << "D " << d << ", chunk " << chunk << ", sample " << i;
            });
            done += (size_t) chunk;
        };

        for (int chunk : { 7, 33, 5, 11 }) // odd chunks in VOICE mode
            run (chunk, false, 1);
        // At D = 4 two 63-tap stages look back over 63 + 2 × 62 = 187 host samples, so 257 are
        // enough to replace the source's old history.
        run (257, true, 1); // the source's history fills
        for (int chunk : { 31, 9, 77, 3, 100 })
            run (chunk, true, 0);
    }
}

// Both halvings and doublings against the filter run one sample at a time, as a ring of 63 with
// the sum in double: cut into uneven chunks, in either kernel body.
TEST (RateAdapter, StagesMatchTheFilterRunSampleBySample)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (3000);
    for (auto& v : x)
        v = noise (random);

    for (bool wide : { true, false })
    {
        const WideKernels kernels (wide);
        RateAdapter adapter;
        adapter.prepare (2, 512);
        const auto& fir = adapter.filter();

        std::vector<float> ring (63, 0.0f), halved, doubled;
        int position = 0, phase = 0;
        const auto push = [&] (float v) {
            ring[(size_t) position] = v;
            // After the step, position points at the oldest sample, which meets fir[0]; the newest
            // meets fir[62].
            position = (position + 1) % 63;
            double sum = 0.0;
            for (int m = 0; m < 63; ++m)
                sum += (double) ring[(size_t) ((position + m) % 63)] * fir[(size_t) m];
            return (float) sum;
        };
        for (float v : x)
        {
            const float y = push (v);
            // Keeps the output of every second input, so a single first sample yields nothing yet.
            if (++phase == 2)
            {
                phase = 0;
                halved.push_back (y);
            }
        }
        // The doubling starts from silence; with the ring all zeros, its position need not be
        // reset.
        std::fill (ring.begin(), ring.end(), 0.0f);
        for (float v : halved)
        {
            doubled.push_back (push (2.0f * v));
            doubled.push_back (push (0.0f));
        }

        std::array<RateAdapter::ResamplerState, 2> decimators {};
        RateAdapter::InterpolatorState interpolator;
        std::vector<float> low (600), high (1200);
        size_t done = 0, lowDone = 0;
        for (int chunk : { 1, 2, 7, 64, 511, 3, 512, 33, 0, 100, 1000 })
        {
            // Caps the chunk at the prepared 512, so the final 1000 becomes 512. The empty chunk
            // must yield nothing and leave the phase alone.
            chunk = std::min (chunk, (int) std::min<size_t> (512, x.size() - done));
            const int n = adapter.decimate (x.data() + done, chunk, decimators.data(), low.data());
            ASSERT_EQ (adapter.interpolateStage (low.data(), n, interpolator, high.data()), 2 * n);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_NEAR (low[(size_t) i], halved[lowDone + (size_t) i], 1e-6f) << "wide " << wide << ", output " << lowDone + (size_t) i;
                ASSERT_NEAR (high[(size_t) (2 * i)], doubled[2 * (lowDone + (size_t) i)], 2e-6f) << "output " << 2 * (lowDone + (size_t) i);
                ASSERT_NEAR (high[(size_t) (2 * i + 1)], doubled[2 * (lowDone + (size_t) i) + 1], 2e-6f);
            }
            done += (size_t) chunk;
            lowDone += (size_t) n;
        }
        // The chunks add up to 1745 samples, which give 872 outputs with one sample still waiting.
        EXPECT_EQ (lowDone, done / 2);
    }
}
