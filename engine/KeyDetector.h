#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace quoramel
{

// Infers the key from the sung notes: clearly voiced frames add their pitch class, weighted by
// tuning and loudness, to a slowly fading chroma, which is compared every 64th engine call with
// the Krumhansl-Kessler key profiles. The key follows freely for the first 5 s of singing and
// afterwards changes only when another key has led by more than 0.03 throughout 3 s.
class KeyDetector
{
public:
    static const std::array<float, 12> majorProfile, minorProfile;

    // Audio thread: every clearly voiced pitch frame, with its fractional MIDI note and level.
    void addFrame (float note, float energyDb);

    // Audio thread: once per engine call while the scale is AUTO (1) or AUTO PENTA (2).
    void step (int autoKeyMode);
    // Audio thread: `calls` calls of silence went by without the engine. Silence adds nothing
    // to the chroma, so of the comparisons those calls would have made only the first can
    // change anything.
    void skipCalls (long calls);

    // Audio thread: restart from a known key (tonic + 12 when minor), with full weight.
    void seedKey (int keyIndex);

    void reset();

    int keyTonic = 0;
    bool keyIsMinor = false;
    bool keyKnown = false;
    uint16_t autoScaleMask = 0xFFF;

    // For inspection and tests.
    float getChromaTotal() const { return chromaTotal; }
    const std::array<float, 12>& getChroma() const { return chroma; }

private:
    void clear();
    void evaluate();

    std::array<float, 12> chroma {};
    float chromaTotal = 0.0f;
    float correlationWeight = 0.1f;
    int callCounter = 0;
    int candidate = -1, candidateStart = 0, voicedFrames = 0;
};

// The pitch classes of a key's scale (tonic + 12 when minor): seven notes, or five when pentatonic.
uint16_t keyScaleMask (int tonic, bool minor, bool pentatonic);

static_assert (! std::is_polymorphic_v<KeyDetector>);

} // namespace quoramel
