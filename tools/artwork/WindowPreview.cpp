// quoramel-window-preview: pictures of the plug-in window, drawn headless from the real editor
// after a short sung phrase, at 450, 900 and 1800 pixels wide (tools/make-artwork.sh writes
// them to docs/images/, where the snapshot tests find them too).
#include "support/WindowScene.h"
#include "look/Palette.h"
#include "standalone/LiveWindow.h"

#include <iostream>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    // The stream would otherwise append to an existing file, and readers would go on seeing the
    // old picture at its start.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// The window on the desktop with its top menu open (needs a display): the window and the menu
// drawn where they stand, with the panel's colour around.
juce::Image windowWithMenu (int width, quoramel::PluginKind kind)
{
    // Declared before host, so the editor outlives the window that shows it. The window doesn't
    // own its content.
    quoramel::WindowScene scene (width, kind);
    juce::DocumentWindow host ("Quoramel", juce::Colours::black, 0);
    host.setContentNonOwned (scene.editor.get(), true);
    host.setTopLeftPosition (100, 100);
    host.setVisible (true);
    quoramel::pumpMessages (100);
    // The menu opens as a desktop component of its own, so a count that hasn't grown after the
    // click means that no menu appeared.
    const int before = juce::Desktop::getInstance().getNumComponents();
    // Calls the handler directly, without a mouse event, so the button must have one set: an empty
    // std::function would throw.
    scene.editor->getMenuButton().onClick();
    quoramel::pumpMessages (300);
    // The null image tells main that there is nothing to write.
    if (juce::Desktop::getInstance().getNumComponents() <= before)
        return {};
    // The desktop's list ends with the front component, which is taken to be the menu just opened.
    auto* menu = juce::Desktop::getInstance().getComponent (juce::Desktop::getInstance().getNumComponents() - 1);

    const auto editorArea = scene.editor->getScreenBounds(), menuArea = menu->getScreenBounds();
    // Both areas are in screen coordinates, so subtracting this one's corner turns them into
    // positions in the picture. If the union starts at x = 100, the picture starts at 84 and that
    // edge is drawn at 16.
    const auto all = editorArea.getUnion (menuArea).expanded (16);
    juce::Image picture (juce::Image::RGB, all.getWidth(), all.getHeight(), true);
    {
        juce::Graphics g (picture);
        g.fillAll (quoramel::palette::nearBlack);
        g.drawImageAt (scene.editor->createComponentSnapshot (scene.editor->getLocalBounds()), editorArea.getX() - all.getX(),
                       editorArea.getY() - all.getY());
        g.drawImageAt (menu->createComponentSnapshot (menu->getLocalBounds()), menuArea.getX() - all.getX(), menuArea.getY() - all.getY());
    }
    // The menu is closed, and messages are run, while the editor it belongs to still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    quoramel::pumpMessages (100);
    host.clearContentComponent();
    return picture;
}
// The Standalone's window (its strip above the plug-in's window) beside its settings screen, on
// the given device type (JACK, ALSA), the voice on input 1 and the carrier on input 2.
juce::Image liveWindowAndSettings (const juce::String& deviceType)
{
    // The order of these locals matters: the player, the settings panel and others refer to
    // objects declared above them, and destruction runs in reverse.
    quoramel::QuoramelProcessor processor;
    quoramel::playLiveOnFirstStart (processor); // as the app's first start
    juce::AudioDeviceManager devices;
    devices.initialise (8, 2, nullptr, true);
    // Comes after initialise, which picks a default device first. A name that matches no device
    // type leaves that choice as it is.
    devices.setCurrentAudioDeviceType (deviceType, true);
    // Gives the settings a throwaway file, deleted when this object goes, so that a run doesn't
    // touch the user's own settings.
    const juce::TemporaryFile file (".settings");
    quoramel::LiveSettings settings (file.getFile());
    quoramel::LivePlayer player (processor);
    player.setRouting ({ 0, 1, 1, 1 });
    // Added after the routing is set, so the first audio block already uses it.
    devices.addAudioCallback (&player);
    quoramel::LiveDeviceKeeper keeper (devices, settings);
    juce::Image picture;
    {
        quoramel::LiveWindowContent content (processor, devices, player, settings, keeper);
        quoramel::LiveSettingsPanel panel (devices, content, player.getRouting());
        quoramel::pumpMessages (300);
        const auto window = content.createComponentSnapshot (content.getLocalBounds());
        const auto screen = panel.createComponentSnapshot (panel.getLocalBounds());
        // The 48 is three margins of 16: left, between the two pictures and right. The 32 is the
        // top and bottom margin around the taller one.
        picture = juce::Image (juce::Image::RGB, window.getWidth() + screen.getWidth() + 48,
                               std::max (window.getHeight(), screen.getHeight()) + 32, true);
        juce::Graphics g (picture);
        g.fillAll (quoramel::palette::nearBlack);
        g.drawImageAt (window, 16, 16);
        g.drawImageAt (screen, window.getWidth() + 32, 16);
    }
    // The player is destroyed before devices, so it has to be taken off first, or the audio thread
    // could call a player that is gone.
    devices.removeAudioCallback (&player);
    return picture;
}
} // namespace

int main (int argc, char* argv[])
{
    const bool live = argc == 4 && juce::String (argv[1]) == "--live";
    const bool keys = argc > 1 && juce::String (argv[1]) == "--keys-with-menu";
    // The count is tested before argv[1] is compared, so a call without arguments ends here with
    // the usage text.
    if (argc != 2 && ! live && ! ((argc == 3 || argc == 4) && (keys || juce::String (argv[1]) == "--with-menu")))
    {
        std::cerr << "usage: quoramel-window-preview OUTPUT_FOLDER\n"
                     "       quoramel-window-preview --with-menu OUTPUT.png [WIDTH]   (needs a display)\n"
                     "       quoramel-window-preview --keys-with-menu OUTPUT.png [WIDTH]   (Quoramel Keys; needs a display)\n"
                     "       quoramel-window-preview --live OUTPUT.png DEVICE_TYPE     (the Standalone and its settings)\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    // Tested before the argc >= 3 branch, which a --live call with its four entries would also
    // enter.
    if (live)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        if (! writePng (liveWindowAndSettings (argv[3]), file))
        {
            std::cerr << "quoramel-window-preview: cannot write '" << file.getFullPathName() << "'\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
        return 0;
    }
    if (argc >= 3)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
        // Text that isn't a number reads as 0 and still goes through clamped. Without a width the
        // window's default for new ones is used.
        const auto picture = windowWithMenu (argc == 4 ? quoramel::windowSize::clamped (juce::String (argv[3]).getIntValue())
                                                     : quoramel::windowSize::newWidth,
                                             keys ? quoramel::PluginKind::instrument : quoramel::PluginKind::effect);
        // An invalid picture never reaches writePng, so a file from an earlier run is then left
        // alone.
        if (! picture.isValid() || ! writePng (picture, file))
        {
            std::cerr << "quoramel-window-preview: cannot draw the open menu into '" << file.getFullPathName() << "'\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
        return 0;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Succeeds too when the folder is already there, so repeated runs can use the same one.
    if (! folder.createDirectory())
    {
        std::cerr << "quoramel-window-preview: cannot make '" << folder.getFullPathName() << "'\n";
        return 1;
    }
    // Stops at the first picture that can't be written, and those already written stay.
    for (int width : { 450, 900, 1800 })
    {
        const auto file = folder.getChildFile ("window-" + juce::String (width) + ".png");
        const auto image = quoramel::WindowScene::snapshot (width);
        if (! writePng (image, file))
        {
            std::cerr << "quoramel-window-preview: cannot write '" << file.getFullPathName() << "'\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
