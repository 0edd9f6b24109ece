// The built VST3's window in a real top-level window, as a host shows it. Needs a display: CTest
// runs these under xvfb-run.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Three levels up from the binary is the bundle folder: from X.vst3/Contents/arch/X.so to X.vst3.
const juce::String vst3Bundle =
    juce::File (QUORAMEL_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();

// Returns null unless the bundle holds exactly one plug-in type and it can be created, so callers
// must check before use.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle);
    juce::String error;
    if (types.size() != 1)
        return {};
    auto plugin = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    if (plugin != nullptr)
        plugin->prepareToPlay (44100.0, 512);
    return plugin;
}

// Runs the message loop on the calling thread, so window and timer events are handled only while a
// test waits here.
void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

// A host's plug-in window: the editor in a top-level window on the desktop.
struct PluginWindow
{
    explicit PluginWindow (juce::AudioPluginInstance& plugin) : window ("Quoramel", juce::Colours::black, 0)
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor != nullptr)
        {
            // The window only points at the editor, which the unique_ptr owns; true makes the
            // window take the editor's size.
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
        }
    }
    ~PluginWindow()
    {
        // Detach first, so that the window never holds a pointer to a deleted editor.
        window.clearContentComponent();
        editor.reset();
    }

    juce::DocumentWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Noise through the plug-in on its own thread, as a host's audio callback would run it.
struct AudioThread
{
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}
    ~AudioThread()
    {
        // The join waits for the current block to finish, so the plug-in is no longer in use once
        // this object is gone.
        running = false;
        thread.join();
    }

    void run()
    {
        // processBlock works in place, so the buffer needs the larger of the two channel counts.
        juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running)
        {
            // The last block's output overwrote the buffer, so fresh noise between -0.1 and 0.1
            // goes in each time.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
            plugin.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < 512; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite = true;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true }, nonFinite { false };
    std::atomic<int> blocks { 0 };
    // Declared last: the thread starts on construction and reads the members above at once.
    std::thread thread;
};
} // namespace

TEST (Vst3Window, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    {
        // The inner scope joins the audio thread before releaseResources is called.
        AudioThread audio (*plugin);
        for (int round = 0; round < 100; ++round)
        {
            PluginWindow window (*plugin);
            ASSERT_NE (window.editor, nullptr) << round;
            // Cross-multiplied to test the 900:350 shape exactly in integers: 1800 by 700 gives
            // 630000 on both sides.
            EXPECT_EQ (window.editor->getWidth() * 350, window.editor->getHeight() * 900) << round;
            pumpMessages (round % 10 == 0 ? 60 : 10);
        }
        // The audio thread keeps running: a block comes, within 10 s on the busiest machine.
        const int before = audio.blocks;
        // At most 1000 waits of 10 ms, ending as soon as the count moves.
        for (int i = 0; i < 1000 && audio.blocks.load() == before; ++i)
            pumpMessages (10);
        EXPECT_GT (audio.blocks.load(), before) << "the audio thread stopped";
        EXPECT_FALSE (audio.nonFinite.load());
    }
    plugin->releaseResources();
}

TEST (Vst3Window, TwoInstancesWindowsCloseInEitherOrder)
{
    for (bool firstClosesFirst : { true, false })
    {
        auto a = loadPlugin(), b = loadPlugin();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        AudioThread audioA (*a), audioB (*b);
        auto windowA = std::make_unique<PluginWindow> (*a);
        auto windowB = std::make_unique<PluginWindow> (*b);
        pumpMessages (80);
        if (firstClosesFirst)
            windowA.reset();
        windowB.reset();
        // Closes A after B in the second pass; in the first, A is already gone and this does
        // nothing.
        windowA.reset();
        pumpMessages (30);
        EXPECT_FALSE (audioA.nonFinite.load() || audioB.nonFinite.load());
    }
}
