#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quoramel
{

// A button that Space presses when it has the keyboard focus, as Return does.
template <typename ButtonType>
class PressableButton : public ButtonType
{
public:
    using ButtonType::ButtonType;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (this->isEnabled() && key.isKeyCode (juce::KeyPress::spaceKey))
        {
            this->triggerClick();
            return true;
        }
        return ButtonType::keyPressed (key);
    }
};

} // namespace quoramel
