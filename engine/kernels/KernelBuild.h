#pragma once

// What every hot loop's file shares: how it is built twice on x86-64, the vector types its
// bodies use, and the checks of its preconditions. Include it in kernel files only.

#include <atomic>

// The loader picks the AVX2 build of a hot loop through an ifunc resolver, on any processor with
// the x86-64-v3 features (AVX2, FMA and the rest), whoever made it. Sanitizers instrument the
// resolver, which then runs before their runtime is up: sanitizer builds keep the baseline,
// however the sanitizer was asked for (the project's option or flags of one's own). GCC names
// the x86-64-v3 level from version 12.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUORAMEL_SANITIZER_IN_USE 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define QUORAMEL_SANITIZER_IN_USE 1
 #endif
#endif
#ifndef QUORAMEL_SANITIZER_IN_USE
 #define QUORAMEL_SANITIZER_IN_USE 0
#endif

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && __GNUC__ >= 12 && ! defined(__clang__) \
    && ! QUORAMEL_SANITIZED && ! QUORAMEL_SANITIZER_IN_USE && ! QUORAMEL_BASELINE_ONLY
 #define QUORAMEL_WITH_AVX2_CLONE __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
 #define QUORAMEL_CLONED 1
#else
 #define QUORAMEL_WITH_AVX2_CLONE
 #define QUORAMEL_CLONED 0
#endif

// Pieces inlined into each build of a kernel: on their own they would be built for the
// baseline only, and pass vectors the AVX2 build holds in registers the baseline way.
#define QUORAMEL_LANES inline __attribute__ ((always_inline))

// No fused multiply-adds: the cascade does each band's arithmetic exactly as a band does it
// alone, so that how a signal is cut into blocks never changes what comes out. clang takes no
// optimize attribute; there the engine's own flags already keep these bodies unfused (clang
// makes no AVX2 clones, and elsewhere nothing in the engine fuses).
#if defined(__clang__)
 #define QUORAMEL_UNFUSED
#else
 #define QUORAMEL_UNFUSED __attribute__ ((optimize ("fp-contract=off")))
#endif

// A hint to GCC's loop optimiser, which clang does without.
#if defined(__clang__)
 #define QUORAMEL_NO_PREDICTIVE_COMMONING
#else
 #define QUORAMEL_NO_PREDICTIVE_COMMONING __attribute__ ((optimize ("no-predictive-commoning")))
#endif

// A kernel's precondition: checked in the tests' builds, where a call outside it goes to
// kernels::preconditionFailed (which stops the program, naming the kernel); free in a release.
#if QUORAMEL_ENGINE_CHECKS
 #define QUORAMEL_EXPECTS(condition)                                                                                    \
     do                                                                                                                 \
     {                                                                                                                  \
         if (! (condition))                                                                                             \
             ::quoramel::kernels::preconditionFailed (__func__, #condition);                                            \
     } while (false)
#else
 #define QUORAMEL_EXPECTS(condition) ((void) 0)
#endif

// Vectors pass between the kernels' inlined pieces only, never across a call between builds.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace quoramel::kernels
{

// Vectors of doubles that may sit at any 8-byte boundary and alias plain doubles.
typedef double Quad __attribute__ ((vector_size (32), aligned (8), may_alias));
typedef double Pair __attribute__ ((vector_size (16), aligned (8), may_alias));
typedef double AlignedPair __attribute__ ((vector_size (16), may_alias)); // on a 16-byte boundary
typedef float Oct __attribute__ ((vector_size (32)));
typedef int OctInts __attribute__ ((vector_size (32)));
typedef float Quartet __attribute__ ((vector_size (16)));
typedef int QuartetInts __attribute__ ((vector_size (16)));
typedef float UnalignedQuartet __attribute__ ((vector_size (16), aligned (4), may_alias));

template <typename V> struct LanesOf;
template <> struct LanesOf<Oct> { static constexpr int count = 8; typedef OctInts Ints; };
template <> struct LanesOf<Quartet> { static constexpr int count = 4; typedef QuartetInts Ints; };

QUORAMEL_LANES Quad splat (double x) { return Quad { x, x, x, x }; }

// Four floats as doubles. Built lane by lane, GCC makes it one conversion from memory; a
// converted vector it makes in halves.
QUORAMEL_LANES Quad widened (const float* x) { return Quad { x[0], x[1], x[2], x[3] }; }

// False sends the kernels to their baseline bodies (allowWideKernels).
extern std::atomic<bool> wideAllowed;

// Reports a kernel called outside its precondition to the handler in use (see
// setKernelPreconditionHandler); the default prints both and aborts.
void preconditionFailed (const char* function, const char* condition);

// Where a kernel has two bodies, one for 32-byte registers and one for the baseline's sixteen
// 16-byte ones, both builds hold both: this says which one the build the loader chose is for.
QUORAMEL_LANES bool wideRegisters()
{
#if QUORAMEL_CLONED
    return __builtin_cpu_supports ("x86-64-v3") && wideAllowed.load (std::memory_order_relaxed);
#else
    return false;
#endif
}

} // namespace quoramel::kernels
