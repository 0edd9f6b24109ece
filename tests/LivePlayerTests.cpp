// The Standalone played live: the device's inputs routed to the voice and the carrier, and the
// routing as the settings keep it.
#include "AllocationCounter.h"
#include "TestSignals.h"
#include "processor/QuoramelProcessor.h"
#include "standalone/LivePlayer.h"
#include "standalone/LiveSettings.h"
#include "standalone/OutputCeiling.h"
#include "standalone/TerminationRequest.h"

#include <csignal>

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
                in[0][(size_t) i] = voiceGain * vowel (sample + i, 48000.0);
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
    float voiceGain = 0.5f;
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

// A device hands the callback its active inputs only, packed together (JUCE's JACK device makes
// the connected ports its active ones). With only the carrier's input 2 active, the callback's
// first channel is the carrier: the voice, input 1, must hear silence, not the carrier (a drone
// through the PA), and the carrier must still reach the sidechain.
TEST (LivePlayer, InputNIsTheDevicesInputNWhateverElseItHandsOver)
{
    QuoramelProcessor processor;
    LivePlayer player (processor);
    player.setRouting ({ 0, 1, 1, 1 });
    player.setInputMuted (false);
    player.prepare (48000.0, 256);
    juce::BigInteger onlyInput2;
    onlyInput2.setBit (1);
    player.setActiveInputs (onlyInput2);

    std::vector<float> carrier (256), left (256), right (256), out;
    for (long sample = 0; sample < 48000; sample += 256)
    {
        for (int i = 0; i < 256; ++i)
            carrier[(size_t) i] = saw (sample + i, 48000.0);
        const float* inputs[] { carrier.data() };
        float* outputs[] { left.data(), right.data() };
        player.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
        out.insert (out.end(), left.begin(), left.end());
    }
    EXPECT_LT (levelDb (out, 0.0, 1.0, 48000.0), -90.0) << "the carrier was taken for the voice";
    EXPECT_EQ (processor.displaySource.load(), sidechainSource) << "the carrier did not reach the sidechain";
    player.audioDeviceStopped();
}

// The output ceiling, on by default: a singer close to the microphone and the output turned up
// 10 dB, and no sample of either channel passes -1 dBFS; the strip hears how deep it reduced.
TEST (LivePlayer, TheCeilingHoldsAHotOutputUnderMinusOneDbfs)
{
    FourInputDevice device ({ 0, 1, 2, 2 });
    device.voiceGain = 2.0f;
    EXPECT_TRUE (device.player.isCeilingOn());
    device.processor.parameters.getParameter ("output")->setValueNotifyingHost (
        device.processor.parameters.getParameter ("output")->convertTo0to1 (10.0f));
    const auto out = device.play (2.0);
    const float ceiling = std::pow (10.0f, -1.0f / 20.0f);
    float peak = 0.0f;
    for (float x : out)
        peak = std::max (peak, std::abs (x));
    EXPECT_LE (peak, ceiling * 1.000001f);
    EXPECT_GT (peak, 0.8f * ceiling) << "the output was not hot enough to test the ceiling";
    EXPECT_GT (device.player.takeCeilingReductionDb(), 1.0f);

    device.player.setCeilingOn (false);
    float unlimited = 0.0f;
    for (float x : device.play (1.0))
        unlimited = std::max (unlimited, std::abs (x));
    EXPECT_GT (unlimited, 1.0f) << "switched off, the ceiling still limits";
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

// The ceiling at every rate a device may run: at most 2 ms late; below -1 dBFS it passes the
// sound untouched, only delayed; above it, no sample of either channel gets through, however
// sudden (a full-scale click, a burst 12 dB over), and what is not a number comes out as silence.
TEST (OutputCeiling, AddsAtMostTwoMillisecondsAndNeverLetsASamplePast)
{
    const float ceiling = std::pow (10.0f, OutputCeiling::ceilingDb / 20.0f);
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        OutputCeiling limiter;
        limiter.prepare (rate);
        const int latency = limiter.latencySamples();
        EXPECT_GT (latency, 0);
        EXPECT_LE (latency, (int) (0.002 * rate));

        // Quiet: the same samples, `latency` later.
        std::vector<float> left (4096), right (4096);
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = 0.8f * (float) std::sin (0.01 * (double) i);
            right[i] = -left[i];
        }
        auto l = left, r = right;
        limiter.process (l.data(), r.data(), (int) l.size());
        for (size_t i = (size_t) latency; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], left[i - (size_t) latency]) << "sample " << i;
            ASSERT_EQ (r[i], right[i - (size_t) latency]) << "sample " << i;
        }
        EXPECT_EQ (limiter.takeGainReductionDb(), 0.0f);

        // Loud: a sine 12 dB over, single full-scale clicks, and a sample that is not a number.
        juce::Random random (7);
        std::vector<float> loud (8192), other (8192);
        for (size_t i = 0; i < loud.size(); ++i)
        {
            loud[i] = 4.0f * (float) std::sin (0.05 * (double) i) * (i % 3000 < 1500 ? 1.0f : 0.1f);
            other[i] = random.nextFloat() * 0.2f;
        }
        loud[5000] = 1.0f;
        other[6001] = -30.0f;
        other[7000] = std::numeric_limits<float>::quiet_NaN();
        float peak = 0.0f;
        for (size_t at = 0; at < loud.size(); at += 100) // in blocks of 100, as a device might call
        {
            const int n = (int) std::min<size_t> (100, loud.size() - at);
            limiter.process (loud.data() + at, other.data() + at, n);
        }
        for (size_t i = 0; i < loud.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (loud[i]) && std::isfinite (other[i])) << "sample " << i;
            peak = std::max ({ peak, std::abs (loud[i]), std::abs (other[i]) });
        }
        EXPECT_LE (peak, ceiling * 1.000001f);
        EXPECT_GT (peak, 0.95f * ceiling) << "the limiter held the sound far under its ceiling";
        EXPECT_GT (limiter.takeGainReductionDb(), 12.0f);
    }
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

    // Only a plain "unmuted" unmutes: any other entry keeps the feedback guard on.
    for (const char* entry : { "maybe", "", "2", "yes", "0x0", "-0", "true", "1" })
    {
        ASSERT_TRUE (file.replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"inputMuted\" val=\"") + entry + "\"/></PROPERTIES>"));
        EXPECT_TRUE (LiveSettings (file).isInputMuted()) << "inputMuted=\"" << entry << "\"";
    }
    for (const char* entry : { "0", "false" })
    {
        ASSERT_TRUE (file.replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"inputMuted\" val=\"") + entry + "\"/></PROPERTIES>"));
        EXPECT_FALSE (LiveSettings (file).isInputMuted()) << "inputMuted=\"" << entry << "\"";
    }
}

// A session manager's SIGTERM asks the app to quit as its window's close button does (which keeps
// the settings); the default handler, which would end the process with nothing saved, comes back
// when the app's goes.
TEST (TerminationRequest, SigtermAsksToQuitInsteadOfKillingTheApp)
{
    int requests = 0;
    {
        TerminationRequest request ([&requests] { ++requests; });
        request.poll();
        EXPECT_EQ (requests, 0);
        ASSERT_EQ (std::raise (SIGTERM), 0);
        // A sanitizer's runtime may hand the signal over a moment later.
        for (int tries = 0; tries < 100 && requests == 0; ++tries)
        {
            request.poll();
            if (requests == 0)
                juce::Thread::sleep (10);
        }
        EXPECT_EQ (requests, 1);
        request.poll();
        EXPECT_EQ (requests, 1) << "one signal, one request";
    }
    struct sigaction now {};
    sigaction (SIGTERM, nullptr, &now);
    EXPECT_EQ (now.sa_handler, SIG_DFL);
}
