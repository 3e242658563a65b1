#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Owns an asynchronous message box. Assigning another box, or destroying the handle,
    closes a box that is still shown without calling its callback. */
class ScopedMessageBox
{
public:
    ScopedMessageBox() = default;
    ~ScopedMessageBox();

    ScopedMessageBox (ScopedMessageBox&&) noexcept;
    ScopedMessageBox& operator= (ScopedMessageBox&&) noexcept;

    /** Shows the box, without blocking the rest of the application, and returns at once. The callback gets
        the index of the pressed button when the user closes the box. */
    static ScopedMessageBox showAsync (const juce::MessageBoxOptions& options,
                                       std::function<void (int)> callback);

    /** True while the box is on screen. */
    bool isShowing() const;

    juce::AlertWindow* getAlertWindow() const noexcept    { return window.get(); }

private:
    std::unique_ptr<juce::KeyListener> keysOnRelease; // outlives the window that uses it
    std::unique_ptr<juce::AlertWindow> window;

    JUCE_DECLARE_NON_COPYABLE (ScopedMessageBox)
};
