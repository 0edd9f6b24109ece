/*
 * Gathers weighted pitch classes into a fading histogram, scores the 24 major and minor keys
 * against it and turns the chosen key into a mask of allowed notes. Frames only add to the
 * histogram; the scoring runs from the per-call step or from a skip over silence. A challenger has
 * to hold its lead over a stretch of voiced frames before it replaces an established key. Seeding
 * fills the same state as if the key had long been heard.
 */
#include "KeyDetector.h"

#include <algorithm>
#include <cmath>

namespace quoramel
{

// Krumhansl and Kessler's probe-tone ratings, from the tonic upwards.
const std::array<float, 12> KeyDetector::majorProfile { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                        2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
const std::array<float, 12> KeyDetector::minorProfile { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                        2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

namespace
{
    constexpr std::array<int, 7> majorDegrees { 0, 2, 4, 5, 7, 9, 11 }, minorDegrees { 0, 2, 3, 5, 7, 8, 10 };
    constexpr std::array<int, 5> majorPentatonic { 0, 2, 4, 7, 9 }, minorPentatonic { 0, 3, 5, 7, 10 };

    // The remainder of a negative number is negative in C++, so 12 is added and reduced again:
    // note -1 gives 11.
    int pitchClass (long note) { return (int) (((note % 12) + 12) % 12); }

    template <typename Degrees>
    uint16_t maskOf (const Degrees& degrees, int tonic)
    {
        uint16_t mask = 0;
        for (int d : degrees)
            mask = (uint16_t) (mask | (1u << ((d + tonic) % 12)));
        return mask;
    }
} // namespace

uint16_t keyScaleMask (int tonic, bool minor, bool pentatonic)
{
    if (pentatonic)
        return minor ? maskOf (minorPentatonic, tonic) : maskOf (majorPentatonic, tonic);
    return minor ? maskOf (minorDegrees, tonic) : maskOf (majorDegrees, tonic);
}

void KeyDetector::addFrame (float note, float energyDb)
{
    for (auto& c : chroma)
        c *= 0.9996f;
    // The weight falls to 0 at 0.4 semitones from the nearest note; 0.2 away counts half.
    const float tuning = std::clamp (1.0f - 2.5f * std::abs (note - std::round (note)), 0.0f, 1.0f);
    const float loudness = std::clamp ((energyDb + 50.0f) / 30.0f, 0.1f, 1.0f);
    const float w = tuning * loudness;
    chroma[(std::size_t) pitchClass (std::lround (note))] += w;
    // Fades in step with the chroma, so it stays the sum of the twelve bins up to rounding.
    chromaTotal = chromaTotal * 0.9996f + w;
    ++voicedFrames;
}

void KeyDetector::step (int autoKeyMode)
{
    if (callCounter < 63)
        ++callCounter;
    else
    {
        callCounter = 0;
        if (chromaTotal >= 40.0f)
            evaluate();
    }
    // Rebuilt on every call, so a change of mode takes effect at once; until a key is known all
    // twelve notes are allowed. The mode shapes only this mask, as the scoring uses the seven-note
    // scales either way.
    autoScaleMask = keyKnown ? keyScaleMask (keyTonic, keyIsMinor, autoKeyMode == 2) : (uint16_t) 0xFFF;
}

void KeyDetector::skipCalls (long calls)
{
    // From a counter of 60, ten calls make 70: one comparison is due and the counter ends at 6, as
    // step would leave it.
    const long steps = callCounter + calls;
    if (steps / 64 > 0 && chromaTotal >= 40.0f)
        evaluate();
    callCounter = (int) (steps % 64);
}

void KeyDetector::evaluate()
{
    double total = 0.0;
    for (float c : chroma)
        total += c;
    const double meanChroma = total / 12.0;

    float bestScore = -1e9f, currentScore = -10.0f;
    int best = 0;
    for (int minor = 0; minor < 2; ++minor)
    {
        const auto& profile = minor ? minorProfile : majorProfile;
        double profileMean = 0.0;
        for (float p : profile)
            profileMean += p / 12.0;

        for (int tonic = 0; tonic < 12; ++tonic)
        {
            double inScale = 0.0;
            for (int d : minor ? minorDegrees : majorDegrees)
                inScale += chroma[(std::size_t) ((d + tonic) % 12)] / (total + 1e-9);

            double cross = 0.0, chromaSpread = 0.0, profileSpread = 0.0;
            for (int i = 0; i < 12; ++i)
            {
                const double c = chroma[(std::size_t) ((tonic + i) % 12)] - meanChroma;
                // Both sides have their mean removed, so the result is a correlation from -1 to 1
                // that ignores overall level.
                const double p = profile[(std::size_t) i] - profileMean;
                cross += c * p;
                chromaSpread += c * c;
                profileSpread += p * p;
            }
            const double r = cross / std::sqrt (chromaSpread * profileSpread + 1e-12);
            // A major key and its relative minor share seven notes, such as C major and A minor,
            // so their in-scale shares are equal and the small correlation term decides between
            // them.
            const float score = (float) (inScale + correlationWeight * r);

            if (score > bestScore)
            {
                bestScore = score;
                best = tonic + 12 * minor;
            }
            if (tonic == keyTonic && (minor == 1) == keyIsMinor)
                currentScore = score;
        }
    }

    const int current = keyTonic + (keyIsMinor ? 12 : 0);
    if (keyKnown && voicedFrames >= 625 && best != current)
    {
        // Dropping the candidate here means that a lead which shrinks to 0.03 or less has to start
        // its wait anew.
        if (currentScore + 0.03f > bestScore)
            candidate = -1; // the current key is nearly as good: it stays
        else if (candidate == best && voicedFrames - candidateStart >= 375)
        {
            keyTonic = best % 12;
            keyIsMinor = best >= 12;
            candidate = -1;
        }
        else if (candidate != best)
        {
            candidate = best;
            // The wait is counted in voiced frames, so silence does not bring a key change nearer.
            // A different challenger restarts it.
            candidateStart = voicedFrames;
        }
        return;
    }
    // Reached while the key still follows freely, or when the best key is the current one, which
    // also cancels a waiting challenger.
    keyTonic = best % 12;
    keyIsMinor = best >= 12;
    keyKnown = true;
    candidate = -1;
}

void KeyDetector::clear()
{
    chroma.fill (0.0f);
    chromaTotal = 0.0f;
    keyTonic = 0;
    candidate = -1;
    voicedFrames = candidateStart = 0;
    keyIsMinor = keyKnown = false;
}

void KeyDetector::seedKey (int keyIndex)
{
    clear();
    // Index 21 gives tonic 9, minor.
    keyTonic = ((keyIndex % 12) + 12) % 12;
    keyIsMinor = keyIndex >= 12;
    keyKnown = true;

    const auto& profile = keyIsMinor ? minorProfile : majorProfile;
    const auto& degrees = keyIsMinor ? minorDegrees : majorDegrees;
    float sum = 0.0f;
    for (int d : degrees)
        sum += profile[(std::size_t) d];
    // Scaled to add up to 100, to match the total set below; that is above the 40 needed for a
    // comparison.
    for (int d : degrees)
        chroma[(std::size_t) ((d + keyTonic) % 12)] = profile[(std::size_t) d] * 100.0f / sum;
    chromaTotal = 100.0f;
    // Skips the free-following phase, so that the seeded key can be replaced only through the
    // margin and the wait.
    voicedFrames = 625;
    autoScaleMask = 0xFFF;
}

void KeyDetector::reset()
{
    clear();
    autoScaleMask = 0xFFF;
}

} // namespace quoramel
