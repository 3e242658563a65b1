#pragma once

#include <string>

/** Why the X display can't be used (DISPLAY unset, or nobody serving it), or empty if
    it can. JUCE 7 crashes in its own start-up without one, so ask before it starts. */
std::string findDisplayProblem();
