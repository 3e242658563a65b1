#pragma once

#include <juce_events/juce_events.h>

/** A call made once on the message thread after a delay. Unlike Timer::callAfterDelay,
    a pending call belongs to its owner: it is cancelled with it and never leaks. */
class DelayedCall  : private juce::Timer
{
public:
    explicit DelayedCall (std::function<void()> callToMake);
    ~DelayedCall() override;

    /** Makes the call after the delay, unless one is already pending. */
    void callAfter (int milliseconds);

private:
    std::function<void()> call;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayedCall)
};
