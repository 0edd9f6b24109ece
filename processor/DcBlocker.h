#pragma once

#include "../engine/DspBlocks.h"

namespace quoramel
{

// A first-order 10 Hz high-pass at the very front of an input, before anything reads its level:
// a DC offset from a faulty interface or an upstream plug-in would otherwise weigh on the
// compressors and the level followers. It starts settled on the mean of the first block it
// sees, so an offset present from the start makes no step either.
class DcBlocker
{
public:
    // Message thread.
    void prepare (double fs)
    {
        designFirstOrderHighPass (filter, fs, 10.0);
        reset();
    }

    void reset()
    {
        filter.reset();
        settled = false;
    }

    // Audio thread: n samples in place.
    void process (float* samples, int n)
    {
        if (n <= 0)
            return;
        if (! settled)
        {
            // As if the first block's mean level had always been there.
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += samples[i];
            filter.s1 = -filter.b0 * (float) (sum / n);
            settled = true;
        }
        // The state in registers meanwhile: the samples could alias it, as far as the compiler
        // knows, which would keep it in memory.
        Biquad f = filter;
        for (int i = 0; i < n; ++i)
            samples[i] = f.process (samples[i]);
        filter = f;
    }

private:
    Biquad filter;
    bool settled = false;
};

} // namespace quoramel
