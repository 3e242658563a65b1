#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's icon, drawn from the same SVG that is installed for the desktop, at a
    square size in pixels. */
juce::Image createAppIcon (int size);
