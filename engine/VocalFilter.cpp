#include "VocalFilter.h"

#include "AnalysisKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quoramel
{

static constexpr double pi = 3.14159265358979323846;

void VocalFilter::prepare (double fs)
{
    sampleRate = fs;
    maxWindow = (int) std::lround (0.08 * fs);
    ringSize = 3 * maxWindow + 8;
    ring.assign ((std::size_t) ringSize + 3, 0.0f);
    frame.assign ((std::size_t) (maxWindow + maxOrder + 16), 0.0);
    window.assign ((std::size_t) maxWindow, 0.0f);

    hop = std::max (16, (int) std::lround (0.004 * fs));
    buildWindow (30.0f, 0.75f);
    lagCeilingHz = 100.0f;
    reset();
}

void VocalFilter::reset()
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (frame.begin(), frame.end(), 0.0);
    writeIndex = 0;
    hopCounter = hop; // the first sample runs an analysis
    voicePitchHz = 0.0f;
    buildLagWindow (lagWidthFor (voicePitchHz));

    previousInput = 0.0f;
    quietRun = 0;
    targetK.fill (0.0f);
    k.fill (0.0f);
    kStep.fill (0.0f);
    lattice.fill (0.0f);
    vowelK.fill (0.0f);
    targetA.fill (0.0);
    vowelA.fill (0.0);
    a.fill (0.0f);
    aStep.fill (0.0f);
    targetGain = gain = gainStep = vowelGain = 0.0f;
    vowelValid = false;
    level = -120.0f;
}

void VocalFilter::configure (const Voicing& v, double fs)
{
    order = std::clamp ((int) std::lround (v.lpcOrder * fs / 31250.0), 2, maxOrder);
    shiftRatio = std::pow (2.0f, v.formantShift / 12.0f);
    preEmphasis = v.preEmphasis;
    hop = std::max (16, (int) std::lround (v.hopMs * 0.001 * fs));
    buildWindow (v.windowMs, v.windowRise);
    lagCeilingHz = v.lagWindowHz;
    buildLagWindow (lagWidthFor (voicePitchHz));
}

// The lag window widens each formant so that the filter follows the envelope and not the
// voice's harmonics, which lie f0 apart. A fixed width smears the formants of a speaking voice
// (harmonics close together) to keep high sung notes from locking onto their harmonics; a
// quarter of f0 does both. The voicing's width is the ceiling, reached at about A4, so sung
// notes from there up are analysed as they always were; an eighth of it is the floor; with no
// pitch yet, the ceiling. The frame the filter analyses is resampled by the formant shift, and
// its harmonics with it.
float VocalFilter::lagWidthFor (float f0Hz) const
{
    if (f0Hz <= 0.0f)
        return lagCeilingHz;
    return std::clamp (f0Hz * shiftRatio / 4.0f, lagCeilingHz / 8.0f, lagCeilingHz);
}

// Keeps the last pitch through unvoiced stretches (the speaker's register), and designs the
// window again only when its width moves by more than 5 %.
void VocalFilter::followPitch (float f0Hz)
{
    if (f0Hz <= 0.0f)
        return;
    voicePitchHz = f0Hz;
    const float width = lagWidthFor (f0Hz);
    if (std::abs (width - lagWidthHz) > 0.05f * lagWidthHz)
        buildLagWindow (width);
}

// Rises over the older R samples and falls over the newest N - R, weighting the most recent
// sound so that the analysis lags the voice as little as possible.
void VocalFilter::buildWindow (float windowMs, float windowRise)
{
    const int L = (int) std::lround (windowMs * 0.001 * sampleRate);
    const int N = L < 64 ? 64 : std::min (L, maxWindow);
    int R = std::min ((int) (N * windowRise), N - 1);
    if (R <= 0)
        R = 1;

    for (int i = 0; i < R; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (pi * (i + 0.5) / R));
    for (int i = 0; i < N - R; ++i)
        window[(std::size_t) (R + i)] = (float) std::cos (pi / 2.0 * (i + 0.5) / (N - R));

    windowLength = N;
    windowEnergy = 0.0;
    for (int i = 0; i < N; ++i)
        windowEnergy += (double) window[(std::size_t) i] * window[(std::size_t) i];

    // The ring samples a frame reads, at its spacing and with the neighbours its cubic reads (one
    // further on each side); under silentSample each, no frame of them reaches 1e-11 (the window
    // is at most 1, the zero lag 1.001 times the energy, and the cubic overshoots its samples by
    // at most a quarter).
    quietFrameSpan = (int) std::ceil ((N - 1) * (double) shiftRatio) + 3;
    silentSample = (float) (std::sqrt (0.9e-11 / (1.001 * N)) / 1.25);
}

// Gaussian lag window: widens each formant by about lagWindowHz. The zero lag is raised by
// 0.1 %, a white-noise floor that keeps the recursion well conditioned.
void VocalFilter::buildLagWindow (float lagWindowHz)
{
    lagWidthHz = lagWindowHz;
    lagWindow[0] = 1.001;
    for (int j = 1; j <= maxOrder; ++j)
    {
        const double x = 2.0 * pi * lagWindowHz * j / sampleRate;
        lagWindow[(std::size_t) j] = std::exp (-0.5 * x * x);
    }
}

float VocalFilter::process (float analysisInput, float excitation, bool consonant, bool vowel)
{
    if (pushAnalysisInput (analysisInput))
        analyse (consonant, vowel);
    float shaped = 0.0f;
    shape (&excitation, &shaped, 1);
    advanceDirectForm();
    return shaped * nextGain();
}

void VocalFilter::skipSilence (long samples)
{
    writeIndex = (int) ((writeIndex + samples) % ringSize);
    hopCounter = (int) ((hopCounter + samples) % hop);
}

void VocalFilter::analyse (bool consonant, bool vowel)
{
    // Nothing within the frame's reach above silentSample: its energy, at most N of them squared,
    // lies under the 1e-11 that makes a frame silent, and it need not be read.
    const bool quiet = quietRun >= quietFrameSpan;
    std::array<double, maxOrder + 1> r {};
    if (! quiet)
    {
        readShiftedFrame();
        autocorrelate (r);
    }
    level = (float) (10.0 * std::log10 (r[0] / windowEnergy + 1e-14));

    if (consonant)
    {
        if (! vowelValid)
        {
            holdRamps(); // nothing to go back to yet: keep the filter where it is
            return;
        }
        setRamps (vowelK, vowelGain, vowelA);
        return;
    }

    if (quiet || r[0] < 1e-11)
    {
        targetK.fill (0.0f);
        targetA.fill (0.0);
        targetGain = 0.0f;
    }
    else
    {
        levinsonDurbin (r);
    }

    if (vowel)
    {
        vowelK = targetK;
        vowelA = targetA;
        vowelGain = targetGain;
        vowelValid = true;
    }
    setRamps (targetK, targetGain, targetA);
}

// Reads the newest N samples at a spacing of shiftRatio: stretching the history in time moves
// every formant of the resulting filter by the same ratio. Between samples the history is read
// on a cubic through the four around the position: a straight line between two would dull the
// highs of the frame, and so the upper formants the filter finds.
void VocalFilter::readShiftedFrame()
{
    const int N = windowLength, size = ringSize;
    const int last = writeIndex == 0 ? size - 1 : writeIndex - 1;
    const float* history = ring.data() + 1;
    const float* w = window.data();
    double* out = frame.data();

    // Read positions step by the spacing from the oldest; the newest lands on `last` exactly.
    const double spacing = shiftRatio;
    double t = last - spacing * (N - 1);
    while (t < 0.0)
        t += size;
    // In at most two runs, split where the read position wraps to the start of the ring. The
    // slots around the history repeat its other end, so the four samples about a position are
    // always neighbours, even where rounding puts a run's last position on the end of the ring.
    for (int n = 0; n < N - 1;)
    {
        const int run = std::clamp ((int) std::ceil ((size - t) / spacing), 1, N - 1 - n);
        readSpaced (history, w + n, t, spacing, run, out + n);
        n += run;
        t += spacing * run - size;
    }
    readNewestSpan (history, last, out);
    std::fill (out + N, out + N + maxOrder + 16, 0.0); // as far as any lag reads
}

// The reads within a sample of the newest: the cubic there would reach past it, to the oldest
// sample of the ring, so they go straight to the newest instead. The newest sample is never
// interpolated forward.
void VocalFilter::readNewestSpan (const float* history, int last, double* out) const
{
    const int N = windowLength;
    const float x = history[last == 0 ? ringSize - 1 : last - 1]; // the sample before the newest
    for (int m = 1; m < N && shiftRatio * m < 1.0f; ++m)
    {
        const float f = 1.0f - shiftRatio * (float) m; // of the way from x to the newest
        out[N - 1 - m] = (double) ((x + (history[last] - x) * f) * window[(std::size_t) (N - 1 - m)]);
    }
    out[N - 1] = (double) (history[last] * window[(std::size_t) (N - 1)]);
}

void VocalFilter::autocorrelate (std::array<double, maxOrder + 1>& r) const
{
    quoramel::autocorrelate (frame.data(), windowLength, order, r.data());
    for (int j = 0; j <= order; ++j)
        r[(std::size_t) j] *= lagWindow[(std::size_t) j];
}

// Every reflection coefficient is held within +-0.995.
void VocalFilter::levinsonDurbin (const std::array<double, maxOrder + 1>& r)
{
    std::array<double, maxOrder + 1> reflection {};
    targetA.fill (0.0);
    const double error = quoramel::levinsonDurbin (r.data(), order, reflection.data(), targetA.data());
    for (int i = 1; i <= maxOrder; ++i)
        targetK[(std::size_t) i] = i <= order ? (float) reflection[(std::size_t) i] : 0.0f;
    targetGain = (float) std::sqrt (std::max (error, 0.0) / r[0]);
}

// toA is toK's polynomial, as the recursion that found toK stepped it up.
void VocalFilter::setRamps (const Coefficients& toK, float toGain, const Polynomial& toA)
{
    const float perSample = 1.0f / (float) hop;
    for (int j = 1; j <= maxOrder; ++j)
        kStep[(std::size_t) j] = (toK[(std::size_t) j] - k[(std::size_t) j]) * perSample;
    gainStep = (toGain - gain) * perSample;

    if (! postFilterEnabled)
        return;
    for (int j = 1; j <= maxOrder; ++j)
        aStep[(std::size_t) j] = ((float) toA[(std::size_t) j] - a[(std::size_t) j]) * perSample;
}

void VocalFilter::holdRamps()
{
    kStep.fill (0.0f);
    aStep.fill (0.0f);
    gainStep = 0.0f;
}

void VocalFilter::shape (const float* excitation, float* out, int n)
{
    latticeBlock (k.data(), kStep.data(), lattice.data(), order, excitation, out, n);
}

void VocalFilter::advanceDirectForm()
{
    if (postFilterEnabled)
        addSteps (a.data(), aStep.data(), order);
}

float LevelMatch::process (float e, float y, float c, float amount)
{
    follow (e, y, c);
    const float g = std::pow ((excitationPower + 1e-12f) / (outputPower + 1e-12f), 0.5f * amount);
    return y * std::clamp (g, 0.25f, 4.0f);
}

} // namespace quoramel
