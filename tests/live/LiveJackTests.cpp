// The Standalone's JACK device and its keeper against a real JACK server (the dummy back end, no
// sound card): the app's ports are its channels whatever is connected, its saved setup and the
// latency it shows do not follow the connections, its MIDI port plays at the frame, and when the
// server goes and comes back the chosen device returns by itself.
#include "standalone/LiveDeviceKeeper.h"
#include "standalone/LiveJackDevice.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's own message pump
}

using namespace quoramel;

namespace
{
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Waits up to `milliseconds`, pumping messages, until `done` holds.
template <typename Condition>
bool pumpUntil (Condition&& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        if (done())
            return true;
        pump (20);
    }
    return done();
}

// jackd with a name of its own, so that no other server on the machine is touched. Stopped as a
// performer stops it, with SIGTERM: a killed server stays in JACK's registry, which holds few.
class JackServer
{
public:
    JackServer() : name ("quoramel-test-" + juce::String (getpid()) + "-" + juce::String (++count))
    {
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    }
    ~JackServer() { stop(); }

    bool start()
    {
        const char* argv[] { "jackd", "--no-realtime", "-n", name.toRawUTF8(), "-d", "dummy", "-r", "48000", "-p", "256",
                             "-C", "2", "-P", "2", nullptr };
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int failed = posix_spawnp (&pid, "jackd", &quiet, nullptr, const_cast<char* const*> (argv), environ);
        posix_spawn_file_actions_destroy (&quiet);
        if (failed != 0)
        {
            pid = -1;
            return false;
        }
        for (int tries = 0; tries < 100; ++tries)
        {
            jack_status_t status {};
            if (auto* probe = jack_client_open ("quoramel-probe-start", JackNoStartServer, &status))
            {
                jack_client_close (probe);
                return true;
            }
            juce::Thread::sleep (100);
        }
        return false;
    }

    void stop()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        pid = -1;
    }

    const juce::String name;

private:
    static inline int count = 0;
    pid_t pid = -1;
};

// Another JACK client: plays a constant on its audio port, a note on its MIDI port when asked.
class Probe
{
public:
    Probe()
    {
        jack_status_t status {};
        client = jack_client_open ("quoramel-probe", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        play = jack_port_register (client, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        notes = jack_port_register (client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, process, this);
        jack_activate (client);
    }
    ~Probe()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool connect (const char* from, const char* to) { return jack_connect (client, from, to) == 0; }
    bool disconnect (const char* from, const char* to) { return jack_disconnect (client, from, to) == 0; }

    jack_client_t* client = nullptr;
    std::atomic<bool> sendNote { false };
    static constexpr float level = 0.5f;
    static constexpr jack_nframes_t noteFrame = 100;

private:
    static int process (jack_nframes_t n, void* self)
    {
        auto& p = *static_cast<Probe*> (self);
        auto* out = static_cast<float*> (jack_port_get_buffer (p.play, n));
        std::fill (out, out + n, level);
        void* midi = jack_port_get_buffer (p.notes, n);
        jack_midi_clear_buffer (midi);
        if (p.sendNote.exchange (false))
        {
            const jack_midi_data_t noteOn[] { 0x90, 64, 100 };
            jack_midi_event_write (midi, noteFrame, noteOn, 3);
        }
        return 0;
    }

    jack_port_t *play = nullptr, *notes = nullptr;
};

// What the device hands its callback: how many inputs, and each input's last sample.
struct Recorder : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut, int n,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        inputs.store (numIn);
        for (int c = 0; c < std::min (numIn, 2); ++c)
            last[(size_t) c].store (in[c][n - 1]);
        for (int c = 0; c < numOut; ++c)
            std::fill (out[c], out[c] + n, 0.0f);
        cycles.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<int> inputs { -1 }, cycles { 0 };
    std::array<std::atomic<float>, 2> last {};
};

struct NoteCatcher : CycleMidiReceiver
{
    void receiveCycleMidi (const juce::MidiBuffer& events) override
    {
        for (const auto e : events)
            if (e.numBytes == 3 && e.data[0] == 0x90)
            {
                note.store (e.data[1]);
                frame.store (e.samplePosition);
            }
    }
    std::atomic<int> note { -1 }, frame { -1 };
};

std::unique_ptr<juce::XmlElement> jackSetup()
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", "JACK");
    xml->setAttribute ("audioInputDeviceName", "system");
    xml->setAttribute ("audioOutputDeviceName", "system");
    xml->setAttribute ("audioDeviceInChans", "11");
    xml->setAttribute ("audioDeviceOutChans", "11");
    return xml;
}

struct LiveJack : ::testing::Test
{
    void SetUp() override
    {
        if (! juce::File ("/usr/bin/jackd").existsAsFile())
            GTEST_SKIP() << "no jackd here (Debian's jackd2)";
        ASSERT_TRUE (server.start()) << "jackd did not start";
        settings.setDeviceSetup (jackSetup().get());
        ASSERT_TRUE (settings.save());
        devices.addAudioCallback (&recorder);
    }
    void TearDown() override
    {
        devices.removeAudioCallback (&recorder);
        devices.closeAudioDevice();
    }

    bool running() { return keeper.isDeviceRunning() && pumpUntil ([this] { return recorder.cycles.load() > 4; }, 3000); }

    JackServer server;
    const juce::TemporaryFile file { ".settings" };
    LiveSettings settings { file.getFile() };
    NoteCatcher notes;
    Recorder recorder;
    LiveDeviceManager devices { &notes };
    LiveDeviceKeeper keeper { devices, settings };
};
} // namespace

// JUCE's own JACK device makes the connected ports its channels: the carrier patched first became
// the voice, a recovery saved no channels at all, the round trip shown changed with a cable. Here
// the app's in_N is channel N, and connections change neither the channels, the saved setup nor
// the latency shown; the MIDI port's note arrives at its frame.
TEST_F (LiveJack, ThePortsAreTheChannelsWhateverIsConnected)
{
    keeper.open();
    ASSERT_TRUE (running());
    auto* device = devices.getCurrentAudioDevice();
    EXPECT_NE (dynamic_cast<LiveJackDeviceType*> (devices.getCurrentDeviceTypeObject()), nullptr);
    const int latency = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples();
    EXPECT_GT (latency, 0);

    Probe probe;
    ASSERT_NE (probe.client, nullptr);
    EXPECT_NE (jack_port_by_name (probe.client, "Quoramel:midi_in"), nullptr);
    for (const char* port : { "1", "2" })
        probe.disconnect ((juce::String ("system:capture_") + port).toRawUTF8(), (juce::String ("Quoramel:in_") + port).toRawUTF8());
    ASSERT_TRUE (probe.connect ("quoramel-probe:play", "Quoramel:in_2"));
    EXPECT_TRUE (probe.connect ("quoramel-probe:notes", "Quoramel:midi_in"));
    pump (500); // connection changes reach the app's message thread

    EXPECT_TRUE (keeper.isDeviceRunning());
    EXPECT_EQ (device->getActiveInputChannels().toInteger(), 3);
    EXPECT_TRUE (pumpUntil ([this] { return recorder.inputs.load() == 2 && recorder.last[1].load() == Probe::level; }, 2000))
        << "in_2 is not the callback's second input";
    EXPECT_EQ (recorder.last[0].load(), 0.0f) << "in_1, unconnected, must be silent";
    EXPECT_EQ (device->getInputLatencyInSamples() + device->getOutputLatencyInSamples(), latency);
    ASSERT_NE (devices.createStateXml(), nullptr);
    EXPECT_EQ (devices.createStateXml()->getStringAttribute ("audioDeviceInChans"), "11");

    probe.sendNote.store (true);
    EXPECT_TRUE (pumpUntil ([this] { return notes.note.load() == 64; }, 2000));
    EXPECT_EQ (notes.frame.load(), (int) Probe::noteFrame);
}

// Performers restart JACK to change interface or period: the chosen device comes back by itself
// within a few seconds of the server, its setup as chosen; so does an app started before its server.
TEST_F (LiveJack, TheChosenDeviceComesBackAfterTheServer)
{
    keeper.open();
    ASSERT_TRUE (running());
    server.stop();
    EXPECT_TRUE (pumpUntil ([this] { return ! keeper.isDeviceRunning(); }, 5000)) << "the device did not notice";
    EXPECT_EQ (keeper.waitingFor(), "JACK");
    pump (1500); // a few attempts with no server
    ASSERT_NE (keeper.getChosenSetup(), nullptr);
    EXPECT_EQ (keeper.getChosenSetup()->getStringAttribute ("audioDeviceInChans"), "11");

    ASSERT_TRUE (server.start());
    const auto back = juce::Time::getMillisecondCounter();
    recorder.cycles.store (0);
    EXPECT_TRUE (pumpUntil ([this] { return keeper.isDeviceRunning() && recorder.cycles.load() > 4; }, 5000));
    std::printf ("back %u ms after the server\n", juce::Time::getMillisecondCounter() - back);
    EXPECT_EQ (devices.getCurrentAudioDevice()->getActiveInputChannels().toInteger(), 3);
    const auto saved = LiveSettings (file.getFile()).getDeviceSetup();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("audioDeviceInChans"), "11") << "what ran while the server was away was saved";
}

TEST_F (LiveJack, AnAppStartedBeforeItsServerAttachesWhenItComes)
{
    server.stop();
    keeper.open();
    EXPECT_FALSE (keeper.isDeviceRunning());
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "fell back to another device";
    ASSERT_TRUE (server.start());
    EXPECT_TRUE (pumpUntil ([this] { return keeper.isDeviceRunning() && recorder.cycles.load() > 4; }, 5000));
}
