#pragma once

#include <juce_events/juce_events.h>

/** Runs the message loop of the test's own thread. */
namespace MessageLoop
{
    inline void run (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Dispatches messages until the condition holds; false on timeout. */
    template <typename Condition>
    bool runUntil (Condition&& condition, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            run (10);
        }

        return true;
    }
}
