#include "ProcessorHelpers.h"
#include "ProgramVoicings.h"
#include "QuoramelProcessor.h"

namespace quoramel
{

void QuoramelProcessor::prepareFinishing (double fs, int maxBlock)
{
    deEsser.prepare (fs, maxBlock, read (Param::clarity));
    lowCut.prepare (fs, maxBlock, clarityTargets (read (Param::clarity)).lowCutHz);
}

// Before the engine: the threshold follows the mic gain, so it sits at -12 dB after it. The
// compressor hears the voice without its DC (the dry voice keeps it, as a bypass would).
void QuoramelProcessor::compressVoice (int n)
{
    voiceDcBlocker.process (voiceBuffer.getWritePointer (0), n);
    voiceCompressor.setThreshold (-12.0f - read (Param::mic));
    voiceCompressor.process (voiceBuffer.getWritePointer (0), n);
}

void QuoramelProcessor::glueCompress (int n)
{
    if (currentProgram == retroProgram || currentProgram == roboProgram)
        glueCompressor.process (voiceBuffer.getWritePointer (0), n);
}

// Whether any sample is not a number or of magnitude 32 or more: a NaN fails the comparison
// too, and one test a sample lets the whole block be checked a vector at a time.
static bool runsAway (const float* x, int n)
{
    int away = 0;
    for (int i = 0; i < n; ++i)
        away |= ! (std::abs (x[i]) < 32.0f);
    return away != 0;
}

// A runaway engine (an output of magnitude 32 or more, or not a number) silences the block and
// restarts the engine, which resumes from the last known key.
void QuoramelProcessor::guardAgainstRunaway (int n)
{
    if (const int at = faultInjection.index.exchange (-1); at >= 0 && at < n)
        voiceBuffer.setSample (0, at, faultInjection.value.load());

    if (! runsAway (voiceBuffer.getReadPointer (0), n))
        return;
    voiceBuffer.clear (0, 0, n);
    engine.reset();
    glueCompressor.reset(); // it ran on the runaway output
    keySeedRequest.store (lastKnownKey);
    ++runawayCount;
}

// clarity 100 % is a 140 Hz, 48 dB/octave high-pass; 0 % no filter at all.
void QuoramelProcessor::cutLows (int n)
{
    lowCut.process (voiceBuffer, n, clarityTargets (read (Param::clarity)).lowCutHz);
}

void QuoramelProcessor::controlSibilance (int n)
{
    deEsser.process (voiceBuffer.getWritePointer (0), n, read (Param::clarity));
}

} // namespace quoramel
