// Renders the program's icon as PNG files for the desktop: render-icon SIZE OUTPUT.png
#include "app/AppIcon.h"

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    // Drawing a Drawable repaints components: that wants the message manager, and its
    // shutdown frees the framework's caches. No window is opened.
    const juce::ScopedJuceInitialiser_GUI framework;

    const auto size = juce::String (argv[1]).getIntValue();
    juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    return size > 0 && stream.openedOk() && png.writeImageToStream (createAppIcon (size), stream) ? 0 : 1;
}
