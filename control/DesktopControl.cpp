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

DesktopControl::DesktopControl (juce::Component& window, AudioPlayerComponent& player,
                                std::function<void()> raise, std::function<void()> quit)
    : remote (player),
      keyboard (window, remote, quit),
      mpris (remote, std::move (raise), quit)
{
}

void DesktopControl::filesDropped (const juce::StringArray& dropped)
{
    if (const auto path = firstLocalFile (dropped); path.isNotEmpty())
        remote.load (juce::URL (juce::File (path)));
}
