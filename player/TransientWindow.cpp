#include "player/TransientWindow.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace
{
    using DisplayPtr = std::unique_ptr<Display, int (*) (Display*)>;

    DisplayPtr openDisplay()    { return { XOpenDisplay (nullptr), XCloseDisplay }; }

    /** A property's items, or none. */
    template <typename Item>
    std::vector<Item> propertyOf (Display* display, Window window, const char* name, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 65536, False, type,
                                &actualType, &format, &count, &after, &data) != Success || data == nullptr)
            return {};

        // Xlib hands 32-bit items back as longs.
        const auto* items = reinterpret_cast<const Item*> (data);
        std::vector<Item> result (items, items + count);
        XFree (data);
        return result;
    }

    pid_t parentOf (long pid)
    {
        std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
        std::string line;
        std::getline (stat, line);

        // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
        const auto end = line.rfind (')');
        return end == std::string::npos ? -1 : (pid_t) std::atol (line.c_str() + end + 4);
    }
}

unsigned long TransientWindow::findChildWindow (const std::string& title)
{
    const auto display = openDisplay();

    if (display == nullptr)
        return 0;

    const auto root = DefaultRootWindow (display.get());

    for (const auto window : propertyOf<Window> (display.get(), root, "_NET_CLIENT_LIST", XA_WINDOW))
    {
        const auto pids = propertyOf<long> (display.get(), window, "_NET_WM_PID", XA_CARDINAL);
        const auto name = propertyOf<char> (display.get(), window, "_NET_WM_NAME", XInternAtom (display.get(), "UTF8_STRING", False));

        if (! pids.empty() && parentOf (pids.front()) == ::getpid() && std::string (name.begin(), name.end()) == title)
            return window;
    }

    return 0;
}

void TransientWindow::setOwner (unsigned long window, unsigned long owner)
{
    if (const auto display = openDisplay(); display != nullptr && window != 0 && owner != 0)
    {
        XSetTransientForHint (display.get(), window, owner);
        XFlush (display.get());
    }
}

void TransientWindow::activate (unsigned long window)
{
    const auto display = openDisplay();

    if (display == nullptr || window == 0)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display.get(), "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // On the user's click: a window manager takes an application's request without a
    // timestamp as one that may steal the focus, and only marks the window; a pager's it heeds.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display.get(), DefaultRootWindow (display.get()), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);

    // A minimised window is shown again by mapping it (ICCCM).
    XMapRaised (display.get(), window);
    XFlush (display.get());
}
