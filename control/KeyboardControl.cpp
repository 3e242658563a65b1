#include "control/KeyboardControl.h"

namespace
{
    constexpr double longStep = 5.0, shortStep = 1.0, volumeStep = 0.05;
}

KeyboardControl::KeyboardControl (juce::Component& window, PlayerRemote& r, std::function<void()> quitRequest)
    : remote (r), quit (std::move (quitRequest))
{
    listenTo (window);
    remote.addListener (this);
}

KeyboardControl::~KeyboardControl()
{
    remote.removeListener (this);

    for (auto& component : listenedTo)
        if (component != nullptr)
            component->removeKeyListener (this);
}

void KeyboardControl::listenTo (juce::Component& component)
{
    // A key goes to the focused component first, then up its parents: listening on each
    // of them puts the player's keys ahead of what a button or the slider does with them.
    listenedTo.removeIf ([] (const juce::Component::SafePointer<juce::Component>& gone) { return gone == nullptr; });
    component.addKeyListener (this);
    listenedTo.add (&component);

    for (auto* child : component.getChildren())
        listenTo (*child);
}

bool KeyboardControl::handleKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto shift = mods.isShiftDown();
    const auto plain = ! mods.isCommandDown() && ! mods.isAltDown();
    const auto code = key.getKeyCode();

    if (mods.isCommandDown() && ! mods.isAltDown() && ! shift)
    {
        switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code))
        {
            case 'o':  remote.chooseFile(); return true;
            case 'q':
            case 'w':  quit(); return true;
            default:   return false;
        }
    }

    if (! plain)
        return false;

    if (code == juce::KeyPress::spaceKey && ! shift)  { remote.playPause(); return true; }
    if (code == juce::KeyPress::leftKey)              { remote.seekBy (shift ? -shortStep : -longStep); return true; }
    if (code == juce::KeyPress::rightKey)             { remote.seekBy (shift ? shortStep : longStep); return true; }
    if (code == juce::KeyPress::homeKey && ! shift)   { remote.seekTo (0.0); return true; }
    if (code == juce::KeyPress::endKey && ! shift)    { remote.seekTo (remote.getLength()); return true; }
    if (code == juce::KeyPress::upKey && ! shift)     { remote.setVolume (remote.getVolume() + volumeStep); return true; }
    if (code == juce::KeyPress::downKey && ! shift)   { remote.setVolume (remote.getVolume() - volumeStep); return true; }

    return false;
}
