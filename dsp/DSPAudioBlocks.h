#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include "dsp/DSPProcessBase.h"

/** The low-pass stage of the playback chain: pulls each block from its input source
    and filters it in place, one channel filter per channel. */
struct DSPAudioBlocks  : public juce::AudioSource,
                         public juce::dsp::ProcessorWrapper<DSPProcessBase>,
                         public juce::ChangeListener
{
    /** The stage reads from the input but does not own it. */
    explicit DSPAudioBlocks (juce::AudioSource* input);
    ~DSPAudioBlocks() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::CriticalSection processLock;
    juce::AudioSource* inputSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DSPAudioBlocks)
};
