/*
 * Turns key presses into player actions through one listener registered on a whole tree of
 * components. The constructor walks the window's tree, and a box the player shows later is walked
 * when it is announced. A handled key returns true, which stops it from going on to the component;
 * any other returns false and keeps its usual effect.
 */
#include "control/KeyboardControl.h"

namespace
{
    constexpr double longStep = 5.0, shortStep = 1.0, volumeStep = 0.05;
}

KeyboardControl::KeyboardControl (juce::Component& window, AudioPlayerComponent& p, std::function<void()> quitRequest)
    : player (p), quit (std::move (quitRequest))
{
    listenTo (window);
    player.addListener (this);
}

KeyboardControl::~KeyboardControl()
{
    player.removeListener (this);

    for (auto& component : listenedTo)
        if (component != nullptr)
            component->removeKeyListener (this);
}

// Recurses through the children present at the time of the call, so a component has to be fully
// built before it is passed in.
void KeyboardControl::listenTo (juce::Component& component)
{
    // A key goes to the focused component first, then up its parents: listening on each
    // of them puts the player's keys ahead of what a button or the slider does with them.
    listenedTo.removeIf ([] (const juce::Component::SafePointer<juce::Component>& gone) { return gone == nullptr; });
    component.addKeyListener (this);
    // Stored as a safe pointer, which turns null when its component is deleted, so the destructor
    // can skip boxes that are already gone.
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
        // A letter's key code may come in either case, so it is folded before the match.
        switch (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code))
        {
            case 'o':  player.chooseAudioFile(); return true;
            case 'q':
            case 'w':  quit(); return true;
            default:   return false;
        }
    }

    if (! plain)
        return false;

    if (code == juce::KeyPress::spaceKey && ! shift)  { player.playPause(); return true; }
    // Shift picks the short step: from 30 s, Left asks for 25 s and Shift+Left for 29 s.
    if (code == juce::KeyPress::leftKey)              { player.seek (player.getPosition() - (shift ? shortStep : longStep)); return true; }
    if (code == juce::KeyPress::rightKey)             { player.seek (player.getPosition() + (shift ? shortStep : longStep)); return true; }
    if (code == juce::KeyPress::homeKey && ! shift)   { player.seek (0.0); return true; }
    if (code == juce::KeyPress::endKey && ! shift)    { player.seek (player.getLength()); return true; }
    if (code == juce::KeyPress::upKey && ! shift)     { player.setVolume (player.getVolume() + volumeStep); return true; }
    if (code == juce::KeyPress::downKey && ! shift)   { player.setVolume (player.getVolume() - volumeStep); return true; }

    return false;
}
