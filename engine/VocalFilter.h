#pragma once

#include "Voicing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

namespace quoramel
{

// The vocal filter's direct form a[1 … order] as it glides: before each sample it moves on by
// step[1 … order]; with no step it holds still.
struct GlidingDirectForm
{
    float* a;
    const float* step;
    int order;
};

// The talk box's heart: linear prediction of the voice (autocorrelation and the
// Levinson-Durbin recursion) once per hop, and an all-pole lattice that imposes the voice's
// spectral envelope on the excitation. Reflection coefficients glide linearly from hop to hop,
// which keeps every intermediate filter stable (|k| < 0.995). During consonants the filter
// glides back to the last vowel's filter instead of following the voice.
class VocalFilter
{
public:
    static constexpr int maxOrder = 64;
    using Coefficients = std::array<float, maxOrder + 1>; // index 1 … 64 used

    // Message thread. Sizes and clears everything for engine rate fs.
    void prepare (double fs);
    // Any thread that owns it: every memory back to silence, the voicing kept, without allocating.
    void reset();

    // Audio thread, on a voicing change. Keeps history and coefficients.
    void configure (const Voicing& v, double fs);

    // Audio thread, before an analysis: the voice's pitch in Hz, or 0 when it has none. The
    // lag window follows it (see followPitch in the source).
    void followPitch (float f0Hz);

    // Audio thread. One engine sample: analyses `analysisInput`, shapes `excitation`.
    float process (float analysisInput, float excitation, bool consonant, bool vowel);

    // The same, a run of samples at a time. Per sample: pushAnalysisInput, and when it says
    // so, first shape the samples before this one, then analyse. The samples between two
    // analyses go through shape at once, and each then takes its gain from nextGain; the
    // direct form moves on by one sample per advanceDirectForm.
    bool pushAnalysisInput (float analysisInput);
    void analyse (bool consonant, bool vowel);
    void shape (const float* excitation, float* out, int n);
    float nextGain() { return gain += gainStep; }
    void advanceDirectForm();

    // The filter in use in direct form, a1 … ap (maintained while the post-filter is enabled).
    const Coefficients& directForm() const { return a; }

    // The same for a caller that moves it on itself, one step a sample, instead of calling
    // advanceDirectForm: no steps while the post-filter is off.
    GlidingDirectForm glidingDirectForm() { return { a.data(), postFilterEnabled ? aStep.data() : nullptr, order }; }

    bool postFilterEnabled = false;

    // Audio thread: `samples` samples of silence went by without the engine, after the ring had
    // already filled with it. Analyses of silence all find what the last one found, so only the
    // ring's place and the hop's move on.
    void skipSilence (long samples);

    // For inspection and tests.
    int getOrder() const { return order; }
    int getWindowLength() const { return windowLength; }
    int getHop() const { return hop; }
    float getLevel() const { return level; }
    const Coefficients& targetReflection() const { return targetK; }
    const Coefficients& reflection() const { return k; }
    float getGain() const { return gain; }
    float getLagWidthHz() const { return lagWidthHz; }

private:
    void buildWindow (float windowMs, float windowRise);
    void buildLagWindow (float lagWindowHz);
    float lagWidthFor (float f0Hz) const;
    void readShiftedFrame();
    void readNewestSpan (const float* history, int last, double* out) const;
    void autocorrelate (std::array<double, maxOrder + 1>& r) const;
    void levinsonDurbin (const std::array<double, maxOrder + 1>& r);
    using Polynomial = std::array<double, maxOrder + 1>; // a1 … ap of a filter, in double
    void setRamps (const Coefficients& toK, float toGain, const Polynomial& toA);
    void holdRamps();

    double sampleRate = 44100.0;
    int maxWindow = 0, ringSize = 0;
    std::vector<float> ring; // the history from ring[1]; ring[0] repeats its last, the two after it its first two
    int writeIndex = 0;
    std::vector<double> frame; // windowed frame, zero-padded by maxOrder for the correlation
    std::vector<float> window;
    int windowLength = 64;
    double windowEnergy = 1.0;
    int hop = 16, hopCounter = 16;
    int quietRun = 0, quietFrameSpan = 1 << 30; // newest ring samples under silentSample, the frame's reach
    float silentSample = 0.0f;
    int order = 2;
    float shiftRatio = 1.0f, preEmphasis = 0.0f, previousInput = 0.0f;
    std::array<double, maxOrder + 1> lagWindow {};
    float lagCeilingHz = 100.0f, lagWidthHz = 100.0f, voicePitchHz = 0.0f;
    float level = -120.0f;

    Coefficients targetK {}, k {}, kStep {}, lattice {};
    float targetGain = 0.0f, gain = 0.0f, gainStep = 0.0f;
    Coefficients vowelK {};
    Polynomial targetA {}, vowelA {}; // the direct forms of targetK and vowelK
    float vowelGain = 0.0f;
    bool vowelValid = false;
    Coefficients a {}, aStep {};
};

// Inline: it runs every sample, from the engine's first pass.
inline bool VocalFilter::pushAnalysisInput (float analysisInput)
{
    const float x = analysisInput - preEmphasis * previousInput;
    quietRun = std::abs (x) > silentSample ? 0 : std::min (quietRun + 1, quietFrameSpan);
    float* history = ring.data() + 1;
    history[writeIndex] = x;
    if (writeIndex < 2)
        history[ringSize + writeIndex] = x;
    else if (writeIndex == ringSize - 1)
        history[-1] = x;
    previousInput = analysisInput;
    if (++writeIndex == ringSize)
        writeIndex = 0;

    if (++hopCounter < hop)
        return false;
    hopCounter = 0;
    return true;
}

static_assert (! std::is_polymorphic_v<VocalFilter>);

// Level matching after the lattice: the output follows the excitation's level, fully at
// amount 1, halfway in dB at 0.5. Audio thread.
struct LevelMatch
{
    float excitationPower = 0.0f, outputPower = 0.0f;

    void reset() { excitationPower = outputPower = 0.0f; }
    void follow (float excitation, float y, float coefficient)
    {
        excitationPower = coefficient * (excitationPower - excitation * excitation) + excitation * excitation;
        outputPower = coefficient * (outputPower - y * y) + y * y;
    }
    // One sample, followers and gain (the engine takes the gains a run at a time).
    float process (float excitation, float y, float coefficient, float amount);
};

} // namespace quoramel
