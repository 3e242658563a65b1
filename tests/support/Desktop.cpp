#include "support/Desktop.h"
#include "support/TestProcess.h"

#include <sstream>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Desktop
{
static std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in (text);

    for (std::string line; std::getline (in, line);)
        if (! line.empty())
            result.push_back (line);

    return result;
}

std::vector<std::string> findWindows (int pid, const std::string& titleRegex)
{
    return lines (runCommand ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string (pid), "--name", titleRegex }).second);
}

std::vector<std::string> findWindowsNamed (const std::string& titleRegex)
{
    return lines (runCommand ({ "xdotool", "search", "--onlyvisible", "--name", titleRegex }).second);
}

std::string windowName (const std::string& window)
{
    auto name = runCommand ({ "xdotool", "getwindowname", window }).second;

    while (! name.empty() && name.back() == '\n')
        name.pop_back();

    return name;
}

static int field (const std::string& text, const std::string& label)
{
    const auto at = text.find (label);
    return at == std::string::npos ? 0 : std::atoi (text.c_str() + at + label.size());
}

juce::Rectangle<int> clientBounds (const std::string& window)
{
    const auto info = runCommand ({ "xwininfo", "-id", window }).second;
    return { field (info, "Absolute upper-left X:"), field (info, "Absolute upper-left Y:"),
             field (info, "Width:"), field (info, "Height:") };
}

juce::BorderSize<int> frameExtents (const std::string& window)
{
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const auto text = runCommand ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }).second;
    const auto at = text.find ('=');

    if (at == std::string::npos)
        return {};

    int left = 0, right = 0, top = 0, bottom = 0;
    std::sscanf (text.c_str() + at + 1, " %d, %d, %d, %d", &left, &right, &top, &bottom);
    return { top, left, bottom, right };
}

bool moveWindow (const std::string& window, juce::Point<int> p, int timeoutMs)
{
    const auto isThere = [&]
    {
        const auto frame = frameExtents (window);
        const auto at = clientBounds (window).getPosition() - juce::Point<int> (frame.getLeft(), frame.getTop());
        return at.getDistanceFrom (p) <= 1 + frame.getLeft() + frame.getTop();
    };
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    do
    {
        // Not --sync: it compares the client's position with the frame's target, which a
        // decorated window never reaches, and can wait forever.
        runCommand ({ "xdotool", "windowmove", window, std::to_string (p.x), std::to_string (p.y) });

        // A window just shown may be laid out once more by its program, from where it
        // still believes it is (under ThreadSanitizer, after this move; no focus or other
        // sign on the display tells when that is over). Staying put is what is asked, so
        // this wait is the check itself: it must still be there a moment later.
        if (waitUntil (isThere, 500, 30))
        {
            juce::Thread::sleep (300);

            if (isThere())
                return true;
        }
    }
    while (juce::Time::getMillisecondCounter() < deadline);

    return false;
}

void moveTo (juce::Point<int> p)
{
    // Not --sync: it waits for motion, and there is none when the pointer is already there.
    runCommand ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "sleep", "0.05" });
}

void click (juce::Point<int> p)
{
    moveTo (p);
    runCommand ({ "xdotool", "click", "1" });
}

void drag (juce::Point<int> from, juce::Point<int> to, const std::string& button, const std::string& heldKey)
{
    moveTo (from);

    if (! heldKey.empty())
        runCommand ({ "xdotool", "keydown", heldKey });

    runCommand ({ "xdotool", "mousedown", button });

    for (int step = 1; step <= 5; ++step)
    {
        const auto p = from + (to - from) * step / 5;
        runCommand ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "sleep", "0.05" });
    }

    runCommand ({ "xdotool", "mouseup", button });

    if (! heldKey.empty())
        runCommand ({ "xdotool", "keyup", heldKey });
}

void focus (const std::string& window)
{
    runCommand ({ "xdotool", "windowactivate", "--sync", window });
    runCommand ({ "xdotool", "windowfocus", "--sync", window });

    // The window manager may still be handing the focus to a window that has just mapped
    // (a box): keys typed then go elsewhere. Wait until the focus stays where it was put.
    int heldFor = 0;
    waitUntil ([&]
    {
        if (runCommand ({ "xdotool", "getwindowfocus" }).second == window + "\n")
            return ++heldFor >= 3;

        heldFor = 0;
        runCommand ({ "xdotool", "windowfocus", "--sync", window });
        return false;
    }, 3000, 30);
}

void key (const std::string& keys)
{
    runCommand ({ "xdotool", "key", "--delay", "30", keys });
}

void type (const std::string& text)
{
    runCommand ({ "xdotool", "type", "--delay", "20", text });
}

bool pressUntil (const std::string& window, const std::string& keys, const std::function<bool()>& done, int waitMs)
{
    for (int attempt = 0; attempt < 3 && ! done(); ++attempt)
    {
        focus (window);
        key (keys);
        waitUntil (done, waitMs);
    }

    return done();
}

juce::Image screenshot()
{
    // Read from the X server itself: a helper that wrote and read a PNG took 140 ms, and
    // several times that on a loaded machine, longer than the moments the tests look for.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    auto* pixels = XGetImage (display, root, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);
    juce::Image image;

    if (pixels != nullptr)
    {
        const auto component = [] (unsigned long pixel, unsigned long mask)
        {
            return (juce::uint8) ((pixel & mask) / (mask & ~(mask << 1)));
        };

        image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                data.setPixelColour (x, y, juce::Colour (component (pixel, pixels->red_mask), component (pixel, pixels->green_mask),
                                                         component (pixel, pixels->blue_mask)));
            }

        XDestroyImage (pixels);
    }

    XCloseDisplay (display);
    return image;
}

juce::Rectangle<int> screenBounds()
{
    const auto info = runCommand ({ "xwininfo", "-root" }).second;
    return { 0, 0, field (info, "Width:"), field (info, "Height:") };
}
}
