// Counts, per thread, the calls that can block a real-time thread besides the heap: sleeps,
// mutex locks and semaphore waits. Interposed in the test program, so that a plug-in loaded
// into it calls these first; each forwards to the C library's own.
#include "BlockingCallCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace
{
thread_local bool counting = false;
thread_local quoramel::test::BlockingCalls calls;

template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

void noteSleep()
{
    if (counting)
        ++calls.sleeps;
}
} // namespace

extern "C"
{
    int nanosleep (const timespec* duration, timespec* left)
    {
        noteSleep();
        static const auto real = next<int (*) (const timespec*, timespec*)> ("nanosleep");
        return real (duration, left);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* duration, timespec* left)
    {
        noteSleep();
        static const auto real = next<int (*) (clockid_t, int, const timespec*, timespec*)> ("clock_nanosleep");
        return real (clock, flags, duration, left);
    }

    int usleep (useconds_t micros)
    {
        noteSleep();
        static const auto real = next<int (*) (useconds_t)> ("usleep");
        return real (micros);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (counting)
            ++calls.locks;
        static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
        return real (mutex);
    }

    int sem_wait (sem_t* semaphore)
    {
        if (counting)
            ++calls.waits;
        static const auto real = next<int (*) (sem_t*)> ("sem_wait");
        return real (semaphore);
    }
}

namespace quoramel::test
{

ScopedBlockingCallCount::ScopedBlockingCallCount() : start (calls)
{
    counting = true;
}

ScopedBlockingCallCount::~ScopedBlockingCallCount()
{
    counting = false;
}

BlockingCalls ScopedBlockingCallCount::count() const
{
    return { calls.sleeps - start.sleeps, calls.locks - start.locks, calls.waits - start.waits };
}

} // namespace quoramel::test
