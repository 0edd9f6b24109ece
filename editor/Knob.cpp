/*
 * Turns key presses into parameter changes and divides mouse clicks between the slider and the
 * host. Keys go through turnTo(), which wraps a synchronous value change in a gesture. A popup
 * click sets a flag in mouseDown() that keeps the rest of that click away from juce::Slider until
 * mouseUp() clears it. Without a parameter the keys still turn the knob, but there is no gesture
 * and no menu.
 */
#include "Knob.h"

#include <utility>

namespace quoramel
{

Knob::Knob()
{
    setWantsKeyboardFocus (true);
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key unconsumed, so modified keys remain available as shortcuts
    // elsewhere.
    if (! isEnabled() || key.getModifiers().isAnyModifierKeyDown())
        return false;
    // Steps are taken in travel, not in value, so they stay even on a skewed range.
    const double now = valueToProportionOfLength (getValue());
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        turnTo (now + 0.01);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        turnTo (now - 0.01);
    else if (code == juce::KeyPress::pageUpKey)
        turnTo (now + 0.1);
    else if (code == juce::KeyPress::pageDownKey)
        turnTo (now - 0.1);
    else if (code == juce::KeyPress::homeKey)
        turnTo (0.0);
    else if (code == juce::KeyPress::endKey)
        turnTo (1.0);
    else
        return false;
    return true;
}

void Knob::turnTo (double proportion)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
    // Sent synchronously so that listeners hear the change before the gesture ends. The limit
    // makes a step from 0.995 stop at 1.
    setValue (proportionOfLengthToValue (juce::jlimit (0.0, 1.0, proportion)), juce::sendNotificationSync);
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

bool Knob::showHostMenu (const juce::MouseEvent& click)
{
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* host = editor != nullptr ? editor->getHostContext() : nullptr;
    if (host == nullptr || parameter == nullptr)
        return false;
    auto menu = host->getContextMenuForParameter (parameter);
    if (menu == nullptr)
        return false;
    menu->showNativeMenu (click.getEventRelativeTo (editor).getPosition()); // the editor's logical pixels
    return true;
}

// A right-click is the host's: it never turns the knob, with or without a host menu.
void Knob::mouseDown (const juce::MouseEvent& e)
{
    popupClick = e.mods.isPopupMenu();
    if (popupClick)
    {
        showHostMenu (e);
        return;
    }
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! popupClick)
        juce::Slider::mouseDrag (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    // Reads and clears the flag together, so the next click starts afresh.
    if (! std::exchange (popupClick, false))
        juce::Slider::mouseUp (e);
}

} // namespace quoramel
