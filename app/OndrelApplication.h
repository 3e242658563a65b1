#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/QuitSignalHandler.h"

class OndrelApplication  : public juce::JUCEApplication
{
public:
    OndrelApplication() = default;
    ~OndrelApplication() override = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The one fixed-size window; closing it quits the application. */
    class MainWindow  : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (juce::String name);

        void closeButtonPressed() override;

        /** Holds the window to its fixed size when the window manager reports another. */
        void resized() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QuitSignalHandler> quitSignals;
};
