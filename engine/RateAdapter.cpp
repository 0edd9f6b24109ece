#include "RateAdapter.h"

#include "AnalysisKernels.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

static constexpr double pi = 3.14159265358979323846;

// Zeroth-order modified Bessel function by its power series.
static double besselI0 (double x)
{
    double sum = 0.0, term = 1.0;
    for (int k = 0; k < 30; ++k)
    {
        if (k > 0)
            term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

// Kaiser-windowed (beta 8) ideal low-pass at 0.38 of the higher rate's Nyquist frequency,
// normalised to unity gain at 0 Hz.
static std::array<double, RateAdapter::taps> designFilter()
{
    std::array<double, RateAdapter::taps> h {};
    double sum = 0.0;
    for (int i = 0; i < RateAdapter::taps; ++i)
    {
        const int n = i - 31;
        const double ideal = n == 0 ? 0.38 : std::sin (0.38 * pi * n) / (pi * n);
        const double u = 2.0 * i / 62.0 - 1.0;
        const double w = besselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - u * u))) / besselI0 (8.0);
        h[(std::size_t) i] = ideal * w;
        sum += h[(std::size_t) i];
    }
    for (auto& tap : h)
        tap /= sum;
    return h;
}

void RateAdapter::prepare (int d, int maxBlockSize)
{
    decimation = d;
    stages = d == 4 ? 2 : d == 2 ? 1 : 0;
    fir = designFilter();
    for (std::size_t i = 0; i < spreadFir.size(); ++i)
        spreadFir[i] = fir[i / 4];
    for (std::size_t i = 0; i < evenTaps.size(); ++i)
        evenTaps[i] = fir[2 * (i / 4)];
    for (std::size_t i = 0; i < oddTaps.size(); ++i)
        oddTaps[i] = fir[2 * (i / 4) + 1];
    const auto block = (std::size_t) std::max (1, maxBlockSize);
    voiceLow.assign (block + 64, 0.0f);
    sourceLow.assign (block + 64, 0.0f);
    stageBuffer.assign (2 * block + 128, 0.0f);
    upsampled.assign (4 * block + 256, 0.0f);
    fifo.assign (4 * block + 320, 0.0f);
    scratch.assign (2 * block + 256, 0.0);
    reset();
}

void RateAdapter::reset()
{
    voiceDecimators = sourceDecimators = {};
    interpolators = {};
    std::fill (fifo.begin(), fifo.end(), 0.0f);
    // The FIFO starts with silence: D samples because the decimator may lag by up to D - 1
    // inputs, and D - 1 more because each halving emits on the second of its two inputs, which
    // would otherwise make the path that much shorter than the 62 + D or 186 + D reported.
    fifoRead = 0;
    fifoWrite = 2 * decimation - 1;
}

int RateAdapter::decimateStage (const float* input, int count, ResamplerState& state, float* output)
{
    return decimateRun (state.ring.data(), state.position, state.phase, input, count, spreadFir.data(), scratch.data(), output);
}

int RateAdapter::decimate (const float* input, int count, ResamplerState* states, float* output)
{
    if (stages == 1)
        return decimateStage (input, count, states[0], output);
    const int half = decimateStage (input, count, states[0], upsampled.data());
    return decimateStage (upsampled.data(), half, states[1], output);
}

// While there is no source its decimators take the voice's phase with empty history, so that
// a source arriving with any chunk size yields as many samples as the voice, at the same moments.
void RateAdapter::keepSourceInStep()
{
    for (int s = 0; s < stages; ++s)
    {
        sourceDecimators[(std::size_t) s] = {};
        sourceDecimators[(std::size_t) s].phase = voiceDecimators[(std::size_t) s].phase;
    }
}

// Doubling the rate is the filter run over the input with a zero after each sample. Right after
// a sample the held samples meet the even taps, one step later the odd taps (the oldest has then
// left the window).
int RateAdapter::interpolateStage (const float* input, int count, InterpolatorState& state, float* output)
{
    state.position = interpolateRun (state.ring.data(), state.position, input, count, evenTaps.data(), oddTaps.data(),
                                     scratch.data(), output);
    return 2 * count;
}

void RateAdapter::writeOutput (int engineSamples, float* hostOutput, int count)
{
    int u = 0;
    if (stages == 1)
        u = interpolateStage (voiceLow.data(), engineSamples, interpolators[0], upsampled.data());
    else
    {
        const int mid = interpolateStage (voiceLow.data(), engineSamples, interpolators[0], stageBuffer.data());
        u = interpolateStage (stageBuffer.data(), mid, interpolators[1], upsampled.data());
    }

    // Through the ring in at most two runs each way, split where it wraps.
    const int size = (int) fifo.size();
    for (int done = 0; done < u;)
    {
        const int run = std::min (u - done, size - fifoWrite);
        std::copy_n (upsampled.data() + done, run, fifo.data() + fifoWrite);
        done += run;
        fifoWrite = (fifoWrite + run) % size;
    }
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, size - fifoRead);
        std::copy_n (fifo.data() + fifoRead, run, hostOutput + done);
        done += run;
        fifoRead = (fifoRead + run) % size;
    }
}

} // namespace quoramel
