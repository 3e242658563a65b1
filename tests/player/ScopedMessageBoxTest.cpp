/*
 * Puts up alert windows through ScopedMessageBox::showAsync and checks how the returned handle
 * governs them. A button press reports its result once and ends the box, while assigning over the
 * handle or leaving its scope closes the window without a callback. The message loop is run before
 * the outcome is read.
 */
#include <gtest/gtest.h>
#include "player/ScopedMessageBox.h"
#include "support/MessageLoop.h"

namespace
{
    juce::MessageBoxOptions warning (const juce::String& title)
    {
        return juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::WarningIcon)
                                        .withTitle (title).withMessage ("Unable to load audio file").withButton ("OK");
    }
}

TEST (ScopedMessageBox, ShowsWithoutWaitingAndReportsTheButton)
{
    // Starting at -1 tells a box that never answered from one that answered 0.
    int result = -1, calls = 0;
    auto box = ScopedMessageBox::showAsync (warning ("Error loading file"), [&] (int r) { result = r; ++calls; });

    ASSERT_TRUE (box.isShowing());
    EXPECT_EQ (box.getAlertWindow()->getName(), "Error loading file");
    EXPECT_FALSE (box.getAlertWindow()->isCurrentlyModal()) << "the rest of the program keeps taking clicks";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    box.getAlertWindow()->triggerButtonClick ("OK");
    // The click is only posted by triggerButtonClick, so the callback needs the message loop to
    // run.
    MessageLoop::runUntil ([&] { return calls > 0; }, 1000);

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, 0);
    EXPECT_FALSE (box.isShowing());
}

TEST (ScopedMessageBox, ANewBoxClosesThePreviousOneWithoutItsCallback)
{
    int firstCalls = 0;
    auto box = ScopedMessageBox::showAsync (warning ("first"), [&] (int) { ++firstCalls; });
    // A SafePointer turns null when its component is deleted, so the old window can still be asked
    // about after `box` holds the second one.
    juce::Component::SafePointer<juce::AlertWindow> first (box.getAlertWindow());

    box = ScopedMessageBox::showAsync (warning ("second"), nullptr);
    MessageLoop::run (50);

    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (firstCalls, 0);
    ASSERT_TRUE (box.isShowing());
    EXPECT_EQ (box.getAlertWindow()->getName(), "second");
}

TEST (ScopedMessageBox, DestroyingTheHandleClosesTheBox)
{
    int calls = 0;
    juce::Component::SafePointer<juce::AlertWindow> shown;

    {
        auto box = ScopedMessageBox::showAsync (warning ("gone"), [&] (int) { ++calls; });
        shown = box.getAlertWindow();
        ASSERT_NE (shown.getComponent(), nullptr);
    }

    MessageLoop::run (50);
    EXPECT_EQ (shown.getComponent(), nullptr);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
