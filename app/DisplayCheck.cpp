/*
 * Tests the X display by connecting to the one DISPLAY names and closing the connection at once,
 * and reports a failure as text.
 */
#include "app/DisplayCheck.h"
#include <X11/Xlib.h>
#include <cstdlib>

std::string findDisplayProblem()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == '\0')
        return "DISPLAY is not set";

    auto* display = XOpenDisplay (name);

    if (display == nullptr)
        return std::string ("cannot open the display \"") + name + "\" (no X server answers there)";

    XCloseDisplay (display);
    return {};
}
