#pragma once

#include <string>

/** Windows another program shows for this one (the file dialog), through the X server as
    a window manager sees them. */
class TransientWindow
{
public:
    /** The window of a child process of this one with that title, or 0. */
    static unsigned long findChildWindow (const std::string& title);

    /** Makes the window transient for `owner`: the window manager keeps it above it. */
    static void setOwner (unsigned long window, unsigned long owner);

    /** Asks the window manager to bring the window to the front, shown if it was minimised. */
    static void activate (unsigned long window);
};
