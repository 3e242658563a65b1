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

    // Not modal: the main window keeps taking clicks while the box is up, as a box with no
    // owner window does elsewhere. Its buttons close it themselves instead of ending a
    // modal state; deleting the box calls nothing.
    auto* window = box.window.get();

    for (auto* child : window->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->onClick = [window, callback, result = button->getCommandID()]
            {
                window->setVisible (false);

                if (callback != nullptr)
                    callback (result);
            };
        }
    }

    window->setVisible (true);
    window->toFront (true);
    return box;
}

bool ScopedMessageBox::isShowing() const
{
    return window != nullptr && window->isVisible();
}
