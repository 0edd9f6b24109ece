#include "PitchTracking.h"

#include "AnalysisKernels.h"
#include "KeyDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quoramel
{

void DifferenceByHops::prepare (int windowLength, int hopLength, int maxLag)
{
    W = std::max (windowLength, 1);
    hop = std::clamp (hopLength, 1, W);
    lags = maxLag;
    wholeHops = W / hop;
    remainder = W - wholeHops * hop;
    sums.assign ((std::size_t) (wholeHops * (lags + 1)), 0.0f);
    newestRow = 0;
    primed = false;
}

void DifferenceByHops::compute (const float* frame, float* d)
{
    const auto row = [this] (int back) {
        return sums.data() + (std::size_t) ((newestRow - back + wholeHops) % wholeHops * (lags + 1));
    };
    newestRow = (newestRow + 1) % wholeHops;
    // Hop `back` (0 the newest) starts W - (back + 1) * hop samples into the window: the frame
    // shifted by that much has the hop as its newest samples.
    for (int back = primed ? 0 : wholeHops - 1; back >= 0; --back)
        differenceFunction (frame + W - (back + 1) * hop, hop, lags, row (back));
    primed = true;

    if (remainder == 0)
        std::fill (d + 1, d + lags + 1, 0.0f);
    else
        differenceFunction (frame, remainder, lags, d);
    // The hops' rows oldest first, added lag by lag: the compiler takes several lags a step.
    for (int back = wholeHops - 1; back >= 0; --back)
    {
        const float* __restrict sum = row (back);
        float* __restrict out = d;
        for (int tau = 1; tau <= lags; ++tau)
            out[tau] += sum[tau];
    }
}

void PitchDetector::prepare (double fs)
{
    decimation = std::max (1, (int) std::lround (fs / 11025.0));
    detectorRate = fs / decimation;
    designLowPass (antiAlias[0], fs, 1800.0, butterworthQ1);
    designLowPass (antiAlias[1], fs, 1800.0, butterworthQ2);

    windowLength = (int) std::lround (0.024 * detectorRate);
    minLag = (int) std::floor (detectorRate / 1250.0); // up to a soprano's D6 with room
    maxLag = (int) std::ceil (detectorRate / 65.0);
    hop = (int) std::lround (0.008 * detectorRate);
    history.assign ((std::size_t) (windowLength + maxLag), 0.0f);
    // The difference function runs fastest with the frame's newest samples on a 16-byte boundary.
    frame.assign ((std::size_t) (windowLength + maxLag + 3), 0.0f);
    const auto newest = reinterpret_cast<std::uintptr_t> (frame.data() + maxLag);
    frameStart = (int) ((16 - newest % 16) % 16 / sizeof (float));
    difference.assign ((std::size_t) (maxLag + 2), 1.0f);
    differences.prepare (windowLength, hop, maxLag);
    reset();
}

void PitchDetector::reset()
{
    antiAlias[0].reset();
    antiAlias[1].reset();
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (frame.begin(), frame.end(), 0.0f);
    std::fill (difference.begin(), difference.end(), 1.0f);
    differences.forget();
    writeIndex = decimationCounter = hopCounter = 0;
    frequency = 0.0f;
    aperiodicity = 1.0f;
    octaveCheck = -1.0f;
    energyDb = -120.0f;
}

void PitchDetector::skipSilence (long samples)
{
    const long pushes = decimationCounter + samples;
    decimationCounter = (int) (pushes % decimation);
    const long kept = pushes / decimation;
    writeIndex = (int) ((writeIndex + kept) % (long) history.size());
    hopCounter = (int) ((hopCounter + kept) % hop);
    differences.forget();
}

void PitchDetector::analyse()
{
    const int size = (int) history.size(), W = windowLength;
    float* const f = frame.data() + frameStart;
    // The ring from its oldest sample: from the write position to the end, then from the start.
    const float* ring = history.data();
    std::copy (ring + writeIndex, ring + size, f);
    std::copy (ring, ring + writeIndex, f + (size - writeIndex));

    double energy = 0.0;
    for (int j = 0; j < W; ++j)
        energy += (double) f[maxLag + j] * f[maxLag + j];
    energyDb = (float) (10.0 * std::log10 (energy / W + 1e-12));
    if (energyDb <= quietestVoicedFrameDb)
    {
        aperiodicity = 1.0f;
        octaveCheck = -1.0f;
        differences.forget();
        return;
    }

    // Cumulative mean normalised difference d'(tau).
    differences.compute (f, difference.data());
    difference[0] = 1.0f;
    double runningSum = 0.0;
    for (int tau = 1; tau <= maxLag; ++tau)
    {
        runningSum += difference[(std::size_t) tau];
        difference[(std::size_t) tau] = runningSum > 0.0 ? (float) (difference[(std::size_t) tau] * tau / runningSum) : 1.0f;
    }

    int tau = resolveSubOctaves (searchLag());
    const auto d = [this] (int lag) { return difference[(std::size_t) lag]; };
    aperiodicity = d (tau);

    octaveCheck = -1.0f;
    if (2 * tau + 3 < maxLag)
    {
        float smallest = 1.0f;
        for (int lag = (int) (1.94 * tau); lag <= (int) (2.06 * tau) + 1; ++lag)
            smallest = std::min (smallest, d (lag));
        octaveCheck = std::min (1.0f, smallest);
    }

    double refined = tau;
    if (tau >= 2 && tau < maxLag)
    {
        const double a = d (tau - 1), b = d (tau), c = d (tau + 1), den = a - 2.0 * b + c;
        if (std::abs (den) > 1e-12)
            refined = tau + 0.5 * (a - c) / den;
    }
    frequency = (float) (detectorRate / refined);
}

// The first lag below the threshold, descended to its local minimum; else the global minimum.
int PitchDetector::searchLag() const
{
    // Starting at 2 or later and ending at maxLag - 1 leaves a neighbour on both sides for the
    // parabola.
    const int first = minLag < 3 ? 2 : minLag, last = maxLag - 1;
    for (int tau = first; tau <= last; ++tau)
    {
        // The first good dip is taken, not the deepest, because multiples of the period dip as
        // well and would give a pitch an octave or more too low.
        if (difference[(std::size_t) tau] < 0.15f)
        {
            while (tau < last && difference[(std::size_t) tau + 1] < difference[(std::size_t) tau])
                ++tau;
            return tau;
        }
    }
    int best = first;
    for (int tau = first + 1; tau <= last; ++tau)
        if (difference[(std::size_t) tau] < difference[(std::size_t) best])
            best = tau;
    return best;
}

// How deep the dip at `lag` really is: the vertex of the parabola through it and its neighbours.
// A short period that falls between two whole lags reads shallow at either of them, while its
// double, twice as long, may land on a whole lag; compared at the vertices they are fair.
float PitchDetector::dipDepth (int lag) const
{
    const auto d = [this] (int l) { return difference[(std::size_t) l]; };
    if (lag < 2 || lag + 1 > maxLag)
        return d (lag);
    const float a = d (lag - 1), b = d (lag), c = d (lag + 1), den = a - 2.0f * b + c;
    if (den <= 1e-12f)
        return b;
    // For 0.3, 0.1, 0.1 the vertex is 0.1 - 0.04 / 1.6 = 0.075. The parabola can undershoot, so
    // the depth stops at 0.
    return std::max (0.0f, b - (a - c) * (a - c) / (8.0f * den));
}

// A clearly better dip near twice the lag means the period is twice as long.
int PitchDetector::resolveSubOctaves (int tau) const
{
    // Two rounds allow the period to grow to about four times the first guess.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (2 * tau + 1 >= maxLag)
            break;
        int best = 2 * tau;
        for (int lag = 2 * tau - 2; lag <= 2 * tau + 2; ++lag)
            if (lag >= 2 && lag < maxLag && difference[(std::size_t) lag] < difference[(std::size_t) best])
                best = lag;
        const float here = dipDepth (tau);
        // A dip of 0.04 or less is already convincing and stays. Otherwise the double must be less
        // than half as deep a value: 0.12 gives way to 0.05 but not to 0.07.
        if (here > 0.04f && dipDepth (best) < 0.5f * here)
            tau = best;
        else
            break;
    }
    return tau;
}

//==============================================================================
void NoteTracker::reset()
{
    currentNote = 48;
    recentCount = foldedJumps = lastThreeCount = noteHistoryCount = unvoicedFrames = 0;
    lastThree = {};
    pitchNote = 48.0f;
    awaitingOnset = true;
    peakDb = -120.0f;
    voiced = false;
    hangover = 0;
}

void NoteTracker::onFrame (const PitchDetector& detector, KeyDetector& key)
{
    const float E = detector.energyDb, aperiodicity = detector.aperiodicity, octave = detector.octaveCheck;
    const bool octavePasses = octave < 0.0f || octave < (voiced ? 0.3f : 0.15f);
    const bool clearlyVoiced = E > quietestVoicedFrameDb && octavePasses && aperiodicity < (voiced ? 0.3f : 0.2f);

    if (clearlyVoiced)
    {
        voiced = true;
        hangover = unvoicedFrames = 0;
        track (detector.frequency, E);
        key.addFrame (pitchNote, E);
    }
    else if (voiced && hangover <= 2 && E > -46.0f && octavePasses && aperiodicity < 0.45f)
    {
        ++hangover; // a weak frame inside a sung note
    }
    else
    {
        voiced = false;
        lastThreeCount = 0;
        if (unvoicedFrames >= 4)
            awaitingOnset = true; // 40 ms of silence end the note
        ++unvoicedFrames;
    }
}

static float upperMedian (const float* values, int n)
{
    // nth_element reorders its range, so it works on a copy and the history keeps its time order.
    // n must be 1 to 15; an even n takes the higher middle value, the third smallest of four.
    std::array<float, 15> copy {};
    std::copy (values, values + n, copy.begin());
    std::nth_element (copy.begin(), copy.begin() + n / 2, copy.begin() + n);
    return copy[(std::size_t) (n / 2)];
}

// False when the frame is an octave error that cannot be folded back near the median.
bool NoteTracker::foldOctaveErrors (float& m)
{
    // With fewer than three frames the median means little, so the pitch passes unchecked.
    if (recentCount < 3)
        return true;
    const float median = upperMedian (recent.data(), recentCount);
    if (std::abs (m - median) <= 8.0f)
    {
        foldedJumps = 0;
        return true;
    }
    // Rejected and folded frames both count, and one frame near the median resets the count, so
    // only an unbroken run makes a jump real.
    if (++foldedJumps >= maxFoldedJumps)
    {
        foldedJumps = 0; // the jump is real: start the history again
        recentCount = 0;
        return true;
    }
    // Around a median of 60, 72.3 folds to 60.3 and is kept; 78 lies 1.5 octaves off, rounds to
    // two, lands on 54 and is refused.
    m -= 12.0f * std::round ((m - median) / 12.0f);
    return std::abs (m - median) <= 3.0f;
}

void NoteTracker::track (float frequency, float energyDb)
{
    float m = 12.0f * std::log2 (frequency / 440.0f) + 69.0f;
    previousPitch = lastThreeCount > 0 ? latestPitch : m;
    latestPitch = m;
    if (! foldOctaveErrors (m))
        return;

    std::copy_backward (recent.begin(), recent.end() - 1, recent.end());
    recent[0] = m;
    recentCount = std::min (recentCount, recentSize - 1) + 1;

    lastThree = { m, lastThree[0], lastThree[1] };
    lastThreeCount = std::min (lastThreeCount, 2) + 1;
    pitchNote = lastThreeCount < 3 ? m : upperMedian (lastThree.data(), 3);

    decideNote (energyDb);
}

static void pushFront (std::array<float, 40>& values, int& count, float v)
{
    std::copy_backward (values.begin(), values.end() - 1, values.end());
    values[0] = v;
    count = std::min (count + 1, 40);
}

void NoteTracker::decideNote (float E)
{
    const float p = pitchNote;
    if (awaitingOnset)
    {
        peakDb = E;
        // Frames from the previous sustained note are discarded here, but those of the present
        // onset are kept, since two of them must agree.
        if (noteHistoryCount > 0 && historyFromSustain)
            noteHistoryCount = 0;
        historyFromSustain = false;
        const int before = noteHistoryCount;
        pushFront (noteHistory, noteHistoryCount, p);
        // The push has already moved the previous frame to index 1.
        if (before > 0 && std::abs (p - noteHistory[1]) < 1.0f)
        {
            currentNote = nearestScaleNote (scaleMask, p); // two agreeing frames start the note
            awaitingOnset = false;
        }
        return;
    }

    // The peak sinks by 0.1 dB a frame, so a singer who gradually gets quieter is not mistaken for
    // a tail. Tail frames return before the push and stay out of the history.
    peakDb = std::max (peakDb - 0.1f, E);
    if (peakDb - energyDrop > E)
        return; // a fading tail does not change the note
    historyFromSustain = true;
    const int before = noteHistoryCount;
    pushFront (noteHistory, noteHistoryCount, p);
    const int c = noteHistoryCount;

    const auto spanAndMean = [this] (int n, float& mean) {
        float lo = noteHistory[0], hi = noteHistory[0], sum = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            lo = std::min (lo, noteHistory[(std::size_t) i]);
            hi = std::max (hi, noteHistory[(std::size_t) i]);
            sum += noteHistory[(std::size_t) i];
        }
        mean = sum / (float) n;
        return hi - lo;
    };

    // A sudden, steady jump switches at once.
    if (before >= 3)
    {
        float mean = 0.0f;
        if (spanAndMean (4, mean) < 0.35f && std::abs (mean - (float) currentNote) > fastChange)
        {
            currentNote = nearestScaleNote (scaleMask, mean);
            // Frames older than the jump belong to the old note and would pull the means of the
            // windows below.
            noteHistoryCount = 4;
            return;
        }
    }

    // Vibrato: the pitch swings around a centre; the centre decides the note.
    const int n = std::min (std::clamp (vibratoWindow, 8, 40), c);
    spanAndMean (n, windowMean);
    int direction = 0, changes = 0;
    bool withinSwing = true;
    for (int i = 0; i < n; ++i)
    {
        const float deviation = noteHistory[(std::size_t) i] - windowMean;
        withinSwing = withinSwing && std::abs (deviation) < 1.6f;
        // Inside ±0.15 semitones the last direction holds, so jitter around the centre is not
        // counted as a swing. The first direction found is no change either: +0.3, -0.3, +0.3
        // makes two.
        const int now = deviation > 0.15f ? 1 : deviation < -0.15f ? -1 : direction;
        if (direction != 0 && now != direction)
            ++changes;
        direction = now;
    }
    // Returning even without a switch keeps the steady test from judging a short stretch of the
    // swing by its own mean.
    if (n >= 16 && changes >= 2 && withinSwing)
    {
        switchTo (nearestScaleNote (scaleMask, windowMean), windowMean);
        return;
    }

    // A steady note.
    if (c >= stableWindow)
    {
        float mean = 0.0f;
        if (spanAndMean (stableWindow, mean) <= stableRange)
            switchTo (nearestScaleNote (scaleMask, mean), mean);
    }
}

void NoteTracker::switchTo (int candidate, float mean)
{
    // The candidate must be closer by more than the hysteresis. With 0.1, going from 60 to 61
    // needs a mean above 60.55, so a pitch near the midpoint does not toggle the note.
    if (candidate != currentNote
        && std::abs (mean - (float) candidate) + switchHysteresis < std::abs (mean - (float) currentNote))
        currentNote = candidate;
}

//==============================================================================
int nearestScaleNote (uint16_t mask, float x)
{
    const int r = (int) std::lround (x);
    const auto allowed = [mask] (int note) { return (mask >> (((note % 12) + 12) % 12)) & 1; };
    // Six semitones either way cover all twelve pitch classes, so only an empty mask reaches the
    // final return, which gives the plain rounded note.
    for (int s = 0; s <= 6; ++s)
    {
        const int up = r + s, down = r - s;
        const bool upOk = allowed (up), downOk = allowed (down);
        // On a tie the lower note wins: with C major, 61.0 gives 60 and 61.2 gives 62.
        if (upOk && downOk)
            return std::abs ((float) up - x) < std::abs ((float) down - x) ? up : down;
        if (upOk)
            return up;
        if (downOk)
            return down;
    }
    return r;
}

} // namespace quoramel
