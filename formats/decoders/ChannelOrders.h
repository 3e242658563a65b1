#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Where each channel of a file belongs, in the file's own order, for the formats whose
    specifications fix it. Empty where the format names no order for that many channels. */
namespace ChannelOrders
{
    using Order = std::vector<juce::AudioChannelSet::ChannelType>;

    /** FLAC's fixed order for 3 to 8 channels (also WAV's channel-mask order for them). */
    Order flac (int numChannels);

    /** A WAV file without a channel mask: the mask's own order where the count leaves no
        doubt (3 channels: L R C, and 5.1). */
    Order wavWithoutMask (int numChannels);
}
