#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace quoramel
{

// Runs the engine at a half or a quarter of a host rate above 50 kHz: the voice (and an
// external source) are halved once or twice by a 63-tap linear-phase FIR, the engine's output
// is doubled back by the same filter, and a FIFO pre-filled with D samples absorbs the uneven
// number of samples the decimator yields per chunk. Each filter delays 31 samples at its own
// rate; with the FIFO the path is 62 + 2 host samples long at D = 2 and 186 + 4 at D = 4
// (latency()).
class RateAdapter
{
public:
    static constexpr int taps = 63;

    struct ResamplerState
    {
        std::array<float, 2 * taps + 1> ring {}; // each sample stored twice, so a window reads contiguously
        int position = 0;                    // next write slot, also the oldest sample
        int phase = 0;                       // input count modulo 2 (decimators)
    };

    // The interpolator's history: only the samples the zero-stuffed stream would hold, which
    // sit on every other tap, so each output needs half the filter.
    struct InterpolatorState
    {
        static constexpr int length = (taps + 1) / 2;
        std::array<float, 2 * length> ring {}; // stored twice, as above
        int position = 0;
    };

    // Message thread. `decimation` is 1, 2 or 4; buffers are sized for chunks up to maxBlockSize.
    void prepare (int decimation, int maxBlockSize);
    // Any thread that owns it: the filters' histories and the FIFO back to prepare's, without
    // allocating.
    void reset();

    // Audio thread. Decimates `count` host samples of the voice (and the source, if not null)
    // into the engine's buffers, calls engine (float* voice, const float* source, int n) once,
    // interpolates its n output samples back and writes exactly `count` host samples.
    template <typename Engine>
    void process (float* hostVoice, const float* hostSource, int count, Engine&& engine)
    {
        const int n = decimate (hostVoice, count, voiceDecimators.data(), voiceLow.data());
        const float* source = nullptr;
        if (hostSource != nullptr)
        {
            decimate (hostSource, count, sourceDecimators.data(), sourceLow.data());
            source = sourceLow.data();
        }
        else
        {
            keepSourceInStep();
        }
        engine (voiceLow.data(), source, n);
        writeOutput (n, hostVoice, count);
    }

    int getDecimation() const { return decimation; }

    // The path's length in host samples: each filter delays (taps - 1) / 2 samples at its own
    // rate, each stage's two filters together 62 host samples times its depth, and the FIFO D.
    // At D = 1 nothing runs and there is no path.
    int latency() const { return decimation == 1 ? 0 : (taps - 1) * (decimation - 1) + decimation; }
    const std::array<double, taps>& filter() const { return fir; }

    int decimate (const float* input, int count, ResamplerState* states, float* output);
    int interpolateStage (const float* input, int count, InterpolatorState& state, float* output);

private:
    int decimateStage (const float* input, int count, ResamplerState& state, float* output);
    void keepSourceInStep();
    void writeOutput (int engineSamples, float* hostOutput, int count);

    int decimation = 1, stages = 0;
    std::array<double, taps> fir {};
    // The taps as the filter loops read them: each four times in a row, one vector's lanes.
    std::array<double, 4 * taps> spreadFir {};
    std::array<double, 4 * ((taps + 1) / 2)> evenTaps {};
    std::array<double, 4 * (taps / 2)> oddTaps {};
    std::array<ResamplerState, 2> voiceDecimators, sourceDecimators;
    std::array<InterpolatorState, 2> interpolators;
    std::vector<float> voiceLow, sourceLow, stageBuffer, upsampled, fifo;
    std::vector<double> scratch; // the filters' rows of doubles
    int fifoRead = 0, fifoWrite = 0;
};

static_assert (! std::is_polymorphic_v<RateAdapter>);

} // namespace quoramel
