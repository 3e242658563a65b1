#pragma once

#include <optional>
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/QuitSignalHandler.h"
#include "control/DesktopControl.h"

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

    /** The one fixed-size window; closing it quits the application. Files dropped on it
        load as if chosen in the dialog, and the desktop's keys and media controls reach the
        player through it. */
    class MainWindow  : public juce::DocumentWindow,
                        public juce::FileDragAndDropTarget
    {
    public:
        explicit MainWindow (juce::String name);

        void closeButtonPressed() override;

        /** Holds the window to its fixed size when the window manager reports another. */
        void resized() override;

        /** Puts the window back in the middle if the window manager placed it elsewhere
            before it was first active. */
        void moved() override;
        void activeWindowStatusChanged() override;

        bool isInterestedInFileDrag (const juce::StringArray& files) override;
        void filesDropped (const juce::StringArray& files, int x, int y) override;

    private:
        void centre();
        void askAgainIfMisplaced();

        std::unique_ptr<DesktopControl> desktopControl;
        std::optional<juce::Point<int>> askedPosition;
        bool wasActive = false, askedAgain = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QuitSignalHandler> quitSignals;
};
