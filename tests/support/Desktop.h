#pragma once

#include <juce_graphics/juce_graphics.h>
#include <functional>
#include <string>

/** The X display as a user sees it: windows, the pointer, the keyboard, the screen. */
namespace Desktop
{
    /** Visible windows of a process whose title matches the regular expression. */
    std::vector<std::string> findWindows (int pid, const std::string& titleRegex);
    std::vector<std::string> findWindowsNamed (const std::string& titleRegex);

    std::string windowName (const std::string& window);

    /** The window's client area in screen coordinates. */
    juce::Rectangle<int> clientBounds (const std::string& window);

    /** The window manager's frame around the client area. */
    juce::BorderSize<int> frameExtents (const std::string& window);

    /** Moves a window's frame to a screen position, asking again until it stays there
        (a window just shown may still be placed by its program); false if it does not
        within the time given. */
    bool moveWindow (const std::string& window, juce::Point<int> screenPosition, int timeoutMs = 3000);

    void moveTo (juce::Point<int> screenPosition);
    void click (juce::Point<int> screenPosition);
    void drag (juce::Point<int> from, juce::Point<int> to, const std::string& button = "1", const std::string& heldKey = {});
    void focus (const std::string& window);
    void key (const std::string& keys);

    /** Focuses a window and presses keys in it until done() holds, three times at most: a
        box that has only just taken the focus may not have given it to its button yet, and
        lets a key pass, as a user would see and press again. */
    bool pressUntil (const std::string& window, const std::string& keys, const std::function<bool()>& done, int waitMs = 1500);
    void type (const std::string& text);

    juce::Image screenshot();
    juce::Rectangle<int> screenBounds();
}
