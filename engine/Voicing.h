#pragma once

#include <cstdint>

namespace quoramel
{

// The settings of one engine call: the program's voicing plus the block's user values.
// The engine copies what it caches; it never keeps a pointer to the record.
struct Voicing
{
    uint16_t scaleMask = 0xFFF;   // allowed pitch classes, bit k = pitch class k (C = bit 0)
    int32_t autoKeyMode = 0;      // 0 fixed scale, 1 AUTO, 2 AUTO PENTA
    bool followFreely = false;    // oscillator follows the sung pitch unquantised
    float inputGainDb = 0.0f;     // the mic gain
    const float* source = nullptr; // external excitation for this call; null = internal oscillator
    int32_t delaySamples = 0;     // look-ahead of the voice in engine samples
    float formantEmphasis = 0.0f; // 0 … 1.3
    float airAmount = 0.0f;       // 0 … 1
    float sibilanceLift = 0.0f;   // 0 … 1
    float voiceBlend = 0.0f;      // 0 … 1.5
    float colour = 0.5f;          // 0 … 1
};

} // namespace quoramel
