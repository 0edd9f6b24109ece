/*
 * Offers JACK as a JUCE audio device type, where each other JACK client with audio ports appears
 * as a device. The type scans for clients and creates a device, which opens a client of its own,
 * mirrors the chosen clients' ports and, once opened, connects to them. JACK's thread then runs
 * each cycle: it gathers port buffers and MIDI, hands the MIDI to the receiver and calls the audio
 * callback. A lock guards the change of callback, and an atomic flag marks a lost server, after
 * which the device makes no more libjack calls on that client.
 */
#include "LiveJackDevice.h"

#if JUCE_LINUX || JUCE_BSD
 #include <jack/jack.h>
 #include <jack/midiport.h>

 #include <dlfcn.h>
#endif

namespace quoramel
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
// libjack's functions, loaded at run time as JUCE loads them: the app starts where no JACK is
// installed, and then offers none.
struct JackApi
{
   // One list yields both the pointers and their loading, so a function added here is declared and
   // looked up together. Each pointer takes its type from the JACK header.
   #define QUORAMEL_JACK_FUNCTIONS(X)                                                                                     \
    X (jack_client_open) X (jack_client_close) X (jack_activate) X (jack_deactivate) X (jack_port_register)              \
    X (jack_port_get_buffer) X (jack_port_name) X (jack_port_by_name) X (jack_port_flags) X (jack_connect)               \
    X (jack_get_ports) X (jack_free) X (jack_get_sample_rate) X (jack_get_buffer_size) X (jack_set_process_callback)     \
    X (jack_on_info_shutdown) X (jack_set_xrun_callback) X (jack_port_get_latency_range) X (jack_midi_get_event_count)  \
    X (jack_midi_event_get) X (jack_set_error_function) X (jack_set_info_function)

   #define QUORAMEL_JACK_POINTER(name) decltype (&::name) name = nullptr;
    QUORAMEL_JACK_FUNCTIONS (QUORAMEL_JACK_POINTER)
   #undef QUORAMEL_JACK_POINTER

    bool loaded = false;

    // The library is looked for once, on the first call, and the result holds for the life of the
    // app, even when none was found.
    static const JackApi& get()
    {
        static const JackApi api = load();
        return api;
    }

private:
    static void quiet (const char*) {}

    static JackApi load()
    {
        JackApi api;
        void* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return api;
        // A single missing function leaves loaded false. openClient then returns null, so no
        // caller gets as far as using a null pointer.
        bool all = true;
       #define QUORAMEL_JACK_LOAD(name)                                                  \
        api.name = reinterpret_cast<decltype (&::name)> (dlsym (library, #name));        \
        all = all && api.name != nullptr;
        QUORAMEL_JACK_FUNCTIONS (QUORAMEL_JACK_LOAD)
       #undef QUORAMEL_JACK_LOAD
        api.loaded = all;
        if (all)
        {
            // libjack prints every failed attempt to reach a server; a rig waiting for its
            // server tries once a second.
            api.jack_set_error_function (quiet);
            api.jack_set_info_function (quiet);
        }
        return api;
    }
   #undef QUORAMEL_JACK_FUNCTIONS
};

const char* const clientName = JucePlugin_Name;

jack_client_t* openClient (const char* name)
{
    const auto& jack = JackApi::get();
    if (! jack.loaded)
        return nullptr;
    jack_status_t status {};
    // JackNoStartServer makes the call fail when no server runs. Without it, a scan or a retry
    // could launch one by itself.
    return jack.jack_client_open (name, JackNoStartServer, &status);
}

// The ports of other clients, by client: the names of the clients, or the ports of one of them.
// `theirOutputs`: ports that send (capture ports, other apps' outputs), else ports that receive.
juce::StringArray listPorts (jack_client_t* client, bool theirOutputs)
{
    const auto& jack = JackApi::get();
    juce::StringArray names;
    // No name pattern is given, so every audio port in that direction is listed, and MIDI ports
    // are left out. The array ends with a null, is itself null when nothing matches, and must be
    // given back through jack_free.
    if (const char** ports = jack.jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                  theirOutputs ? JackPortIsOutput : JackPortIsInput))
    {
        for (int i = 0; ports[i] != nullptr; ++i)
            names.add (ports[i]);
        jack.jack_free (ports);
    }
    return names;
}

juce::StringArray portsOf (jack_client_t* client, const juce::String& owner, bool theirOutputs)
{
    juce::StringArray ports;
    // Full port names read client:port, so "system:capture_1" belongs to "system". The order JACK
    // lists them in becomes the channel order.
    for (const auto& port : listPorts (client, theirOutputs))
        if (port.upToFirstOccurrenceOf (":", false, false) == owner)
            ports.add (port);
    return ports;
}

juce::StringArray clientsWithPorts (jack_client_t* client, bool theirOutputs)
{
    juce::StringArray clients;
    // Ports under the app's own name are skipped, or a scan made while its client is open would
    // offer the app as a device for itself.
    for (const auto& port : listPorts (client, theirOutputs))
        if (const auto owner = port.upToFirstOccurrenceOf (":", false, false); owner != clientName)
            clients.addIfNotAlreadyThere (owner);
    return clients;
}

class LiveJackDevice : public juce::AudioIODevice
{
public:
    // The client and its ports are made here, but nothing runs until open() activates the client.
    // Without a server the object still exists, and its open() reports the error.
    LiveJackDevice (const juce::String& inName, const juce::String& outName, CycleMidiReceiver* receiver)
        : juce::AudioIODevice (outName.isEmpty() ? inName : outName, "JACK"),
          inputName (inName), outputName (outName), midiReceiver (receiver)
    {
        client = openClient (clientName);
        if (client == nullptr)
            return;
        const auto& jack = JackApi::get();
        // Our inputs are fed by ports that send, so the direction is the other client's and not
        // ours.
        sources = portsOf (client, inputName, true);
        destinations = portsOf (client, outputName, false);
        // One port of ours is registered for each port of the device, so index i means the same
        // channel in sources and inputPorts, and likewise for the outputs. A device with two
        // capture ports gives in_1 and in_2.
        for (int i = 0; i < sources.size(); ++i)
            inputPorts.add (jack.jack_port_register (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        for (int i = 0; i < destinations.size(); ++i)
            outputPorts.add (jack.jack_port_register (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        midiPort = jack.jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        // Sized for all channels up front, so process() never allocates. The extra element keeps
        // the allocation from being empty when one side has no ports.
        inputBuffers.calloc ((size_t) inputPorts.size() + 1);
        outputBuffers.calloc ((size_t) outputPorts.size() + 1);
        cycleMidi.ensureSize (midiCapacity);
    }

    // Closing first stops the callback and deactivates the client, so no cycle runs on this object
    // while it is being destroyed.
    ~LiveJackDevice() override
    {
        close();
        // After the server has gone the client is left alone, as libjack's own shutdown leaves it.
        if (client != nullptr && ! serverGone.load())
            JackApi::get().jack_client_close (client);
    }

    juce::StringArray getInputChannelNames() override { return shortNames (sources); }
    juce::StringArray getOutputChannelNames() override { return shortNames (destinations); }

    juce::Array<double> getAvailableSampleRates() override
    {
        if (! usable())
            return {};
        // The server sets the rate, as it does the buffer size below, so there is just one value
        // to offer.
        return { (double) JackApi::get().jack_get_sample_rate (client) };
    }

    juce::Array<int> getAvailableBufferSizes() override
    {
        if (! usable())
            return {};
        return { (int) JackApi::get().jack_get_buffer_size (client) };
    }

    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    int getCurrentBufferSizeSamples() override { return usable() ? (int) JackApi::get().jack_get_buffer_size (client) : 0; }
    double getCurrentSampleRate() override { return usable() ? (double) JackApi::get().jack_get_sample_rate (client) : 0.0; }
    int getCurrentBitDepth() override { return 32; }

    // The requested sample rate and buffer size are ignored, as the server dictates both. On
    // failure the error text is returned and kept for getLastError().
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int) override
    {
        // The client must be inactive before the channel lists below are rebuilt, because
        // process() reads them without a lock.
        close();
        if (! usable())
            return lastError = "No JACK server running";
        lastError.clear();
        const auto& jack = JackApi::get();

        // The caller may ask for more channels than there are: with eight wanted and two ports,
        // only bits 0 and 1 stay set.
        activeInputs = onlyExisting (inputChannels, inputPorts.size());
        activeOutputs = onlyExisting (outputChannels, outputPorts.size());
        inputOrder.clearQuick();
        outputOrder.clearQuick();
        // Lists the active channels in rising order. With channels 0 and 2 active it holds 0, 2,
        // and the callback sees them packed as its channels 0 and 1.
        for (int i = 0; i < inputPorts.size(); ++i)
            if (activeInputs[i])
                inputOrder.add (i);
        for (int i = 0; i < outputPorts.size(); ++i)
            if (activeOutputs[i])
                outputOrder.add (i);

        // JACK accepts these callbacks only while the client is inactive, so they come before the
        // activation.
        jack.jack_set_process_callback (client, processCallback, this);
        jack.jack_on_info_shutdown (client, shutdownCallback, this);
        jack.jack_set_xrun_callback (client, xrunCallback, this);
        if (jack.jack_activate (client) != 0)
            return lastError = "JACK would not start the app's client";
        isActive = true;

        // Ports can be connected only once the client is active. Cycles may already be running
        // here, but with no callback started yet they only output silence.
        for (int i : inputOrder)
            jack.jack_connect (client, sources[i].toRawUTF8(), jack.jack_port_name (inputPorts[i]));
        for (int i : outputOrder)
            jack.jack_connect (client, jack.jack_port_name (outputPorts[i]), destinations[i].toRawUTF8());
        return {};
    }

    // The callback is stopped first, so it hears of the stop even when the server has gone and
    // deactivation is skipped. A second call does nothing.
    void close() override
    {
        stop();
        if (isActive && usable())
            JackApi::get().jack_deactivate (client);
        isActive = false;
    }

    // Turns false as soon as the server is lost, which is how LiveDeviceKeeper notices that it has
    // to reopen the device.
    bool isOpen() override { return isActive && usable(); }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Passing the current callback again is ignored. That also makes stop() harmless when
        // nothing is playing.
        if (! isActive || newCallback == callback)
            return;
        // The new callback is prepared before the swap, so its first block cannot arrive before it
        // knows the rate and block size. This runs outside the lock, so a slow preparation does
        // not hold up the audio cycle.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        auto* old = callback;
        {
            // Process() holds this lock for the whole callback. Once the swap is done no cycle is
            // still inside the old callback, so it can be told that it has stopped.
            const juce::ScopedLock sl (callbackLock);
            callback = newCallback;
        }
        if (old != nullptr)
            old->audioDeviceStopped();
    }

    void stop() override { start (nullptr); }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return lastError; }
    int getXRunCount() const noexcept override { return xruns.load(); }

    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }

    // The interface's own latency, not that of whatever happens to be connected to the app's ports.
    int getInputLatencyInSamples() override { return latencyOf (sources, JackCaptureLatency); }
    int getOutputLatencyInSamples() override { return latencyOf (destinations, JackPlaybackLatency); }

    const juce::String inputName, outputName;

private:
    bool usable() const { return client != nullptr && ! serverGone.load(); }

    static juce::BigInteger onlyExisting (const juce::BigInteger& chosen, int count)
    {
        juce::BigInteger existing;
        for (int i = 0; i < count; ++i)
            if (chosen[i])
                existing.setBit (i);
        return existing;
    }

    // Drops the client name for display: "system:capture_1" becomes "capture_1".
    static juce::StringArray shortNames (const juce::StringArray& ports)
    {
        juce::StringArray names;
        for (const auto& p : ports)
            names.add (p.fromFirstOccurrenceOf (":", false, false));
        return names;
    }

    int latencyOf (const juce::StringArray& ports, jack_latency_callback_mode_t mode) const
    {
        if (! usable())
            return 0;
        const auto& jack = JackApi::get();
        jack_nframes_t latency = 0;
        // The largest value over all the device's ports counts, whether or not their channels are
        // active: maxima of 128 and 256 give 256. A port that no longer exists is skipped.
        for (const auto& portName : ports)
            if (auto* port = jack.jack_port_by_name (client, portName.toRawUTF8()))
            {
                jack_latency_range_t range {};
                jack.jack_port_get_latency_range (port, mode, &range);
                latency = std::max (latency, range.max);
            }
        return (int) latency;
    }

    // Runs on JACK's thread once per cycle. Port buffers are fetched anew each time, since their
    // addresses hold only for the current cycle.
    void process (jack_nframes_t frames)
    {
        const auto& jack = JackApi::get();
        int ins = 0, outs = 0;
        for (int i : inputOrder)
            inputBuffers[ins++] = static_cast<float*> (jack.jack_port_get_buffer (inputPorts.getUnchecked (i), frames));
        for (int i : outputOrder)
            outputBuffers[outs++] = static_cast<float*> (jack.jack_port_get_buffer (outputPorts.getUnchecked (i), frames));
        // Read whether or not a callback is set, so cycleMidi holds this cycle's events and none
        // from an earlier one.
        readMidi (frames);

        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
        {
            // The MIDI goes in ahead of the audio call, so the receiver has the events of this
            // block before the block is rendered.
            if (midiReceiver != nullptr)
                midiReceiver->receiveCycleMidi (cycleMidi);
            callback->audioDeviceIOCallbackWithContext (inputBuffers.getData(), ins, outputBuffers.getData(), outs, (int) frames, {});
        }
        else
        {
            // JACK does not clear output buffers, so without a callback they must be silenced here
            // or old samples would sound.
            for (int c = 0; c < outs; ++c)
                juce::FloatVectorOperations::clear (outputBuffers[c], (int) frames);
        }
    }

    // The cycle's events at their frames. The buffer never grows here: what would not fit (a
    // long system-exclusive message, or a flood) is dropped.
    void readMidi (jack_nframes_t frames)
    {
        cycleMidi.clear();
        if (midiPort == nullptr)
            return;
        const auto& jack = JackApi::get();
        void* buffer = jack.jack_port_get_buffer (midiPort, frames);
        const auto count = buffer != nullptr ? jack.jack_midi_get_event_count (buffer) : 0u;
        size_t used = 0;
        for (uint32_t e = 0; e < count; ++e)
        {
            jack_midi_event_t event {};
            // An event that cannot be read, or is empty, is skipped and the rest still count.
            if (jack.jack_midi_event_get (&event, buffer, e) != 0 || event.size == 0)
                continue;
            // Counts what MidiBuffer stores for an event: its bytes, a 32-bit position and a
            // 16-bit length. A three-byte note takes 9 bytes, so 455 of them (4095 bytes) fit and
            // the next does not.
            used += event.size + sizeof (int32_t) + sizeof (uint16_t);
            // The first event that does not fit ends the reading, so later ones in the same cycle
            // are dropped too, even short ones.
            if (used > (size_t) midiCapacity)
                break;
            cycleMidi.addEvent (event.buffer, (int) event.size, (int) event.time);
        }
    }

    static int processCallback (jack_nframes_t frames, void* self)
    {
        static_cast<LiveJackDevice*> (self)->process (frames);
        return 0;
    }

    static int xrunCallback (void* self)
    {
        ++static_cast<LiveJackDevice*> (self)->xruns;
        return 0;
    }

    // JACK's thread: the server is gone. Nothing here may call libjack again on this client.
    static void shutdownCallback (jack_status_t, const char*, void* self)
    {
        // Only the flag is set here; the other methods test it through usable() before they call
        // libjack.
        static_cast<LiveJackDevice*> (self)->serverGone.store (true);
    }

    // In bytes. The constructor reserves this much in cycleMidi and readMidi() stops at the same
    // limit, so the two must stay equal.
    static constexpr int midiCapacity = 4096;

    CycleMidiReceiver* midiReceiver;
    jack_client_t* client = nullptr;
    // Written on JACK's thread and read on others, hence atomic.
    std::atomic<bool> serverGone { false };
    bool isActive = false;
    juce::String lastError;
    juce::StringArray sources, destinations; // the device's full port names, channel by channel
    juce::Array<jack_port_t*> inputPorts, outputPorts;
    jack_port_t* midiPort = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    // Indexes of the active channels, changed only in open() while the client is inactive.
    juce::Array<int> inputOrder, outputOrder;
    juce::HeapBlock<float*> inputBuffers, outputBuffers;
    juce::MidiBuffer cycleMidi;
    juce::CriticalSection callbackLock;
    // Written under callbackLock in start(), since JACK's thread uses it in process().
    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<int> xruns { 0 };
};
} // namespace

LiveJackDeviceType::LiveJackDeviceType (CycleMidiReceiver* receiver) : juce::AudioIODeviceType ("JACK"), midiReceiver (receiver) {}
LiveJackDeviceType::~LiveJackDeviceType() = default;

void LiveJackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();
    // A short-lived client under another name asks for the ports and is closed again. With no
    // server both lists stay empty.
    if (auto* client = openClient ("QuoramelScan"))
    {
        // Clients that send audio are inputs to us, and clients that receive it are outputs. One
        // that does both appears in both lists.
        inputNames = clientsWithPorts (client, true);
        outputNames = clientsWithPorts (client, false);
        JackApi::get().jack_client_close (client);
    }
}

juce::StringArray LiveJackDeviceType::getDeviceNames (bool wantInputNames) const { return wantInputNames ? inputNames : outputNames; }

int LiveJackDeviceType::getDefaultDeviceIndex (bool) const { return 0; }

// A device made by another type fails the cast and gives -1, as does a name that is no longer
// listed.
int LiveJackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* d = dynamic_cast<LiveJackDevice*> (device))
        return asInput ? inputNames.indexOf (d->inputName) : outputNames.indexOf (d->outputName);
    return -1;
}

juce::AudioIODevice* LiveJackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // A server that came back since the last scan has its devices again.
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        scanForDevices();
    // One known name is enough, so a device can have inputs only or outputs only. A side whose
    // client has no ports gets no channels.
    if (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName))
        return nullptr;
    return new LiveJackDevice (inputDeviceName, outputDeviceName, midiReceiver);
}
#else
// On other platforms the type exists but finds no devices, and LiveDeviceManager does not add it
// there.
LiveJackDeviceType::LiveJackDeviceType (CycleMidiReceiver* receiver) : juce::AudioIODeviceType ("JACK"), midiReceiver (receiver) {}
LiveJackDeviceType::~LiveJackDeviceType() = default;
void LiveJackDeviceType::scanForDevices() {}
juce::StringArray LiveJackDeviceType::getDeviceNames (bool) const { return {}; }
int LiveJackDeviceType::getDefaultDeviceIndex (bool) const { return 0; }
int LiveJackDeviceType::getIndexOfDevice (juce::AudioIODevice*, bool) const { return -1; }
juce::AudioIODevice* LiveJackDeviceType::createDevice (const juce::String&, const juce::String&) { return nullptr; }
#endif

void LiveDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
   #if JUCE_LINUX || JUCE_BSD
    // JUCE's own JACK type is removed, so that one type answers to that name and it is the one
    // that delivers MIDI. Counting down keeps the remaining indexes valid after a removal, and the
    // OwnedArray deletes what it removes.
    for (int i = types.size(); --i >= 0;)
        if (types[i]->getTypeName() == "JACK")
            types.remove (i);
    // The array takes ownership of the new type.
    types.add (new LiveJackDeviceType (midiReceiver));
   #endif
}

} // namespace quoramel
