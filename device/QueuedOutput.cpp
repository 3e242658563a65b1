#include "device/QueuedOutput.h"

namespace
{
    // A device registers as it is made and leaves as it goes, on whatever thread the
    // device manager makes it: the list is guarded, and it is rarely longer than one.
    juce::SpinLock registryLock;
    std::vector<QueuedOutput*> registry;
}

QueuedOutput::QueuedOutput (const juce::AudioIODevice& d)
    : device (d)
{
    const juce::SpinLock::ScopedLockType lock (registryLock);
    registry.push_back (this);
}

QueuedOutput::~QueuedOutput()
{
    const juce::SpinLock::ScopedLockType lock (registryLock);
    registry.erase (std::remove (registry.begin(), registry.end(), this), registry.end());
}

QueuedOutput* QueuedOutput::of (const juce::AudioIODevice* d)
{
    if (d == nullptr)
        return nullptr;

    const juce::SpinLock::ScopedLockType lock (registryLock);

    for (auto* queue : registry)
        if (&queue->device == d)
            return queue;

    return nullptr;
}
