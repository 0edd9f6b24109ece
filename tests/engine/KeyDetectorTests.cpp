/*
 * Feeds sung notes to a KeyDetector and checks the key, scale masks and chroma it reports.
 * addFrame puts a frame's weight on the note's pitch class and step then works on the collected
 * weight, so the helper calls them in that order for each frame. Every test resets its own
 * detector before using it.
 */
#include "KeyDetector.h"

#include <gtest/gtest.h>

using namespace quoramel;

namespace
{
void sing (KeyDetector& key, std::initializer_list<int> notes, int framesEach, int autoKeyMode = 1)
{
    for (int note : notes)
        for (int f = 0; f < framesEach; ++f)
        {
            key.addFrame ((float) note, -20.0f);
            key.step (autoKeyMode);
        }
}
} // namespace

TEST (KeyDetector, NothingIsDecidedBelowFortyUnitsOfWeight)
{
    KeyDetector key;
    key.reset();
    sing (key, { 60, 64, 67 }, 12); // 36 frames of full weight
    EXPECT_FALSE (key.keyKnown);
    EXPECT_EQ (key.autoScaleMask, 0xFFF);
}

TEST (KeyDetector, AMajorChordGivesItsKeyAndMasks)
{
    KeyDetector key;
    key.reset();
    // 180 frames, each fading the earlier ones by 0.9996, add up to a weight of about 174, well
    // past forty.
    sing (key, { 60, 64, 67, 60, 64, 67 }, 30);
    ASSERT_TRUE (key.keyKnown);
    EXPECT_EQ (key.keyTonic, 0);
    EXPECT_FALSE (key.keyIsMinor);
    // Bit n stands for the note n semitones above C: 0xAB5 is C D E F G A B, and mode 2 drops F
    // and B, leaving 0x295.
    EXPECT_EQ (key.autoScaleMask, 0xAB5);
    key.step (2);
    EXPECT_EQ (key.autoScaleMask, 0x295);
}

TEST (KeyDetector, SeedKeyStartsFromTheKeyWithFullWeight)
{
    KeyDetector key;
    key.reset();
    // 21 is 12 + 9, the minor key on pitch class 9. It shares its notes with C major, hence the
    // same two masks.
    key.seedKey (21); // A minor
    EXPECT_EQ (key.keyTonic, 9);
    EXPECT_TRUE (key.keyIsMinor);
    EXPECT_TRUE (key.keyKnown);
    EXPECT_FLOAT_EQ (key.getChromaTotal(), 100.0f);
    key.step (1);
    EXPECT_EQ (key.autoScaleMask, 0xAB5);
    key.step (2);
    EXPECT_EQ (key.autoScaleMask, 0x295);
}

TEST (KeyDetector, AnEstablishedKeyChangesOnlyAfterAnotherLeadsForThreeSeconds)
{
    KeyDetector key;
    key.reset();
    key.seedKey (0); // C major, established
    // Singing D major (D, F#, A): a clear leader after a while.
    int framesUntilSwitch = -1;
    for (int frame = 0; frame < 2500 && framesUntilSwitch < 0; ++frame)
    {
        // Each note lasts 20 frames: frame 45 gives 45 / 20 = 2, the A.
        const int note = std::array<int, 3> { 62, 66, 69 }[(size_t) (frame / 20) % 3];
        key.addFrame ((float) note, -20.0f);
        key.step (1);
        if (key.keyTonic == 2 && ! key.keyIsMinor)
            framesUntilSwitch = frame;
    }
    ASSERT_GT (framesUntilSwitch, 375); // at least 3 s of voiced frames after it took the lead
    EXPECT_LT (framesUntilSwitch, 2000);
}

TEST (KeyDetector, ChromaDecaysOnlyAsFramesArrive)
{
    KeyDetector key;
    key.reset();
    key.addFrame (60.0f, -20.0f);
    const float before = key.getChroma()[0];
    for (int i = 0; i < 1000; ++i)
        key.step (1);
    EXPECT_EQ (key.getChroma()[0], before);
    key.addFrame (62.0f, -20.0f);
    EXPECT_FLOAT_EQ (key.getChroma()[0], before * 0.9996f);
    // A note 0.3 semitone off counts a quarter; quiet frames a tenth.
    key.addFrame (64.3f, -20.0f);
    EXPECT_NEAR (key.getChroma()[4], 0.25f, 1e-4f);
    key.addFrame (65.0f, -90.0f);
    EXPECT_NEAR (key.getChroma()[5], 0.1f, 1e-4f);
}
