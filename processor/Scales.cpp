#include "Scales.h"

#include <array>
#include <cstddef>
#include <vector>

namespace quoramel
{

using IntervalTable = std::array<std::vector<int>, 15>;

static const IntervalTable& intervalTable()
{
    static const IntervalTable table {
        std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, // CHROMATIC
        { 0, 2, 4, 5, 7, 9, 11 },                                  // MAJOR
        { 0, 2, 3, 5, 7, 8, 10 },                                  // MINOR
        { 0, 2, 3, 5, 7, 8, 11 },                                  // HARMONIC MINOR
        { 0, 2, 3, 5, 7, 9, 11 },                                  // MELODIC MINOR
        { 0, 2, 3, 5, 7, 9, 10 },                                  // DORIAN
        { 0, 1, 3, 5, 7, 8, 10 },                                  // PHRYGIAN
        { 0, 2, 4, 6, 7, 9, 11 },                                  // LYDIAN
        { 0, 2, 4, 5, 7, 9, 10 },                                  // MIXOLYDIAN
        { 0, 1, 3, 5, 6, 8, 10 },                                  // LOCRIAN
        { 0, 2, 4, 7, 9 },                                         // MAJOR PENTA
        { 0, 3, 5, 7, 10 },                                        // MINOR PENTA
        { 0, 3, 5, 6, 7, 10 },                                     // BLUES
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },                  // AUTO
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },                  // AUTO PENTA
    };
    return table;
}

uint16_t scaleMask (int scaleIndex, int key)
{
    const auto& row = intervalTable()[(std::size_t) (scaleIndex < 0 ? 0 : scaleIndex > 14 ? 14 : scaleIndex)];
    const int k = ((key % 12) + 12) % 12;
    uint16_t mask = 0;
    for (int interval : row)
        mask = (uint16_t) (mask | (1u << ((interval + k) % 12)));
    return mask;
}

} // namespace quoramel
