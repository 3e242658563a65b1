#pragma once

#include "player/AudioPlayerComponent.h"

/** The player's keys, whichever control has the focus: Space plays and pauses, the arrows
    seek (5 s, 1 s with Shift) and set the volume, Home and End go to the ends, Ctrl+O loads
    a file and Ctrl+Q or Ctrl+W quits. It listens on every component of the window, and of
    a box the player puts up, before the component itself, so Space never also clicks a
    focused button; Return and Escape keep the framework's meaning there. */
class KeyboardControl  : private juce::KeyListener,
                         private AudioPlayerComponent::Listener
{
public:
    KeyboardControl (juce::Component& window, AudioPlayerComponent& player, std::function<void()> quit);
    ~KeyboardControl() override;

    /** Handles a key the player takes; false for any other. */
    bool handleKey (const juce::KeyPress& key);

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override    { return handleKey (key); }
    void messageBoxShown (juce::Component& box) override                       { listenTo (box); }

    void listenTo (juce::Component& component);

    AudioPlayerComponent& player;
    std::function<void()> quit;
    juce::Array<juce::Component::SafePointer<juce::Component>> listenedTo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardControl)
};
