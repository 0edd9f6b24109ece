#pragma once

#include <cstdint>

namespace quoramel
{

// Pitch classes (bit k = class k, C = bit 0) that a fixed scale 0…12 allows in a key 0…11.
// Thread-safe and allocation-free: the intervals are constant data.
uint16_t scaleMask (int scaleIndex, int key);

} // namespace quoramel
