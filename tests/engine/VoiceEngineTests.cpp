#include "SignalHelpers.h"
#include "VoiceEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// A talk-box voicing with the common values: TALK-like, gate on, no look-ahead.
Voicing talkVoicing()
{
    Voicing v;
    for (size_t b = 0; b < 11; ++b)
    {
        v.toneFreqHz[b] = std::array<float, 11> { 125, 200, 315, 500, 800, 1250, 2000, 3150, 5000, 8000, 12500 }[b];
        v.toneQ[b] = 1.4f;
    }
    return v;
}

// A vowel-like voice: a 150 Hz pulse-rich tone at the given RMS level in dB.
std::vector<float> voiceAt (double fs, float levelDb, int length, double f0 = 150.0)
{
    std::vector<float> x ((size_t) length);
    double sumSquares = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double t = n / fs;
        double s = 0.0;
        for (int h = 1; h <= 8; ++h)
            s += std::sin (twoPi * h * f0 * t) / h * (h == 3 ? 2.0 : 1.0);
        x[(size_t) n] = (float) s;
        sumSquares += s * s;
    }
    const float scale = dbToGain (levelDb) / (float) std::sqrt (sumSquares / length);
    for (auto& s : x)
        s *= scale;
    return x;
}

std::vector<float> saw (double fs, int length, double f = 110.0, float level = 0.3f)
{
    std::vector<float> x ((size_t) length);
    for (int n = 0; n < length; ++n)
        x[(size_t) n] = level * (float) (2.0 * std::fmod (f * n / fs, 1.0) - 1.0);
    return x;
}

float rms (const std::vector<float>& x, size_t from = 0)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += (double) x[i] * x[i];
    return (float) std::sqrt (s / (double) std::max<size_t> (1, x.size() - from));
}

std::vector<float> runEngine (VoiceEngine& engine, std::vector<float> voice, const std::vector<float>* source,
                              Voicing v, const std::vector<int>& chunks = {})
{
    size_t done = 0, c = 0;
    while (done < voice.size())
    {
        const int n = chunks.empty() ? (int) voice.size() : std::min (chunks[c++ % chunks.size()], (int) (voice.size() - done));
        v.source = source != nullptr ? source->data() + done : nullptr;
        engine.process (voice.data() + done, n, v);
        done += (size_t) n;
    }
    return voice;
}
} // namespace

TEST (VoiceEngine, GateStaysClosedOnSilenceAndOpensOnAVoice)
{
    VoiceEngine engine;
    engine.prepare (512, 44100.0);
    const auto source = saw (44100.0, 44100);
    const auto out = runEngine (engine, std::vector<float> (22050, 0.0f), &source, talkVoicing());
    EXPECT_FALSE (engine.gateOpen);
    EXPECT_LT (rms (out), 1e-9f);

    runEngine (engine, voiceAt (44100.0, -20.0f, 4410), &source, talkVoicing());
    EXPECT_TRUE (engine.gateOpen);
    EXPECT_GT (engine.gateGain, 0.99f);
}

TEST (VoiceEngine, WithTheGateOffItsGainGoesToOneWithinMilliseconds)
{
    VoiceEngine engine;
    engine.prepare (512, 44100.0);
    auto v = talkVoicing();
    v.gateEnabled = false;
    runEngine (engine, std::vector<float> ((size_t) (0.008 * 44100), 0.0f), nullptr, v);
    EXPECT_GT (engine.gateGain, 0.99f);
    EXPECT_FALSE (engine.gateOpen);
}

TEST (VoiceEngine, LoudnessLawFollowsTheVoiceLevel)
{
    // Above the threshold every 20 dB of voice adds 1 dB (ratio 20); below it the law expands 1:1.
    struct Case
    {
        float levelDb, expectedGainDb;
    };
    const auto v = talkVoicing(); // threshold -22 dB, trim 4.2 dB
    for (auto c : { Case { -2.0f, 4.2f + 1.0f }, Case { -22.0f, 4.2f }, Case { -32.0f, 4.2f - 10.0f } })
    {
        VoiceEngine engine;
        engine.prepare (512, 44100.0);
        runEngine (engine, voiceAt (44100.0, c.levelDb, 8820, 600.0), nullptr, v);
        EXPECT_NEAR (20.0f * std::log10 (engine.outputGain), c.expectedGainDb, 0.5f) << c.levelDb << " dB";
    }
}

TEST (VoiceEngine, ActivityRisesWithSingingAndFadesAfterIt)
{
    const double fs = 44100.0;
    VoiceEngine engine;
    engine.prepare (512, fs);
    const auto v = talkVoicing(); // X = -50 dB
    runEngine (engine, voiceAt (fs, -20.0f, (int) (0.025 * fs)), nullptr, v);
    EXPECT_EQ (engine.activity, 0.0f); // held until 30 ms above X + 18 dB
    runEngine (engine, voiceAt (fs, -20.0f, (int) (0.04 * fs)), nullptr, v);
    EXPECT_GT (engine.activity, 0.0f);
    runEngine (engine, voiceAt (fs, -20.0f, (int) (0.04 * fs)), nullptr, v);
    EXPECT_EQ (engine.activity, 1.0f);

    runEngine (engine, std::vector<float> ((size_t) (0.14 * fs), 0.0f), nullptr, v);
    EXPECT_EQ (engine.activity, 1.0f); // 150 ms grace
    runEngine (engine, std::vector<float> ((size_t) (0.76 * fs), 0.0f), nullptr, v);
    EXPECT_NEAR (engine.activity, 0.5f, 0.02f); // halfway through the 1.5 s fade
}

// With a look-ahead, the internal exciter sounds when the first syllable reaches the vocal
// filter, not 30 ms and a ramp later: the activity hears the undelayed voice, from the level that
// keeps it going (X + 12 dB), so a phrase that opens on a quiet voiced consonant starts with the
// consonant, not with the vowel after it. It still fades only after the delayed voice has ended,
// so the end of a phrase is never cut short.
TEST (VoiceEngine, TheInternalExciterStartsAndEndsWithTheDelayedVoice)
{
    const double fs = 44100.0;
    struct Case
    {
        double quietSeconds; // a quiet opening at X + 15 dB before the -20 dB vowel
    };
    for (auto c : { Case { 0.0 }, Case { 0.1 } })
    {
        auto v = talkVoicing(); // X = -50 dB
        const int delay = (int) (0.08 * fs), start = (int) (0.5 * fs), quiet = (int) (c.quietSeconds * fs);
        const int length = quiet + (int) (0.6 * fs);
        v.delaySamples = delay;
        VoiceEngine engine;
        engine.prepare (512, fs);
        std::vector<float> voice ((size_t) (start + length + fs), 0.0f);
        const auto opening = voiceAt (fs, -35.0f, quiet, 220.0), vowel = voiceAt (fs, -20.0f, length - quiet, 220.0);
        std::copy (opening.begin(), opening.end(), voice.begin() + start);
        std::copy (vowel.begin(), vowel.end(), voice.begin() + start + quiet);

        // Where the output's 5 ms RMS is first within 20 dB of its steady level.
        const auto out = runEngine (engine, std::vector<float> (voice.begin(), voice.begin() + start + delay + length), nullptr, v);
        const int frame = (int) (0.005 * fs);
        const auto rmsAt = [&] (int f) { return rms (std::vector<float> (out.begin() + f * frame, out.begin() + (f + 1) * frame)); };
        const float steady = rms (std::vector<float> (out.begin() + start + delay + quiet + length / 2, out.end()));
        int first = -1;
        for (int f = 0; f < (int) out.size() / frame && first < 0; ++f)
            if (rmsAt (f) > 0.1f * steady)
                first = f * frame;
        EXPECT_NEAR ((first - (start + delay)) / fs, 0.0, 0.010) << "quiet opening " << c.quietSeconds << " s";

        // The delayed voice ends here; 100 ms on, the exciter has not begun to fade.
        EXPECT_EQ (engine.activity, 1.0f);
        runEngine (engine, std::vector<float> ((size_t) (0.1 * fs), 0.0f), nullptr, v);
        EXPECT_EQ (engine.activity, 1.0f);
    }
}

// Played live (no look-ahead) the exciter sounds within 5 ms of the voice, and the oscillator is
// on the sung note 40 ms into it: after a rest, and from one note to the next without one.
TEST (VoiceEngine, PlayedLiveTheExciterStartsWithTheVoiceAndFindsItsNote)
{
    struct Case
    {
        double fs;
        int first, second;
        bool rest;
    };
    const auto hz = [] (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); };
    for (auto c : { Case { 44100, 57, 62, true }, Case { 48000, 50, 45, true }, Case { 48000, 64, 62, false },
                    Case { 44100, 45, 52, false }, Case { 48000, 69, 69, true } })
    {
        SCOPED_TRACE (std::to_string ((int) c.fs) + " Hz, " + std::to_string (c.first) + " then " + std::to_string (c.second)
                      + (c.rest ? " after a rest" : " legato"));
        auto v = talkVoicing();
        v.live = true;
        const int start = (int) (0.3 * c.fs), note = (int) (0.4 * c.fs), gap = c.rest ? (int) (0.3 * c.fs) : 0;
        std::vector<float> voice ((size_t) (start + 2 * note + gap + c.fs / 10), 0.0f);
        const auto one = voiceAt (c.fs, -20.0f, note, hz (c.first)), two = voiceAt (c.fs, -20.0f, note, hz (c.second));
        std::copy (one.begin(), one.end(), voice.begin() + start);
        const int secondStart = start + note + gap;
        std::copy (two.begin(), two.end(), voice.begin() + secondStart);

        VoiceEngine engine;
        engine.prepare (64, c.fs);
        std::vector<float> out, sounding;
        for (size_t at = 0; at + 64 <= voice.size(); at += 64)
        {
            std::vector<float> block (voice.begin() + (long) at, voice.begin() + (long) at + 64);
            engine.process (block.data(), 64, v);
            out.insert (out.end(), block.begin(), block.end());
            sounding.push_back (engine.soundingNote);
        }

        // Where the output's 1 ms RMS first comes within 20 dB of its level in the first note.
        const int frame = (int) (0.001 * c.fs);
        const float steady = rms (std::vector<float> (out.begin() + start + note / 2, out.begin() + start + note));
        int first = -1;
        for (int f = 0; f < (int) out.size() / frame && first < 0; ++f)
            if (rms (std::vector<float> (out.begin() + f * frame, out.begin() + (f + 1) * frame)) > 0.1f * steady)
                first = f * frame;
        EXPECT_GE (first, start - frame);
        EXPECT_LE ((first - start) / c.fs, 0.005);

        for (const auto [from, wanted] : { std::pair { start, c.first }, std::pair { secondStart, c.second } })
            for (int i = from + (int) (0.04 * c.fs); i < from + note; i += 64)
                ASSERT_NEAR (sounding[(size_t) i / 64], (float) wanted, 0.5f) << (double) (i - from) / c.fs << " s into " << wanted;
    }
}

// A gentle expansion (slope 0.3 below -34 dB, as a bright program's) lifts a quiet phrase towards
// a loud one but lets the gap between two sounds close as deep as the voice's: a 60 ms gap 40 dB
// under the vowels falls more than 22 dB under them (an expansion of the voice's own level holds it
// at 16 dB under), while a whole phrase 22 dB quieter comes out within 6 dB.
TEST (VoiceEngine, AGentleExpansionLiftsQuietPhrasesNotTheGapsWithinThem)
{
    const double fs = 48000.0;
    auto v = talkVoicing();
    v.levelThresholdDb = -34.0f;
    v.expansionSlope = 0.3f;
    const int vowel = (int) (0.3 * fs), gap = (int) (0.06 * fs), rest = (int) (0.4 * fs), frame = (int) (0.005 * fs);
    std::vector<float> voice;
    const auto append = [&voice] (const std::vector<float>& x) { voice.insert (voice.end(), x.begin(), x.end()); };
    append (voiceAt (fs, -14.0f, vowel));
    append (voiceAt (fs, -54.0f, gap));
    append (voiceAt (fs, -14.0f, vowel));
    append (std::vector<float> ((size_t) rest, 0.0f));
    append (voiceAt (fs, -36.0f, 2 * vowel));

    VoiceEngine engine;
    engine.prepare (512, fs);
    const auto carrier = saw (fs, (int) voice.size()); // an external source: no exciter's activity to fade
    const auto out = runEngine (engine, voice, &carrier, v);
    const auto levelDb = [&out] (int from, int length) {
        return 20.0f * std::log10 (rms (std::vector<float> (out.begin() + from, out.begin() + from + length)) + 1e-12f);
    };
    const float loud = levelDb (vowel / 2, vowel / 3);
    float deepest = 0.0f;
    for (int f = vowel; f + frame <= vowel + gap; f += frame)
        deepest = std::min (deepest, levelDb (f, frame));
    const float quiet = levelDb (2 * vowel + gap + rest + vowel, vowel / 2);
    EXPECT_LT (deepest, loud - 22.0f) << "loud " << loud << " dB, the gap's deepest " << deepest << " dB";
    EXPECT_GT (quiet, loud - 6.0f) << "loud " << loud << " dB, the quiet phrase " << quiet << " dB";
}

TEST (VoiceEngine, UnchangedVoicingCausesNoRecomputation)
{
    VoiceEngine engine;
    engine.prepare (512, 48000.0);
    auto v = talkVoicing();
    std::vector<float> block (64, 0.0f);
    const long before = engine.getDesignCount();
    for (int i = 0; i < 20; ++i)
    {
        v.inputGainDb = (float) i;   // per-block values move freely
        v.formantEmphasis = 0.01f * (float) i;
        engine.process (block.data(), 64, v);
    }
    EXPECT_EQ (engine.getDesignCount(), before + 1);

    v.toneGainDb[3] = 5.0f;
    engine.process (block.data(), 64, v);
    engine.process (block.data(), 64, v);
    EXPECT_EQ (engine.getDesignCount(), before + 2);
}

TEST (VoiceEngine, OneCallEqualsRandomChunks)
{
    const double fs = 48000.0;
    auto voice = voiceAt (fs, -18.0f, 24000);
    std::mt19937 rng (5);
    std::normal_distribution<float> hiss (0.0f, 0.05f);
    for (size_t i = 12000; i < 14000; ++i)
        voice[i] = hiss (rng); // a consonant-like stretch
    const auto source = saw (fs, 24000);
    auto v = talkVoicing();
    v.consonantDropDb = 12.0f;
    v.delaySamples = 300;

    VoiceEngine whole, chunked;
    whole.prepare (24000, fs);
    chunked.prepare (24000, fs);
    const auto a = runEngine (whole, voice, &source, v);
    const auto b = runEngine (chunked, voice, &source, v, { 1, 33, 7, 512, 128, 3, 1000 });
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << i;
    EXPECT_GT (rms (a), 1e-4f);
}

TEST (VoiceEngine, SameLevelAtEveryRate)
{
    std::vector<float> levels;
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        VoiceEngine engine;
        const int n = (int) (0.5 * rate);
        engine.prepare (512, rate);
        auto voice = voiceAt (rate, -20.0f, n);
        const auto source = saw (rate, n);
        auto v = talkVoicing();
        for (int done = 0; done < n; done += 512)
        {
            const int m = std::min (512, n - done);
            v.source = source.data() + done;
            engine.processHostRate (voice.data() + done, m, v);
        }
        for (float s : voice)
            ASSERT_TRUE (std::isfinite (s));
        levels.push_back (20.0f * std::log10 (rms (voice, (size_t) n / 2)));
    }
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_NEAR (levels[i], levels[0], 3.0f) << "rate " << i;
}

TEST (VoiceEngine, LookAheadDelaysTheVoicePath)
{
    // With the gate off and a flat voicing, the output's onset follows the voice by the delay.
    const double fs = 44100.0;
    auto v = talkVoicing();
    v.delaySamples = 2000;
    VoiceEngine engine;
    engine.prepare (512, fs);
    std::vector<float> voice (8000, 0.0f);
    const auto tone = voiceAt (fs, -10.0f, 4000);
    std::copy (tone.begin(), tone.end(), voice.begin() + 1000);
    const auto source = saw (fs, 8000);
    const auto out = runEngine (engine, voice, &source, v);
    float early = 0.0f, late = 0.0f;
    for (size_t i = 0; i < 2900; ++i)
        early = std::max (early, std::abs (out[i]));
    for (size_t i = 3200; i < 5000; ++i)
        late = std::max (late, std::abs (out[i]));
    EXPECT_LT (early, 1e-6f);
    EXPECT_GT (late, 1e-3f);
}

// prepare is the engine's full reset: after a NaN has run through every stage, the engine
// sounds exactly as a fresh one, at the host rate and through the rate adapter.
// The runaway guard's restart, on the audio thread: reset, not prepare, must leave nothing of
// the NaN anywhere (filters, analyses, the rate adapter's FIFO, the look-ahead line).
TEST (VoiceEngine, ResetAfterANaNSoundsLikeAFreshEngine)
{
    auto v = talkVoicing();
    v.airPassEnabled = true;
    v.airPassLeadMs = 6.6f;
    v.highPassQ = 0.7f;
    v.presenceFreqHz = { 2500.0f, 4000.0f, 0.0f };
    v.presenceGainDb = { 3.0f, -2.0f, 0.0f };
    v.inputCompressorEnabled = v.outputCompressorEnabled = true;
    v.consonantDropDb = 12.0f;
    v.formantEmphasis = 1.0f;
    v.airAmount = v.sibilanceLift = 1.0f;
    v.voiceBlend = 1.5f;
    v.delaySamples = 2000;

    for (double fs : { 44100.0, 96000.0 })
    {
        const int length = (int) (0.5 * fs);
        const auto source = saw (fs, length);
        const auto voice = voiceAt (fs, -20.0f, length);
        const auto run = [&] (VoiceEngine& e, std::vector<float> x) {
            for (int done = 0; done < length; done += 256)
            {
                auto w = v;
                w.source = source.data() + done;
                e.processHostRate (x.data() + done, std::min (256, length - done), w);
            }
            return x;
        };

        VoiceEngine fresh, used;
        fresh.prepare (256, fs);
        used.prepare (256, fs);
        auto poisoned = voice;
        poisoned[(size_t) length / 3] = std::numeric_limits<float>::quiet_NaN();
        const auto broken = run (used, poisoned);
        ASSERT_TRUE (std::isnan (broken.back())) << "the NaN reached the output";
        used.reset();

        const auto expected = run (fresh, voice), actual = run (used, voice);
        ASSERT_GT (rms (expected), 1e-3f);
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR (actual[i], expected[i], 1e-6f) << fs << " Hz, sample " << i;
    }
}

// With look-ahead the vocal filter shapes a vowel 18 ms before the delayed voice reaches it: the
// darkening (a 1 kHz low-pass lifted by 12 dB) must judge that moment, so that it is off again
// when a vowel follows a sibilant, rather than lifting the vowel's onset.
TEST (VoiceEngine, DarkeningLeavesVowelOnsetsAlone)
{
    const double fs = 44100.0;
    const int sibilant = (int) (0.15 * fs), vowel = (int) (0.35 * fs), cycle = sibilant + vowel, cycles = 4;
    const int delay = (int) (0.08 * fs);
    std::vector<float> voice ((size_t) (cycles * cycle + delay));
    const auto tone = voiceAt (fs, -16.0f, (int) voice.size());
    std::mt19937 rng (7);
    std::normal_distribution<float> noise (0.0f, 0.035f); // a sibilant some 10 dB below the vowel
    float previous = 0.0f;
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const float n = noise (rng), hiss = n - previous; // differenced: mostly above 3 kHz
        previous = n;
        voice[i] = (int) i < cycles * cycle && (int) i % cycle < sibilant ? hiss : tone[i];
    }
    const auto source = saw (fs, (int) voice.size(), 110.0, 0.5f);

    // The output's RMS from where the filter shapes each vowel (18 ms before the delayed voice
    // arrives) to 10 ms after, and over the steady vowel.
    const auto levels = [&] (float darkenAmount) {
        VoiceEngine engine;
        engine.prepare (512, fs);
        auto v = talkVoicing();
        v.darkenAmount = darkenAmount;
        v.delaySamples = delay;
        const auto out = runEngine (engine, voice, &source, v, { 512 });
        const auto rmsIn = [&out, fs] (double from, double to) {
            double sum = 0.0;
            for (auto i = (size_t) (from * fs); i < (size_t) (to * fs); ++i)
                sum += (double) out[i] * out[i];
            return std::sqrt (sum / (double) ((size_t) (to * fs) - (size_t) (from * fs)));
        };
        double onset = 0.0, steady = 0.0;
        for (int c = 1; c < cycles; ++c) // the vowel of cycle c reaches the output at its onset plus the delay
        {
            const double at = (double) (c * cycle + sibilant + delay) / fs;
            onset = std::max (onset, rmsIn (at - 0.016, at + 0.01));
            steady = std::max (steady, rmsIn (at + 0.15, at + 0.33));
        }
        return std::pair { onset, steady };
    };

    const auto [onset, steady] = levels (1.0f);
    const auto [plainOnset, plainSteady] = levels (0.0f);
    ASSERT_GT (steady, 1e-3);
    EXPECT_LT (onset, 1.12 * plainOnset) << "the darkening lifts vowel onsets";
    EXPECT_NEAR (steady, plainSteady, 0.01 * plainSteady); // steady vowels are not darkened
}
