#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    /** The framework's message thread is this test's main thread. */
    struct JuceEnvironment  : public testing::Environment
    {
        void SetUp() override       { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override    { juce.reset(); }

        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    };
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
