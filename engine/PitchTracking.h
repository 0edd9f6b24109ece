#pragma once

#include "DspBlocks.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace quoramel
{

class KeyDetector;

// No frame this quiet (its level in dB, as PitchDetector::energyDb) is ever heard as voiced.
constexpr float quietestVoicedFrameDb = -50.0f;

// The difference function of frames that overlap: a frame's newest W samples are its newest
// hops, whole ones and then a remainder at the oldest end. Each hop's squared differences, summed
// once when that hop was the newest, are kept, so a frame works out one hop's worth (and the
// remainder) instead of W samples' worth. Sums are added oldest first; they differ from one pass
// over the W samples by float rounding only.
class DifferenceByHops
{
public:
    // Message thread.
    void prepare (int windowLength, int hopLength, int maxLag);
    // The hops' sums no longer belong to the frames that follow (a frame was skipped).
    void forget() { primed = false; }
    // d[tau] for tau = 1 … maxLag of the frame laid out as differenceFunction's, one hop newer
    // than the last frame given (or the first after prepare or forget).
    void compute (const float* frame, float* d);

private:
    int W = 0, hop = 0, lags = 0, wholeHops = 0, remainder = 0;
    std::vector<float> sums; // wholeHops rows of lags + 1, a ring
    int newestRow = 0;
    bool primed = false;
};

// A YIN-style detector (de Cheveigné and Kawahara, 2002): every 8 ms it measures the
// fundamental of a low-passed copy of the voice decimated to about 11 kHz, from the
// cumulative-mean-normalised difference function.
class PitchDetector
{
public:
    // Message thread. Sizes everything for engine rate fs and clears it.
    void prepare (double fs);
    // Any thread that owns it: back to the state prepare leaves, without allocating.
    void reset();

    // Audio thread. One engine sample of the undelayed voice; true when a new frame was analysed.
    bool push (float x);
    // Audio thread: `samples` samples of silence went by unheard, after the history had filled
    // with it; its frames would all have found what the last one found.
    void skipSilence (long samples);

    int decimation = 1;
    double detectorRate = 11025.0;
    int windowLength = 0, minLag = 0, maxLag = 0, hop = 0;

    float frequency = 0.0f;    // Hz, of the last frame
    float aperiodicity = 1.0f; // d' at the chosen lag
    float octaveCheck = -1.0f; // smallest d' around twice the lag, or -1
    float energyDb = -120.0f;
    // A frame under quietestVoicedFrameDb is measured for its level only: its pitch, which no
    // one reads, is not worked out (frequency keeps the last, aperiodicity reads 1). The next
    // frame loud enough then works out its whole difference function afresh.

private:
    void analyse();
    int searchLag() const;
    int resolveSubOctaves (int tau) const;
    float dipDepth (int lag) const;

    std::array<Biquad, 2> antiAlias;
    std::vector<float> history, frame, difference;
    DifferenceByHops differences;
    int writeIndex = 0, decimationCounter = 0, hopCounter = 0;
    int frameStart = 0; // where the frame begins in `frame`
};

// Inline: it runs every sample, from the engine's first pass.
inline bool PitchDetector::push (float x)
{
    const float z = antiAlias[1].process (antiAlias[0].process (x));
    if (++decimationCounter < decimation)
        return false;
    decimationCounter = 0;
    history[(std::size_t) writeIndex] = z;
    if (++writeIndex == (int) history.size())
        writeIndex = 0;
    if (++hopCounter < hop)
        return false;
    hopCounter = 0;
    analyse();
    return true;
}

// Turns the detector's frames into a voicing decision and a stable note: octave errors are
// folded, a median of three smooths the pitch, notes start on two agreeing frames, and vibrato,
// scoops and steady notes switch the note only with hysteresis.
class NoteTracker
{
public:
    static constexpr int maxFoldedJumps = 25;
    static constexpr int vibratoWindow = 30;
    static constexpr int stableWindow = 6;
    static constexpr float stableRange = 0.6f;
    static constexpr float switchHysteresis = 0.35f;
    static constexpr float fastChange = 2.5f;
    static constexpr float energyDrop = 15.0f;

    void reset();

    // Audio thread, once per new frame. Clearly voiced frames also go to the key detector's chroma.
    void onFrame (const PitchDetector& detector, KeyDetector& key);

    uint16_t scaleMask = 0xFFF;
    int currentNote = 48;
    float pitchNote = 48.0f;
    bool voiced = false;
    // The newest clearly voiced frame's pitch as the detector measured it and the one before it
    // (both in MIDI notes); frames since then that were not clearly voiced leave them alone.
    float latestPitch = 48.0f, previousPitch = 48.0f;

private:
    void track (float frequency, float energyDb);
    bool foldOctaveErrors (float& m);
    void decideNote (float energyDb);
    void switchTo (int candidate, float mean);

    static constexpr int recentSize = 15, historySize = 40;
    std::array<float, recentSize> recent {};
    int recentCount = 0;
    int foldedJumps = 0;
    std::array<float, 3> lastThree {};
    int lastThreeCount = 0;
    std::array<float, historySize> noteHistory {};
    int noteHistoryCount = 0;
    int hangover = 0, unvoicedFrames = 0;
    bool awaitingOnset = true, historyFromSustain = true;
    float peakDb = -120.0f;
    float windowMean = 48.0f;
};

// The allowed note nearest to x: the nearest pitch class in the mask, the lower one on a tie.
int nearestScaleNote (uint16_t mask, float x);

static_assert (! std::is_polymorphic_v<PitchDetector>);
static_assert (! std::is_polymorphic_v<NoteTracker>);

} // namespace quoramel
