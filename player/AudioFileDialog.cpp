#include "player/AudioFileDialog.h"
#include "common/FileUri.h"
#include "player/TransientWindow.h"
#include <unistd.h>

namespace
{
    bool zenityIsInstalled()
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (juce::File::isAbsolutePath (folder) && ::access (juce::File (folder).getChildFile ("zenity").getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;

        return false;
    }
}

AudioFileDialog::AudioFileDialog (const juce::String& t, std::vector<Filter> f)
    : title (t), filters (std::move (f))
{
}

AudioFileDialog::~AudioFileDialog()
{
    stopTimer();

    if (zenity.isRunning())
        zenity.kill();
}

juce::String AudioFileDialog::caseBlindPattern (const juce::String& extension)
{
    juce::String pattern ("*");

    for (const auto c : extension)
    {
        const auto lower = juce::CharacterFunctions::toLowerCase (c), upper = juce::CharacterFunctions::toUpperCase (c);
        pattern += lower == upper ? juce::String::charToString (c)
                                  : "[" + juce::String::charToString (lower) + juce::String::charToString (upper) + "]";
    }

    return pattern;
}

void AudioFileDialog::launch (juce::Component* parent, const juce::File& folder, Callback onChosen)
{
    callback = std::move (onChosen);
    startFolder = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (auto* peer = parent != nullptr ? parent->getTopLevelComponent()->getPeer() : nullptr)
        ownerWindow = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    if (! zenityIsInstalled())
    {
        fallback = std::make_unique<juce::FileChooser> (title, startFolder, filters.empty() ? "*" : filters[0].patterns.joinIntoString (";"));
        fallback->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [this] (const juce::FileChooser& chooser)
        {
            const auto results = chooser.getURLResults();
            finish (results.isEmpty() ? juce::URL() : results.getReference (0));
        });
        return;
    }

    juce::StringArray args { "zenity", "--file-selection", "--title=" + title };

    // "NAME | PATTERN PATTERN ...": zenity shows the name, and the first filter is the one it starts with.
    for (const auto& filter : filters)
        args.add ("--file-filter=" + filter.name + " | " + filter.patterns.joinIntoString (" "));

    // In its folder (a name ending in "/" is a folder to zenity), and attached to the
    // program's window: above it, and never hidden behind it by a click on it.
    args.add ("--filename=" + startFolder.getFullPathName().trimCharactersAtEnd ("/") + "/");

    if (ownerWindow != 0)
        args.add ("--attach=" + juce::String ((juce::uint64) ownerWindow));

    // If it can't start, the first poll finds it ended with nothing chosen.
    zenity.start (args, juce::ChildProcess::wantStdOut);
    startTimer (100);
}

bool AudioFileDialog::bringToFront()
{
    if (fallback != nullptr)
        return true;

    if (zenity.isRunning())
    {
        TransientWindow::activate (dialogWindow);
        return true;
    }

    // Closed within the last poll: its answer came first, so it is taken first.
    collectAnswer();
    return false;
}

void AudioFileDialog::timerCallback()
{
    if (zenity.isRunning())
    {
        // zenity's --attach is not always heeded: once its window shows, it is made ours.
        if (dialogWindow == 0 && (dialogWindow = TransientWindow::findChildWindow (title.toStdString())) != 0)
            TransientWindow::setOwner (dialogWindow, ownerWindow);

        return;
    }

    collectAnswer();
}

void AudioFileDialog::collectAnswer()
{
    stopTimer();

    // A name is bytes, not always UTF-8 (an old archive's Latin-1): taken as they are, never
    // decoded as text and written out again as other bytes.
    juce::MemoryOutputStream output;
    char chunk[4096];

    for (int got; (got = zenity.readProcessOutput (chunk, (int) sizeof (chunk))) > 0;)
        output.write (chunk, (size_t) got);

    const auto* bytes = static_cast<const char*> (output.getData());
    auto size = output.getDataSize();

    while (size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == '\r'))
        --size;

    std::string path (bytes, size);
    zenity.waitForProcessToFinish (60 * 1000);

    if (! path.empty() && path.front() != '/')
        path = startFolder.getFullPathName().toStdString() + "/" + path;

    finish (path.empty() ? juce::URL() : juce::URL (juce::String (FileUri::of (path.c_str()))));
}

void AudioFileDialog::finish (const juce::URL& chosen)
{
    // The callback may delete this dialog: it runs from the stack, not from a member.
    auto onChosen = std::exchange (callback, nullptr);

    if (onChosen != nullptr)
        onChosen (chosen);
}
