/*
 * Lists the speaker of each channel by channel count: entry i belongs to channel i of the file, so
 * the order of entries is the data itself.
 */
#include "formats/decoders/ChannelOrders.h"

namespace ChannelOrders
{
    using T = juce::AudioChannelSet;

    Order flac (int numChannels)
    {
        switch (numChannels)
        {
            case 3:  return { T::left, T::right, T::centre };
            case 4:  return { T::left, T::right, T::leftSurroundRear, T::rightSurroundRear };
            case 5:  return { T::left, T::right, T::centre, T::leftSurroundRear, T::rightSurroundRear };
            case 6:  return { T::left, T::right, T::centre, T::LFE, T::leftSurroundRear, T::rightSurroundRear };
            case 7:  return { T::left, T::right, T::centre, T::LFE, T::centreSurround, T::leftSurroundSide, T::rightSurroundSide };
            case 8:  return { T::left, T::right, T::centre, T::LFE, T::leftSurroundRear, T::rightSurroundRear,
                              T::leftSurroundSide, T::rightSurroundSide };
            // Mono and stereo end up here too, so an empty order doesn't mean a bad count.
            default: return {};
        }
    }

    Order wavWithoutMask (int numChannels)
    {
        // Four channels, for one, give an empty order here although flac() has one for them.
        return numChannels == 3 || numChannels == 6 ? flac (numChannels) : Order();
    }
}
