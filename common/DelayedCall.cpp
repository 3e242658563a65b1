/*
 * Turns a repeating timer into a single call: the timer stops before the call is made, which may
 * therefore schedule another.
 */
#include "common/DelayedCall.h"

DelayedCall::DelayedCall (std::function<void()> callToMake)
    : call (std::move (callToMake))
{
}

DelayedCall::~DelayedCall()
{
    stopTimer();
}

void DelayedCall::callAfter (int milliseconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! isTimerRunning())
        startTimer (juce::jmax (1, milliseconds));
}

void DelayedCall::timerCallback()
{
    stopTimer();
    call();
}
