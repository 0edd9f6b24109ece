#pragma once

#include "../engine/Voicing.h"

namespace quoramel
{

// The record a block starts from for a program 0…4: the values common to every program and
// the program's voicing (RETRO and ROBO use TALK's). The per-block fields keep their defaults.
// Any thread; no allocation.
Voicing programVoicing (int program);

// What `clarity` (in percent) asks of the engine's enhancements and of the low cut. Preparation
// and the callback both take their targets from here, so that a smoother that starts at the
// prepared value finds the callback's target equal to the last bit and does not ramp.
struct ClarityTargets
{
    float formantEmphasis, airAmount, sibilanceLift, voiceBlend, lowCutHz;
};

inline ClarityTargets clarityTargets (float clarityPercent)
{
    const float c = clarityPercent * 0.01f;
    return { c * 0.5f, c * 0.5f, c * 0.3f, c * 1.5f, c * 140.0f };
}

} // namespace quoramel
