#pragma once

#include "../engine/Voicing.h"

namespace quoramel
{

// The record a block starts from for a program 0…4: the values common to every program and
// the program's voicing (RETRO and ROBO use TALK's). The per-block fields keep their defaults.
// Any thread; no allocation.
Voicing programVoicing (int program);

} // namespace quoramel
