/*
 * Holds two process-wide settings of the kernels: whether wide versions are allowed, and which
 * function hears of a failed precondition. Both are atomic, so any thread may change them.
 */
#include "../AnalysisKernels.h"
#include "KernelBuild.h"

#include <cstdio>
#include <cstdlib>

namespace quoramel
{

std::atomic<bool> kernels::wideAllowed { true };

void allowWideKernels (bool allowed)
{
    kernels::wideAllowed.store (allowed, std::memory_order_relaxed);
}

namespace
{
    void stopTheProgram (const char* function, const char* condition)
    {
        std::fprintf (stderr, "%s: precondition failed: %s\n", function, condition);
        std::abort();
    }

    std::atomic<KernelPreconditionHandler> preconditionHandler { stopTheProgram };
} // namespace

KernelPreconditionHandler setKernelPreconditionHandler (KernelPreconditionHandler handler)
{
    // Returns the handler replaced, for restoring it later; null selects the default, so
    // preconditionFailed needs no null test.
    return preconditionHandler.exchange (handler != nullptr ? handler : stopTheProgram);
}

void kernels::preconditionFailed (const char* function, const char* condition)
{
    preconditionHandler.load() (function, condition);
}

} // namespace quoramel
