#include "RateAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace quoramel;

namespace
{
// Runs the adapter around an engine that changes nothing, in chunks of `chunk` host samples.
std::vector<float> throughIdentity (RateAdapter& adapter, std::vector<float> x, int chunk, std::vector<int>* engineSizes = nullptr)
{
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
    for (auto c : { Case { 2, 62 + 2 }, Case { 4, 186 + 4 } })
    {
        for (int offset : { 0, 1, 2, 3 })
        {
            RateAdapter adapter;
            adapter.prepare (c.decimation, 128);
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
            const std::vector<float> source (voice);
            adapter.process (voice.data(), withSource ? source.data() : nullptr, chunk, [&] (float* v, const float* s, int m) {
                if (s != nullptr && checkAfter <= 0)
                    for (int i = 0; i < m; ++i)
                        ASSERT_EQ (v[i], s[i]) << "D " << d << ", chunk " << chunk << ", sample " << i;
            });
            done += (size_t) chunk;
        };

        for (int chunk : { 7, 33, 5, 11 }) // odd chunks in VOICE mode
            run (chunk, false, 1);
        run (257, true, 1); // the source's history fills
        for (int chunk : { 31, 9, 77, 3, 100 })
            run (chunk, true, 0);
    }
}
