// The LV2 entry point: JUCE's descriptor, handed to hosts with two changes.
//
// An audio input that the host leaves unconnected reads silence. The LV2 rules let a host pass
// NULL for a port marked lv2:connectionOptional, as the sidechain pair is, or never connect it at
// all; JUCE 7's wrapper copies from every input it has without looking, and would read from
// address 0.
//
// The latency port reports the latency of the audio that the same run() wrote. JUCE's wrapper
// writes the latency the processor's timer last handed to the host: a host running faster than
// real time (an export, freewheeling) would meanwhile compensate a delay the audio no longer has.
//
// The wrapper's own `lv2_descriptor` is compiled under another name (see CMakeLists.txt). The
// instance handle stays JUCE's own, since the window reaches the processor through it.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include "QuoramelProcessor.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <mutex>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
// JUCE numbers the ports with the audio inputs first: the voice pair, then (the effect's only)
// the sidechain pair.
constexpr uint32_t audioInputPorts = JucePlugin_IsSynth ? 2 : 4;

// Zeros at least as long as the longest block any instance was promised. It only grows; the
// shorter arrays stay until the library unloads, since an instance may still read one.
class Silence
{
public:
    void makeRoomFor (size_t length)
    {
        std::lock_guard<std::mutex> lock (growing);
        if (length <= longest)
            return;
        kept.push_back (std::make_unique<float[]> (length)); // value-initialised: zeros
        longest = length;
        current.store (kept.back().get(), std::memory_order_release);
    }

    const float* zeros() const { return current.load (std::memory_order_acquire); }

private:
    std::mutex growing; // only instantiation grows it, never the audio thread
    std::vector<std::unique_ptr<float[]>> kept;
    size_t longest = 0;
    std::atomic<const float*> current { nullptr };
};

Silence silence;

// What the entry point keeps of each instance: its processor and the host's latency port. Found
// by JUCE's handle on the audio thread, so the list is lock-free to read: nodes are only ever
// added at the head (under a lock, at instantiation) and, once the instance is gone, reused by a
// later one, never freed until the library unloads.
struct InstanceRecord
{
    std::atomic<LV2_Handle> handle { nullptr };
    quoramel::QuoramelProcessor* processor = nullptr;
    uint32_t latencyPortIndex = 0;
    float* latencyPort = nullptr; // written by connect_port and read by run(), never at once
    InstanceRecord* next = nullptr;
};

class InstanceRecords
{
public:
    ~InstanceRecords()
    {
        for (auto* r = head.load(); r != nullptr;)
            delete std::exchange (r, r->next);
    }

    void add (LV2_Handle handle, quoramel::QuoramelProcessor& processor)
    {
        std::lock_guard<std::mutex> lock (adding);
        auto* record = head.load (std::memory_order_acquire);
        while (record != nullptr && record->handle.load (std::memory_order_relaxed) != nullptr)
            record = record->next;
        const bool isNew = record == nullptr;
        if (isNew)
            record = new InstanceRecord();
        record->processor = &processor;
        // JUCE numbers the latency port after the audio ports and the two atom ports.
        record->latencyPortIndex = (uint32_t) (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + 2);
        record->latencyPort = nullptr;
        record->handle.store (handle, std::memory_order_release);
        if (isNew)
        {
            record->next = head.load (std::memory_order_relaxed);
            head.store (record, std::memory_order_release);
        }
    }

    InstanceRecord* find (LV2_Handle handle) const
    {
        for (auto* r = head.load (std::memory_order_acquire); r != nullptr; r = r->next)
            if (r->handle.load (std::memory_order_acquire) == handle)
                return r;
        return nullptr;
    }

    void remove (LV2_Handle handle)
    {
        std::lock_guard<std::mutex> lock (adding);
        if (auto* r = find (handle))
            r->handle.store (nullptr, std::memory_order_release);
    }

private:
    std::mutex adding;
    std::atomic<InstanceRecord*> head { nullptr };
};

InstanceRecords records;

const LV2_Descriptor& juceDescriptor()
{
    return *juceLv2Descriptor (0);
}

const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

// The host's maximum block length, which JUCE insists on as well (0 when it is missing).
size_t maxBlockLength (const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    if (map == nullptr || options == nullptr)
        return 0;
    const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
    const auto key = urid (LV2_BUF_SIZE__maxBlockLength);
    for (auto* o = options; o->key != 0 || o->value != nullptr; ++o)
    {
        if (o->key != key || o->value == nullptr)
            continue;
        if (o->type == urid (LV2_ATOM__Int) && o->size == sizeof (int32_t))
            return (size_t) std::max<int32_t> (0, *static_cast<const int32_t*> (o->value));
        if (o->type == urid (LV2_ATOM__Long) && o->size == sizeof (int64_t))
            return (size_t) std::max<int64_t> (0, *static_cast<const int64_t*> (o->value));
    }
    return 0;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features)
{
    silence.makeRoomFor (std::max<size_t> (1, maxBlockLength (features)));
    auto* instance = juceDescriptor().instantiate (&juceDescriptor(), rate, bundle, features);
    if (instance == nullptr)
        return nullptr;
    for (uint32_t port = 0; port < audioInputPorts; ++port)
        juceDescriptor().connect_port (instance, port, const_cast<float*> (silence.zeros()));
    // JUCE's wrapper constructed the processor on this thread, inside its instantiate.
    if (auto* processor = quoramel::QuoramelProcessor::lastConstructedOnThisThread())
        records.add (instance, *processor);
    return instance;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (data == nullptr && port < audioInputPorts)
        data = const_cast<float*> (silence.zeros()); // read, never written: JUCE copies the inputs out
    if (auto* record = records.find (instance); record != nullptr && port == record->latencyPortIndex)
    {
        record->latencyPort = static_cast<float*> (data);
        data = nullptr; // JUCE's wrapper then writes no latency of its own
    }
    juceDescriptor().connect_port (instance, port, data);
}

void run (LV2_Handle instance, uint32_t frames)
{
    juceDescriptor().run (instance, frames);
    if (auto* record = records.find (instance); record != nullptr && record->latencyPort != nullptr)
        *record->latencyPort = (float) record->processor->getLatencyOfLastBlock();
}

void cleanup (LV2_Handle instance)
{
    records.remove (instance);
    juceDescriptor().cleanup (instance);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* juce = juceLv2Descriptor (index);
    if (juce == nullptr)
        return nullptr;
    static const LV2_Descriptor descriptor { juce->URI,        instantiate, connectPort, juce->activate, run,
                                             juce->deactivate, cleanup,     juce->extension_data };
    return &descriptor;
}
