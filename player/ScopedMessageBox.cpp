#include "player/ScopedMessageBox.h"

namespace
{
    /** Swallows the presses of Return and Escape: the box's button then clicks when the key
        is let go (they are its shortcuts). Closed at the press, the box would leave the
        release to another window, and a tool that sends the two apart (as automation does)
        would leave the key held down there, repeating. */
    struct KeysActOnRelease  : public juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            return key.isKeyCode (juce::KeyPress::returnKey) || key.isKeyCode (juce::KeyPress::escapeKey);
        }
    };
}

ScopedMessageBox::~ScopedMessageBox() = default;
ScopedMessageBox::ScopedMessageBox (ScopedMessageBox&&) noexcept = default;

ScopedMessageBox& ScopedMessageBox::operator= (ScopedMessageBox&& other) noexcept
{
    window = std::move (other.window);
    keysOnRelease = std::move (other.keysOnRelease);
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
    box.keysOnRelease = std::make_unique<KeysActOnRelease>();
    window->addKeyListener (box.keysOnRelease.get());

    for (auto* child : window->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->addKeyListener (box.keysOnRelease.get());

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
