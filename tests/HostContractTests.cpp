#include "ProcessorHarness.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

TEST (HostContract, IdentityAndFlags)
{
    QuoramelProcessor p;
    EXPECT_EQ (p.getName(), "Quoramel");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Quoramel"); // validators fail a program without a name

    // These two stop the test on failure, because getBus returns null for an index out of range
    // and the lines below dereference it.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (HostContract, BusLayouts)
{
    struct Case
    {
        int in, out, side;
        bool accepted;
    };
    const std::vector<Case> cases {
        { 2, 2, 0, true }, { 1, 1, 0, true },  { 1, 2, 0, true },  { 2, 1, 0, true },  { 2, 2, 1, true },
        { 2, 2, 2, true }, { 2, 6, 0, false }, { 6, 2, 0, false }, { 2, 2, 4, false }, { 0, 2, 0, false },
        { 2, 0, 0, false },
    };
    QuoramelProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (channelSet (c.in));
        // JUCE refuses a layout whose number of buses differs from the processor's, so the
        // sidechain is added even with 0 channels, and second, to match bus index 1.
        layout.inputBuses.add (channelSet (c.side));
        layout.outputBuses.add (channelSet (c.out));
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in << " in, " << c.out << " out, " << c.side
                                                                     << " sidechain";
    }
}

TEST (HostContract, LatencyFollowsSourceAndRate)
{
    struct Case
    {
        double rate;
        int source, latency;
        bool live = false;
    };
    // Live, VOICE carries what the other sources carry: the rate adapter's latency alone.
    const std::vector<Case> cases {
        { 44100, voiceSource, 3528 }, { 44100, midiSource, 0 },     { 44100, sidechainSource, 0 },
        { 48000, voiceSource, 3840 }, { 96000, voiceSource, 7744 }, { 96000, midiSource, 64 },
        { 96000, sidechainSource, 64 }, { 192000, voiceSource, 4 * 3840 + 190 }, { 192000, midiSource, 190 },
        { 44100, voiceSource, 0, true }, { 48000, voiceSource, 0, true }, { 96000, voiceSource, 64, true },
        { 192000, voiceSource, 190, true }, { 48000, midiSource, 0, true }, { 96000, sidechainSource, 64, true },
    };
    for (const auto& c : cases)
    {
        Harness h (c.rate);
        h.set (Param::mode, (float) c.source);
        h.set (Param::live, c.live ? 1.0f : 0.0f);
        h.prepare();
        EXPECT_EQ (h.processor.getLatencySamples(), c.latency) << c.rate << " Hz, source " << c.source << (c.live ? ", live" : "");
    }
}

namespace
{
// Counts the notifications that tell the host of a new latency.
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        notifications += d.latencyChanged ? 1 : 0;
    }
    int notifications = 0;
};
} // namespace

// Turning live on or off in VOICE is a switch: the old sound fades out, the look-ahead comes or
// goes at the block that finds the fade at 0, the dry path is cleared with it, and the host
// hears of the new latency from the timer. In MIDI it changes nothing.
TEST (HostContract, TheLiveSwitchReachesTheHostAsALatencyChange)
{
    Harness h (48000, 512);
    LatencyListener listener;
    h.processor.addListener (&listener);
    ASSERT_EQ (h.processor.getLatencySamples(), 3840);

    const auto playAndReport = [&h] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            auto b = h.makeBuffer();
            h.process (b);
        }
        h.processor.timerCallback();
    };
    for (const bool live : { true, false, true })
    {
        h.set (Param::live, live ? 1.0f : 0.0f);
        playAndReport (3);
        EXPECT_EQ (h.processor.getLatencySamples(), live ? 0 : 3840) << (live ? "live" : "look-ahead");
    }
    EXPECT_EQ (listener.notifications, 3);

    h.set (Param::mode, midiSource);
    playAndReport (3);
    h.set (Param::live, 0.0f);
    playAndReport (3);
    EXPECT_EQ (h.processor.getLatencySamples(), 0);
    EXPECT_EQ (listener.notifications, 3); // VOICE live and MIDI both carry 0
    h.processor.removeListener (&listener);
}

TEST (HostContract, PreparingTwiceSendsOneLatencyNotification)
{
    LatencyListener listener;

    QuoramelProcessor p;
    p.addListener (&listener);
    p.prepareToPlay (44100, 512);
    p.prepareToPlay (44100, 512);
    EXPECT_EQ (p.getLatencySamples(), 3528);
    EXPECT_EQ (listener.notifications, 1);
    p.removeListener (&listener);
}

// The Standalone offers ALSA and JACK, as the README says: JACK is compiled in and its library
// loaded only when it runs, so its device type is listed whether JACK is installed or not.
TEST (HostContract, TheStandaloneOffersAlsaAndJack)
{
    juce::AudioDeviceManager devices;
    // The array owns the types and deletes them; listing them opens no device.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    devices.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* t : types)
        names.add (t->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ").toStdString();
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ").toStdString();
}
