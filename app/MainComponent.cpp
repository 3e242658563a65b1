/*
 * Lays the player over the whole content area, and paints every pixel behind it because the
 * component declares itself opaque.
 */
#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    setOpaque (true);
    addAndMakeVisible (audioPlayer);
    setSize (900, 280);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void MainComponent::resized()
{
    audioPlayer.setBounds (getLocalBounds());
}
