/*
 * Answers MPRIS requests on the session bus and announces the player's changes there. The
 * constructor registers two interfaces on one object path, asks for a bus name and then listens to
 * the player. Requests arrive in static callbacks, which get the service back from their user data
 * and read or command the player directly. In the other direction, announceChanges compares a
 * fresh snapshot with the last announced one and signals the difference. Values are read from the
 * player when they are asked for; the cover's file is the exception, and has to be in place before
 * the metadata is announced.
 */
#include "control/MprisService.h"
#include "common/FileUri.h"
#include "common/Utf8.h"
#include "formats/ReadableFormats.h"
#include <unistd.h>

namespace
{
    constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
    constexpr const char* rootInterface = "org.mpris.MediaPlayer2";
    constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
    // The path MPRIS reserves for "no track", since an object path on the bus cannot be empty.
    constexpr const char* noTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
    constexpr const char* desktopEntry = "org.ondrel.ondrel_test";
}

MprisService::MprisService (AudioPlayerComponent& p, std::function<void()> raiseWindow, std::function<void()> quitProgram)
    : player (p), raise (std::move (raiseWindow)), quit (std::move (quitProgram))
{
    auto* bus = connection.get();

    // Without a bus nothing is registered and the player is not listened to, so no announcement is
    // attempted later.
    if (bus == nullptr)
        return;

    // Static because sd-bus keeps a pointer to the table rather than a copy: it has to outlive the
    // slots. The same holds for playerTable.
    static const sd_bus_vtable rootTable[] {
        SD_BUS_VTABLE_START (0),
        SD_BUS_METHOD ("Raise", "", "", callMethod, 0),
        SD_BUS_METHOD ("Quit", "", "", callMethod, 0),
        SD_BUS_PROPERTY ("CanQuit", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("CanRaise", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("HasTrackList", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("Identity", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("DesktopEntry", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("SupportedUriSchemes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("SupportedMimeTypes", "as", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END
    };

    // The type strings are a contract with the callbacks: getProperty has to append exactly the
    // type given here, and callMethod has to read it. A property named in announceChanges needs
    // the EMITS_CHANGE flag, or sd-bus refuses the whole signal.
    static const sd_bus_vtable playerTable[] {
        SD_BUS_VTABLE_START (0),
        SD_BUS_METHOD ("Next", "", "", callMethod, 0),
        SD_BUS_METHOD ("Previous", "", "", callMethod, 0),
        SD_BUS_METHOD ("Pause", "", "", callMethod, 0),
        SD_BUS_METHOD ("PlayPause", "", "", callMethod, 0),
        SD_BUS_METHOD ("Stop", "", "", callMethod, 0),
        SD_BUS_METHOD ("Play", "", "", callMethod, 0),
        SD_BUS_METHOD ("Seek", "x", "", callMethod, 0),
        SD_BUS_METHOD ("SetPosition", "ox", "", callMethod, 0),
        SD_BUS_METHOD ("OpenUri", "s", "", callMethod, 0),
        SD_BUS_SIGNAL ("Seeked", "x", 0),
        SD_BUS_PROPERTY ("PlaybackStatus", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY ("Rate", "d", getProperty, setRate, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE), // always 1.0
        SD_BUS_PROPERTY ("Metadata", "a{sv}", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_WRITABLE_PROPERTY ("Volume", "d", getProperty, setVolume, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY ("Position", "x", getProperty, 0, 0), // read live, never announced
        SD_BUS_PROPERTY ("MinimumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("MaximumRate", "d", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("CanGoNext", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("CanGoPrevious", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY ("CanPlay", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY ("CanPause", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY ("CanSeek", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_PROPERTY ("CanControl", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_VTABLE_END
    };

    // The name is asked for without waiting for the answer: a bus that is slow to reply
    // never holds up the window.
    if (sd_bus_add_object_vtable (bus, &rootSlot, objectPath, rootInterface, rootTable, this) < 0
        || sd_bus_add_object_vtable (bus, &playerSlot, objectPath, playerInterface, playerTable, this) < 0
        || sd_bus_request_name_async (bus, nullptr, busNameForThisProcess().toRawUTF8(), 0, nullptr, nullptr) < 0)
    {
        // Undoes whatever part succeeded. The unref returns null, so the destructor's own unref of
        // the same member then does nothing.
        playerSlot = sd_bus_slot_unref (playerSlot);
        rootSlot = sd_bus_slot_unref (rootSlot);
        connection.close();
        return;
    }

    // The starting state counts as announced, so the first notification signals only what has
    // changed since. It is taken before listening begins, so that no notification is compared with
    // an unfilled snapshot.
    announced = current();
    player.addListener (this);
    processBus();
}

MprisService::~MprisService()
{
    player.removeListener (this);
    // The slots carry this object's address as user data. Releasing them here, before the members
    // are destroyed, means that no request can reach a half-destroyed service.
    sd_bus_slot_unref (playerSlot);
    sd_bus_slot_unref (rootSlot);
}

juce::String MprisService::busNameForThisProcess()
{
    // The process id keeps several running copies apart: process 4711 ends in "instance4711". The
    // word in front of the number is needed too, as a part of a bus name may not begin with a
    // digit.
    return "org.mpris.MediaPlayer2.ondrel_test.instance" + juce::String ((int) ::getpid());
}

void MprisService::processBus()
{
    connection.process();
}

void MprisService::busClosed()
{
    // The player goes on without MPRIS.
    player.removeListener (this);
    // Set to null by the assignment, so that the destructor does not release the slots a second
    // time.
    playerSlot = sd_bus_slot_unref (playerSlot);
    rootSlot = sd_bus_slot_unref (rootSlot);
}

//==============================================================================
juce::String MprisService::playbackStatus() const
{
    if (player.isPlaying())
        return "Playing";

    // MPRIS has three states, and the position tells the last two apart: halted at 12 s is
    // "Paused", halted at 0 is "Stopped", even if it was a pause that halted it there.
    return player.hasFile() && player.getPosition() > 0.0 ? "Paused" : "Stopped";
}

juce::String MprisService::trackId() const
{
    // Of the file in place, never of a count kept beside it: a Get answered while a load
    // went on gave the new file under the number that came before.
    return player.hasFile() ? "/org/ondrel/ondrel_test/track/" + juce::String (player.getLoadNumber()) : juce::String (noTrack);
}

MprisService::Announced MprisService::current() const
{
    // The order follows the fields of Announced. The position is left out because it changes all
    // the time while playing; jumps are signalled by seeked instead.
    return { playbackStatus(), trackId(), player.getVolume(), player.hasFile() };
}

void MprisService::trackChanged()
{
    // The cover comes first: announcing "Metadata" makes sd-bus read it through getProperty, and
    // appendMetadata then takes the address from cover. The other way round, the signal would
    // carry the previous track's picture.
    cover.show (player.getTags().cover, player.getTags().coverExtension);

    announceChanges();
}

void MprisService::announceChanges()
{
    const auto now = current();
    std::vector<const char*> changed;

    if (now.playbackStatus != announced.playbackStatus)  changed.push_back ("PlaybackStatus");
    if (now.trackId != announced.trackId)                changed.push_back ("Metadata");
    if (now.volume != announced.volume)                  changed.push_back ("Volume");

    // All three follow from whether a file is loaded, so one flag in the snapshot stands for them,
    // as it does in getProperty.
    if (now.canPlay != announced.canPlay)
        for (const auto* name : { "CanPlay", "CanPause", "CanSeek" })
            changed.push_back (name);

    announced = now;

    if (changed.empty())
        return;

    // sd-bus takes a list ended by a null pointer. Only names are passed: it fetches each value
    // through getProperty, so the player must already hold the new state.
    changed.push_back (nullptr);
    sd_bus_emit_properties_changed_strv (connection.get(), objectPath, playerInterface, const_cast<char**> (changed.data()));
    // Emitting may only queue the signal, so the connection is asked to process again.
    connection.processSoon();
}

void MprisService::seeked (double seconds)
{
    // Clients work out the position from the time passed, so they have to be told of a jump. The
    // cast matters: "x" reads 64 bits from the variable arguments, whatever was passed.
    sd_bus_emit_signal (connection.get(), objectPath, playerInterface, "Seeked", "x", (int64_t) toMicroseconds (seconds));
    connection.processSoon();
}

//==============================================================================
int MprisService::appendMetadata (sd_bus_message* reply) const
{
    // r holds the first error, and each later step runs only while it is not negative. A failure
    // thus skips the rest and reaches sd-bus as the result.
    auto r = sd_bus_message_open_container (reply, 'a', "{sv}");
    const auto id = trackId();

    // Writes one dictionary entry: the key, then a variant holding the value. The type has to
    // match what appendValue appends, and the two closes end the variant and then the entry.
    const auto entry = [&] (const char* key, const char* type, auto&& appendValue)
    {
        if (r >= 0) r = sd_bus_message_open_container (reply, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append (reply, "s", key);
        if (r >= 0) r = sd_bus_message_open_container (reply, 'v', type);
        if (r >= 0) r = appendValue();
        if (r >= 0) r = sd_bus_message_close_container (reply);
        if (r >= 0) r = sd_bus_message_close_container (reply);
    };

    // Written without a file too, when it is the only entry and holds noTrack.
    entry ("mpris:trackid", "o", [&] { return sd_bus_message_append (reply, "o", id.toRawUTF8()); });

    if (player.hasFile())
    {
        const auto url = player.getURL();
        entry ("mpris:length", "x", [&] { return sd_bus_message_append (reply, "x", (int64_t) toMicroseconds (player.getLength())); });
        // A local path goes in as its raw bytes, percent-encoded, so a name that is not UTF-8
        // still leads to its file. Utf8::valid would replace such bytes and break the address.
        const auto uri = url.isLocalFile() ? FileUri::of (url.getLocalFile().getFullPathName().toRawUTF8()) : Utf8::valid (url.toString (false).toRawUTF8());
        entry ("xesam:url", "s", [&] { return sd_bus_message_append (reply, "s", uri.c_str()); });
        // The tags' title, else the file's name.
        const auto& tags = player.getTags();
        const auto title = ! tags.title.empty() ? tags.title
                                                : Utf8::valid ((url.isLocalFile() ? url.getLocalFile().getFileName()
                                                                                   : juce::URL::removeEscapeChars (url.getFileName())).toRawUTF8());
        entry ("xesam:title", "s", [&] { return sd_bus_message_append (reply, "s", title.c_str()); });

        const auto list = [&] (const char* key, const std::vector<std::string>& values)
        {
            // An empty list is left out altogether, so a client sees no artist rather than a blank
            // one.
            if (! values.empty())
                entry (key, "as", [&]
                {
                    auto rl = sd_bus_message_open_container (reply, 'a', "s");

                    for (const auto& v : values)
                        if (rl >= 0)
                            rl = sd_bus_message_append (reply, "s", v.c_str());

                    return rl >= 0 ? sd_bus_message_close_container (reply) : rl;
                });
        };

        list ("xesam:artist", tags.artists);
        list ("xesam:albumArtist", tags.albumArtists);

        if (! tags.album.empty())
            entry ("xesam:album", "s", [&] { return sd_bus_message_append (reply, "s", tags.album.c_str()); });

        if (tags.trackNumber > 0)
            entry ("xesam:trackNumber", "i", [&] { return sd_bus_message_append (reply, "i", (int32_t) tags.trackNumber); });

        if (! cover.uri().empty())
            entry ("mpris:artUrl", "s", [&] { return sd_bus_message_append (reply, "s", cover.uri().c_str()); });
    }

    return r >= 0 ? sd_bus_message_close_container (reply) : r;
}

int MprisService::getProperty (sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userData, sd_bus_error*)
{
    // Both tables use this one callback, told apart by the property's name alone, as no name
    // stands in both.
    const auto& self = *static_cast<MprisService*> (userData);
    const juce::String name (property);
    const auto boolean = [&] (bool b) { return sd_bus_message_append (reply, "b", (int) b); };

    if (name == "CanQuit" || name == "CanRaise" || name == "CanControl")   return boolean (true);
    if (name == "HasTrackList" || name == "CanGoNext" || name == "CanGoPrevious") return boolean (false);
    if (name == "CanPlay" || name == "CanPause" || name == "CanSeek")      return boolean (self.player.hasFile());
    if (name == "Identity")        return sd_bus_message_append (reply, "s", "Ondrel Test");
    if (name == "DesktopEntry")    return sd_bus_message_append (reply, "s", desktopEntry);
    // The 1 is the number of strings that follow, and has to be raised with each scheme added.
    if (name == "SupportedUriSchemes")  return sd_bus_message_append (reply, "as", 1, "file");
    if (name == "SupportedMimeTypes")
    {
        auto r = sd_bus_message_open_container (reply, 'a', "s");

        for (const auto& type : ReadableFormats::mimeTypes())
            if (r >= 0)
                r = sd_bus_message_append (reply, "s", type.toRawUTF8());

        return r >= 0 ? sd_bus_message_close_container (reply) : r;
    }
    if (name == "PlaybackStatus")  return sd_bus_message_append (reply, "s", self.playbackStatus().toRawUTF8());
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")  return sd_bus_message_append (reply, "d", 1.0);
    if (name == "Volume")          return sd_bus_message_append (reply, "d", self.player.getVolume());
    if (name == "Position")        return sd_bus_message_append (reply, "x", (int64_t) toMicroseconds (self.player.getPosition()));
    if (name == "Metadata")        return self.appendMetadata (reply);

    // Reached by a property that is in a table but has no branch above: the client gets an error,
    // so a new table row needs its line here.
    return -EINVAL;
}

int MprisService::setVolume (sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userData, sd_bus_error*)
{
    double volume = 0.0;
    const auto r = sd_bus_message_read (value, "d", &volume);

    if (r < 0)
        return r;

    // NaN and infinity are dropped, yet the write still succeeds. Any other value goes to the
    // player as it came, negative ones included.
    if (std::isfinite (volume))
        static_cast<MprisService*> (userData)->player.setVolume (volume);

    return 1;
}

int MprisService::setRate (sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userData, sd_bus_error*)
{
    // Only 1.0 plays; MPRIS lets a player ignore another rate it cannot set, but 0 is Pause.
    double rate = 1.0;
    const auto r = sd_bus_message_read (value, "d", &rate);

    // A failed read leaves r negative. Rates other than 0 are accepted without effect, and
    // getProperty goes on reporting 1.0.
    if (r >= 0 && rate == 0.0)
        static_cast<MprisService*> (userData)->player.pause();

    return r < 0 ? r : 1;
}

int MprisService::callMethod (sd_bus_message* call, void* userData, sd_bus_error*)
{
    auto& self = *static_cast<MprisService*> (userData);
    auto& player = self.player;
    const juce::String method (sd_bus_message_get_member (call));

    if (method == "Raise")            self.raise();
    else if (method == "Quit")        self.quit();
    else if (method == "Play")        player.play();
    else if (method == "Pause")       player.pause();
    else if (method == "PlayPause")   player.playPause();
    else if (method == "Stop")        player.stop();
    else if (method == "Seek")
    {
        int64_t offset = 0;

        // A negative result makes sd-bus answer the caller with an error, so the reply at the end
        // is not sent as well.
        if (const auto r = sd_bus_message_read (call, "x", &offset); r < 0)
            return r;

        // The offset is relative and in microseconds: -5000000 at 12 s asks for 7 s.
        player.seek (player.getPosition() + (double) offset / 1.0e6);
    }
    else if (method == "SetPosition")
    {
        const char* track = nullptr;
        int64_t position = 0;

        if (const auto r = sd_bus_message_read (call, "ox", &track, &position); r < 0)
            return r;

        // A position for a track that is no longer loaded, or outside it, is ignored.
        const auto seconds = (double) position / 1.0e6;

        // The track id guards against a request sent just before another file was loaded. In a
        // track of 200 s, 200000000 is still taken and 200000001 is ignored.
        if (player.hasFile() && self.trackId() == juce::String (track) && seconds >= 0.0 && seconds <= player.getLength())
            player.seek (seconds);
    }
    else if (method == "OpenUri")
    {
        const char* uri = nullptr;

        if (const auto r = sd_bus_message_read (call, "s", &uri); r < 0)
            return r;

        // Read explicitly as UTF-8, which bus strings are; a plain char pointer is meant for ASCII
        // in juce::String.
        const juce::URL url { juce::String (juce::CharPointer_UTF8 (uri)) };

        // "If the playback is stopped, starts playing", says MPRIS: so do the desktop's file
        // managers expect of "Open with".
        if (url.isLocalFile())
            player.loadAudioURL (url, AudioPlayerComponent::AfterLoad::play);
    }

    // The single reply for every method that got this far. Next and Previous match no branch and
    // end here without effect, in line with CanGoNext and CanGoPrevious being false; so does an
    // address that is not a local file.
    return sd_bus_reply_method_return (call, "");
}
