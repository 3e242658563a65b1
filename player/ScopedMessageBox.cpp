#include "player/ScopedMessageBox.h"

ScopedMessageBox::~ScopedMessageBox() = default;
ScopedMessageBox::ScopedMessageBox (ScopedMessageBox&&) noexcept = default;

ScopedMessageBox& ScopedMessageBox::operator= (ScopedMessageBox&& other) noexcept
{
    window = std::move (other.window);
    return *this;
}

ScopedMessageBox ScopedMessageBox::showAsync (const juce::MessageBoxOptions& options,
                                              std::function<void (int)> callback)
{
    auto& lf = options.getAssociatedComponent() != nullptr
                   ? options.getAssociatedComponent()->getLookAndFeel()
                   : juce::LookAndFeel::getDefaultLookAndFeel();

    ScopedMessageBox box;
    box.window.reset (lf.createAlertWindow (options.getTitle(), options.getMessage(),
                                            options.getButtonText (0), options.getButtonText (1),
                                            options.getButtonText (2), options.getIconType(),
                                            options.getNumButtons(), options.getAssociatedComponent()));

    // Deleting the window also ends its modal state, which reports button 0; the safe
    // pointer tells that apart from a button the user pressed.
    juce::Component::SafePointer<juce::AlertWindow> shown (box.window.get());

    box.window->enterModalState (true, juce::ModalCallbackFunction::create ([shown, callback] (int result)
    {
        if (shown == nullptr)
            return;

        shown->setVisible (false);

        if (callback != nullptr)
            callback (result);
    }), false);

    return box;
}

bool ScopedMessageBox::isShowing() const
{
    return window != nullptr && window->isVisible();
}
