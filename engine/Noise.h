#pragma once

#include <cstdint>

namespace quoramel
{

// The engine's white noise: a 32-bit xorshift, uniform in [-1, 1). Times 1.732 gives unit RMS.
// Deterministic from its seed; a state of 0 stays 0.
inline float nextNoise (uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) (int32_t) state * (1.0f / 2147483648.0f);
}

// The state `draws` draws of nextNoise on, in at most a thousand or so steps however many.
uint32_t noiseAfter (uint32_t state, uint64_t draws) noexcept;

} // namespace quoramel
