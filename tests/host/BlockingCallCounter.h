#pragma once

namespace quoramel::test
{

struct BlockingCalls
{
    long sleeps = 0, locks = 0, waits = 0;
};

// Counts the sleeps, mutex locks and semaphore waits made by the calling thread while alive.
class ScopedBlockingCallCount
{
public:
    ScopedBlockingCallCount();
    ~ScopedBlockingCallCount();
    BlockingCalls count() const;

    ScopedBlockingCallCount (const ScopedBlockingCallCount&) = delete;
    ScopedBlockingCallCount& operator= (const ScopedBlockingCallCount&) = delete;

private:
    BlockingCalls start;
};

} // namespace quoramel::test
