// The floor for the player's idle CPU: a JUCE 7 window with nothing in it, and with the
// default audio device open and silent (--audio). Measured by player_benchmark.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class BareWindowApplication  : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "Ondrel Test"; }
    const juce::String getApplicationVersion() override    { return "0"; }

    void initialise (const juce::String& commandLine) override
    {
        window = std::make_unique<juce::DocumentWindow> ("Ondrel Test", juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (900, 320);
        window->setVisible (true);

        if (commandLine.contains ("--audio"))
        {
            devices.addAudioCallback (&silence);
            devices.initialiseWithDefaultDevices (0, 2);
        }
    }

    void shutdown() override
    {
        devices.removeAudioCallback (&silence);
        window = nullptr;
    }

private:
    juce::AudioDeviceManager devices;
    juce::AudioSourcePlayer silence;
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (BareWindowApplication)
