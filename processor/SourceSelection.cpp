#include "QuoramelProcessor.h"

namespace quoramel
{

bool QuoramelProcessor::hasNoteOn (const juce::MidiBuffer& midi)
{
    for (const auto event : midi)
        if (event.numBytes >= 3 && (event.data[0] & 0xF0) == 0x90 && event.data[2] != 0)
            return true;
    return false;
}

// What the one-time automatic switch would pick this block, or -1. Sound on the sidechain
// wins over a note in the same block.
int QuoramelProcessor::nextAutomaticSource (bool blockHasNoteOn) const
{
    if (sidechainConnected.load (std::memory_order_relaxed) && sidechainHasSignal)
        return sidechainSource;
    return blockHasNoteOn ? midiSource : -1;
}

void QuoramelProcessor::decideSource (bool blockHasNoteOn)
{
    const int m = readChoice (Param::mode);
    if (m != lastModeParameter)
        requestedSource = lastModeParameter = m;

    if (playsMidiOnly())
    {
        // Another source reached `mode` (automation, the host's own controls): the instrument
        // keeps playing MIDI and the timer puts `mode` back, so the host shows what plays.
        requestedSource = midiSource;
        if (m != midiSource)
            pendingSource.store (midiSource);
    }
    else if (autoSwitchDone.load())
    {
        const int pending = pendingSource.load();
        requestedSource = pending >= 0 ? pending : m;
    }
    else if (const int candidate = nextAutomaticSource (blockHasNoteOn); candidate >= 0)
    {
        // The editor may disarm the switch at any moment; whoever sets the flag first wins.
        bool expected = false;
        if (autoSwitchDone.compare_exchange_strong (expected, true))
        {
            requestedSource = candidate;
            pendingSource.store (candidate);
        }
    }

    requestedLive = isOn (read (Param::live));
    if (! runsRequestedRoute() && sourceFade <= 0.0f)
        switchActiveSource();
}

// Runs at the start of the first block that finds the old source faded out. Turning VOICE's live
// switch is such a switch too: the look-ahead comes or goes, and the latency with it.
void QuoramelProcessor::switchActiveSource()
{
    if (activeSource == midiSource)
        midiSynth.reset();
    activeSource = requestedSource;
    activeLive = requestedLive;
    engine.clearDelayLines();
    std::fill (dryDelay.begin(), dryDelay.end(), 0.0f);
    latencySamples = latencyFor (activeSource, activeLive);
    latencyOfOutput.store (latencySamples, std::memory_order_relaxed);
    pendingLatency.store (latencySamples);
}

// The ring's samples from `at` on, wrapping, to or from `block`.
static void copyToRing (std::vector<float>& ring, int at, const float* block, int count)
{
    const int first = std::min (count, (int) ring.size() - at);
    std::copy_n (block, first, ring.begin() + at);
    std::copy_n (block + first, count - first, ring.begin());
}

static void copyFromRing (const std::vector<float>& ring, int at, float* block, int count)
{
    const int first = std::min (count, (int) ring.size() - at);
    std::copy_n (ring.begin() + at, first, block);
    std::copy_n (ring.begin(), count - first, block + first);
}

void QuoramelProcessor::delayDryVoice (int n)
{
    const int size = (int) dryDelay.size();
    const int d = juce::jlimit (0, size - 1, latencySamples);
    const float* voice = voiceBuffer.getReadPointer (0);
    float* dry = dryBuffer.getWritePointer (0);

    // Each sample goes in before the one d samples older comes out (with no delay, itself). In
    // pieces of at most size - d samples, a piece's writes never reach a sample it still reads.
    for (int done = 0; done < n;)
    {
        const int piece = std::min (n - done, size - d);
        copyToRing (dryDelay, dryDelayWrite, voice + done, piece);
        copyFromRing (dryDelay, (dryDelayWrite + size - d) % size, dry + done, piece);
        dryDelayWrite = (dryDelayWrite + piece) % size;
        done += piece;
    }
}

} // namespace quoramel
