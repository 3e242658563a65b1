#pragma once

#include "control/CoverArtFile.h"
#include "control/SessionBusConnection.h"
#include "player/AudioPlayerComponent.h"

/** The player on the session bus as an MPRIS 2 media player, for media keys, the
    desktop's sound menu and playerctl: what the player's state means in MPRIS terms.
    Runs on the message thread, over a connection that never waits for the bus. Without
    a session bus, or once it has gone, it does nothing and says nothing. */
class MprisService  : private AudioPlayerComponent::Listener
{
public:
    MprisService (AudioPlayerComponent& player, std::function<void()> raise, std::function<void()> quit);
    ~MprisService() override;

    /** org.mpris.MediaPlayer2.ondrel_test.instance<pid>: each running copy is a player of its own. */
    static juce::String busNameForThisProcess();

private:
    struct Announced
    {
        juce::String playbackStatus, trackId;
        double volume = -1.0;
        bool canPlay = false;
    };

    void playbackChanged() override    { announceChanges(); }
    void trackChanged() override;
    void volumeChanged() override      { announceChanges(); }
    void seeked (double seconds) override;

    void processBus();
    void busClosed();
    void announceChanges();
    Announced current() const;

    juce::String playbackStatus() const;
    juce::String trackId() const;
    static juce::int64 toMicroseconds (double seconds)    { return (juce::int64) std::llround (seconds * 1.0e6); }

    // sd-bus's callbacks, with this service as their user data.
    static int getProperty (sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* self, sd_bus_error*);
    static int setVolume (sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* self, sd_bus_error*);
    static int setRate (sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* self, sd_bus_error*);
    static int callMethod (sd_bus_message* call, void* self, sd_bus_error*);

    int appendMetadata (sd_bus_message* reply) const;

    AudioPlayerComponent& player;
    std::function<void()> raise, quit;
    SessionBusConnection connection { [this] { processBus(); }, [this] { busClosed(); } };
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    Announced announced;
    CoverArtFile cover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MprisService)
};
