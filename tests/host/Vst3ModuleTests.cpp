// The VST3 module as a scanning host treats it: opened, asked for its classes, instantiated twice
// at once, played, torn down and closed, over and over in one process. JUCE's own hosting keeps
// modules open for the life of the process, so this speaks the VST3 interfaces directly.
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

using namespace Steinberg;

namespace
{
// The built module, or an installed one named by QUORAMEL_VST3_LIBRARY (the package test's).
const juce::String vst3Library = std::getenv ("QUORAMEL_VST3_LIBRARY") != nullptr ? juce::String (std::getenv ("QUORAMEL_VST3_LIBRARY"))
                                                                                  : juce::String (QUORAMEL_VST3_BINARY);

// The host context handed to the plug-in: a name and nothing else, living as long as the test.
struct MinimalHost : public Vst::IHostApplication
{
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16_t text[] = u"Quoramel tests";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

float tone (long n, double rate)
{
    double s = 0.0;
    for (int k = 1; k <= 8; ++k)
        s += std::sin (2.0 * juce::MathConstants<double>::pi * 196.0 * k * (double) n / rate) / k;
    return (float) (0.15 * s);
}

// One opened module: ModuleEntry on the way in, ModuleExit and dlclose on the way out.
struct Module
{
    explicit Module (const juce::String& path)
    {
        handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        auto entry = (bool (*) (void*)) dlsym (handle, "ModuleEntry");
        auto getFactory = (IPluginFactory * (*) ()) dlsym (handle, "GetPluginFactory");
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
            error = "ModuleEntry or GetPluginFactory missing or failing";
        else
            factory = getFactory();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (auto exit = handle != nullptr ? (bool (*)()) dlsym (handle, "ModuleExit") : nullptr)
            exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    // The class ID of the first class in `category` ("Audio Module Class" or "Component Controller Class").
    bool findClass (const char* category, TUID cid) const
    {
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
            {
                std::memcpy (cid, info.cid, sizeof (TUID));
                return true;
            }
        }
        return false;
    }

    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    juce::String error;
};

// One instance as a host drives it: component and processor, initialised, set up, active.
struct Instance
{
    Instance (Module& module, FUnknown* host, double rate, int block) : blockSize (block)
    {
        TUID cid;
        if (! module.findClass (kVstAudioEffectClass, cid)
            || module.factory->createInstance (cid, Vst::IComponent::iid, (void**) &component) != kResultOk)
            return;
        component->initialize (host);
        component->queryInterface (Vst::IAudioProcessor::iid, (void**) &processor);
        if (processor == nullptr)
            return;

        // The controller beside it, connected as hosts connect the two.
        if (module.findClass (kVstComponentControllerClass, cid)
            && module.factory->createInstance (cid, Vst::IEditController::iid, (void**) &controller) == kResultOk)
        {
            controller->initialize (host);
            component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
            controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
        }

        // Every bus active, the sidechain too, as hosts do once something is routed there.
        for (auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 b = 0; b < component->getBusCount (Vst::kAudio, direction); ++b)
                component->activateBus (Vst::kAudio, direction, b, true);
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, block, rate };
        ready = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;
        processor->setProcessing (true);
    }

    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // One block of a sung 196 Hz tone on every input channel; true when every output sample is finite.
    bool play (long first, double rate, float& peak)
    {
        const int inputs = component->getBusCount (Vst::kAudio, Vst::kInput);
        std::vector<std::vector<float>> channels;
        std::vector<std::vector<float*>> pointers (2);
        std::vector<Vst::AudioBusBuffers> inBuses ((size_t) inputs), outBus (1);
        for (int b = 0; b < inputs + 1; ++b)
        {
            Vst::SpeakerArrangement arrangement = 0;
            const bool isInput = b < inputs;
            processor->getBusArrangement (isInput ? Vst::kInput : Vst::kOutput, isInput ? b : 0, arrangement);
            auto& bus = isInput ? inBuses[(size_t) b] : outBus[0];
            bus.numChannels = Vst::SpeakerArr::getChannelCount (arrangement);
            bus.channelBuffers32 = new float*[(size_t) bus.numChannels];
            for (int c = 0; c < bus.numChannels; ++c)
            {
                channels.emplace_back ((size_t) blockSize, 0.0f);
                bus.channelBuffers32[c] = channels.back().data();
                if (isInput)
                    for (int i = 0; i < blockSize; ++i)
                        channels.back()[(size_t) i] = tone (first + i, rate);
            }
        }

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = inputs;
        data.numOutputs = 1;
        data.inputs = inBuses.data();
        data.outputs = outBus.data();
        const bool processed = processor->process (data) == kResultOk;

        bool finite = processed;
        for (int c = 0; c < outBus[0].numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const float x = outBus[0].channelBuffers32[c][i];
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
        for (auto* bus : { &inBuses, &outBus })
            for (auto& b : *bus)
                delete[] b.channelBuffers32;
        return finite;
    }

    int blockSize;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool ready = false;
};

bool isLoaded()
{
    if (auto* still = dlopen (vst3Library.toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (still);
        return true;
    }
    return false;
}
} // namespace

TEST (Vst3Module, OpensPlaysAndClosesManyTimesWithTwoInstancesAlive)
{
    MinimalHost minimalHost;
    auto* host = &minimalHost;
    // JUCE's hosting keeps a module open for the rest of the process: after another test of
    // this program has loaded it, closing it here could not unload it, and the unload check
    // below would mean nothing. CTest runs each test in a process of its own.
    ASSERT_FALSE (isLoaded()) << "another test of this process holds the module: run this test alone (--gtest_filter)";
    int unloaded = 0;
    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE (::testing::Message() << "round " << round);
        {
            Module module (vst3Library);
            ASSERT_NE (module.factory, nullptr) << module.error;

            const double rate = round % 2 == 0 ? 48000.0 : 96000.0;
            Instance first (module, host, rate, 256), second (module, host, rate, 256);
            ASSERT_TRUE (first.ready && second.ready);
            ASSERT_NE (first.controller, nullptr);
            EXPECT_GE (first.controller->getParameterCount(), 11);
            float peakFirst = 0.0f, peakSecond = 0.0f;
            for (int block = 0; block < 100; ++block)
            {
                ASSERT_TRUE (first.play (block * 256L, rate, peakFirst));
                ASSERT_TRUE (second.play (block * 256L, rate, peakSecond));
            }
            EXPECT_GT (peakFirst, 0.0f);
            EXPECT_GT (peakSecond, 0.0f);
        }
        unloaded += isLoaded() ? 0 : 1;
    }
    // The system must really let go of the module, as a host that reloads it expects.
    EXPECT_EQ (unloaded, 25) << "the module stays mapped after it is closed: its teardown never runs";
}
