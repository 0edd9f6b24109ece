#pragma once

namespace quoramel
{

// sourceOscillator's waveform for `count` phases at one increment, four side by side: the
// same arithmetic per sample (OscillatorShape.h holds it once for both), with every branch
// taken as a choice between lanes. sourceOscillator is its scalar reference. count >= 0.
void oscillatorWaves (const double* phases, double increment, float shape, float* out, int count);

} // namespace quoramel
