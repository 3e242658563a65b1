#include "app/DisplayCheck.h"
#include "app/OndrelApplication.h"
#include "common/BackgroundWork.h"
#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (OndrelApplication)

int main (int argc, char* argv[])
{
    if (const auto problem = findDisplayProblem(); ! problem.empty())
    {
        std::fprintf (stderr, "Ondrel Test needs an X display: %s.\n", problem.c_str());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const auto result = juce::JUCEApplicationBase::main (argc, (const char**) argv);

    // An open or a waveform build stuck in the file system is abandoned, not waited for.
    BackgroundWork::exitNowIfAnyRunning (result);
    return result;
}
