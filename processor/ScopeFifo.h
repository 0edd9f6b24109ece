#pragma once

#include <algorithm>
#include <array>
#include <atomic>

namespace quoramel
{

// Single-producer single-consumer ring of the wet output for the mouth display.
// The audio thread pushes, the display pops; neither ever waits. One slot stays free, so
// at most capacity - 1 samples are queued and samples that do not fit are dropped.
class ScopeFifo
{
public:
    static constexpr int capacity = 8192;

    // Audio thread. Returns the number of samples queued.
    int push (const float* data, int n)
    {
        const int r = readIndex.load (std::memory_order_acquire);
        const int w = writeIndex.load (std::memory_order_relaxed);
        int free = r - w;
        if (free <= 0)
            free += capacity;
        free -= 1;
        const int count = std::min (free, n);
        if (count <= 0)
            return 0;

        const int first = std::min (count, capacity - w);
        std::copy (data, data + first, ring.begin() + w);
        std::copy (data + first, data + count, ring.begin());

        int next = w + count;
        if (next >= capacity)
            next -= capacity;
        writeIndex.store (next, std::memory_order_release);
        return count;
    }

    // Display thread. Returns the number of samples taken.
    int pop (float* dest, int maxCount)
    {
        const int w = writeIndex.load (std::memory_order_acquire);
        int r = readIndex.load (std::memory_order_relaxed);
        int available = w - r;
        if (available < 0)
            available += capacity;
        const int count = std::min (available, maxCount);
        for (int i = 0; i < count; ++i)
        {
            dest[i] = ring[(size_t) r];
            if (++r == capacity)
                r = 0;
        }
        readIndex.store (r, std::memory_order_release);
        return count;
    }

    int numQueued() const
    {
        int n = writeIndex.load() - readIndex.load();
        return n < 0 ? n + capacity : n;
    }

    // Message thread, audio stopped.
    void resetIndices()
    {
        writeIndex.store (0);
        readIndex.store (0);
    }

private:
    std::array<float, capacity> ring {};
    std::atomic<int> writeIndex { 0 }, readIndex { 0 };
};

} // namespace quoramel
