/*
 * Puts a strip of status text and buttons above the plug-in's editor, and builds the settings
 * screen that opens from it. A change made in either place goes through LiveWindowContent's
 * setters, which hand it to the player, store it in the settings file and then refresh the strip.
 * The strip's text runs the other way: it is read afresh from the device manager, the keeper, the
 * player and the processor, on device changes and ten times a second. Text is set before layout
 * because resized() measures the labels to share out the width. The settings screen also tells the
 * keeper when it opens and closes, so that device changes made meanwhile count as the performer's
 * choice.
 */
#include "LiveWindow.h"

#include "../look/Palette.h"

namespace quoramel
{

namespace
{
    // Channels count from 0 inside and from 1 on screen: (2, 2) gives "3+4" and (0, 1) gives "1".
    juce::String channelText (int first, int count)
    {
        return juce::String (first + 1) + (count == 2 ? "+" + juce::String (first + 2) : juce::String());
    }

    const juce::Colour stripColour = palette::stripBlack, stripText = palette::lightGrey, warningText = palette::hotOrange;
} // namespace

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    // Parameters that are not ranged are passed over, since the attachment made from the result
    // needs a RangedAudioParameter.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

void playLiveOnFirstStart (juce::AudioProcessor& processor)
{
    // The value is normalised, so 1.0 is the top of the parameter's range. A processor without
    // this parameter is left as it is.
    if (auto* live = findParameter (processor, "live"))
        live->setValueNotifyingHost (1.0f);
}

LiveWindowContent::LiveWindowContent (juce::AudioProcessor& p, juce::AudioDeviceManager& d, LivePlayer& pl, LiveSettings& s,
                                      LiveDeviceKeeper& k)
    : processor (p), devices (d), player (pl), settings (s), keeper (k)
{
    // The window owns the editor from here and uses it unconditionally, so the processor must have
    // one to give.
    editor.reset (processor.createEditorIfNeeded());
    addAndMakeVisible (*editor);
    for (auto* label : { &routingLabel, &mutedLabel, &ceilingLabel })
    {
        label->setColour (juce::Label::textColourId, label == &mutedLabel ? warningText : stripText);
        label->setFont (juce::Font (12.0f));
        // A label does not own its look. stripLook is declared before the labels, so it is
        // destroyed after them.
        label->setLookAndFeel (&stripLook);
        label->setMinimumHorizontalScale (0.75f); // a narrow window squeezes the text before it cuts it
        addAndMakeVisible (*label);
    }
    mutedLabel.setText ("Inputs muted (feedback). Headphones on? Press LISTEN.", juce::dontSendNotification);
    mutedLabel.setJustificationType (juce::Justification::centredRight);
    ceilingLabel.setJustificationType (juce::Justification::centredRight);
    ceilingLabel.setTooltip ("The output ceiling (-1 dBFS): how far it is turning the output down now. Off or on in SETTINGS.");
    settingsButton.onClick = [this] { showSettings(); };
    // LISTEN only unmutes; muting again is done from the settings screen, and refresh() then
    // brings the button back.
    listenButton.onClick = [this] { setInputMuted (false); };
    listenButton.setTooltip ("The inputs are muted against feedback. With headphones on (or the PA away from the microphone), listen.");
    settingsButton.setTooltip ("The audio device, its inputs for the voice and the carrier, MIDI inputs.");
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (listenButton);
    // The pill lit while VOICE plays live, dimmed while it looks ahead.
    if (auto* parameter = findParameter (processor, "live"))
    {
        liveButton.setTooltip ("LIVE ON: VOICE sings as you sing, with no look-ahead and no latency, for the stage.\n"
                               "LIVE OFF: VOICE looks 80 ms ahead for the surest notes, for a DAW that makes up for it.");
        // The attachment calls back for changes from anywhere, not just this button, so the pill
        // follows a restored state too. The click handler uses the attachment, which therefore has
        // to exist before the button can be pressed.
        liveAttachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v) { showLive (v > 0.5f); });
        liveButton.onClick = [this] { liveAttachment->setValueAsCompleteGesture (live ? 0.0f : 1.0f); };
        liveAttachment->sendInitialUpdate();
        addAndMakeVisible (liveButton);
    }
    devices.addChangeListener (this);
    // Sizing runs resized() for the first time. The refresh() after it is still needed: it hides
    // LISTEN when the inputs are not muted.
    setSize (editor->getWidth(), editor->getHeight() + stripHeight);
    refresh();
    // timerCallback() lets the limiter reading fall by a fixed step per tick, so changing this
    // rate changes how fast it falls.
    startTimerHz (10);
}

// Remembers the value last reported, which the next click inverts. The routing text is updated
// even when the layout is skipped, because it stands first in the condition.
void LiveWindowContent::showLive (bool on)
{
    live = on;
    liveButton.setButtonText (on ? "LIVE ON" : "LIVE OFF");
    liveButton.setAlpha (on ? 1.0f : 0.5f);
    if (showRoutingAndLatency() && ! getLocalBounds().isEmpty()) // not while the constructor has not sized it yet
        resized();
}

// The processor has to forget its active editor before that editor is deleted, hence
// editorBeingDeleted() ahead of reset(). The timer and the listener go first, so that neither
// calls into a half-destroyed window.
LiveWindowContent::~LiveWindowContent()
{
    stopTimer();
    devices.removeChangeListener (this);
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

void LiveWindowContent::paint (juce::Graphics& g)
{
    g.fillAll (stripColour);
}

void LiveWindowContent::resized()
{
    // The text depends on the window's width and its length is measured below, so it is set first.
    // The result is ignored because the layout is under way already.
    showRoutingAndLatency();
    // Pieces are cut from the right, so the order of the calls is the order on screen from the
    // right edge. At 800 wide the strip starts as 792 by 22; SETTINGS and its gap leave 706, the
    // LIVE button and its gap 632.
    auto strip = getLocalBounds().removeFromTop (stripHeight).reduced (4, 4);
    settingsButton.setBounds (strip.removeFromRight (80));
    strip.removeFromRight (6);
    if (liveAttachment != nullptr)
    {
        liveButton.setBounds (strip.removeFromRight (68));
        strip.removeFromRight (6);
    }
    // Measured with a sample text rather than the current one, so that the label keeps its width
    // while the reading changes and the timer need not lay out again for it.
    ceilingLabel.setBounds (strip.removeFromRight (widthOf (ceilingLabel, "LIMITER -00.0 dB")));
    // A narrow window keeps the buttons and the round trip; the LISTEN button's tooltip says why
    // the inputs are muted.
    const bool warns = player.isInputMuted() && ! isNarrow();
    mutedLabel.setVisible (warns);
    if (player.isInputMuted())
    {
        strip.removeFromRight (6);
        listenButton.setBounds (strip.removeFromRight (62));
    }
    if (warns)
    {
        // The warning and the routing share what is left as their texts ask, so that both squeeze
        // alike rather than one being cut.
        const int warning = widthOf (mutedLabel, mutedLabel.getText()), routing = widthOf (routingLabel, routingLabel.getText());
        const int room = strip.getWidth() - 6;
        // If both texts fit, the warning gets its full width and the routing the rest. Otherwise
        // they share in proportion: with 300 to share and texts of 320 and 280, the warning gets
        // 300 * 320 / 600 = 160 and the routing 140.
        mutedLabel.setBounds (strip.removeFromRight (warning + routing <= room ? warning : room * warning / (warning + routing)));
        strip.removeFromRight (6);
    }
    routingLabel.setBounds (strip);
    editor->setBounds (0, stripHeight, getWidth(), getHeight() - stripHeight);
}

// The plug-in's window sets its own size (its saved width): the strip follows it.
void LiveWindowContent::childBoundsChanged (juce::Component* child)
{
    // This leads to resized(), which sets the editor's bounds again. They are then the same as
    // before, so no further call follows and the two do not chase each other.
    if (child == editor.get())
        setSize (editor->getWidth(), editor->getHeight() + stripHeight);
}

juce::String LiveWindowContent::describeRouting() const
{
    const auto& r = player.getRouting();
    return "VOICE in " + channelText (r.voiceFirst, r.voiceCount) + "  CARRIER "
         + (r.hasCarrier() ? "in " + channelText (r.carrierFirst, r.carrierCount) : juce::String ("none"));
}

juce::String LiveWindowContent::describeLatency() const
{
    auto* device = devices.getCurrentAudioDevice();
    // describeRoundTrip() needs a device and divides by its rate, so both are checked before it is
    // reached.
    if (device == nullptr || device->getCurrentSampleRate() <= 0.0 || ! keeper.isDeviceRunning())
    {
        const auto awaited = keeper.waitingFor();
        return awaited.isEmpty() ? juce::String ("no audio device") : "no audio device: waiting for " + awaited;
    }
    return juce::String (device->getCurrentSampleRate() / 1000.0, 1) + " kHz, " + juce::String (device->getCurrentBufferSizeSamples())
         + " samples, " + describeRoundTrip();
}

// What the performer hears, with a running device: its way in and out, the ceiling's look-ahead
// and the plug-in's own latency (VOICE's look-ahead while LIVE is off).
juce::String LiveWindowContent::describeRoundTrip() const
{
    // Does no checks of its own: the caller must have made sure of a device with a rate above 0.
    auto* device = devices.getCurrentAudioDevice();
    const int roundTrip = device->getInputLatencyInSamples() + device->getOutputLatencyInSamples() + player.getCeilingLatencySamples()
                        + processor.getLatencySamples();
    // For example, 128 samples in, 128 out and 72 for the ceiling make 328, at 48000 Hz "6.8 ms
    // round trip". A plug-in latency of 3840 samples on top would make it 86.8 ms.
    return juce::String (1000.0 * roundTrip / device->getCurrentSampleRate(), 1) + " ms round trip";
}

juce::String LiveWindowContent::describeCeiling() const
{
    if (! player.isCeilingOn())
        return "LIMITER off";
    // The reduction is held as a positive number and shown as negative: 3.26 reads "-3.3 dB". Up
    // to 0.05 it is shown as plain 0.0, which avoids a "-0.0".
    return "LIMITER " + juce::String (shownReductionDb > 0.05f ? -shownReductionDb : 0.0f, 1) + " dB";
}

// After a 6 dB peak followed by quiet, successive ticks show 6, 5, 4 and so on down to 0; a deeper
// new peak takes over at once.
void LiveWindowContent::timerCallback()
{
    // The deepest reduction since the last look, held and let fall at 10 dB a second.
    shownReductionDb = std::max (player.takeCeilingReductionDb(), shownReductionDb - 1.0f);
    ceilingLabel.setText (describeCeiling(), juce::dontSendNotification);
    if (showRoutingAndLatency()) // turning LIVE moves the latency
        resized();
}

// The width `text` takes in `label`'s font.
int LiveWindowContent::widthOf (const juce::Label& label, const juce::String& text)
{
    // Rounded up with two pixels to spare, so a text 101.2 wide asks for 104.
    return (int) std::ceil (label.getFont().getStringWidthFloat (text)) + 2;
}

bool LiveWindowContent::isNarrow() const
{
    // Below this width the strip drops the mute warning and switches to the short text; both
    // decisions must use the same limit.
    return getWidth() < 720;
}

// Whether the text changed.
bool LiveWindowContent::showRoutingAndLatency()
{
    const auto before = routingLabel.getText();
    routingLabel.setText (isNarrow() ? describeShortly() : describeRouting() + "   " + describeLatency(), juce::dontSendNotification);
    return routingLabel.getText() != before;
}

// Narrow, the round trip alone, or in two words what the device is doing.
juce::String LiveWindowContent::describeShortly() const
{
    auto* device = devices.getCurrentAudioDevice();
    // The same conditions as in describeLatency(), for the same reason: describeRoundTrip() relies
    // on them.
    if (device != nullptr && device->getCurrentSampleRate() > 0.0 && keeper.isDeviceRunning())
        return describeRoundTrip();
    const auto awaited = keeper.waitingFor();
    return awaited.isEmpty() ? juce::String ("no device") : "waiting for " + awaited;
}

// The layout is run by hand because the window's size has not changed, while the texts and the
// visible buttons may have. resized() also rewrites the routing text and shows or hides the mute
// warning.
void LiveWindowContent::refresh()
{
    ceilingLabel.setText (describeCeiling(), juce::dontSendNotification);
    listenButton.setVisible (player.isInputMuted());
    resized();
    repaint();
}

// A new device, rate or buffer size, or none: the strip says so. (What is kept for the next
// start is the performer's choice, which the settings screen hands to the keeper.)
void LiveWindowContent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void LiveWindowContent::applyRouting (const LiveRouting& r)
{
    // An unchanged routing returns early, so it does not interrupt the sound.
    if (r == player.getRouting())
        return;
    // Removing the player makes the manager stop it, and adding it back calls
    // audioDeviceAboutToStart(), which prepares the plug-in with the new buses. The routing must
    // change between the two, as the audio callback reads it without a lock. With no device open,
    // the player is prepared when one starts.
    devices.removeAudioCallback (&player);
    player.setRouting (r);
    devices.addAudioCallback (&player);
    settings.setRouting (r);
    settings.save();
    refresh();
}

void LiveWindowContent::setInputMuted (bool muted)
{
    // The player holds this as an atomic that each chunk reads, so unlike a routing it needs no
    // restart of the callback.
    player.setInputMuted (muted);
    settings.setInputMuted (muted);
    settings.save();
    refresh();
}

void LiveWindowContent::setCeilingOn (bool on)
{
    // Switching the ceiling also changes the latency the player reports, so refresh() brings the
    // round trip up to date as well.
    player.setCeilingOn (on);
    settings.setCeilingOn (on);
    settings.save();
    refresh();
}

void LiveWindowContent::showSettings()
{
    juce::DialogWindow::LaunchOptions o;
    // The dialog owns the panel and deletes it on closing, which ends the choosing state. The
    // panel keeps references to this window and the device manager, so both must outlive it; the
    // routing it gets is a copy.
    o.content.setOwned (new LiveSettingsPanel (devices, *this, player.getRouting()));
    o.dialogTitle = "Quoramel settings";
    o.dialogBackgroundColour = stripColour;
    o.escapeKeyTriggersCloseButton = true;
    o.useNativeTitleBar = true;
    o.resizable = false;
    o.launchAsync();
}

//==============================================================================
LiveSettingsPanel::LiveSettingsPanel (juce::AudioDeviceManager& d, LiveWindowContent& o, const LiveRouting& r)
    : devices (d), owner (o), routing (r), selector (d, 0, 8, 1, 2, true, false, false, false)
{
    // The selector allows up to 8 inputs and 1 or 2 outputs, offers MIDI inputs but no MIDI
    // outputs, and lists channels singly rather than in stereo pairs.
    addAndMakeVisible (selector);
    for (auto* c : { static_cast<juce::Component*> (&voiceLabel), static_cast<juce::Component*> (&carrierLabel),
                     static_cast<juce::Component*> (&voiceChoice), static_cast<juce::Component*> (&carrierChoice),
                     static_cast<juce::Component*> (&mutedToggle), static_cast<juce::Component*> (&ceilingToggle) })
        addAndMakeVisible (*c);
    // Either box sends the whole routing. The panel's own copy is updated first, so a later refill
    // selects the new choice.
    voiceChoice.onChange = carrierChoice.onChange = [this] { owner.applyRouting (routing = chosenRouting()); };
    mutedToggle.onClick = [this] { owner.setInputMuted (mutedToggle.getToggleState()); };
    ceilingToggle.onClick = [this] { owner.setCeilingOn (ceilingToggle.getToggleState()); };
    owner.getKeeper().setChoosing (true);
    devices.addChangeListener (this);
    fillRoutingChoices();
    setSize (560, 590);
}

LiveSettingsPanel::~LiveSettingsPanel()
{
    devices.removeChangeListener (this);
    owner.getKeeper().setChoosing (false);
}

void LiveSettingsPanel::resized()
{
    // What a player sets first, the two inputs, above the device's own settings.
    auto area = getLocalBounds().reduced (10);
    for (auto [label, choice] : { std::pair { &voiceLabel, &voiceChoice }, std::pair { &carrierLabel, &carrierChoice } })
    {
        auto row = area.removeFromTop (30);
        label->setBounds (row.removeFromLeft (200));
        choice->setBounds (row.reduced (0, 2));
        area.removeFromTop (6);
    }
    mutedToggle.setBounds (area.removeFromTop (30));
    ceilingToggle.setBounds (area.removeFromTop (30));
    area.removeFromTop (10);
    // The selector takes what is left: of the 590 set in the constructor, 20 go to margins, 72 to
    // the two input rows, 60 to the toggles and 10 to the gap, leaving 428.
    selector.setBounds (area);
}

void LiveSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The listener is registered only while the panel exists, so each change that arrives here is
    // reported as a choice. A different device may have other inputs, hence the refill.
    owner.getKeeper().deviceChangedByChoice();
    fillRoutingChoices();
}

// The device's active inputs, one by one and in neighbouring pairs, named as the device names them.
void LiveSettingsPanel::fillRoutingChoices()
{
    juce::StringArray names;
    if (auto* device = devices.getCurrentAudioDevice())
    {
        const auto all = device->getInputChannelNames();
        const auto active = device->getActiveInputChannels();
        for (int i = 0; i < all.size(); ++i)
            if (active[i])
                names.add (all[i]);
    }
    voiceOptions.clear();
    // A count of 0 stands for "none". It comes first and is there even without a device.
    carrierOptions = { { 0, 0 } };
    for (int i = 0; i < names.size(); ++i)
        voiceOptions.push_back ({ i, 1 });
    for (int i = 0; i + 1 < names.size(); ++i)
        voiceOptions.push_back ({ i, 2 });
    carrierOptions.insert (carrierOptions.end(), voiceOptions.begin(), voiceOptions.end());

    // Item IDs are the index plus one, because a ComboBox uses 0 for "nothing selected". If the
    // current routing is not among the options, the box is left without a selection. Notifications
    // are off so that refilling does not apply a routing.
    const auto fill = [&names] (juce::ComboBox& box, const std::vector<std::pair<int, int>>& options, std::pair<int, int> chosen) {
        box.clear (juce::dontSendNotification);
        for (size_t k = 0; k < options.size(); ++k)
        {
            const auto [first, count] = options[k];
            const auto text = count == 0 ? juce::String ("none")
                                         : channelText (first, count) + "  (" + names[first] + (count == 2 ? " + " + names[first + 1] : "") + ")";
            box.addItem (text, (int) k + 1);
            if (options[k] == chosen)
                box.setSelectedId ((int) k + 1, juce::dontSendNotification);
        }
    };
    fill (voiceChoice, voiceOptions, { routing.voiceFirst, routing.voiceCount });
    // Without a carrier the first channel is passed as 0, whatever the routing holds, so that the
    // pair matches the "none" entry.
    fill (carrierChoice, carrierOptions, { routing.hasCarrier() ? routing.carrierFirst : 0, routing.carrierCount });
    mutedToggle.setToggleState (owner.isInputMuted(), juce::dontSendNotification);
    ceilingToggle.setToggleState (owner.isCeilingOn(), juce::dontSendNotification);
}

LiveRouting LiveSettingsPanel::chosenRouting() const
{
    // Starts from the current routing, so a box with nothing selected (ID 0, index -1) keeps its
    // old channels instead of resetting them. In the carrier box ID 1 is index 0, the "none"
    // entry, which sets both fields to 0.
    LiveRouting r = routing;
    if (const int v = voiceChoice.getSelectedId() - 1; v >= 0 && v < (int) voiceOptions.size())
        std::tie (r.voiceFirst, r.voiceCount) = voiceOptions[(size_t) v];
    if (const int c = carrierChoice.getSelectedId() - 1; c >= 0 && c < (int) carrierOptions.size())
        std::tie (r.carrierFirst, r.carrierCount) = carrierOptions[(size_t) c];
    return r;
}

} // namespace quoramel
