#pragma once

#include <juce_core/juce_core.h>

namespace quoramel
{

// Which of the audio device's input channels carry the voice and which the carrier (the sound the
// voice shapes in SIDECHAIN mode), for the Standalone played live. Channels count from 0; a voice
// or carrier of two channels takes `first` and the one after it. No carrier: count 0.
struct LiveRouting
{
    int voiceFirst = 0, voiceCount = 1;
    int carrierFirst = 0, carrierCount = 0;

    // "voice=1,carrier=3+4" (channels as the device's settings number them, from 1); "carrier=none".
    juce::String toString() const;
    // Whatever does not parse gives the default: the voice on input 1, no carrier.
    static LiveRouting fromString (const juce::String&);

    // Whether a device with this many input channels has every channel the routing names.
    bool fits (int deviceInputs) const;
    bool hasCarrier() const { return carrierCount > 0; }

    bool operator== (const LiveRouting& o) const
    {
        return voiceFirst == o.voiceFirst && voiceCount == o.voiceCount && carrierFirst == o.carrierFirst
            && carrierCount == o.carrierCount;
    }
    bool operator!= (const LiveRouting& o) const { return ! operator== (o); }
};

} // namespace quoramel
