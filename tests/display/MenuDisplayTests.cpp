// The window on a real (virtual) display: the top menu as a user opens it. CTest runs these
// under xvfb-run.
#include "../ProcessorHarness.h"
#include "editor/QuoramelProcessorEditor.h"
#include "support/WindowScene.h"

#include <gtest/gtest.h>

using namespace quoramel;
using namespace quoramel::test;

namespace
{
// The menu as a click on its button opens it; returns the menu's window.
juce::Component* openMenuOf (QuoramelProcessorEditor& editor)
{
    auto& desktop = juce::Desktop::getInstance();
    const int before = desktop.getNumComponents();
    editor.getMenuButton().onClick();
    for (int i = 0; i < 500 && desktop.getNumComponents() == before; ++i)
        pumpMessages (20); // 10 s at most, however busy the machine
    pumpMessages (50);
    return desktop.getNumComponents() > before ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
}

// The editor in a top-level window on the desktop, as a host shows it.
struct ShownWindow
{
    ShownWindow() : h (48000.0, 512, 2, 2, 2), window ("Quoramel", juce::Colours::black, 0)
    {
        editor.reset (static_cast<QuoramelProcessorEditor*> (h.processor.createEditor()));
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (100, 100);
        window.setVisible (true);
        pumpMessages (50);
    }
    ~ShownWindow() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
        window.clearContentComponent();
        h.processor.editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (30);
    }

    juce::Component* openMenu() { return openMenuOf (*editor); }

    Harness h;
    juce::DocumentWindow window;
    std::unique_ptr<QuoramelProcessorEditor> editor;
};

// The editor scaled by the host inside the host's own window, as the VST3 wrapper shows it.
struct ScaledWindow
{
    explicit ScaledWindow (float scale) : h (48000.0, 512, 2, 2, 2)
    {
        editor.reset (static_cast<QuoramelProcessorEditor*> (h.processor.createEditor()));
        editor->setScaleFactor (scale);
        host.addAndMakeVisible (*editor);
        host.setBounds (editor->getBoundsInParent().withPosition (40, 40));
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        // A host's window has the focus, and JUCE closes a menu at once while the process has none.
        // Without a window manager the focus follows the pointer: it goes into the window.
        const auto focused = [this] {
            auto* peer = host.getPeer();
            return peer != nullptr && peer->isFocused() && juce::Process::isForegroundProcess();
        };
        for (int i = 0; i < 100 && ! focused(); ++i)
        {
            juce::Desktop::setMousePosition (host.getScreenBounds().getCentre());
            host.toFront (true);
            pumpMessages (20);
        }
        pumpMessages (50);
    }
    ~ScaledWindow()
    {
        host.removeChildComponent (editor.get());
        h.processor.editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (30);
    }

    juce::Component* openMenu() { return openMenuOf (*editor); }

    Harness h;
    juce::Component host;
    std::unique_ptr<QuoramelProcessorEditor> editor;
};

// The menu's own rows (section headers are JUCE's custom components too).
bool isMenuRow (juce::Component* c)
{
    return dynamic_cast<juce::PopupMenu::CustomComponent*> (c) != nullptr && dynamic_cast<juce::SettableTooltipClient*> (c) != nullptr;
}

bool isKeyRow (juce::Component* c)
{
    return isMenuRow (c) && ! dynamic_cast<juce::PopupMenu::CustomComponent*> (c)->isTriggeredAutomatically();
}

// Every descendant of a component, depth first.
void collect (juce::Component& c, std::vector<juce::Component*>& all)
{
    for (auto* child : c.getChildren())
    {
        all.push_back (child);
        collect (*child, all);
    }
}

void releaseMouseOn (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &c, &c, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    c.mouseUp (e);
}
} // namespace

TEST (TopMenuOnScreen, OpensBelowItsButtonAndKeyRowsKeepItOpen)
{
    ShownWindow w;
    w.h.set (Param::mode, (float) voiceSource);
    w.h.set (Param::scale, 0.0f); // CHROMATIC: no key in use
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr) << "the menu did not open";
    EXPECT_TRUE (menu->isShowing());

    // Three columns in VOICE mode, centred under the button.
    const auto button = w.editor->getMenuButton().getScreenBounds();
    EXPECT_GE (menu->getScreenY(), button.getY());
    EXPECT_NEAR (menu->getScreenBounds().getCentreX(), button.getCentreX(), menu->getWidth() / 4);
    EXPECT_GT (menu->getWidth(), button.getWidth());

    // A click on the key D row sets MAJOR and D, and the menu stays open.
    std::vector<juce::Component*> all;
    collect (*menu, all);
    int keyRows = 0;
    for (auto* c : all)
        if (isKeyRow (c) && ++keyRows == 3) // C, C#, D
            releaseMouseOn (*c);
    EXPECT_EQ (keyRows, 12);
    pumpMessages (50);
    EXPECT_EQ ((int) w.h.get (Param::key), 2);
    EXPECT_EQ ((int) w.h.get (Param::scale), 1);
    EXPECT_TRUE (menu->isShowing()) << "a key row leaves the menu open";
    EXPECT_EQ (w.editor->getMenuButton().getButtonText(), "VOICE - D MAJOR");

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages (50);
}

TEST (TopMenuOnScreen, OnlySourcesInMidiMode)
{
    ShownWindow w;
    w.h.set (Param::mode, (float) midiSource);
    auto* menu = w.openMenu();
    ASSERT_NE (menu, nullptr);
    std::vector<juce::Component*> all;
    collect (*menu, all);
    int rows = 0;
    for (auto* c : all)
        rows += isMenuRow (c) ? 1 : 0;
    EXPECT_EQ (rows, 4); // the three sources and VOICE played live
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
}

// Closing the window while its menu is open closes the menu first: nothing is left drawing
// through the look that dies with the window, and the result handler finds no window.
TEST (TopMenuOnScreen, ClosingTheWindowWithTheMenuOpenIsSafe)
{
    for (int round = 0; round < 5; ++round)
    {
        ShownWindow w;
        auto* menu = w.openMenu();
        ASSERT_NE (menu, nullptr);
        const int withMenu = juce::Desktop::getInstance().getNumComponents();
        w.close();
        pumpMessages (100);
        EXPECT_LT (juce::Desktop::getInstance().getNumComponents(), withMenu);
        EXPECT_TRUE (w.h.processor.isAutoSwitchArmed()) << "a dismissed menu chose nothing";
    }
}

// Two instances' windows: the menu and its tooltips draw with their own window's look whatever
// the other does, and closing one window leaves the other's menu open.
TEST (TopMenuOnScreen, EachWindowsMenuKeepsItsOwnLookWhenAnotherCloses)
{
    ShownWindow first;
    first.h.set (Param::mode, (float) voiceSource);
    auto second = std::make_unique<ShownWindow>();
    auto* menu = first.openMenu();
    ASSERT_NE (menu, nullptr);
    second.reset();
    EXPECT_TRUE (menu->isShowing()) << "closing the other window closed this window's menu";
    EXPECT_EQ (&menu->getLookAndFeel(), &first.editor->getLook());
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);

    // Opened again after the other window has gone.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &first.editor->getLook())
        << "the default look fell back to JUCE's while this window's look lives";
    menu = first.openMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), &first.editor->getLook());
    std::vector<juce::Component*> all;
    collect (*menu, all);
    for (auto* c : all)
    {
        if (isMenuRow (c))
        {
            EXPECT_EQ (&c->getLookAndFeel(), &first.editor->getLook());
        }
    }
    ASSERT_NE (first.editor->getMenuTooltipWindow(), nullptr);
    EXPECT_EQ (&first.editor->getMenuTooltipWindow()->getLookAndFeel(), &first.editor->getLook());
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (50);
}

// The host scales the window (as the VST3 wrapper does on Linux and Windows): the menu still
// opens centred under its button and inside the window.
TEST (TopMenuOnScreen, OpensUnderItsButtonAtEveryHostScale)
{
    for (float scale : { 1.0f, 1.5f, 2.0f })
    {
        ScaledWindow w (scale);
        w.h.set (Param::mode, (float) voiceSource);
        auto* menu = w.openMenu();
        ASSERT_NE (menu, nullptr) << "scale " << scale;
        const auto button = w.editor->getMenuButton().getScreenBounds(), editor = w.editor->getScreenBounds();
        const auto shown = menu->getScreenBounds();
        EXPECT_NEAR (shown.getCentreX(), button.getCentreX(), 4 * scale) << "scale " << scale;
        EXPECT_GE (shown.getX(), editor.getX()) << "scale " << scale;
        EXPECT_LE (shown.getRight(), editor.getRight()) << "scale " << scale;
        EXPECT_GE (shown.getY(), button.getY()) << "scale " << scale;
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
    }
}
