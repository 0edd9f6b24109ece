#include "../AnalysisKernels.h"
#include "KernelBuild.h"

namespace quoramel
{

std::atomic<bool> kernels::wideAllowed { true };

void allowWideKernels (bool allowed)
{
    kernels::wideAllowed.store (allowed, std::memory_order_relaxed);
}

} // namespace quoramel
