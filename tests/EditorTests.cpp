// The window, headless: layout, refresh, menu, lamps, mouth display and snapshots.

#include "ProcessorHarness.h"
#include "editor/QuoramelProcessorEditor.h"
#include "support/WindowScene.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// A processor with its window open, as a host holds them.
struct OpenWindow
{
    explicit OpenWindow (int in = 2, int side = 2, PluginKind kind = PluginKind::effect) : h (48000.0, 512, in, 2, side, kind)
    {
        editor.reset (static_cast<QuoramelProcessorEditor*> (h.processor.createEditor()));
    }
    ~OpenWindow() { close(); }

    void close()
    {
        if (editor != nullptr)
            h.processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    void reopen()
    {
        close();
        editor.reset (static_cast<QuoramelProcessorEditor*> (h.processor.createEditor()));
    }

    Harness h;
    std::unique_ptr<QuoramelProcessorEditor> editor;
};
} // namespace

//==============================================================================
TEST (Editor, OpensAt900By350WithinLimitsAndReopensAtTheLastSize)
{
    OpenWindow w;
    EXPECT_EQ (w.editor->getWidth(), 900);
    EXPECT_EQ (w.editor->getHeight(), 350);
    auto* constrainer = w.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 900.0 / 350.0, 1e-9);
    EXPECT_EQ (constrainer->getMinimumWidth(), 450);
    EXPECT_EQ (constrainer->getMinimumHeight(), 175);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 700);

    w.editor->setSize (1260, 490);
    EXPECT_EQ (w.h.processor.editorWidth, 1260);
    w.reopen();
    EXPECT_EQ (w.editor->getWidth(), 1260);
    EXPECT_EQ (w.editor->getHeight(), 490);
}

// The proportional layout: every control moves with the width. The numbers were worked out from
// the layout's formulas by hand (a script), with the MIC label where JUCE attaches it.
TEST (Editor, LayoutFollowsTheWidth)
{
    struct Case
    {
        int width;
        juce::Rectangle<int> menu, power, mic, micLabel, screen, talk, inputLamp, sourceLamp;
    };
    const Case cases[] {
        { 450, { 168, 1, 112, 19 }, { 414, 3, 16, 16 }, { 26, 40, 44, 44 }, { 26, 26, 44, 14 }, { 180, 45, 89, 89 },
          { 167, 21, 36, 18 }, { 20, 55, 5, 5 }, { 20, 119, 5, 5 } },
        { 900, { 337, 3, 225, 39 }, { 828, 6, 33, 33 }, { 52, 82, 89, 89 }, { 52, 62, 89, 20 }, { 360, 100, 179, 179 },
          { 334, 53, 72, 36 }, { 38, 112, 11, 11 }, { 38, 241, 11, 11 } },
        { 1800, { 675, 6, 450, 79 }, { 1656, 13, 66, 66 }, { 104, 166, 180, 180 }, { 104, 134, 180, 32 }, { 720, 211, 360, 360 },
          { 669, 116, 144, 72 }, { 75, 227, 23, 23 }, { 75, 487, 23, 23 } },
    };
    OpenWindow w;
    const auto find = [&w] (const juce::String& labelText) -> juce::Component* {
        for (auto* c : w.editor->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == labelText)
                return label;
        return nullptr;
    };
    for (const auto& c : cases)
    {
        w.editor->setSize (c.width, c.width * 350 / 900);
        EXPECT_EQ (w.editor->getMenuButton().getBounds(), c.menu) << c.width;
        EXPECT_EQ (w.editor->getChildComponent (0)->getBounds(), c.power) << c.width; // the power button
        ASSERT_NE (find ("MIC"), nullptr);
        EXPECT_EQ (find ("MIC")->getBounds(), c.micLabel) << c.width;
        EXPECT_EQ (dynamic_cast<juce::Label*> (find ("MIC"))->getAttachedComponent()->getBounds(), c.mic) << c.width;
        EXPECT_EQ (w.editor->getScreenArea(), c.screen) << c.width;
        EXPECT_EQ (w.editor->getMouthScreen().getBounds(), c.screen) << c.width;
        EXPECT_EQ (w.editor->getProgramButton (1).getBounds(), c.talk) << c.width;
        EXPECT_EQ (w.editor->getInputLedBounds(), c.inputLamp) << c.width;
        EXPECT_EQ (w.editor->getSourceLedBounds(), c.sourceLamp) << c.width;
        EXPECT_EQ (w.editor->getLook().labelFontHeight, 0.013f * (float) c.width);
    }
}

//==============================================================================
TEST (Editor, MenuButtonNamesWhatThePluginDoes)
{
    struct Case
    {
        int mode, key, scale, detected;
        const char* text;
        bool live = false;
    };
    const Case cases[] {
        { voiceSource, 9, 2, 0, "VOICE - A MINOR" },     { voiceSource, 0, 13, 18, "VOICE - AUTO : F# MINOR" },
        { voiceSource, 0, 14, 7, "VOICE - AUTO PENTA : G MAJOR" }, { voiceSource, 5, 0, 0, "VOICE - CHROMATIC" },
        { voiceSource, 5, 15, 0, "VOICE - FREE" },       { voiceSource, 2, 12, 0, "VOICE - D BLUES" },
        { sidechainSource, 0, 13, 0, "SIDECHAIN" },      { midiSource, 0, 1, 0, "MIDI" },
        { voiceSource, 9, 2, 0, "VOICE LIVE - A MINOR", true }, { midiSource, 0, 1, 0, "MIDI", true },
    };
    OpenWindow w;
    for (const auto& c : cases)
    {
        w.h.set (Param::live, c.live ? 1.0f : 0.0f);
        w.h.set (Param::mode, (float) c.mode);
        w.h.set (Param::key, (float) c.key);
        w.h.set (Param::scale, (float) c.scale);
        w.h.processor.displayKey.store (c.detected);
        w.editor->timerCallback();
        EXPECT_EQ (w.editor->getMenuButton().getButtonText(), juce::String (c.text));
    }
}

namespace
{
struct MenuRow
{
    int id;
    juce::String text;
    bool custom, header;
};

std::vector<MenuRow> rowsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            rows.push_back ({ item.itemID, item.text, item.customComponent != nullptr, item.isSectionHeader });
    }
    return rows;
}

// Whether a custom row paints itself as the current choice (the marker's translucent accent).
bool marked (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id && it.getItem().customComponent != nullptr)
        {
            auto& row = *it.getItem().customComponent;
            row.setSize (800, 24); // wide enough that no text reaches the left edge
            juce::Image image (juce::Image::ARGB, 800, 24, true);
            juce::Graphics g (image);
            row.paintEntireComponent (g, false);
            return image.getPixelAt (3, 12).getAlpha() > 0;
        }
    ADD_FAILURE() << "no custom row " << id;
    return false;
}
} // namespace

// The instrument plays MIDI only: its menu offers nothing else, and its button says so.
TEST (Editor, TheInstrumentsMenuOffersMidiOnly)
{
    OpenWindow w (2, 0, PluginKind::instrument);
    const auto rows = rowsOf (w.editor->buildMenu());
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_TRUE (rows[0].header);
    EXPECT_EQ (rows[1].id, 301);
    EXPECT_TRUE (marked (w.editor->buildMenu(), 301));
    EXPECT_EQ (w.editor->menuButtonText(), "MIDI");
}

TEST (Editor, MenuOffersSourcesAndInVoiceModeScalesAndKeys)
{
    OpenWindow w;
    w.h.set (Param::mode, (float) midiSource);
    const auto midiRows = rowsOf (w.editor->buildMenu());
    ASSERT_EQ (midiRows.size(), 5u);
    EXPECT_TRUE (midiRows[0].header);
    EXPECT_EQ (midiRows[1].id, 302);
    EXPECT_EQ (midiRows[1].text, "SIDECHAIN  -  any sound on the sidechain input");
    EXPECT_EQ (midiRows[2].id, 301);
    EXPECT_EQ (midiRows[3].id, 300);
    EXPECT_EQ (midiRows[4].id, 303); // VOICE played live, under VOICE
    EXPECT_EQ (midiRows[4].text, "VOICE LIVE  -  no latency, for the stage");

    // AUTO with a detected A minor: AUTO, MINOR and A are marked and the lock row is offered.
    w.h.set (Param::mode, (float) voiceSource);
    w.h.set (Param::scale, 13.0f);
    w.h.processor.displayKey.store (21);
    w.h.processor.displayScaleMask.store (0x5AD);
    const auto menu = w.editor->buildMenu();
    const auto rows = rowsOf (menu);
    EXPECT_EQ (rows.size(), 1u + 4 + 2 + 1 + 2 + 1 + 12 + 1 + 12);
    const auto lock = std::find_if (rows.begin(), rows.end(), [] (const MenuRow& r) { return r.id == 200; });
    ASSERT_NE (lock, rows.end());
    EXPECT_EQ (lock->text, "LOCK A MINOR");
    EXPECT_FALSE (lock->custom);
    for (int id : { 300, 113, 102, 1 + 9 })
        EXPECT_TRUE (marked (menu, id)) << id;
    for (int id : { 301, 303, 114, 101, 1 + 4, 100 })
        EXPECT_FALSE (marked (menu, id)) << id;

    // Live, the VOICE LIVE row is the one marked.
    w.h.set (Param::live, 1.0f);
    const auto live = w.editor->buildMenu();
    EXPECT_TRUE (marked (live, 303));
    EXPECT_FALSE (marked (live, 300));
    w.h.set (Param::live, 0.0f);

    // No lock row while the detector allows all twelve pitch classes, or nothing.
    for (uint16_t mask : { (uint16_t) 0, (uint16_t) 0xfff })
    {
        w.h.processor.displayScaleMask.store (mask);
        const auto r = rowsOf (w.editor->buildMenu());
        EXPECT_TRUE (std::none_of (r.begin(), r.end(), [] (const MenuRow& row) { return row.id == 200; })) << mask;
    }

    // CHROMATIC marks no key.
    w.h.set (Param::scale, 0.0f);
    const auto chromatic = w.editor->buildMenu();
    for (int key = 0; key < 12; ++key)
        EXPECT_FALSE (marked (chromatic, 1 + key)) << key;
}

TEST (Editor, MenuResultsSetKeyThenScaleAndDisarmTheSwitch)
{
    struct Case
    {
        int scale, detected, result, key, newScale;
    };
    const Case cases[] {
        { 13, 21, 200, 9, 2 },  // LOCK A MINOR
        { 14, 7, 200, 7, 10 },  // LOCK G MAJOR PENTA
        { 13, 16, 105, 4, 5 },  // DORIAN while AUTO hears E minor: the key stays on E
        { 1, 16, 107, 3, 7 },   // LYDIAN from a fixed scale keeps the key
        { 1, 0, 115, 3, 15 },   // FREE
        { 1, 0, 0, 3, 1 },      // dismissed
    };
    for (const auto& c : cases)
    {
        OpenWindow w;
        w.h.set (Param::key, 3.0f);
        w.h.set (Param::scale, (float) c.scale);
        w.h.processor.displayKey.store (c.detected);
        w.editor->handleMenuResult (c.result);
        EXPECT_EQ ((int) w.h.get (Param::key), c.key) << c.result;
        EXPECT_EQ ((int) w.h.get (Param::scale), c.newScale) << c.result;
    }

    OpenWindow w;
    ASSERT_TRUE (w.h.processor.isAutoSwitchArmed());
    w.editor->handleMenuResult (300 + voiceSource); // even the current source
    EXPECT_FALSE (w.h.processor.isAutoSwitchArmed());
    w.editor->handleMenuResult (300 + midiSource);
    EXPECT_EQ ((int) w.h.get (Param::mode), midiSource);

    // VOICE's two rows choose VOICE and set the live switch; the other sources leave it alone.
    struct LiveCase
    {
        int result;
        bool liveBefore;
        int mode;
        bool liveAfter;
    };
    for (const auto& c : { LiveCase { 303, false, voiceSource, true }, LiveCase { 300, true, voiceSource, false },
                           LiveCase { 302, true, sidechainSource, true }, LiveCase { 301, false, midiSource, false } })
    {
        w.h.set (Param::live, c.liveBefore ? 1.0f : 0.0f);
        w.editor->handleMenuResult (c.result);
        EXPECT_EQ ((int) w.h.get (Param::mode), c.mode) << c.result;
        EXPECT_EQ (w.h.get (Param::live) > 0.5f, c.liveAfter) << c.result;
    }
}

//==============================================================================
TEST (Editor, SidechainKnobIsUsableOnlyWithAConnectedSidechainInSidechainMode)
{
    struct Case
    {
        int source, sidechainChannels;
        bool usable;
    };
    for (auto c : { Case { voiceSource, 2, false }, Case { midiSource, 2, false }, Case { sidechainSource, 2, true },
                    Case { sidechainSource, 0, false } })
    {
        OpenWindow w (2, c.sidechainChannels);
        w.h.processor.chooseSourceByHand (c.source);
        w.h.runSilence (0.05);
        w.editor->timerCallback();
        EXPECT_EQ (w.editor->getSidechainSlider().isEnabled(), c.usable) << c.source << ", " << c.sidechainChannels;
        EXPECT_NEAR (w.editor->getSidechainSlider().getAlpha(), c.usable ? 1.0f : 0.5f, 0.01f);
        EXPECT_EQ (w.editor->getSourceLabel().getText(), sourceNames[c.source]);
    }
}

TEST (Editor, ProgramButtonsFollowAutomationAndSetTheProgram)
{
    OpenWindow w;
    w.h.set (Param::program, 3.0f);
    w.editor->timerCallback();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (w.editor->getProgramButton (i).getToggleState(), i == 3);

    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int begun = 0, ended = 0;
    } gestures;
    auto* program = w.h.processor.parameters.getParameter ("program");
    program->addListener (&gestures);
    w.editor->getProgramButton (0).onClick(); // what a click runs
    program->removeListener (&gestures);
    EXPECT_EQ ((int) w.h.get (Param::program), 0);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
}

//==============================================================================
// Clipping holds the lamp red for 30 ticks; a MIDI event flashes the source lamp pink and the
// level then falls faster than the flash.
TEST (Editor, LampsHoldClipsAndFlashOnMidi)
{
    OpenWindow w;
    w.h.processor.inputPeak.store (1.0f); // 0 dB plus the MIC gain: clipping
    w.editor->timerCallback();
    EXPECT_TRUE (w.editor->getInputLamp().clip);
    EXPECT_EQ (w.editor->getInputLamp().level, 1.0f);
    for (int tick = 1; tick < 30; ++tick)
    {
        w.editor->timerCallback();
        ASSERT_TRUE (w.editor->getInputLamp().clip) << tick;
    }
    w.editor->timerCallback();
    EXPECT_FALSE (w.editor->getInputLamp().clip);
    EXPECT_NEAR (w.editor->getInputLamp().level, 0.0f, 1e-6f); // fallen by 0.05 a tick

    w.h.processor.midiEventCount.store (3);
    w.editor->timerCallback();
    EXPECT_EQ (w.editor->getMidiFlash(), 1.0f);
    EXPECT_EQ (w.editor->getSourceLamp().level, 1.0f);
    w.editor->timerCallback();
    EXPECT_NEAR (w.editor->getMidiFlash(), 0.92f, 1e-6f);
    EXPECT_NEAR (w.editor->getSourceLamp().level, 0.95f, 1e-6f);
    EXPECT_EQ (w.h.processor.midiEventCount.load(), 0); // taken by exchange
}

// Bands 70 to 82 Hz: bins 2…3 at 48 kHz, 3…3 at 44.1 kHz.
TEST (Editor, MouthBandsAndItsRestWithTheEffectOff)
{
    EXPECT_EQ (MouthScreen::bandBins (0, 48000.0), (std::pair<int, int> { 2, 3 }));
    EXPECT_EQ (MouthScreen::bandBins (0, 44100.0), (std::pair<int, int> { 3, 3 }));
    EXPECT_EQ (MouthScreen::bandBins (31, 48000.0).second, (int) (12000.0 / 48000.0 * 2048));

    WindowScene scene (900);
    auto& mouth = scene.editor->getMouthScreen();
    ASSERT_GT (mouth.getOpenness(), 0.05f);
    const auto before = mouth.getBands();
    scene.processor.parameters.getParameter ("on")->setValueNotifyingHost (0.0f);
    mouth.timerCallback();
    for (int i = 0; i < MouthScreen::numBands; ++i)
        EXPECT_NEAR (mouth.getBands()[(size_t) i], 0.88f * before[(size_t) i], 1e-6f) << i;
    for (int tick = 0; tick < 200; ++tick)
        mouth.timerCallback();
    EXPECT_LT (mouth.getActivity(), 1e-3f);
    EXPECT_LT (mouth.getOpenness(), 1e-3f);
}

//==============================================================================
// Snapshots against the references that tools/make-artwork.sh writes. The bound is a few pixels
// of antialiasing: one knob turned by a tenth of its travel changes far more, and the test shows
// that it would notice.
namespace
{
// Pixels unlike the reference, outside the inside of the display: the lips move with the sound,
// which may differ in its last bits from machine to machine (vector kernels).
int pixelsUnlike (WindowScene& scene, const juce::Image& reference)
{
    const auto snapshot = scene.editor->createComponentSnapshot (scene.editor->getLocalBounds(), true, 1.0f);
    if (snapshot.getBounds() != reference.getBounds())
        return snapshot.getWidth() * snapshot.getHeight();
    const auto screen = scene.editor->getScreenArea().toFloat();
    int different = 0;
    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
        {
            if (screen.getCentre().getDistanceFrom ({ (float) x, (float) y }) < 0.45f * screen.getWidth())
                continue;
            const auto a = snapshot.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) > 48)
                ++different;
        }
    return different;
}
} // namespace

// The window as the README shows it, at each of its sizes, is the window the editor draws.
TEST (Editor, SnapshotsMatchTheReferences)
{
    for (int width : { 450, 900, 1800 })
    {
        const auto file = juce::File (QUORAMEL_PICTURES_DIR).getChildFile ("window-" + juce::String (width) + ".png");
        const auto reference = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reference.isValid()) << file.getFullPathName();
        const int bound = width / 30; // 15 pixels at 450 px, 60 at 1800
        WindowScene scene (width);
        const int different = pixelsUnlike (scene, reference);
        std::printf ("  %d px wide: %d pixels unlike the reference (bound %d)\n", width, different, bound);
        EXPECT_LE (different, bound) << width << " px wide";

        auto* mix = scene.processor.parameters.getParameter ("mix");
        mix->setValueNotifyingHost (mix->getValue() - 0.1f);
        scene.editor->timerCallback();
        EXPECT_GT (pixelsUnlike (scene, reference), bound) << "a knob turned by a tenth goes unseen at " << width << " px";
    }
}

// The editor's own pieces come and go with it; many windows, two at once, either order. While
// a window lives its look stays the default (another window closing never takes it away), and
// with the last window gone no look of ours is left as the default.
TEST (Editor, WindowsComeAndGo)
{
    OpenWindow a, b;
    for (int round = 0; round < 10; ++round)
    {
        a.reopen();
        b.reopen();
        if (round % 2 == 0)
            a.close();
        b.close();
    }
    ASSERT_NE (a.editor, nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &a.editor->getLook());
    a.close();
    EXPECT_EQ (dynamic_cast<Look*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

//==============================================================================
// The mouth repaints only while its lips move: silent, shut lips settle and stop asking, and the
// next sound starts them again at once. It is opaque, drawing the window's own painting beneath
// it (kept as a picture), so its repaints never repaint the window's panel and bezel.
TEST (Editor, MouthRepaintsOnlyWhileItsLipsMove)
{
    WindowScene scene (900);
    auto& mouth = scene.editor->getMouthScreen();
    for (int tick = 0; tick < 300; ++tick) // about 5 s of silence: the lips settle shut
    {
        scene.rest (0.016);
        mouth.timerCallback();
    }
    EXPECT_LT (mouth.getOpenness(), 1e-3f);
    const int settled = mouth.getRepaintRequests();
    for (int tick = 0; tick < 60; ++tick)
    {
        scene.rest (0.016);
        mouth.timerCallback();
    }
    EXPECT_EQ (mouth.getRepaintRequests(), settled) << "still lips keep repainting";

    scene.sing (0.1); // past the look-ahead
    mouth.timerCallback();
    EXPECT_EQ (mouth.getRepaintRequests(), settled + 1) << "sound does not start the lips";
}

TEST (Editor, MouthIsOpaqueAndShowsTheWindowBeneathIt)
{
    WindowScene scene (900);
    auto& mouth = scene.editor->getMouthScreen();
    ASSERT_TRUE (mouth.isOpaque());
    const auto window = scene.editor->createComponentSnapshot (scene.editor->getLocalBounds(), true, 1.0f);
    juce::Image alone (juce::Image::RGB, scene.editor->getWidth(), scene.editor->getHeight(), true);
    {
        juce::Graphics g (alone);
        scene.editor->paint (g); // the window's own painting, without the display
    }
    // Outside the lips' disc (0.9 of the radius) the display shows what lies beneath it.
    const auto area = mouth.getBounds();
    const auto centre = area.getCentre().toFloat();
    int compared = 0, unlike = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (centre.getDistanceFrom ({ x + 0.5f, y + 0.5f }) > 0.46f * (float) area.getWidth())
            {
                ++compared;
                const auto a = window.getPixelAt (x, y), b = alone.getPixelAt (x, y);
                // JUCE resamples the bezel along each clipped line: two units of rounding at most.
                unlike += std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()) }) > 2
                            ? 1 : 0;
            }
    EXPECT_GT (compared, 1000);
    EXPECT_EQ (unlike, 0);
}

//==============================================================================
// Keyboard and screen readers: Tab reaches every control in reading order (a click gives none the
// focus, so the host keeps its keys); arrows turn a focused knob, each press one gesture; Space
// and Return press a focused button; every control has a name and a tooltip, and a knob reads its
// value with its unit.
TEST (Editor, EveryControlIsReachedByKeyboardAndNamedForScreenReaders)
{
    OpenWindow w;
    auto& e = *w.editor;
    auto traverser = e.createKeyboardFocusTraverser();
    std::vector<juce::Component*> order;
    for (auto* c : traverser->getAllComponents (&e))
        order.push_back (c);
    std::vector<juce::Component*> expected { &e.getMenuButton(), &e.getPowerButton() };
    for (int i = 0; i < 5; ++i)
        expected.push_back (&e.getProgramButton (i));
    for (auto p : { Param::mic, Param::instru, Param::color, Param::clarity, Param::output, Param::mix })
        if (p != Param::instru) // disabled, and so passed over, while no sidechain is in use
            expected.push_back (&e.getKnob (p));
    EXPECT_EQ (order, expected);

    expected.push_back (&e.getKnob (Param::instru));
    for (auto* c : expected)
    {
        EXPECT_FALSE (c->getTitle().isEmpty() && dynamic_cast<juce::Button*> (c) == nullptr); // buttons read their text
        EXPECT_FALSE (dynamic_cast<juce::SettableTooltipClient*> (c)->getTooltip().isEmpty()) << c->getTitle();
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << "a click takes the host's keys: " << c->getTitle();
    }
    auto& mic = e.getKnob (Param::mic);
    EXPECT_EQ (mic.getTitle(), "Mic");
    EXPECT_EQ (mic.getTextFromValue (mic.getValue()), "0.0 dB"); // what JUCE's slider handler reads out

    // Up twice and down once on MIX (0 … 100 %), from 50 %: 51 %, each press one gesture.
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { begun += starting ? 1 : 0; ended += starting ? 0 : 1; }
        int begun = 0, ended = 0;
    } gestures;
    w.h.set (Param::mix, 50.0f);
    auto* mixParameter = w.h.processor.parameters.getParameter ("mix");
    mixParameter->addListener (&gestures);
    auto& mix = e.getKnob (Param::mix);
    for (auto key : { juce::KeyPress::upKey, juce::KeyPress::upKey, juce::KeyPress::downKey })
        EXPECT_TRUE (mix.keyPressed (juce::KeyPress (key)));
    mixParameter->removeListener (&gestures);
    EXPECT_NEAR (w.h.get (Param::mix), 51.0f, 1e-3f);
    EXPECT_EQ (gestures.begun, 3);
    EXPECT_EQ (gestures.ended, 3);
    EXPECT_TRUE (mix.keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_NEAR (w.h.get (Param::mix), 100.0f, 1e-3f);

    // Space on the SHINE button, Return on the power button.
    const auto press = [] (juce::Component& c, int key) { return c.keyPressed (juce::KeyPress (key)); };
    EXPECT_TRUE (press (e.getProgramButton (2), juce::KeyPress::spaceKey));
    EXPECT_TRUE (press (e.getPowerButton(), juce::KeyPress::returnKey));
    pumpMessages (100); // a button's click arrives as a message
    EXPECT_EQ ((int) w.h.get (Param::program), 2);
    EXPECT_EQ (w.h.get (Param::on), 0.0f);
}

namespace
{
// A host that offers its own menu for a parameter, and remembers being asked.
struct MenuOfferingHost : juce::AudioProcessorEditorHostContext
{
    struct Menu : juce::HostProvidedContextMenu
    {
        Menu (MenuOfferingHost& h, const juce::AudioProcessorParameter* p) : host (h), parameter (p) {}
        juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
        void showNativeMenu (juce::Point<int> at) const override
        {
            host.shownFor = parameter;
            host.shownAt = at;
        }
        MenuOfferingHost& host;
        const juce::AudioProcessorParameter* parameter;
    };

    std::unique_ptr<juce::HostProvidedContextMenu> getContextMenuForParameter (const juce::AudioProcessorParameter* p) const override
    {
        return std::make_unique<Menu> (const_cast<MenuOfferingHost&> (*this), p);
    }

    const juce::AudioProcessorParameter* shownFor = nullptr;
    juce::Point<int> shownAt;
};

juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> at)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false };
}
} // namespace

// A right-click on a knob opens the host's menu for its parameter, where the click was, and
// never turns the knob, with or without a host menu.
TEST (Editor, RightClickOnAKnobOpensTheHostsMenuForItsParameter)
{
    OpenWindow w;
    w.h.set (Param::clarity, 30.0f);
    auto& knob = w.editor->getKnob (Param::clarity);
    const auto click = rightClickAt (knob, { 5.0f, 60.0f });
    const auto drag = click.withNewPosition (juce::Point<float> (5.0f, 0.0f));

    knob.mouseDown (click); // a host with no menus (the Standalone)
    knob.mouseDrag (drag);
    knob.mouseUp (drag);
    EXPECT_NEAR (w.h.get (Param::clarity), 30.0f, 1e-3f);

    MenuOfferingHost host;
    w.editor->setHostContext (&host);
    knob.mouseDown (click);
    knob.mouseDrag (drag);
    knob.mouseUp (drag);
    EXPECT_EQ (host.shownFor, w.h.processor.parameters.getParameter ("clarity"));
    EXPECT_EQ (host.shownAt, knob.getBoundsInParent().getPosition() + juce::Point<int> (5, 60));
    EXPECT_NEAR (w.h.get (Param::clarity), 30.0f, 1e-3f);
    w.editor->setHostContext (nullptr);
}
