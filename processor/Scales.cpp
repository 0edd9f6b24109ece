#include "Scales.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace quoramel
{

namespace
{
    // Pitch classes from the tonic (bit k = k semitones up) of each scale 0…14. Constant data:
    // the audio thread reads it on the first block without building anything.
    constexpr std::array<uint16_t, 15> intervalMasks {
        0xFFF, // CHROMATIC
        0xAB5, // MAJOR: 0 2 4 5 7 9 11
        0x5AD, // MINOR: 0 2 3 5 7 8 10
        0x9AD, // HARMONIC MINOR: 0 2 3 5 7 8 11
        0xAAD, // MELODIC MINOR: 0 2 3 5 7 9 11
        0x6AD, // DORIAN: 0 2 3 5 7 9 10
        0x5AB, // PHRYGIAN: 0 1 3 5 7 8 10
        0xAD5, // LYDIAN: 0 2 4 6 7 9 11
        0x6B5, // MIXOLYDIAN: 0 2 4 5 7 9 10
        0x56B, // LOCRIAN: 0 1 3 5 6 8 10
        0x295, // MAJOR PENTA: 0 2 4 7 9
        0x4A9, // MINOR PENTA: 0 3 5 7 10
        0x4E9, // BLUES: 0 3 5 6 7 10
        0xFFF, // AUTO
        0xFFF, // AUTO PENTA
    };

    constexpr uint16_t maskOf (std::initializer_list<int> intervals)
    {
        uint16_t mask = 0;
        for (int i : intervals)
            mask = (uint16_t) (mask | (1u << i));
        return mask;
    }

    // The masks above, checked against the scales' intervals.
    static_assert (intervalMasks[1] == maskOf ({ 0, 2, 4, 5, 7, 9, 11 }));
    static_assert (intervalMasks[2] == maskOf ({ 0, 2, 3, 5, 7, 8, 10 }));
    static_assert (intervalMasks[3] == maskOf ({ 0, 2, 3, 5, 7, 8, 11 }));
    static_assert (intervalMasks[4] == maskOf ({ 0, 2, 3, 5, 7, 9, 11 }));
    static_assert (intervalMasks[5] == maskOf ({ 0, 2, 3, 5, 7, 9, 10 }));
    static_assert (intervalMasks[6] == maskOf ({ 0, 1, 3, 5, 7, 8, 10 }));
    static_assert (intervalMasks[7] == maskOf ({ 0, 2, 4, 6, 7, 9, 11 }));
    static_assert (intervalMasks[8] == maskOf ({ 0, 2, 4, 5, 7, 9, 10 }));
    static_assert (intervalMasks[9] == maskOf ({ 0, 1, 3, 5, 6, 8, 10 }));
    static_assert (intervalMasks[10] == maskOf ({ 0, 2, 4, 7, 9 }));
    static_assert (intervalMasks[11] == maskOf ({ 0, 3, 5, 7, 10 }));
    static_assert (intervalMasks[12] == maskOf ({ 0, 3, 5, 6, 7, 10 }));
} // namespace

uint16_t scaleMask (int scaleIndex, int key)
{
    const unsigned row = intervalMasks[(std::size_t) (scaleIndex < 0 ? 0 : scaleIndex > 14 ? 14 : scaleIndex)];
    const int k = ((key % 12) + 12) % 12;
    // Rotate the twelve pitch classes up by the key.
    return (uint16_t) (((row << k) | (row >> (12 - k))) & 0xFFFu);
}

} // namespace quoramel
