// quoramel-pitch-report: sings synthetic melodies with a known pitch contour into the voice
// engine and reports how well it tracks the notes and finds the key.
//
// The singer: a band-limited sawtooth (the engine's own oscillator) with a glottal roll-off,
// through three vowel formants that change from note to note, with a 50 ms scoop up to each
// note, vibrato of +-0.5 semitone at 5.5 Hz after 150 ms, 10 ms attacks and releases, and short
// breaths between phrases. Everything comes from a fixed seed, so the figures repeat.
#include "Excitation.h"
#include "VoiceEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace quoramel;

namespace
{
constexpr double fs = 44100.0;
constexpr int chunk = 64;
constexpr double twoPi = 6.283185307179586;

struct Note
{
    double start, end; // seconds
    int midi;
};

struct Melody
{
    std::vector<float> audio;
    std::vector<Note> notes;
};

constexpr int majorDegrees[7] { 0, 2, 4, 5, 7, 9, 11 }, minorDegrees[7] { 0, 2, 3, 5, 7, 8, 10 };

// A melody in the key that moves mostly by step, as singing does, with an occasional leap,
// over the two octaves from `lowest` (G3 for a woman's voice, G2 for a man's); the tonic triad a
// little more often than the rest.
std::vector<Note> composeMelody (int tonic, bool minor, double seconds, std::mt19937& rng, int lowest = 55)
{
    const int* degrees = minor ? minorDegrees : majorDegrees;
    std::uniform_real_distribution<double> length (0.35, 0.7), gap (0.08, 0.15), chance (0.0, 1.0);
    std::uniform_int_distribution<int> step (-2, 2), leap (-5, 5);
    const auto midiOf = [&] (int position) { // scale positions counted from the tonic below middle C
        const int octave = position >= 0 ? position / 7 : -((-position + 6) / 7);
        return 48 + tonic + 12 * octave + degrees[((position % 7) + 7) % 7];
    };
    std::vector<Note> notes;
    int position = 7;
    double t = 0.2;
    while (t < seconds - 0.8)
    {
        position += chance (rng) < 0.15 ? leap (rng) : step (rng);
        if (chance (rng) < 0.25)
            position = (position / 7) * 7 + (chance (rng) < 0.5 ? 0 : 4); // back to the tonic or fifth
        while (midiOf (position) < lowest)
            position += 7;
        while (midiOf (position) > lowest + 23)
            position -= 7;
        const double end = t + length (rng);
        notes.push_back ({ t, end, midiOf (position) });
        t = end + (chance (rng) < 0.35 ? gap (rng) : 0.0);
    }
    return notes;
}

struct Vowel
{
    double f1, f2, f3;
};

Melody sing (const std::vector<Note>& notes, double seconds)
{
    const Vowel vowels[] { { 730, 1090, 2440 }, { 270, 2290, 3010 }, { 300, 870, 2240 }, { 530, 1840, 2480 } };
    Melody m;
    m.notes = notes;
    m.audio.assign ((size_t) (seconds * fs), 0.0f);

    double phase = 0.0;
    Biquad tilt, formant[3];
    designFirstOrderLowPass (tilt, fs, 700.0);
    size_t current = 0;
    for (size_t i = 0; i < m.audio.size(); ++i)
    {
        const double t = (double) i / fs;
        while (current < notes.size() && t >= notes[current].end + 0.01)
            ++current;
        if (current >= notes.size())
            break;
        const Note& n = notes[current];
        if (t < n.start - 0.01)
            continue;

        if (i % 256 == 0)
        {
            const Vowel& v = vowels[current % 4];
            designPeak (formant[0], fs, v.f1, 4.0, 18.0);
            designPeak (formant[1], fs, v.f2, 5.0, 14.0);
            designPeak (formant[2], fs, v.f3, 6.0, 10.0);
        }
        const double into = t - n.start;
        const double scoop = into < 0.05 ? -1.5 * (1.0 - into / 0.05) : 0.0;
        const double vibrato = into > 0.15 ? 0.5 * std::sin (twoPi * 5.5 * (into - 0.15)) : 0.0;
        const double f0 = 440.0 * std::pow (2.0, (n.midi + scoop + vibrato - 69.0) / 12.0);
        const double envelope = std::clamp (std::min (into + 0.01, n.end + 0.01 - t) / 0.02, 0.0, 1.0);

        float x = tilt.process (sourceOscillator (phase, f0 / fs, 0.5f));
        for (auto& f : formant)
            x = f.process (x);
        m.audio[i] = (float) (0.05 * envelope) * x;
    }
    return m;
}

Voicing singingVoicing (uint16_t mask, int autoKeyMode)
{
    Voicing v;
    v.scaleMask = mask;
    v.autoKeyMode = autoKeyMode;
    return v;
}

// The engine's note every 64 samples.
struct Track
{
    std::vector<int> note;
    std::vector<int> keyIndex; // -1 while unknown
};

Track run (const Melody& melody, const Voicing& voicing)
{
    VoiceEngine engine;
    engine.prepare (chunk, fs);
    Track track;
    std::vector<float> buffer (chunk);
    for (size_t at = 0; at + chunk <= melody.audio.size(); at += chunk)
    {
        std::copy (melody.audio.begin() + (long) at, melody.audio.begin() + (long) (at + chunk), buffer.begin());
        engine.process (buffer.data(), chunk, voicing);
        track.note.push_back (engine.currentNote);
        track.keyIndex.push_back (engine.keyKnown ? engine.keyTonic + (engine.keyIsMinor ? 12 : 0) : -1);
    }
    return track;
}

size_t chunkAt (double seconds) { return (size_t) (seconds * fs / chunk); }

// The oscillator's note every 64 samples, as it glides.
std::vector<float> sounding (const Melody& melody, const Voicing& voicing)
{
    VoiceEngine engine;
    engine.prepare (chunk, fs);
    std::vector<float> notes, buffer (chunk);
    for (size_t at = 0; at + chunk <= melody.audio.size(); at += chunk)
    {
        std::copy (melody.audio.begin() + (long) at, melody.audio.begin() + (long) (at + chunk), buffer.begin());
        engine.process (buffer.data(), chunk, voicing);
        notes.push_back (engine.soundingNote);
    }
    return notes;
}

// How much of each sung note the oscillator plays within 50 cents of it: over the note's first
// 40 ms and after. With a look-ahead the voice reaches the filter `lag` seconds late, so the
// oscillator is judged against the note sung that much earlier.
struct SoundingFigures
{
    int early = 0, earlyRight = 0, late = 0, lateRight = 0;
    int notes = 0, wandering = 0; // notes the oscillator leaves, once on them after 150 ms, before they end
    void add (const SoundingFigures& o)
    {
        early += o.early, earlyRight += o.earlyRight, late += o.late, lateRight += o.lateRight;
        notes += o.notes, wandering += o.wandering;
    }
};

SoundingFigures scoreSounding (const Melody& melody, const std::vector<float>& notes, double lag)
{
    SoundingFigures f;
    for (const Note& n : melody.notes)
    {
        bool wasRight = false, wandered = false;
        for (size_t c = chunkAt (n.start + lag); c < std::min (chunkAt (n.end + lag), notes.size()); ++c)
        {
            const bool right = std::abs (notes[c] - (float) n.midi) <= 0.5f;
            const double into = (double) c * chunk / fs - lag - n.start;
            (into < 0.04 ? f.early : f.late) += 1;
            (into < 0.04 ? f.earlyRight : f.lateRight) += right ? 1 : 0;
            if (into >= 0.15)
            {
                wandered = wandered || (wasRight && ! right);
                wasRight = wasRight || right;
            }
        }
        ++f.notes;
        f.wandering += wandered ? 1 : 0;
    }
    return f;
}

struct NoteFigures
{
    int frames = 0, right = 0, octave = 0, heldNotes = 0, toggles = 0, togglingNotes = 0;
    std::vector<double> onsetMs;
};

void score (const Melody& melody, const Track& track, NoteFigures& f)
{
    for (const Note& n : melody.notes)
    {
        const size_t from = chunkAt (n.start), settled = chunkAt (n.start + 0.1), held = chunkAt (n.start + 0.15),
                     to = std::min (chunkAt (n.end), track.note.size());
        for (size_t c = settled; c < to; ++c)
        {
            ++f.frames;
            f.right += track.note[c] == n.midi ? 1 : 0;
            const int off = std::abs (track.note[c] - n.midi);
            f.octave += off == 12 || off == 24 ? 1 : 0;
        }
        for (size_t c = from; c < to; ++c)
            if (track.note[c] == n.midi)
            {
                f.onsetMs.push_back (1000.0 * (double) (c - from) * chunk / fs);
                break;
            }
        // Changes of a held note once it has been right: vibrato and drift should cause none.
        size_t right = held;
        while (right < to && track.note[right] != n.midi)
            ++right;
        int changes = 0;
        for (size_t c = right + 1; c < to; ++c)
            changes += track.note[c] != track.note[c - 1] ? 1 : 0;
        ++f.heldNotes;
        f.toggles += changes;
        f.togglingNotes += changes > 0 ? 1 : 0;
    }
}

double percentile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[(size_t) (q * (double) (v.size() - 1))];
}

const char* keyName (int index)
{
    static const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[index % 12];
}
} // namespace

int main()
{
    std::mt19937 rng (2026);

    // Note tracking: twelve 20-second songs, in a different key each, read through the chromatic
    // mask (raw tracking) and through the song's own scale (what a singer in that key gets).
    NoteFigures chromatic, inKey;
    for (int song = 0; song < 12; ++song)
    {
        const int tonic = (song * 7) % 12;
        const bool minor = song % 2 == 1;
        const auto melody = sing (composeMelody (tonic, minor, 20.0, rng), 20.0);
        score (melody, run (melody, singingVoicing (0xFFF, 0)), chromatic);
        uint16_t mask = 0;
        for (int d : minor ? minorDegrees : majorDegrees)
            mask = (uint16_t) (mask | (1u << ((d + tonic) % 12)));
        score (melody, run (melody, singingVoicing (mask, 0)), inKey);
    }

    const auto report = [] (const char* name, const NoteFigures& f) {
        std::printf ("%-22s right %.1f %%  octave errors %.2f %%  onset to right note: median %.0f ms, 90th %.0f ms"
                     "  (%zu of %d notes found)  held notes that change once right %.1f %% (%d changes in %d notes)\n",
                     name, 100.0 * f.right / std::max (1, f.frames), 100.0 * f.octave / std::max (1, f.frames),
                     percentile (f.onsetMs, 0.5), percentile (f.onsetMs, 0.9), f.onsetMs.size(), f.heldNotes,
                     100.0 * f.togglingNotes / std::max (1, f.heldNotes), f.toggles, f.heldNotes);
    };
    std::printf ("Note tracking, 12 songs of 20 s, frames from 100 ms after each onset:\n");
    report ("chromatic mask", chromatic);
    report ("the song's own scale", inKey);

    // What the oscillator sings against what is sung, with the look-ahead and played live: twelve
    // 20-second songs in a woman's range and twelve in a man's, each through its own scale; each
    // song's share (first 40 ms / after / overall), then each range's.
    std::printf ("\nThe oscillator's note within 50 cents of the sung note (TALK, each song's own scale), %% of frames\n"
                 "over each note's first 40 ms / after them / overall:\n");
    const auto share = [] (int right, int of) { return 100.0 * right / std::max (1, of); };
    const auto shares = [&share] (const SoundingFigures& f) {
        return std::array<double, 3> { share (f.earlyRight, f.early), share (f.lateRight, f.late),
                                       share (f.earlyRight + f.lateRight, f.early + f.late) };
    };
    for (const int lowest : { 55, 43 })
    {
        std::mt19937 songs (lowest == 55 ? 11 : 12);
        SoundingFigures all[2];
        for (int song = 0; song < 12; ++song)
        {
            const int tonic = (song * 5) % 12;
            const bool minor = song % 2 == 0;
            const auto melody = sing (composeMelody (tonic, minor, 20.0, songs, lowest), 20.0);
            uint16_t mask = 0;
            for (int d : minor ? minorDegrees : majorDegrees)
                mask = (uint16_t) (mask | (1u << ((d + tonic) % 12)));
            std::printf ("  %s song %2d, %-2s %s:", lowest == 55 ? "woman's" : "man's  ", song + 1, keyName (tonic),
                         minor ? "minor" : "major");
            for (const bool live : { false, true })
            {
                Voicing v = singingVoicing (mask, 0);
                v.live = live;
                v.delaySamples = live ? 0 : (int) std::lround (0.08 * fs);
                const auto f = scoreSounding (melody, sounding (melody, v), live ? 0.0 : 0.08);
                all[live ? 1 : 0].add (f);
                const auto x = shares (f);
                std::printf ("   %s %5.1f / %5.1f / %5.1f", live ? "live" : "look-ahead", x[0], x[1], x[2]);
            }
            std::printf ("\n");
        }
        for (const bool live : { false, true })
        {
            const auto x = shares (all[live ? 1 : 0]);
            std::printf ("  %-10s %-6s first 40 ms of each note %5.1f %%   after %5.1f %%   overall %5.1f %%   notes left"
                         " before their end %.1f %%\n",
                         live ? "live" : "look-ahead", lowest == 55 ? "woman" : "man", x[0], x[1], x[2],
                         share (all[live ? 1 : 0].wandering, all[live ? 1 : 0].notes));
        }
    }

    // Key detection: a 30-second song in each of the 24 keys, with AUTO.
    std::printf ("\nKey detection (AUTO), one 30 s song per key:\n");
    std::vector<double> found;
    int wrong = 0;
    for (int key = 0; key < 24; ++key)
    {
        const auto melody = sing (composeMelody (key % 12, key >= 12, 30.0, rng), 30.0);
        const auto track = run (melody, singingVoicing (0xFFF, 1));
        // Time from which the detected key is right to the end.
        size_t since = track.keyIndex.size();
        while (since > 0 && track.keyIndex[since - 1] == key)
            --since;
        const int final = track.keyIndex.empty() ? -1 : track.keyIndex.back();
        if (final != key)
        {
            ++wrong;
            std::printf ("  %s %s: ended on %s%s\n", keyName (key), key >= 12 ? "minor" : "major",
                         final < 0 ? "no key" : keyName (final), final < 0 ? "" : (final >= 12 ? " minor" : " major"));
        }
        else
            found.push_back ((double) since * chunk / fs);
    }
    std::printf ("  right at the end: %d of 24; time until it is found for good: median %.1f s, 90th %.1f s, longest %.1f s\n",
                 24 - wrong, percentile (found, 0.5), percentile (found, 0.9), percentile (found, 1.0));
    return 0;
}
