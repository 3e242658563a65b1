#pragma once

#include "support/Desktop.h"
#include "support/TestProcess.h"
#include <juce_core/juce_core.h>

/** The built program, started as a user would start it, and driven through its window. */
class AppUnderTest
{
public:
    struct Options
    {
        /** The JACK server behind ALSA's default device; empty for no audio server. */
        std::string jackServer = jackServerFor (48000);

        /** Use the real zenity dialog instead of the scripted stand-in. */
        bool realDialog = false;

        /** Another build of the program; empty for this one. */
        std::string program;

        /** More environment for the program (a session bus's address, say). */
        std::map<std::string, std::string> environment;
    };

    AppUnderTest (const juce::File& workFolder, Options options);
    explicit AppUnderTest (const juce::File& workFolder) : AppUnderTest (workFolder, Options()) {}
    ~AppUnderTest();

    static std::string jackServerFor (int sampleRate);

    /** How many times slower the program runs in this build: ThreadSanitizer's checks
        slow it down about twice over. Limits on how fast it answers are scaled by it. */
   #if defined (__SANITIZE_THREAD__)
    static constexpr unsigned int slowdown = 2;
   #else
    static constexpr unsigned int slowdown = 1;
   #endif

    TestProcess& process()                          { return *app; }
    const std::string& window() const               { return windowId; }
    bool hasWindow() const                          { return ! windowId.empty(); }

    /** The client area in screen coordinates. */
    juce::Rectangle<int> client() const             { return Desktop::clientBounds (windowId); }
    juce::Point<int> onScreen (juce::Point<int> clientPoint) const    { return client().getPosition() + clientPoint; }

    void click (juce::Point<int> clientPoint)      { Desktop::click (onScreen (clientPoint)); }
    void clickPlay()                                { click ({ 100, 235 }); }
    void clickLoad()                                { click ({ 300, 235 }); }

    /** Keys typed into the program's window, through the window manager's focus. */
    void key (const std::string& keys);
    void pressCloseButton();

    /** Drags across the waveform view, from and to x positions inside it. */
    void dragOnWaveform (int fromX, int toX);

    /** Types a value into the volume slider's text box. */
    void setVolume (int percent);

    /** The client area as it is on screen now. */
    juce::Image screenshot();

    // The scripted dialog.
    int dialogStarts() const;
    juce::StringArray dialogArguments() const; // one line per start
    void answerDialog (const juce::String& answer);
    bool waitForDialogToClose (int timeoutMs = 5000) const;

    /** Clicks "Load File" and picks the file in the dialog; returns once the dialog has
        closed, not waiting for the load. */
    void choose (const juce::File& file);

    /** Chooses the file and waits until the waveform view shows a new look (it changes
        as soon as the opened file is in place: its length at once, then its waveform).
        A file that would look like the one before it must be made to look different. */
    [[nodiscard]] bool load (const juce::File& file);

private:
    juce::File folder, dialogLog, dialogAnswer;
    std::unique_ptr<TestProcess> app;
    std::string windowId;
};

/** How the waveform view and the buttons look in a screenshot of the client area. */
namespace PlayerLook
{
    const juce::Rectangle<int> waveformArea { 16, 15, 850, 170 };

    /** Hue in degrees of the centre of the Play/Stop button. */
    float playButtonHue (const juce::Image& shot);
    bool playButtonIsGreen (const juce::Image& shot);
    bool playButtonIsSalmon (const juce::Image& shot);

    /** Dark grey waveform pixels inside the view. */
    int waveformPixels (const juce::Image& shot);

    /** x of the red position line inside the view, or -1. */
    int positionLineX (const juce::Image& shot);
}
