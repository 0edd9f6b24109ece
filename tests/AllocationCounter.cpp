// Interposes glibc's allocator for this test program so that allocations and frees made on a
// thread can be counted, whichever API made them (JUCE's HeapBlock uses malloc, the STL operator
// new). A free counts even when it is given a null pointer: it is still a call into the
// allocator, and a real-time checker in a host flags it just the same.
// A sanitizer build brings its own allocator: there nothing is interposed and nothing counted.
#include "AllocationCounter.h"

#include <cstddef>

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

inline void note()
{
    if (counting)
        ++allocations;
}
} // namespace

#if ! QUORAMEL_SANITIZED
extern "C"
{
    void* malloc (std::size_t n)
    {
        note();
        return __libc_malloc (n);
    }

    void* calloc (std::size_t count, std::size_t n)
    {
        note();
        return __libc_calloc (count, n);
    }

    void* realloc (void* p, std::size_t n)
    {
        note();
        return __libc_realloc (p, n);
    }

    void* memalign (std::size_t alignment, std::size_t n)
    {
        note();
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        note();
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t n)
    {
        note();
        *out = __libc_memalign (alignment, n);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        note();
        __libc_free (p);
    }
}

#endif

namespace quoramel::test
{

ScopedAllocationCount::ScopedAllocationCount() : start (allocations)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    counting = false;
}

long ScopedAllocationCount::count() const
{
    return allocations - start;
}

} // namespace quoramel::test
