#pragma once

#include "control/KeyboardControl.h"
#include "control/MprisService.h"

/** Everything through which the desktop controls the player besides its own buttons:
    the keys, files dropped on the window, and MPRIS on the session bus. */
class DesktopControl
{
public:
    /** The window takes the keys; raise and quit are what MPRIS asks of the application. */
    DesktopControl (juce::Component& window, AudioPlayerComponent& player,
                    std::function<void()> raise, std::function<void()> quit);

    /** Loads the first local file of a drop as one chosen in the dialog; ignores the rest. */
    void filesDropped (const juce::StringArray& dropped);

private:
    AudioPlayerComponent& player;
    KeyboardControl keyboard;
    MprisService mpris;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopControl)
};
