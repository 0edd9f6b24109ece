// The Standalone played live: the device's inputs routed to the voice and the carrier, and the
// routing as the settings keep it.
#include "AllocationCounter.h"
#include "TestSignals.h"
#include "processor/QuoramelProcessor.h"
#include "standalone/LivePlayer.h"
#include "standalone/LiveSettings.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

TEST (LiveRouting, ReadsWhatItWritesAndFallsBackOnAnythingElse)
{
    const LiveRouting voiceOnly, pairAndPair { 0, 2, 2, 2 }, oneAndOne { 3, 1, 0, 1 };
    EXPECT_EQ (voiceOnly.toString(), "voice=1,carrier=none");
    EXPECT_EQ (pairAndPair.toString(), "voice=1+2,carrier=3+4");
    for (const auto& r : { voiceOnly, pairAndPair, oneAndOne })
        EXPECT_EQ (LiveRouting::fromString (r.toString()), r) << r.toString();
    for (const char* damaged : { "", "voice=none,carrier=3", "voice=0,carrier=none", "voice=2+4,carrier=none", "voice=1,carrier=x",
                                 "voice=99999999,carrier=none", "voice=-1,carrier=none" })
        EXPECT_EQ (LiveRouting::fromString (damaged), LiveRouting {}) << damaged;
    EXPECT_TRUE (pairAndPair.fits (4));
    EXPECT_FALSE (pairAndPair.fits (3));
}

namespace
{
// A device with four inputs: the voice on input 1, a 110 Hz saw on inputs 3 and 4.
struct FourInputDevice
{
    explicit FourInputDevice (LiveRouting routing) : player (processor)
    {
        player.setRouting (routing);
        player.setInputMuted (false);
        player.prepare (48000.0, 256);
    }
    ~FourInputDevice() { player.audioDeviceStopped(); }

    // Seconds of the device's callbacks; returns the first output channel.
    std::vector<float> play (double seconds)
    {
        std::vector<float> out;
        std::array<std::vector<float>, 4> in;
        std::array<std::vector<float>, 2> o { std::vector<float> (256), std::vector<float> (256) };
        for (auto& c : in)
            c.resize (256);
        for (int block = 0; block < (int) (seconds * 48000.0 / 256); ++block, sample += 256)
        {
            for (int i = 0; i < 256; ++i)
            {
                in[0][(size_t) i] = 0.5f * vowel (sample + i, 48000.0);
                in[1][(size_t) i] = 0.0f;
                in[2][(size_t) i] = in[3][(size_t) i] = 0.3f * saw (sample + i, 48000.0);
            }
            const float* inputs[] { in[0].data(), in[1].data(), in[2].data(), in[3].data() };
            float* outputs[] { o[0].data(), o[1].data() };
            player.audioDeviceIOCallbackWithContext (inputs, 4, outputs, 2, 256, {});
            out.insert (out.end(), o[0].begin(), o[0].end());
        }
        return out;
    }

    QuoramelProcessor processor;
    LivePlayer player;
    long sample = 0;
};
} // namespace

// With a carrier assigned the sidechain bus is enabled and the plug-in switches itself to
// SIDECHAIN, as in a host; without one the sidechain stays disabled and VOICE plays.
TEST (LivePlayer, RoutesTheVoiceAndTheCarrierToTheirBuses)
{
    {
        FourInputDevice device ({ 0, 1, 2, 2 });
        EXPECT_TRUE (device.processor.getBus (true, 1)->isEnabled());
        EXPECT_EQ (device.processor.getBus (true, 0)->getNumberOfChannels(), 1);
        const auto out = device.play (1.0);
        EXPECT_EQ (device.processor.displaySource.load(), sidechainSource);
        EXPECT_GT (levelDb (out, 0.5, 1.0, 48000.0), -40.0);
    }
    {
        FourInputDevice device ({ 0, 1, 0, 0 });
        EXPECT_FALSE (device.processor.getBus (true, 1)->isEnabled());
        device.play (1.0);
        EXPECT_EQ (device.processor.displaySource.load(), voiceSource);
    }
}

// The device's callback, as an audio thread runs it: no heap, with notes arriving from a MIDI input.
TEST (LivePlayer, TheDevicesCallbackNeverAllocates)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer build owns the allocator";
    FourInputDevice device ({ 0, 2, 2, 2 });
    device.play (0.5);
    std::vector<float> in (256, 0.1f), left (256), right (256);
    const float* inputs[] { in.data(), in.data(), in.data(), in.data() };
    float* outputs[] { left.data(), right.data() };
    long allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        if (block % 20 == 0) // a MIDI input's thread
            device.player.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60 + block / 20, 0.8f)
                                                                  .withTimeStamp (0.001 * juce::Time::getMillisecondCounterHiRes()));
        ScopedAllocationCount heap;
        device.player.audioDeviceIOCallbackWithContext (inputs, 4, outputs, 2, 256, {});
        allocations += heap.count();
    }
    EXPECT_EQ (allocations, 0);
}

// The feedback guard: muted, the plug-in hears nothing on any input.
TEST (LivePlayer, AMutedInputIsSilence)
{
    FourInputDevice device ({ 0, 1, 2, 2 });
    device.player.setInputMuted (true);
    const auto out = device.play (1.0);
    EXPECT_LT (levelDb (out, 0.0, 1.0, 48000.0), -90.0);
    EXPECT_EQ (device.processor.displaySource.load(), voiceSource) << "silence switched the source";
}

// What the Standalone keeps comes back from its file; a damaged or missing file gives the first
// start's choices (the inputs muted), never a half-read setup.
TEST (LiveSettings, ComeBackFromTheirFileAndADamagedOneGivesTheFirstStart)
{
    const juce::TemporaryFile temporary (".settings");
    const auto file = temporary.getFile();
    {
        LiveSettings s (file);
        EXPECT_TRUE (s.isInputMuted());
        EXPECT_EQ (s.getRouting(), LiveRouting {});
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        s.setDeviceSetup (&setup);
        s.setRouting ({ 0, 2, 2, 2 });
        s.setInputMuted (false);
        s.setPluginState (juce::MemoryBlock ("state", 5));
        ASSERT_TRUE (s.save());
    }
    {
        const LiveSettings s (file);
        ASSERT_NE (s.getDeviceSetup(), nullptr);
        EXPECT_EQ (s.getDeviceSetup()->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (s.getRouting(), (LiveRouting { 0, 2, 2, 2 }));
        EXPECT_FALSE (s.isInputMuted());
        EXPECT_EQ (s.getPluginState(), juce::MemoryBlock ("state", 5));
    }
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES><VALUE name=\"routing\" val=\"voice=9+2\"/><VALUE name=\"audioSetup\">"
                                       "<NOTASETUP/></VALUE><VALUE name=\"pluginState\" val=\"@@@\"/></PROPERTIES>"));
    const LiveSettings damaged (file);
    EXPECT_EQ (damaged.getRouting(), LiveRouting {});
    EXPECT_EQ (damaged.getDeviceSetup(), nullptr);
    EXPECT_EQ (damaged.getPluginState().getSize(), 0u);
    EXPECT_TRUE (damaged.isInputMuted());
}
