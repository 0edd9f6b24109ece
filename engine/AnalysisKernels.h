#pragma once

// The engine's hot loops, one header a family (kernels/). On x86-64 Linux each is compiled
// twice, for the baseline instruction set and for AVX2 with FMA, and the loader picks the one
// the processor runs. The lattice, the autocorrelation, the difference function, the frame
// reader, the biquad cascade and the level, loudness and sibilance gains also have a body of their own for the
// baseline's 16-byte registers. Each family also has its plain scalar reference, in `scalar`.

#include "kernels/Biquads.h"
#include "kernels/LevelGains.h"
#include "kernels/Oscillator.h"
#include "kernels/PitchKernels.h"
#include "kernels/PostFilter.h"
#include "kernels/Prediction.h"
#include "kernels/RateConversion.h"
#include "kernels/SibilanceGains.h"
#include "kernels/SynthVoices.h"

namespace quoramel
{

// For the tests: false sends the kernels to the baseline's bodies in either build (true by
// default).
void allowWideKernels (bool allowed);

// For the tests: what a checked build does with a kernel called outside its precondition, given
// the kernel's name and the condition; the handler must not return (nullptr: print and abort, the
// default). Returns the handler it replaces.
typedef void (*KernelPreconditionHandler) (const char* function, const char* condition);
KernelPreconditionHandler setKernelPreconditionHandler (KernelPreconditionHandler handler);

} // namespace quoramel
