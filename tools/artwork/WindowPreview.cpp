// quoramel-window-preview: pictures of the plug-in window, drawn headless from the real editor
// after a short sung phrase, at 450, 900 and 1800 pixels wide (tools/make-artwork.sh writes
// them to docs/images/ and tests/reference/).
#include "WindowScene.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quoramel-window-preview OUTPUT_FOLDER\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "quoramel-window-preview: cannot make '" << folder.getFullPathName() << "'\n";
        return 1;
    }
    for (int width : { 450, 900, 1800 })
    {
        const auto file = folder.getChildFile ("window-" + juce::String (width) + ".png");
        const auto image = quoramel::WindowScene::snapshot (width);
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        {
            std::cerr << "quoramel-window-preview: cannot write '" << file.getFullPathName() << "'\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
