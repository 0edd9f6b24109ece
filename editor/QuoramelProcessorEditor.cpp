/*
 * Builds the plug-in window's controls, places them, and keeps them in step with the processor.
 * User input goes out as parameter changes: the knobs and the power button through attachments,
 * the program buttons through setChoice. Everything else comes back by polling: timerCallback
 * reads the parameters and the processor's atomics, then updates button states, texts and lamps.
 * The constructor creates and binds the controls before it sets a size, because setting the size
 * runs resized(), which lays them all out and stores the width in the processor for the next
 * opening.
 */
#include "QuoramelProcessorEditor.h"

#include "../processor/QuoramelProcessor.h"
#include "../processor/WindowSize.h"

namespace quoramel
{

namespace
{
    const char* const menuTooltip =
        "SOURCE: the sound shaped by your voice.\n"
        "VOICE: the internal synth follows your singing (key / scale in this menu).\n"
        "MIDI: a MIDI track sent to Quoramel plays the internal synth.\n"
        "SIDECHAIN: any sound on the sidechain input (synth, guitar...).\n"
        "Just inserted, Quoramel switches by itself once (sidechain sound, MIDI note) ; the source is then kept "
        "with the project. Change it here at any time.";

    // Indexed by button number, which is also the index written to the program parameter, so an
    // entry must move together with its program and each of the five buttons needs one.
    const char* const programTooltips[] {
        "PURE: your voice's own formants, clear and open.",
        "TALK: the classic talk box, its formants lower and darker.",
        "SHINE: brighter, its formants raised.",
        "RETRO: TALK, glued by a compressor.",
        "ROBO: TALK, glued by a compressor.",
    };
} // namespace

// The order matters: the look comes first so that the children inherit it, the controls exist
// before the keyboard setup walks over them, and the size and the timer come last.
QuoramelProcessorEditor::QuoramelProcessorEditor (QuoramelProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : juce::AudioProcessorEditor (p), parameters (tree), processorRef (p), mouthScreen (p)
{
    // The instance keeps the decoded bitmaps alive between openings of its window.
    if (processorRef.windowResources == nullptr)
        processorRef.windowResources = std::make_shared<juce::SharedResourcePointer<Artwork>>();
    setLookAndFeel (&look);
    const auto& artwork = look.getArtwork();
    // juce::Image is a reference-counted handle, so these members share the artwork's pixels
    // instead of copying them.
    panelTexture = artwork.panel;
    logo = artwork.logo;
    logoCrop = artwork.logoVisibleArea;
    bezelImage = artwork.bezel;
    artwork.dressPowerButton (onButton);
    onButton.setClickingTogglesState (true);
    addAndMakeVisible (onButton);
    // Without the parameter the button still shows but stays unbound.
    if (parameters.getParameter (paramId (Param::on)) != nullptr)
        onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, paramId (Param::on), onButton);

    addAndMakeVisible (menuButton);
    menuButton.setTooltip (menuTooltip);
    // The menu is rebuilt on each click, because its rows and columns depend on the current source
    // and scale.
    menuButton.onClick = [this] {
        auto menu = buildMenu();
        showMenu (menu);
    };
    menuButton.setColour (juce::TextButton::textColourOffId, palette::nearBlack);
    menuButton.setColour (juce::TextButton::textColourOnId, palette::lightGrey);

    for (int i = 0; i < (int) programButtons.size(); ++i)
    {
        auto& b = programButtons[(size_t) i];
        b.setButtonText (programNames[i]);
        // The click only writes the parameter, and i is captured by value because the loop
        // variable is gone by then. The lit button follows from timerCallback, so clicks and host
        // automation take the same path.
        b.onClick = [this, i] { setChoice (parameters, paramId (Param::program), i); };
        addAndMakeVisible (b);
    }

    addKnob (micSlider, micLabel, "MIC", " dB", micAttachment, Param::mic);
    addKnob (outputSlider, outputLabel, "OUTPUT", " dB", outputAttachment, Param::output);
    addKnob (claritySlider, clarityLabel, "CLARITY", " %", clarityAttachment, Param::clarity);
    // "VOICE" is only the starting text: refreshSource() replaces it with the name of the source
    // being played.
    addKnob (sidechainSlider, sourceLabel, "VOICE", " dB", sidechainAttachment, Param::instru);
    addKnob (colorSlider, colorLabel, "COLOR", " %", colorAttachment, Param::color);
    addKnob (mixSlider, mixLabel, "MIX", " %", mixAttachment, Param::mix);
    sourceLabel.setTooltip ("The source playing (choose it in the top menu).\nThe knob: volume of the sidechain input (SIDECHAIN source).");
    sidechainSlider.setTooltip ("SIDECHAIN: volume of the sidechain input.");
    // Runs after the tooltips above are set, since it copies them into the screen reader
    // descriptions, and before mouthScreen is added, so its loop over the children leaves the
    // display alone.
    setUpKeyboardAndScreenReaders();

    addAndMakeVisible (mouthScreen);
    // Tells JUCE that paint() covers the whole window, so nothing behind it gets drawn.
    setOpaque (true);
    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio ((double) windowSize::newWidth / windowSize::heightFor (windowSize::newWidth));
    const int width = windowSize::clamped (processorRef.editorWidth);
    // This calls resized() at once, so every control and attached label must already exist here.
    setSize (width, windowSize::heightFor (width));
    setResizeLimits (windowSize::narrowest, windowSize::heightFor (windowSize::narrowest), windowSize::widest,
                     windowSize::heightFor (windowSize::widest));

    startTimer (33);
    // Fills in texts and states now, so the first picture doesn't wait 33 ms for them.
    timerCallback();
}

// Undoes the constructor in reverse: this window's open menu closes (and lets go of the look)
// before the look dies, the power attachment goes before its button, the timer stops, the look
// is cleared.
QuoramelProcessorEditor::~QuoramelProcessorEditor()
{
    // The rows are recognised by their pointer to this editor, so this has to run while the editor
    // still exists.
    closeOwnMenus();
    // onAttachment is declared before onButton, so automatic destruction would delete the button
    // first and leave the attachment holding a dead one. The knob attachments are declared after
    // their sliders and need no such step.
    onAttachment.reset();
    menuTooltipWindow.reset();
    stopTimer();
    // The look is a member and dies before the Component base class, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

// Does nothing if the id is unknown or isn't a choice parameter. The host works with values from 0
// to 1, so the index is converted first: index 3 of five choices becomes 3 / 4 = 0.75.
void QuoramelProcessorEditor::setChoice (juce::AudioProcessorValueTreeState& tree, const juce::String& id, int index)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id)))
    {
        // The gesture pair lets the host record the change as one complete user edit; each begin
        // needs its end.
        choice->beginChangeGesture();
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
        choice->endChangeGesture();
    }
}

void QuoramelProcessorEditor::setToggle (juce::AudioProcessorValueTreeState& tree, const juce::String& id, bool on)
{
    if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter (id)))
    {
        toggle->beginChangeGesture();
        toggle->setValueNotifyingHost (on ? 1.0f : 0.0f);
        toggle->endChangeGesture();
    }
}

// A rotary knob with its name above it, bound to its parameter.
void QuoramelProcessorEditor::addKnob (Knob& slider, juce::Label& label, const juce::String& name, const juce::String& suffix,
                                       std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment, Param p)
{
    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextValueSuffix (suffix);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 15);
    slider.setTextBoxIsEditable (true);

    addAndMakeVisible (label);
    label.setText (name, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    // An attached label sits above its slider and follows it whenever it moves. resized() relies
    // on this: it never places these labels, yet reads the position of micLabel.
    label.attachToComponent (&slider, false);

    if (auto* parameter = parameters.getParameter (paramId (p)))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, paramId (p), slider);
        slider.setParameter (parameter);
        slider.setTitle (parameter->getName (64)); // what screen readers and hosts call it
    }
}

// Tab moves through the controls as they read, top to bottom and left to right: the menu, the
// power button, the programs, then the knobs. Each has a tooltip, which screen readers read as
// its description; knobs read their value with its unit.
void QuoramelProcessorEditor::setUpKeyboardAndScreenReaders()
{
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    const std::pair<Knob*, const char*> knobs[] {
        { &micSlider, "MIC: the level of your voice going in." },
        { &sidechainSlider, nullptr }, // set beside its source label
        { &colorSlider, "COLOR: the tone of the source, from darker to brighter." },
        { &claritySlider, "CLARITY: crisper consonants and more air; also cuts rumble and softens sibilants." },
        { &outputSlider, "OUTPUT: the level coming out." },
        { &mixSlider, "MIX: the shaped sound against your dry voice (100 %: shaped only)." },
    };
    // Starts at 1 because JUCE reads 0 as no explicit order. The menu gets 1, the power button 2,
    // the programs 3 to 7 and the knobs 8 to 13, in the order of the array above.
    int order = 1;
    menuButton.setExplicitFocusOrder (order++);
    onButton.setExplicitFocusOrder (order++);
    onButton.setTitle ("On");
    onButton.setTooltip ("ON / OFF: the effect, or your dry voice alone.");
    for (int i = 0; i < (int) programButtons.size(); ++i)
    {
        programButtons[(size_t) i].setExplicitFocusOrder (order++);
        programButtons[(size_t) i].setTooltip (programTooltips[i]);
    }
    for (auto [knob, tip] : knobs)
    {
        knob->setExplicitFocusOrder (order++);
        if (tip != nullptr)
            knob->setTooltip (tip);
    }
    for (auto* c : getChildren())
    {
        // Only Tab gives a control the focus: a click leaves the keys with the host, so Space
        // still starts its transport after a program button was clicked.
        c->setMouseClickGrabsKeyboardFocus (false);
        // Children without a settable tooltip give a null pointer and are skipped, and a
        // description that is already set is kept.
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (c); tip != nullptr && c->getDescription().isEmpty())
            c->setDescription (tip->getTooltip());
    }
}

Knob& QuoramelProcessorEditor::getKnob (Param p)
{
    for (auto [param, knob] : { std::pair { Param::mic, &micSlider }, std::pair { Param::output, &outputSlider },
                                std::pair { Param::instru, &sidechainSlider }, std::pair { Param::color, &colorSlider },
                                std::pair { Param::mix, &mixSlider } })
        if (param == p)
            return *knob;
    // Param::clarity isn't in the list above, so it arrives here the same way as a parameter that
    // has no knob.
    return claritySlider;
}

//==============================================================================
void QuoramelProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    processorRef.editorWidth = W;

    // Eight units u and nine gaps g fill the width. W / 8 is an integer division, and its
    // remainder goes to the gaps: for W = 1004 it gives 125, so u = 100 and g = 204 / 9 = 22.67.
    const double u = (W / 8) * 0.8, g = (W - 8.0 * u) / 9.0;
    const int k = (int) u, K = (int) (2.0 * u), hTop = (int) (0.233 * H), s = (int) (0.37 * u), t = (int) (0.08 * W);
    look.labelFontHeight = 0.013f * (float) W;

    menuButton.setBounds ((int) (0.375 * W), (int) (0.08 * hTop - 0.1 * s), (int) (0.25 * W), (int) (1.2 * s));
    onButton.setBounds ((int) (0.92 * W), (int) (0.08 * hTop), s, s);

    // Both columns keep a margin of 2.6 g, the right one measured from the window's right edge.
    const int xLeft = (int) (2.6 * g), xRight = (int) (W - 2.6 * g - u);
    const int yRow1 = hTop + (int) (0.02 * u), yBase2 = (int) (2.0 * g + hTop + k), yRow2 = yBase2 + (int) (0.02 * u);
    micSlider.setBounds (xLeft, yRow1, k, k);
    sidechainSlider.setBounds (xLeft, yRow2, k, k);
    outputSlider.setBounds (xRight, yRow1, k, k);
    mixSlider.setBounds (xRight, yRow2, k, k);

    frameMargin = (int) (xLeft * 0.174);
    // Reads micLabel after micSlider has been placed, because the label only then sits at its new
    // position. The frame runs from that label's top left corner to the bottom right of the MIX
    // knob.
    frameBounds = { micLabel.getX(), micLabel.getY(), xRight + k - micLabel.getX(), yBase2 + k - micLabel.getY() };

    // Button 2 is centred in the window and the others step away from it by 1.1 t, which leaves
    // gaps of 0.1 t: for t = 80, steps of 88 and gaps of 8.
    for (int i = 0; i < (int) programButtons.size(); ++i)
        programButtons[(size_t) i].setBounds ((int) (0.5 * W + ((i - 2) * 1.1 - 0.5) * t), (int) (micLabel.getY() - 0.1 * u), t, t / 2);

    colorSlider.setBounds ((int) (xLeft + k + 0.5 * g), (int) (micLabel.getY() + 0.6 * u), K, K);
    screenArea = { (int) (0.5 * W - u), (int) (micLabel.getY() + 0.43 * u), K, K };
    mouthScreen.setBounds (screenArea);
    // Mirrors the COLOR knob and takes its height from it, so colorSlider has to be placed first.
    claritySlider.setBounds ((int) (xRight - 0.5 * g - 2.0 * u), colorSlider.getY(), K, K);

    // The value boxes grow with the window: at u = 100 they are 85 by 40 under the large knobs and
    // 70 by 20 under the small ones.
    for (auto* big : { &colorSlider, &claritySlider })
        big->setTextBoxStyle (juce::Slider::TextBoxBelow, true, (int) (0.85 * u), (int) (0.4 * u));
    for (auto* small : { &micSlider, &outputSlider, &sidechainSlider, &mixSlider })
        small->setTextBoxStyle (juce::Slider::TextBoxBelow, true, (int) (0.7 * u), (int) (0.2 * u));
    for (auto* label : { &micLabel, &outputLabel, &sourceLabel, &mixLabel, &clarityLabel, &colorLabel })
        label->setFont (Look::defaultFont (0.013f * (float) W, true));

    layOutPainting (u);
}

//==============================================================================
void QuoramelProcessorEditor::timerCallback()
{
    const int program = (int) parameters.getRawParameterValue (paramId (Param::program))->load();
    // dontSendNotification matters: a notifying change would run onClick and write the parameter
    // back from a mere refresh.
    for (int i = 0; i < (int) programButtons.size(); ++i)
        programButtons[(size_t) i].setToggleState (i == program, juce::dontSendNotification);

    menuButton.setButtonText (menuButtonText());
    advanceInputLamp();
    refreshSource();
    advanceSourceLamp();
}

void QuoramelProcessorEditor::refreshSource()
{
    // shownSource starts at -1, which differs from every real source, so the first call sets the
    // label. A relaxed load is enough, as the value stands alone and guards no other data.
    if (const int s = processorRef.displaySource.load (std::memory_order_relaxed); s != shownSource)
    {
        shownSource = s;
        // The clamp protects the array index only; shownSource keeps the raw value.
        sourceLabel.setText (sourceNames[juce::jlimit (0, 2, s)], juce::dontSendNotification);
        repaint();
    }
    // Checked on every tick, outside the block above, because the sidechain can be connected or
    // removed while the source stays the same.
    const bool usable = shownSource == sidechainSource && processorRef.sidechainConnected.load (std::memory_order_relaxed);
    sidechainSlider.setEnabled (usable);
    sidechainSlider.setAlpha (usable ? 1.0f : 0.5f);
}

} // namespace quoramel
