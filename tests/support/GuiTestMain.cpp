#include <gtest/gtest.h>
#include <cstdlib>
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
    // Choose the audio server before the framework first opens ALSA: the one of the
    // requested rate, or none at all.
    if (const auto* rate = std::getenv ("ONDREL_TEST_RATE"))
    {
        const auto* prefix = std::getenv ("ONDREL_JACK_PREFIX");
        const auto server = std::string (prefix != nullptr ? prefix : "ondrel") + "-" + rate;
        setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    }

    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
