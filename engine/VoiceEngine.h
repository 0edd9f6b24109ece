#pragma once

#include "Voicing.h"

#include <cstdint>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace quoramel
{

// The talk-box engine. For now it is the voice path's frame: it delays the voice by the
// look-ahead and passes it through, so that everything around it (latency, dry/wet
// alignment, the rate the host sees) already behaves as it will with the full chain.
class VoiceEngine
{
public:
    // Message thread. Sizes the delay lines and resets every state; also the engine's full reset.
    void prepare (int maxBlockSize, double hostSampleRate);

    // Audio thread. Processes numSamples of the voice in place; the caller may cut a block
    // into chunks of any size.
    void process (float* samples, int numSamples, const Voicing& voicing);

    // Audio thread. Starts the key detector from a known key (tonic + 12 when minor).
    void seedKey (int keyIndex);

    // Audio thread. Clears both look-ahead lines, as a source switch needs.
    void clearDelayLines();

    int getDecimationFactor() const { return decimationFactor; }
    double getSampleRate() const { return sampleRate; }

    // Published after each call, read by the processor.
    int currentNote = -1;
    int pitchNote = -1;
    bool voiced = false;
    bool gateOpen = false;
    uint16_t autoScaleMask = 0xFFF;
    int keyTonic = 0;
    bool keyIsMinor = false;
    bool keyKnown = false;

private:
    struct DelayLine
    {
        std::vector<float> samples;
        int write = 0;
        void resize (std::size_t length) { samples.assign (length, 0.0f); write = 0; }
        void clear();
        float push (float x, int delay);
    };

    int decimationFactor = 1;
    int hostDelayPerEngineSample = 1;
    int rateAdapterDelay = 0;
    double sampleRate = 44100.0;
    DelayLine voiceDelay, sourceDelay;
};

static_assert (! std::is_polymorphic_v<VoiceEngine>);

} // namespace quoramel
