#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The desktop's file-open dialog (zenity) with filters a person can pick from: one named
    filter of patterns first, then every audio file the program reads, then all files.
    The framework's chooser offers a single unnamed filter, so this runs zenity itself,
    the way the framework does: polled, never blocking the message thread. Without
    zenity it falls back to the framework's own chooser with the first filter. */
class AudioFileDialog  : private juce::Timer
{
public:
    struct Filter
    {
        juce::String name;
        juce::StringArray patterns;
    };

    /** Called on the message thread with the chosen file, or an empty URL if cancelled. */
    using Callback = std::function<void (const juce::URL&)>;

    AudioFileDialog (const juce::String& title, std::vector<Filter> filters);

    /** Closes the dialog if it is still open, without calling back. */
    ~AudioFileDialog() override;

    /** Opens the dialog in a folder, attached to the given component's window so that it
        stays above it. */
    void launch (juce::Component* parent, const juce::File& folder, Callback onChosen);

    /** Brings the open dialog to the front and returns true. A dialog that has closed
        before its poll saw it calls back with its answer instead (which may delete it)
        and returns false. */
    bool bringToFront();

    /** A pattern that matches the extension whatever its case ("*.[wW][aA][vV]"), since
        zenity matches case as it stands. */
    static juce::String caseBlindPattern (const juce::String& extension);

private:
    void timerCallback() override;
    void collectAnswer();
    void finish (const juce::URL& chosen);

    juce::String title;
    juce::File startFolder;
    unsigned long ownerWindow = 0, dialogWindow = 0;
    std::vector<Filter> filters;
    juce::ChildProcess zenity;
    std::unique_ptr<juce::FileChooser> fallback;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileDialog)
};
