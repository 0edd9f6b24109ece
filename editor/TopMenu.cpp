// The top menu: the source (VOICE with its look-ahead or live), and in VOICE mode the key and the
// scale the sung pitch snaps to.
#include "QuoramelProcessorEditor.h"

#include "../processor/QuoramelProcessor.h"

namespace quoramel
{

namespace
{
    struct SourceRow
    {
        const char* text;
        const char* tooltip;
    };
    // Rows 0 … 2 are the sources; row 3 is VOICE played live.
    constexpr int liveRow = 3;
    const SourceRow sourceRows[4] {
        { "VOICE  -  synth played by your voice",
          "VOICE: your singing plays the internal synth (its notes follow your voice, key / scale on the right).\n"
          "80 ms latency, compensated by your DAW." },
        { "MIDI  -  synth played by MIDI notes",
          "MIDI: a MIDI track sent to Quoramel plays the internal synth\n"
          "(10 notes, pitch bend, vibrato on the mod wheel, sustain pedal). No latency." },
        { "SIDECHAIN  -  any sound on the sidechain input",
          "SIDECHAIN: the sound on the sidechain input (synth, guitar...) is shaped by your voice. No latency." },
        { "VOICE LIVE  -  no latency, for the stage",
          "VOICE LIVE: your singing plays the internal synth as you sing, with no look-ahead. No latency.\n"
          "Each note starts on the pitch heard so far and finds its note within a few tens of ms." },
    };

    // Menu item IDs: what the result handler receives.
    constexpr int keyId = 1, scaleId = 100, lockId = 200, sourceId = 300;
    constexpr int chromatic = 0, major = 1, majorPenta = 10, autoScale = 13, autoPenta = 14, freeScale = 15;

    bool isAutomatic (int scale) { return scale == autoScale || scale == autoPenta; }

    // MAJOR or MINOR, or their pentatonic forms, as the detected key d asks.
    int detectedScale (int d, int scale) { return 1 + (d >= 12 ? 1 : 0) + (scale == autoPenta ? 9 : 0); }

    juce::String detectedKeyName (int d) { return keyNames[d % 12] + (d >= 12 ? " MINOR" : " MAJOR"); }
} // namespace

//==============================================================================
class QuoramelProcessorEditor::MenuEntry : public juce::PopupMenu::CustomComponent,
                                           public juce::SettableTooltipClient
{
public:
    MenuEntry (QuoramelProcessorEditor& o, EntryKind k, int i, const juce::String& t)
        : juce::PopupMenu::CustomComponent (k != keyEntry), owner (&o), kind (k), isKeyEntry (k == keyEntry), index (i), text (t)
    {
    }

    // A key row acts on release and leaves the menu open, so several keys can be tried.
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! isKeyEntry || owner == nullptr || ! getLocalBounds().contains (e.getPosition()))
            return;
        const int s = owner->rawChoice (Param::scale);
        if (s == chromatic || isAutomatic (s) || s == freeScale)
            setChoice (owner->parameters, paramId (Param::scale), s == autoPenta ? majorPenta : major);
        setChoice (owner->parameters, paramId (Param::key), index);
        if (auto* menuWindow = getTopLevelComponent())
            menuWindow->repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const auto* marker = isSelected() ? &palette::selectionSentinel : nullptr;
        getLookAndFeel().drawPopupMenuItem (g, getLocalBounds(), false, true, isItemHighlighted(), false, false, text, {},
                                            nullptr, marker);
    }

    void getIdealSize (int& width, int& height) override
    {
        getLookAndFeel().getIdealPopupMenuItemSize (text, false, -1, width, height);
    }

    bool belongsTo (const QuoramelProcessorEditor* editor) const { return owner == editor; }

    // Whether the live parameters choose this row; AUTO also marks the detected key and scale.
    bool isSelected() const
    {
        if (owner == nullptr)
            return false; // the window closed while the menu fades out
        const int k = owner->rawChoice (Param::key), s = owner->rawChoice (Param::scale), m = owner->rawChoice (Param::mode);
        const int d = owner->processorRef.displayKey.load (std::memory_order_relaxed);
        switch (kind)
        {
            case sourceEntry:
                return m == voiceSource && (index == voiceSource || index == liveRow) ? (index == liveRow) == owner->playsLive()
                                                                                        : index == m;
            case scaleEntry: return index == s || (isAutomatic (s) && index == detectedScale (d, s));
            case keyEntry:
            default: break;
        }
        if (isAutomatic (s))
            return index == d % 12;
        return s != chromatic && s != freeScale && index == k;
    }

private:
    // A menu window is deleted asynchronously and may paint once more after its editor is gone.
    juce::Component::SafePointer<QuoramelProcessorEditor> owner;
    EntryKind kind;
    bool isKeyEntry;
    int index;
    juce::String text;
};

//==============================================================================
int QuoramelProcessorEditor::rawChoice (Param p) const
{
    if (auto* value = parameters.getRawParameterValue (paramId (p)))
        return (int) value->load();
    return 0;
}

juce::String QuoramelProcessorEditor::menuButtonText() const
{
    const int s = rawChoice (Param::scale), k = rawChoice (Param::key), m = juce::jlimit (0, 2, rawChoice (Param::mode));
    if (m != voiceSource)
        return sourceNames[m];
    const juce::String source = playsLive() ? "VOICE LIVE - " : "VOICE - ";
    const int d = processorRef.displayKey.load (std::memory_order_relaxed);
    juce::String scale;
    if (s == freeScale)
        scale = "FREE";
    else if (isAutomatic (s))
        scale = scaleNames[s] + " : " + detectedKeyName (d);
    else if (s == chromatic)
        scale = "CHROMATIC";
    else
        scale = keyNames[k] + " " + scaleNames[s];
    return source + scale;
}

bool QuoramelProcessorEditor::playsLive() const
{
    const auto* live = parameters.getRawParameterValue (paramId (Param::live));
    return live != nullptr && isOn (live->load());
}

juce::PopupMenu QuoramelProcessorEditor::buildMenu()
{
    const int s = rawChoice (Param::scale), m = juce::jlimit (0, 2, rawChoice (Param::mode));
    juce::PopupMenu menu;
    const auto add = [this, &menu] (EntryKind kind, int id, int index, const juce::String& text, const char* tooltip = nullptr) {
        auto entry = std::make_unique<MenuEntry> (*this, kind, index, text);
        if (tooltip != nullptr)
            entry->setTooltip (tooltip);
        menu.addCustomItem (id, std::move (entry), nullptr, text);
    };

    menu.addSectionHeader ("SOURCE");
    for (int row : { (int) sidechainSource, (int) midiSource, (int) voiceSource, liveRow })
        if (! processorRef.playsMidiOnly() || row == midiSource)
            add (sourceEntry, sourceId + row, row, sourceRows[row].text, sourceRows[row].tooltip);
    if (m != voiceSource)
        return menu;

    menu.addColumnBreak();
    for (int scale : { autoScale, autoPenta })
        add (scaleEntry, scaleId + scale, scale, scaleNames[scale]);
    const auto mask = processorRef.displayScaleMask.load (std::memory_order_relaxed);
    if (isAutomatic (s) && mask != 0 && mask != 0xfff)
    {
        const int d = processorRef.displayKey.load (std::memory_order_relaxed);
        menu.addItem (lockId, "LOCK " + detectedKeyName (d) + (s == autoPenta ? " PENTA" : ""), true, false);
    }
    for (int scale : { chromatic, freeScale })
        add (scaleEntry, scaleId + scale, scale, scaleNames[scale]);
    menu.addSeparator();

    menu.addSectionHeader ("KEY");
    for (int key = 0; key < 12; ++key)
        add (keyEntry, keyId + key, key, keyNames[key]);
    menu.addColumnBreak();

    menu.addSectionHeader ("SCALE");
    for (int scale = 1; scale <= 12; ++scale)
        add (scaleEntry, scaleId + scale, scale, scaleNames[scale]);
    return menu;
}

void QuoramelProcessorEditor::showMenu (juce::PopupMenu& menu)
{
    menuTooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 500);
    menuTooltipWindow->setLookAndFeel (&look); // a window on the desktop draws with the default look otherwise

    auto options = juce::PopupMenu::Options().withTargetComponent (&menuButton).withMinimumWidth (menuButton.getWidth() / 2);

    // The menu's width, column by column, so that it can be centred on the button.
    const int border = look.getPopupMenuBorderSizeWithOptions (options);
    const int separator = look.getPopupMenuColumnSeparatorWidthWithOptions (options);
    int column = 0, total = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        if (item.customComponent != nullptr)
            item.customComponent->getIdealSize (w, h);
        else if (item.isSectionHeader)
            look.getIdealPopupMenuItemSizeWithOptions (item.text, false, -1, w, h, options); // 7.0.5 sizes headers as items
        else
            look.getIdealPopupMenuItemSizeWithOptions (item.text, item.isSeparator, options.getStandardItemHeight(), w, h, options);
        column = std::max (column, w);
        if (item.shouldBreakAfter)
        {
            total += column + separator + 2 * border;
            column = 0;
        }
    }
    total += column + 2 * border;
    const int menuWidth = std::max (total, menuButton.getWidth() / 2);

    // A host that scales the window (the VST3 wrapper on Linux and Windows) scales the menu with
    // it: JUCE lays the menu out in unscaled units and divides the target area by the same factor,
    // so the menu is placed in those units and the area handed over scaled back.
    const float scale = look.shouldPopupMenuScaleWithTargetComponent (options)
                          ? juce::Component::getApproximateScaleFactorForComponent (&menuButton)
                          : 1.0f;
    const auto button = menuButton.getScreenBounds().toFloat() / scale, editor = getScreenBounds().toFloat() / scale;
    float x = button.getCentreX() - (float) menuWidth / 2.0f;
    if ((float) menuWidth <= editor.getWidth())
        x = std::max (editor.getX(), std::min (x, editor.getRight() - (float) menuWidth));

    const juce::Rectangle<float> area (x, button.getY(), (float) menuWidth, button.getHeight());
    options = options.withTargetScreenArea ((area * scale).getSmallestIntegerContainer());
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (options, [safe = juce::Component::SafePointer<QuoramelProcessorEditor> (this)] (int result) {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    });
}

namespace
{
    bool holdsRowOf (const juce::Component& c, const QuoramelProcessorEditor* editor)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* row = dynamic_cast<const QuoramelProcessorEditor::MenuEntry*> (child); row != nullptr && row->belongsTo (editor))
                return true;
            if (holdsRowOf (*child, editor))
                return true;
        }
        return false;
    }
} // namespace

// Other instances' windows may have menus open too; only this window's are closed, as Escape
// closes them, and they let go of the look that dies with the window.
void QuoramelProcessorEditor::closeOwnMenus()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible() && holdsRowOf (*window, this))
        {
            window->setLookAndFeel (nullptr);
            window->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        }
}

void QuoramelProcessorEditor::handleMenuResult (int r)
{
    menuTooltipWindow.reset();
    if (r >= sourceId && r <= sourceId + liveRow)
    {
        // VOICE's two rows set the live switch first, so that VOICE never starts the other way.
        const int row = r - sourceId;
        if (row == voiceSource || row == liveRow)
            setToggle (parameters, paramId (Param::live), row == liveRow);
        processorRef.chooseSourceByHand (row == liveRow ? voiceSource : row); // also stops the one-time automatic switch
        return;
    }

    const int s = rawChoice (Param::scale);
    const int d = processorRef.displayKey.load (std::memory_order_relaxed);
    if (r == lockId)
    {
        setChoice (parameters, paramId (Param::key), d % 12);
        setChoice (parameters, paramId (Param::scale), detectedScale (d, s));
    }
    else if (r >= scaleId + 1 && r <= scaleId + 12 && isAutomatic (s))
    {
        // The key stays on the detected tonic when a fixed scale replaces the detection.
        setChoice (parameters, paramId (Param::key), d % 12);
        setChoice (parameters, paramId (Param::scale), r - scaleId);
    }
    else if (r >= scaleId && r <= scaleId + freeScale)
    {
        setChoice (parameters, paramId (Param::scale), r - scaleId);
    }
}

} // namespace quoramel
