// quoramel-look-preview: draws every control of the look, idle, hovered and on, on the window's
// panel, into one PNG (tools/make-artwork.sh writes docs/images/controls.png).
#include "look/Look.h"

#include "QuoramelBinaryData.h"

#include <iostream>

namespace
{
using quoramel::Look;

// With these sizes the three state columns start at x = 210, 540 and 870, and the sheet is 210 + 3
// * 330 = 1200 pixels wide.
constexpr int columnWidth = 330, rowHeight = 150, labelWidth = 210;

// The order of the members matters: g is built on image, so image has to be declared, and so
// initialised, first.
struct Sheet
{
    juce::Image image;
    juce::Graphics g { image };
};

void paintAt (Sheet& sheet, juce::Component& c, int x, int y)
{
    // Restores the origin on return, so that positions given to later calls still count from the
    // sheet's corner.
    juce::Graphics::ScopedSaveState state (sheet.g);
    sheet.g.setOrigin (x, y);
    c.paintEntireComponent (sheet.g, false);
}

void caption (Sheet& sheet, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour, float height = 22.0f)
{
    sheet.g.setColour (colour);
    sheet.g.setFont (Look::defaultFont (height));
    sheet.g.drawFittedText (text, area, juce::Justification::centredLeft, 2);
}

// The order is part of the layout: the value, cast to int, is both the column number and the index
// into the headings in main.
enum class State
{
    idle,
    hovered,
    on
};

// Walks down through the children, so that a pair such as MediumAndRound gets its state on the
// buttons inside it and not just on the holder. The hover flag is written for the other states
// too, as false.
void prepare (juce::Component& c, State s)
{
    c.getProperties().set (Look::previewHover, s == State::hovered);
    // Something that is no button, such as the knob, gets just the property.
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        b->setToggleState (s == State::on, juce::dontSendNotification);
    for (auto* child : c.getChildren())
        prepare (*child, s);
}

// A medium button beside a round one.
struct MediumAndRound : juce::Component
{
    // The bounds span the full size: the round button starts at 120 and is 70 wide, which makes
    // 190, and the medium one, 60 high, sits centred in the 70.
    MediumAndRound()
    {
        setSize (190, 70);
        medium.setBounds (0, 5, 100, 60);
        round.setBounds (120, 0, 70, 70);
        addAndMakeVisible (medium);
        addAndMakeVisible (round);
    }
    juce::TextButton medium { "MIX" }, round { "R" };
};

// One row: a control made three times, idle, hovered and on, centred in its column.
template <typename Make>
void row (Sheet& sheet, int index, const juce::String& name, Make&& make, bool hasOnState = true)
{
    const int top = 70 + index * rowHeight;
    caption (sheet, name, { 24, top, labelWidth - 24, rowHeight }, quoramel::palette::lightGrey);
    for (auto s : { State::idle, State::hovered, State::on })
    {
        // Leaves the third column empty instead of drawing a picture that would look like the idle
        // one.
        if (s == State::on && ! hasOnState)
            continue;
        // A new control for each state, so nothing set for one column carries over into the next.
        auto c = make();
        prepare (*c, s);
        const int column = labelWidth + (int) s * columnWidth;
        // Centres the control in its cell. The 120 x 60 pill of row 0, hovered, lands at x = 540 +
        // (330 - 120) / 2 = 645 and y = 70 + (150 - 60) / 2 = 115.
        paintAt (sheet, *c, column + (columnWidth - c->getWidth()) / 2, top + (rowHeight - c->getHeight()) / 2);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: quoramel-look-preview OUTPUT.png\n";
        return 2;
    }
    // Declared before the look and the controls, so that JUCE is shut down after they are
    // destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    Look look;

    // Has to match the row calls below, numbered 0 to 4: the sheet's height and the menu's
    // position are both worked out from it.
    const int rows = 5;
    Sheet sheet { juce::Image (juce::Image::RGB, labelWidth + 3 * columnWidth, 90 + rows * rowHeight + 290, true) };
    const auto panel = juce::ImageFileFormat::loadFrom (QuoramelBinary::panel_jpg, (size_t) QuoramelBinary::panel_jpgSize);
    // Sets the fill that fillAll then paints over the whole sheet, repeating the panel from the
    // top left corner.
    sheet.g.setTiledImageFill (panel, 0, 0, 1.0f);
    sheet.g.fillAll();
    for (auto s : { State::idle, State::hovered, State::on })
        caption (sheet, juce::StringArray { "IDLE", "HOVERED", "ON" }[(int) s],
                 { labelWidth + (int) s * columnWidth, 20, columnWidth, 40 }, quoramel::palette::accentPink, 26.0f);

    const auto textButton = [] (const char* text, int w, int h) {
        // Returns a maker, not a button, since row calls it once per state. It captures by copy
        // because it runs after the outer lambda's parameters are gone.
        return [=] {
            auto b = std::make_unique<juce::TextButton> (text);
            b->setSize (w, h);
            return b;
        };
    };
    row (sheet, 0, "Pill button", textButton ("TALK", 120, 60));
    // The accent pills carry dark text, as the window's menu button does.
    const auto accentText = [] (juce::Button& b) {
        // The off colour applies to the idle and hovered buttons, the on colour to the toggled
        // one, which needs light text.
        b.setColour (juce::TextButton::textColourOffId, quoramel::palette::nearBlack);
        b.setColour (juce::TextButton::textColourOnId, quoramel::palette::lightGrey);
    };
    row (sheet, 1, "Wide button", [&] {
        // The second pair of parentheses runs the maker at once, so that the button can be
        // recoloured before it is handed over.
        auto b = textButton ("SIDECHAIN - AUTO", 280, 56)();
        accentText (*b);
        return b;
    });
    row (sheet, 2, "Medium and round", [&] {
        auto pair = std::make_unique<MediumAndRound>();
        accentText (pair->medium);
        return pair;
    });
    row (sheet, 3, "Power button", [&] {
        auto b = std::make_unique<juce::ImageButton>();
        look.getArtwork().dressPowerButton (*b); // as the window dresses it
        b->setSize (70, 70);
        return b;
    });
    row (sheet, 4, "Knob", [] {
        auto k = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        // The value 6 in this range puts the pointer at (6 + 24) / 48 = 0.625 of its travel, away
        // from the middle.
        k->setRange (-24.0, 24.0, 0.1);
        k->setValue (6.0);
        k->setTextValueSuffix (" dB");
        k->setTextBoxStyle (juce::Slider::TextBoxBelow, true, 80, 24);
        // The height is the 110 of the width plus the 24 of the text box, which leaves a square
        // for the knob.
        k->setSize (110, 134);
        return k;
    }, false);

    // A menu as the top menu draws it: a header, rows, the current choice, a highlighted row,
    // an inactive row and a separator.
    const int menuTop = 70 + rows * rowHeight + 40, menuW = 260, rowH = 30;
    caption (sheet, "Menu", { 24, menuTop, labelWidth - 24, 40 }, quoramel::palette::lightGrey);
    {
        juce::Graphics::ScopedSaveState state (sheet.g);
        // From here the menu is drawn in its own coordinates, with x from 0 to menuW. The saved
        // state puts the origin back before the combo box is placed.
        sheet.g.setOrigin (labelWidth + (columnWidth - menuW) / 2, menuTop);
        look.drawPopupMenuBackground (sheet.g, menuW, 7 * rowH + 10);
        look.drawPopupMenuSectionHeader (sheet.g, { 0, 5, menuW, rowH }, "SOURCE");
        // A named local, because the MIDI row keeps its address. That row is marked as the choice
        // by this text colour and not by a tick, which is passed as false for all four rows.
        const auto marker = quoramel::palette::selectionSentinel;
        struct Row
        {
            const char* text;
            bool highlighted, active;
            const juce::Colour* colour;
        };
        // Starts below the header, at 35, and stands at 155 after the four rows.
        int y = 5 + rowH;
        for (const auto& r : { Row { "VOICE", false, true, nullptr }, Row { "MIDI", false, true, &marker },
                               Row { "SIDECHAIN", true, true, nullptr }, Row { "NO SIDECHAIN BUS", false, false, nullptr } })
        {
            look.drawPopupMenuItem (sheet.g, { 0, y, menuW, rowH }, false, r.active, r.highlighted, false, false, r.text, {}, nullptr, r.colour);
            y += rowH;
        }
        // The first flag makes this a separator. It is 8 high instead of rowH, hence the y + 8 in
        // the two calls after it.
        look.drawPopupMenuItem (sheet.g, { 0, y, menuW, 8 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
        look.drawPopupMenuSectionHeader (sheet.g, { 0, y + 8, menuW, rowH }, "KEY");
        look.drawPopupMenuItem (sheet.g, { 0, y + 8 + rowH, menuW, rowH }, false, true, false, false, true, "SCALE", {}, nullptr, nullptr);
    }
    {
        juce::ComboBox box;
        box.addItem ("MAJOR", 1);
        // The id has to be the one given to addItem, and ids start at 1 since JUCE keeps 0 for no
        // selection.
        box.setSelectedId (1, juce::dontSendNotification);
        box.setSize (200, 40);
        caption (sheet, "Combo box", { labelWidth + columnWidth + 20, menuTop, 140, 40 }, quoramel::palette::lightGrey);
        paintAt (sheet, box, labelWidth + columnWidth + 40, menuTop + 50);
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // juce::FileOutputStream writes on at the end of a file that exists, so without this a second
    // run would add its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (sheet.image, out))
    {
        std::cerr << "quoramel-look-preview: cannot write '" << file.getFullPathName() << "'\n";
        return 1;
    }
    std::cout << file.getFullPathName() << "\n";
    return 0;
}
