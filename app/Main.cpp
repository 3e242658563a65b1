#include "app/DisplayCheck.h"
#include "app/OndrelApplication.h"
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
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
