// The built LV2 bundle in a small host of our own, on lilv as most Linux hosts are: the ports
// connected as the description says, parameters sent as patch:Set messages, state saved and
// restored through the state interface, the library loaded and unloaded over and over.
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include "../AllocationCounter.h"
#include "BinaryChecks.h"
#include "BlockingCallCounter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quoramel::test;

namespace
{
const std::string pluginUri = QUORAMEL_LV2_URI;
// The built bundle, or an installed one named by QUORAMEL_LV2_BUNDLE (the package test's).
const std::string bundleFolder = std::getenv ("QUORAMEL_LV2_BUNDLE") != nullptr ? std::string (std::getenv ("QUORAMEL_LV2_BUNDLE")) + "/"
                                                                                : QUORAMEL_LV2_BUNDLE;
const std::string library = bundleFolder + "libQuoramel.so";

// The host's URID table, shared by every instance; plug-ins may map from any thread.
struct UridMap
{
    LV2_URID map (const char* uri)
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        if (added)
            uris.push_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// What the host offers every instance: URID mapping, the block-size options and the promise
// that blocks never exceed the maximum.
struct Features
{
    explicit Features (int maxBlock) : maxBlockLength (maxBlock)
    {
        mapData = { &urids, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
        unmapData = { &urids, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };
        const auto intType = urids.map (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        features = { { LV2_URID__map, &mapData }, { LV2_URID__unmap, &unmapData }, { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : features)
            list.push_back (&f);
        list.push_back (nullptr);
    }

    static UridMap urids;
    int32_t maxBlockLength, minBlockLength = 1;
    LV2_URID_Map mapData;
    LV2_URID_Unmap unmapData;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list;
};
UridMap Features::urids;

struct World
{
    World()
    {
        world = lilv_world_new();
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        auto* bundle = lilv_new_file_uri (world, nullptr, bundleFolder.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, pluginUri.c_str());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~World() { lilv_world_free (world); }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
};

// How the host treats the optional sidechain pair: a silent buffer, a null pointer (as JUCE's
// LV2 hosting does) or no connect_port call at all. The LV2 rules allow all three.
enum class Sidechain
{
    silent,
    null,
    unconnected
};

// One instance with its ports connected: the voice on the main input, the sidechain as asked,
// parameters and MIDI through the control sequence.
class Instance
{
public:
    Instance (World& w, double rate, int block, Sidechain sidechain = Sidechain::silent)
        : world (w), features (block), blockSize (block), sampleRate (rate)
    {
        instance = lilv_plugin_instantiate (w.plugin, rate, features.list.data());
        if (instance == nullptr)
            return;
        auto* lw = w.world;
        auto node = [lw] (const char* uri) { return std::unique_ptr<LilvNode, void (*) (LilvNode*)> (lilv_new_uri (lw, uri), lilv_node_free); };
        const auto audio = node (LV2_CORE__AudioPort), control = node (LV2_CORE__ControlPort), atom = node (LV2_ATOM__AtomPort),
                   input = node (LV2_CORE__InputPort);

        const auto ports = lilv_plugin_get_num_ports (w.plugin);
        controls.resize (ports, 0.0f);
        lilv_plugin_get_port_ranges_float (w.plugin, nullptr, nullptr, controls.data());
        for (uint32_t p = 0; p < ports; ++p)
        {
            const auto* port = lilv_plugin_get_port_by_index (w.plugin, p);
            const bool isInput = lilv_port_is_a (w.plugin, port, input.get());
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (w.plugin, port));
            if (lilv_port_is_a (w.plugin, port, audio.get()))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                buffers.emplace_back ((size_t) block, 0.0f);
                // Only the first two inputs are the main input; the other two are the sidechain.
                const bool isSidechain = isInput && audioIn.size() > 2;
                if (! isSidechain || sidechain == Sidechain::silent)
                    lilv_instance_connect_port (instance, p, buffers.back().data());
                else if (sidechain == Sidechain::null)
                    lilv_instance_connect_port (instance, p, nullptr);
                if (isInput && ! isSidechain)
                    mainInputs.push_back (audioIn.size() - 1);
            }
            else if (lilv_port_is_a (w.plugin, port, atom.get()))
            {
                auto& buffer = isInput ? atomIn : atomOut;
                buffer.assign (65536 / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, p, buffer.data());
            }
            else if (lilv_port_is_a (w.plugin, port, control.get()))
            {
                if (symbol == "latency")
                    latencyPort = p;
                lilv_instance_connect_port (instance, p, &controls[p]);
            }
        }
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool ok() const { return instance != nullptr && audioIn.size() == 4 && audioOut.size() == 2 && ! atomIn.empty(); }

    // A parameter change for the next block, in the parameter's own units.
    void set (const char* id, float value) { pending.emplace_back (pluginUri + ":" + id, value); }

    // A MIDI message for the next block.
    void midi (uint8_t status, uint8_t data1, uint8_t data2) { pendingMidi.push_back ({ status, data1, data2 }); }

    // What run() itself called on the calling thread, over every block played so far.
    long runHeapCalls = 0;
    BlockingCalls runBlockingCalls;

    int latency() const { return (int) controls[latencyPort]; }

    // The values the plug-in has told the host so far (patch:Set on its notify port), by id.
    std::map<std::string, float> announced;

    // Plays one block from sample `first`; returns the first output channel.
    std::vector<float> play (long first)
    {
        writeControlSequence();
        for (auto& b : audioIn)
            std::fill (b.begin(), b.end(), 0.0f);
        for (auto c : mainInputs)
            for (int i = 0; i < blockSize; ++i)
                audioIn[c][(size_t) i] = sungVowel (first + i, sampleRate);
        auto* out = reinterpret_cast<LV2_Atom*> (atomOut.data());
        out->size = (uint32_t) (atomOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        out->type = Features::urids.map (LV2_ATOM__Chunk);
        {
            ScopedAllocationCount heap;
            ScopedBlockingCallCount blocking;
            lilv_instance_run (instance, (uint32_t) blockSize);
            const auto b = blocking.count();
            runHeapCalls += heap.count();
            runBlockingCalls.sleeps += b.sleeps;
            runBlockingCalls.locks += b.locks;
            runBlockingCalls.waits += b.waits;
        }
        readNotifications();
        return audioOut[0];
    }

    std::vector<float> playSeconds (double seconds, long first = 0)
    {
        std::vector<float> result;
        for (long n = first; n < first + (long) (seconds * sampleRate); n += blockSize)
        {
            const auto block = play (n);
            result.insert (result.end(), block.begin(), block.end());
        }
        return result;
    }

    LilvState* saveState()
    {
        return lilv_state_new_from_instance (world.plugin, instance, &features.mapData, nullptr, nullptr, nullptr, nullptr,
                                             portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.list.data());
    }

    void restoreState (const LilvState* state) { lilv_state_restore (state, instance, nullptr, nullptr, 0, features.list.data()); }

private:
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto* i = static_cast<Instance*> (self);
        const auto* port = lilv_plugin_get_port_by_symbol (i->world.plugin,
                                                           std::unique_ptr<LilvNode, void (*) (LilvNode*)> (
                                                               lilv_new_string (i->world.world, symbol), lilv_node_free)
                                                               .get());
        if (port == nullptr)
            return nullptr;
        *size = sizeof (float);
        *type = Features::urids.map (LV2_ATOM__Float);
        return &i->controls[lilv_port_get_index (i->world.plugin, port)];
    }

    void readNotifications()
    {
        auto& u = Features::urids;
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*> (atomOut.data());
        if (sequence->atom.type != u.map (LV2_ATOM__Sequence))
            return;
        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != u.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != u.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, u.map (LV2_PATCH__property), &property, u.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != u.map (LV2_ATOM__URID)
                || value->type != u.map (LV2_ATOM__Float))
                continue;
            const std::string uri = u.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            announced[uri.substr (pluginUri.size() + 1)] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    void writeControlSequence()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &features.mapData);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomIn.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        auto& u = Features::urids;
        for (const auto& [property, value] : pending)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, u.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, u.map (property.c_str()));
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        for (const auto& message : pendingMidi)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_atom (&forge, (uint32_t) message.size(), u.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, message.data(), (uint32_t) message.size());
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pending.clear();
        pendingMidi.clear();
    }

    World& world;
    Features features;
    int blockSize;
    double sampleRate;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<size_t> mainInputs;
    std::vector<uint64_t> atomIn, atomOut; // 64-bit aligned, as atoms must be
    std::vector<float> controls;
    uint32_t latencyPort = 0;
    std::vector<std::pair<std::string, float>> pending;
    std::vector<std::array<uint8_t, 3>> pendingMidi;
};

bool isLoaded()
{
    if (auto* still = dlopen (library.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (still);
        return true;
    }
    return false;
}
} // namespace

TEST (Lv2Host, LoadsPlaysAndUnloadsManyTimesWithTwoInstancesAlive)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        {
            World world;
            ASSERT_NE (world.plugin, nullptr) << "lilv does not find " << pluginUri << " in " << bundleFolder;
            const double rate = round % 2 == 0 ? 48000.0 : 96000.0;
            Instance first (world, rate, 256), second (world, rate, 256);
            ASSERT_TRUE (first.ok() && second.ok());
            float peak = 0.0f;
            for (long n = 0; n < (long) (0.4 * rate); n += 256)
                for (auto* instance : { &first, &second })
                    for (float x : instance->play (n))
                    {
                        ASSERT_TRUE (std::isfinite (x));
                        peak = std::max (peak, std::abs (x));
                    }
            EXPECT_GT (peak, 0.01f);
            EXPECT_TRUE (isLoaded());
        }
        EXPECT_FALSE (isLoaded()) << "the library stays mapped after its last instance is gone";
    }
}

// Hosts show what the plug-in tells them: every parameter's value, once it is running, and again
// after a state is restored (without it Ardour's controls read 0, even for `mix` and `on`).
TEST (Lv2Host, TellsTheHostEveryValueAfterStartingAndAfterARestore)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    const auto waitForAnnouncements = [] (Instance& instance, size_t count) {
        for (int wait = 0; wait < 3000 && instance.announced.size() < count; ++wait) // 30 s at most
        {
            instance.play (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    };

    Instance fresh (world, 48000.0, 256);
    ASSERT_TRUE (fresh.ok());
    waitForAnnouncements (fresh, 12);
    const std::map<std::string, float> defaults { { "program", 1 }, { "mic", 0 }, { "output", 0 }, { "mode", 0 },
                                                  { "mix", 100 },   { "clarity", 0 }, { "instru", 0 }, { "color", 50 },
                                                  { "key", 0 },     { "scale", 13 },  { "on", 1 },
                                                  { "live", 0 } };
    for (const auto& [id, value] : defaults)
    {
        ASSERT_TRUE (fresh.announced.count (id)) << id << " never announced";
        EXPECT_FLOAT_EQ (fresh.announced[id], value) << id;
    }

    fresh.set ("mix", 37.0f);
    fresh.set ("program", 4.0f);
    fresh.play (0);
    auto* saved = fresh.saveState();
    Instance reopened (world, 48000.0, 256);
    waitForAnnouncements (reopened, 12);
    reopened.announced.clear();
    reopened.restoreState (saved);
    waitForAnnouncements (reopened, 12);
    EXPECT_EQ (reopened.announced.size(), 12u);
    EXPECT_FLOAT_EQ (reopened.announced["mix"], 37.0f);
    EXPECT_FLOAT_EQ (reopened.announced["program"], 4.0f);
    EXPECT_FLOAT_EQ (reopened.announced["on"], 1.0f);
    lilv_state_free (saved);
}

// Switched off by its `on` parameter, the plug-in passes the voice exactly as late as its
// latency port says; switched on, it sounds and stays finite.
TEST (Lv2Host, RatesAndBlockSizesKeepTheReportedLatencyExact)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    for (const auto& c : rateCases)
    {
        SCOPED_TRACE (::testing::Message() << c);
        Instance instance (world, c.rate, c.block);
        ASSERT_TRUE (instance.ok());
        instance.set ("mode", c.voiceMode ? 0.0f : 2.0f);
        instance.set ("on", 0.0f);
        // The plug-in's message thread reports a new latency, a moment after the block that
        // changed the mode: meanwhile the host keeps playing (silence: the voice starts later).
        for (int wait = 0; wait < 3000 && instance.latency() != expectedLatency (c.rate, c.voiceMode); ++wait)
        {
            instance.play (0);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        const int latency = instance.latency();
        EXPECT_EQ (latency, expectedLatency (c.rate, c.voiceMode));
        const auto dry = instance.playSeconds (0.3);
        expectDryVoiceDelayedBy (dry, latency, c.rate);

        instance.set ("on", 1.0f);
        expectFiniteAndSounding (instance.playSeconds (0.5, (long) dry.size()), c.voiceMode);
    }
}

// A host running faster than real time (an export, freewheeling) compensates the latency the
// port reports after each run: it must be that of the audio the same run wrote, with no wait for
// any timer. Switched off, the output is the voice delayed by exactly that latency (a switch
// empties the delay line), outside the source change's own fades.
TEST (Lv2Host, TheLatencyPortReportsTheAudioOfTheSameRun)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    Instance instance (world, rate, block);
    ASSERT_TRUE (instance.ok());
    instance.set ("on", 0.0f);
    long sample = 0, emptiedAt = 0;
    // Plays a block; how far its output is from the voice delayed by what the port then says.
    const auto playBlock = [&] (int lastLatency) {
        const auto out = instance.play (sample);
        if (instance.latency() != lastLatency)
            emptiedAt = sample;
        float worst = 0.0f;
        for (int i = 0; i < block; ++i)
        {
            const long late = sample + i - instance.latency();
            worst = std::max (worst, std::abs (out[(size_t) i] - (late >= emptiedAt ? sungVowel (late, rate) : 0.0f)));
        }
        sample += block;
        return worst;
    };
    for (int b = 0; b < 40; ++b)
        EXPECT_LT (playBlock (instance.latency()), 1e-6f) << "VOICE, block " << b;
    EXPECT_EQ (instance.latency(), expectedLatency (rate, true));

    for (const bool toVoice : { false, true })
    {
        SCOPED_TRACE (toVoice ? "back to VOICE" : "to SIDECHAIN");
        instance.set ("mode", toVoice ? 0.0f : 2.0f);
        const int target = expectedLatency (rate, toVoice);
        int changedAt = -1;
        for (int b = 0; b < 40; ++b)
        {
            const float error = playBlock (instance.latency());
            if (changedAt < 0 && instance.latency() == target)
                changedAt = b;
            // The old source fades out over 10 ms before the switch, the new one in after it.
            if (changedAt >= 0 && b > changedAt + 2)
                EXPECT_LT (error, 1e-6f) << "block " << b << ", the port reading " << instance.latency();
        }
        EXPECT_GE (changedAt, 0) << "the port never reached " << target;
        EXPECT_LE (changedAt, 3) << "the port moved later than the audio";
    }
}

// Random values sent as a host's automation survive the state interface: a fresh instance
// restored from the saved state saves the same state again and plays the same sound.
TEST (Lv2Host, RandomStateRoundTripsToTheSameStateAndSound)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    std::mt19937 rng (1216);
    const std::vector<std::pair<const char*, std::pair<float, float>>> ranges {
        { "program", { 0, 4 } }, { "mic", { -24, 24 } }, { "output", { -40, 10 } }, { "mode", { 0, 2 } },
        { "mix", { 0, 100 } },   { "clarity", { 0, 100 } }, { "instru", { -24, 24 } }, { "color", { 0, 100 } },
        { "key", { 0, 11 } },    { "scale", { 0, 15 } },   { "on", { 0, 1 } },
    };
    for (int round = 0; round < 3; ++round)
    {
        Instance a (world, 44100.0, 512), b (world, 44100.0, 512);
        ASSERT_TRUE (a.ok() && b.ok());
        for (const auto& [id, range] : ranges)
            a.set (id, std::round (std::uniform_real_distribution<float> (range.first, range.second) (rng)));
        a.play (0);

        auto* saved = a.saveState();
        ASSERT_NE (saved, nullptr);
        b.restoreState (saved);
        auto* again = b.saveState();
        EXPECT_TRUE (lilv_state_equals (saved, again)) << "round " << round;

        // b hears the block a heard before it was saved (the engine's followers and look-ahead
        // are the sound's, not the state's); only the hiss may differ.
        b.play (0);
        SCOPED_TRACE (::testing::Message() << "round " << round);
        expectSameSoundButTheHiss (a.playSeconds (0.5), b.playSeconds (0.5));
        lilv_state_free (saved);
        lilv_state_free (again);
    }
}

// A host may leave the optional sidechain pair unconnected, by a null pointer or by never
// connecting it: in every source the plug-in then plays exactly as with a silent sidechain.
TEST (Lv2Host, AnUnconnectedSidechainSoundsAsASilentOneInEverySource)
{
    World world;
    ASSERT_NE (world.plugin, nullptr);
    for (float mode : { 0.0f, 1.0f, 2.0f })
        for (auto way : { Sidechain::null, Sidechain::unconnected })
        {
            SCOPED_TRACE (::testing::Message() << "mode " << mode << (way == Sidechain::null ? ", null" : ", never connected"));
            Instance silent (world, 48000.0, 256, Sidechain::silent), open (world, 48000.0, 256, way);
            ASSERT_TRUE (silent.ok() && open.ok());
            for (auto* instance : { &silent, &open })
            {
                instance->set ("mode", mode);
                instance->set ("mix", 70.0f); // the dry voice too, so that every source sounds
            }
            const auto expected = silent.playSeconds (0.5), played = open.playSeconds (0.5);
            ASSERT_EQ (played.size(), expected.size());
            float peak = 0.0f;
            for (size_t i = 0; i < played.size(); ++i)
            {
                ASSERT_EQ (played[i], expected[i]) << "sample " << i;
                peak = std::max (peak, std::abs (played[i]));
            }
            EXPECT_GT (peak, 0.01f);
        }
}

// What run() calls on the host's audio thread, counted on that thread alone (checkers that hook
// these calls process-wide also catch JUCE's message thread, which polls every millisecond):
// nothing from the heap, no sleep and no semaphore, played in every source with parameters
// changing and notes arriving. The only locks are JUCE's: the wrapper's callback lock, the
// synthesiser's own (MIDI mode), and a parameter's listener locks when the host changes it.
// A block without events takes the first two only. Notes go to MIDI mode alone, since a note
// switches the other sources to it.
TEST (Lv2Host, RunNeitherAllocatesNorSleepsOnTheAudioThread)
{
    if (! allocationsCanBeCounted)
        GTEST_SKIP() << "a sanitizer's allocator cannot be counted";
    World world;
    ASSERT_NE (world.plugin, nullptr);
    for (int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (::testing::Message() << "mode " << mode);
        Instance instance (world, 48000.0, 128);
        ASSERT_TRUE (instance.ok());
        instance.set ("mode", (float) mode);
        instance.playSeconds (0.2); // the first blocks may settle a latency change
        instance.runHeapCalls = 0;
        instance.runBlockingCalls = {};
        long quietBlocks = 0, quietLocks = 0;
        for (int b = 0; b < 200; ++b)
        {
            const bool events = b % 10 == 0;
            if (b % 20 == 0)
            {
                instance.set ("mix", (float) (b % 100));
                instance.set ("clarity", (float) (b % 70));
                instance.set ("program", (float) (b / 20 % 5));
            }
            if (mode == 1 && events)
                instance.midi (b % 20 == 0 ? 0x90 : 0x80, (uint8_t) (48 + b / 20 % 24), 100);
            const long locksBefore = instance.runBlockingCalls.locks;
            instance.play ((long) b * 128);
            if (! events)
            {
                ++quietBlocks;
                quietLocks += instance.runBlockingCalls.locks - locksBefore;
            }
        }
        EXPECT_EQ (instance.runHeapCalls, 0);
        EXPECT_EQ (instance.runBlockingCalls.sleeps, 0);
        EXPECT_EQ (instance.runBlockingCalls.waits, 0);
        EXPECT_EQ (quietLocks, quietBlocks * (mode == 1 ? 2 : 1));
    }
}
