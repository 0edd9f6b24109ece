#pragma once

namespace quoramel::test
{

// False in sanitizer builds, whose allocator cannot be interposed: allocation tests skip there.
constexpr bool allocationsCanBeCounted = ! QUORAMEL_SANITIZED;

// Counts calls into the heap (malloc, calloc, realloc, free and everything built on them,
// operator new and delete included, a free of a null pointer too) made by the calling thread
// while a ScopedAllocationCount is alive.
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    long count() const;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    long start;
};

} // namespace quoramel::test
