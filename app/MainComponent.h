#pragma once

#include "player/AudioPlayerComponent.h"

/** The main window's content: the player, always covering it completely. */
class MainComponent  : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** For the window, which connects the desktop's controls to the player. */
    AudioPlayerComponent& getPlayer() noexcept    { return audioPlayer; }

private:
    friend struct AudioPlayerProbe;

    AudioPlayerComponent audioPlayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
