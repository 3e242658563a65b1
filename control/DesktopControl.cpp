#include "control/DesktopControl.h"

namespace
{
    // The framework turns a dropped file:// URI into its path and leaves other URIs as they are.
    juce::String firstLocalFile (const juce::StringArray& dropped)
    {
        for (const auto& item : dropped)
            if (juce::File::isAbsolutePath (item))
                return item;

        return {};
    }
}

DesktopControl::DesktopControl (juce::Component& window, AudioPlayerComponent& p,
                                std::function<void()> raise, std::function<void()> quit)
    : player (p),
      keyboard (window, p, quit),
      mpris (p, std::move (raise), quit)
{
}

void DesktopControl::filesDropped (const juce::StringArray& dropped)
{
    if (const auto path = firstLocalFile (dropped); path.isNotEmpty())
        player.loadAudioURL (juce::URL (juce::File (path)));
}
