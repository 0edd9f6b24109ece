#include "KeyDetector.h"
#include "PitchTracking.h"
#include "SignalHelpers.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// Feeds a signal to the detector and returns the frequency of its last frame.
template <typename Signal>
float detect (double fs, Signal&& signal, double seconds = 0.2)
{
    PitchDetector detector;
    detector.prepare (fs);
    for (int n = 0; n < (int) (seconds * fs); ++n)
        detector.push (signal (n / fs));
    return detector.frequency;
}

// Signed distance: 880 against 440 gives +1200. A frequency of 0 gives minus infinity, which
// misses every tolerance below and also counts as an octave error.
double cents (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

// A detector frame with the given pitch, clearly voiced and loud.
PitchDetector frame (float midiNote, float energyDb = -20.0f)
{
    PitchDetector d;
    // MIDI note 69 is 440 Hz and 12 notes halve or double it, so 57 becomes 220 Hz.
    d.frequency = 440.0f * std::pow (2.0f, (midiNote - 69.0f) / 12.0f);
    d.aperiodicity = 0.05f;
    d.octaveCheck = -1.0f;
    d.energyDb = energyDb;
    return d;
}
} // namespace

TEST (PitchDetector, SizesFollowTheRate)
{
    struct Case
    {
        double fs;
        int decimation, W, minLag, maxLag, hop;
    };
    // Lags, window and hop count decimated samples. 44100 / 4 and 22050 / 2 are both 11025 Hz, so
    // these rows agree: a window of 265 is about 24 ms, a hop of 88 about 8 ms, and lags 8 to 170
    // span roughly 1378 down to 65 Hz.
    for (auto c : { Case { 44100, 4, 265, 8, 170, 88 }, Case { 48000, 4, 288, 9, 185, 96 }, Case { 22050, 2, 265, 8, 170, 88 } })
    {
        PitchDetector d;
        d.prepare (c.fs);
        EXPECT_EQ (d.decimation, c.decimation) << c.fs;
        EXPECT_EQ (d.windowLength, c.W) << c.fs;
        EXPECT_EQ (d.minLag, c.minLag) << c.fs;
        EXPECT_EQ (d.maxLag, c.maxLag) << c.fs;
        EXPECT_EQ (d.hop, c.hop) << c.fs;
    }
}

// Frames a hop apart, laid out as the detector lays them out; the hop-by-hop sums must give
// each frame's whole difference function, also straight after a skipped frame and with a
// remainder at the window's old end (44.1 kHz: 265 = 3 × 88 + 1).
TEST (PitchDetector, DifferencesByHopsAreEachFramesWholeDifference)
{
    struct Case
    {
        int W, hop, maxLag;
    };
    for (auto c : { Case { 288, 96, 185 }, Case { 265, 88, 170 }, Case { 60, 60, 30 } })
    {
        std::vector<float> signal (40 * (size_t) c.hop + (size_t) (c.W + c.maxLag));
        uint32_t seed = 7;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            signal[i] = (float) std::sin (0.05 * (double) i) + 0.3f * ((float) (seed >> 8) / 8388608.0f - 1.0f);
        }
        DifferenceByHops byHops;
        byHops.prepare (c.W, c.hop, c.maxLag);
        for (int f = 0; f < 40; ++f)
        {
            if (f == 17)
            {
                byHops.forget();
                continue;
            }
            const float* frame = signal.data() + (size_t) f * (size_t) c.hop;
            std::vector<float> d ((size_t) c.maxLag + 1), whole = d;
            byHops.compute (frame, d.data());
            scalar::differenceFunction (frame, c.W, c.maxLag, whole.data());
            for (int tau = 1; tau <= c.maxLag; ++tau)
                ASSERT_NEAR (d[(size_t) tau], whole[(size_t) tau], 1e-5 * whole[(size_t) tau])
                    << "W " << c.W << ", frame " << f << ", lag " << tau;
        }
    }
}

TEST (PitchDetector, SinesAndPulseTrainsWithinAFewCents)
{
    for (double fs : { 44100.0, 48000.0 })
        for (double f0 : { 82.4, 110.0, 196.0, 261.6, 440.0, 659.3, 880.0, 1046.5, 1174.7 })
        {
            const float sine = detect (fs, [f0] (double t) { return (float) (0.3 * std::sin (twoPi * f0 * t)); });
            EXPECT_NEAR (cents (sine, f0), 0.0, 10.0) << "sine " << f0 << " Hz at " << fs;

            // A band-limited pulse train: every harmonic below 3 kHz at equal strength.
            const float pulses = detect (fs, [f0] (double t) {
                double s = 0.0;
                // The number of partials depends on the pitch: 36 at 82.4 Hz, but only two at
                // 1174.7 Hz, where the third would lie at 3524 Hz.
                for (int h = 1; h * f0 < 3000.0; ++h)
                    s += std::cos (twoPi * h * f0 * t);
                return (float) (0.05 * s);
            });
            EXPECT_NEAR (cents (pulses, f0), 0.0, 10.0) << "pulses " << f0 << " Hz at " << fs;
        }
}

TEST (PitchDetector, AWeakFundamentalIsNotTakenForItsOctave)
{
    // Strong second and third harmonics over a weak fundamental: still 150 Hz, not 300.
    const float f = detect (44100.0, [] (double t) {
        // The 450 Hz partial is what rules out 300 Hz, as it is no multiple of it; all three
        // repeat together only 150 times a second.
        return (float) (0.05 * std::sin (twoPi * 150.0 * t) + 0.3 * std::sin (twoPi * 300.0 * t)
                        + 0.2 * std::sin (twoPi * 450.0 * t));
    });
    EXPECT_NEAR (cents (f, 150.0), 0.0, 15.0);
}

// A sung tone (harmonics 1, 1.5, 0.8, 0.5) on a 10-cent grid from 80 Hz to 1.2 kHz, the top of
// a soprano's range: no frame after the first 50 ms may read an octave (or more) away.
TEST (PitchDetector, NoOctaveErrorsFromLowMaleToHighSoprano)
{
    for (double fs : { 44100.0, 48000.0 })
    {
        int errors = 0, pitches = 0;
        // 80 to 1200 Hz is about 4688 cents, so each rate runs 469 pitches, each with a new
        // detector that carries nothing over from the last one.
        for (double f0 = 80.0; f0 <= 1200.0; f0 *= std::pow (2.0, 10.0 / 1200.0), ++pitches)
        {
            PitchDetector detector;
            detector.prepare (fs);
            bool wrong = false;
            for (int n = 0; n < (int) (0.15 * fs); ++n)
            {
                const double t = n / fs;
                const double x = std::sin (twoPi * f0 * t) + 1.5 * std::sin (twoPi * 2.0 * f0 * t)
                               + 0.8 * std::sin (twoPi * 3.0 * f0 * t) + 0.5 * std::sin (twoPi * 4.0 * f0 * t);
                // push has to stand first in the condition: with the time test in front, the first
                // 50 ms would never reach the detector. The limit of 600 cents is half an octave,
                // so an octave slip either way is caught while small deviations pass.
                if (detector.push ((float) (0.1 * x)) && t > 0.05)
                    wrong = wrong || std::abs (cents (detector.frequency, f0)) > 600.0;
            }
            if (wrong)
                ADD_FAILURE() << f0 << " Hz at " << fs << " Hz reads " << detector.frequency << " Hz";
            errors += wrong ? 1 : 0;
        }
        EXPECT_EQ (errors, 0) << "of " << pitches << " pitches at " << fs << " Hz";
    }
}

TEST (NoteTracker, TwoAgreeingFramesStartANote)
{
    NoteTracker tracker;
    KeyDetector key;
    tracker.reset();
    tracker.onFrame (frame (57.0f), key);
    // One frame is not enough: the note still has its value from reset, 48.
    EXPECT_EQ (tracker.currentNote, 48);
    tracker.onFrame (frame (57.1f), key);
    EXPECT_EQ (tracker.currentNote, 57);
    EXPECT_TRUE (tracker.voiced);
}

TEST (NoteTracker, VibratoAroundItsCentreKeepsTheNote)
{
    NoteTracker tracker;
    KeyDetector key;
    tracker.reset();
    tracker.scaleMask = 0xAB5; // C major
    int toggles = 0, last = -1;
    for (int i = 0; i < 400; ++i)
    {
        // The pitch swings between 59.8 and 60.8, one cycle in 25 frames. Plain rounding would
        // give 61 at the top, but the mask has no 61, and 60.8 is nearer to 60 than to 62.
        const float note = 60.3f + 0.5f * (float) std::sin (twoPi * 5.0 * i * 0.008);
        tracker.onFrame (frame (note), key);
        // The first three frames are left out to give the onset time to settle. The -1 in last
        // keeps the first counted frame from looking like a change.
        if (i > 2)
        {
            EXPECT_EQ (tracker.currentNote, 60) << "frame " << i;
            toggles += last >= 0 && tracker.currentNote != last ? 1 : 0;
            last = tracker.currentNote;
        }
    }
    EXPECT_EQ (toggles, 0);
}

TEST (NoteTracker, AnOctaveJumpIsFoldedUntilTheTwentyFifthFrame)
{
    NoteTracker tracker;
    KeyDetector key;
    tracker.reset();
    for (int i = 0; i < 20; ++i)
        tracker.onFrame (frame (57.0f), key);
    ASSERT_EQ (tracker.currentNote, 57);

    // An octave up: folded back onto 57 for 24 frames, believed at the 25th.
    for (int i = 1; i <= 24; ++i)
    {
        tracker.onFrame (frame (69.0f), key);
        ASSERT_NEAR (tracker.pitchNote, 57.0f, 1e-3f) << "frame " << i;
    }
    tracker.onFrame (frame (69.0f), key);
    tracker.onFrame (frame (69.0f), key); // the median of three follows on the second
    EXPECT_NEAR (tracker.pitchNote, 69.0f, 1e-3f);
    // pitchNote has already moved; the held note gets ten more frames to follow it.
    for (int i = 0; i < 10; ++i)
        tracker.onFrame (frame (69.0f), key);
    EXPECT_EQ (tracker.currentNote, 69);
}

TEST (NoteTracker, QuietFramesAreUnvoicedAndReArmTheOnset)
{
    NoteTracker tracker;
    KeyDetector key;
    tracker.reset();
    // The frames are as periodic as the voiced ones, so the level of -55 dB alone makes them
    // unvoiced, and no note starts.
    for (int i = 0; i < 10; ++i)
        tracker.onFrame (frame (60.0f, -55.0f), key);
    EXPECT_FALSE (tracker.voiced);
    EXPECT_EQ (tracker.currentNote, 48);

    for (int i = 0; i < 10; ++i)
        tracker.onFrame (frame (60.0f), key);
    ASSERT_EQ (tracker.currentNote, 60);
    for (int i = 0; i < 5; ++i)
        tracker.onFrame (frame (60.0f, -80.0f), key);
    // A new onset: two frames at a far note set it at once, without the hysteresis of a held note.
    tracker.onFrame (frame (64.0f), key);
    tracker.onFrame (frame (64.0f), key);
    EXPECT_EQ (tracker.currentNote, 64);
}

TEST (NoteTracker, NearestScaleNote)
{
    struct Case
    {
        uint16_t mask;
        float x;
        int expected;
    };
    // A pitch halfway between two allowed notes goes to the lower one: with only C allowed, 66.0
    // lies 6 from both 60 and 72 and gives 60, while 66.4 gives 72. An empty mask acts like the
    // full one, so 61.3 rounds to 61.
    const std::vector<Case> cases {
        { 0xFFF, 60.4f, 60 }, { 0xFFF, 60.6f, 61 }, { 0x001, 66.0f, 60 }, { 0x001, 66.4f, 72 },
        { 0x001, 62.4f, 60 }, { 0xAB5, 61.0f, 60 },  { 0xAB5, 61.6f, 62 }, { 0xAB5, 66.0f, 65 },
        { 0x295, 63.0f, 62 }, { 0x000, 61.3f, 61 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nearestScaleNote (c.mask, c.x), c.expected) << std::hex << c.mask << std::dec << " " << c.x;
}
