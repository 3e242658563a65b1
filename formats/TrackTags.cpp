/*
 * Reads a stream's tags and cover through FFmpeg into plain values. The guards run on the raw
 * stream first, and if one of them objects, or FFmpeg can't open the file, the result is empty
 * tags. Text is looked up key by key in the container's dictionary, then in the first audio
 * stream's. The cover is chosen last, among the attached pictures, and copied out because FFmpeg's
 * memory goes with the input.
 */
#include "formats/TrackTags.h"
#include "common/Utf8.h"
#include "formats/hardening/CompressedTags.h"
#include "formats/decoders/FfmpegInput.h"
#include "formats/hardening/MaskedInputStream.h"
#include "formats/hardening/MatroskaTracks.h"
#include "formats/hardening/Mp4SampleTables.h"

extern "C"
{
   #include <libavformat/avformat.h>
}

namespace
{
    /** Every value of a key, in the order the file gives them (a Vorbis comment may name
        several artists). */
    std::vector<std::string> valuesOf (const AVDictionary* tags, const char* key)
    {
        std::vector<std::string> values;

        // Passing the last entry back in makes av_dict_get go on from it, which is how repeated
        // keys are all found; empty values are dropped.
        for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get (tags, key, e, 0)) != nullptr;)
            if (e->value != nullptr && e->value[0] != 0)
                values.push_back (Utf8::valid (e->value));

        return values;
    }

    /** The picture's kind by its own first bytes, whatever the tag claims: a desktop opens
        the file by its name. Null for anything else. */
    const char* extensionOf (const uint8_t* data, int size)
    {
        const auto starts = [&] (const char* magic, int offset = 0)
        {
            const auto length = (int) std::strlen (magic);
            // The size is tested first, so data shorter than the magic is never read past its end.
            return size >= offset + length && std::memcmp (data + offset, magic, (size_t) length) == 0;
        };

        if (starts ("\x89PNG\r\n\x1a\n"))              return "png";
        if (starts ("\xff\xd8\xff"))                    return "jpg";
        if (starts ("GIF87a") || starts ("GIF89a"))      return "gif";
        // Bytes 4 to 7 of a RIFF file hold its size, so the kind stands at offset 8; RIFF alone
        // could as well be a WAV.
        if (starts ("RIFF") && starts ("WEBP", 8))       return "webp";
        if (starts ("BM"))                               return "bmp";
        return nullptr;
    }
}

TrackTags TrackTags::read (juce::InputStream& stream)
{
    TrackTags tags;
    auto compressedFrames = CompressedTags::find (stream);

    if (compressedFrames.size() > CompressedTags::maxFrames || ! MatroskaTracks::codecDataIsBounded (stream)
        || ! Mp4SampleTables::fitTheFile (stream))
        return tags;

    // The count of frames was checked above because the list is moved away here. The input reads
    // through the view, so the view must be declared first and destroyed last.
    MaskedInputStream view (stream, std::move (compressedFrames));
    FfmpegInput input (view);

    if (! input.open())
        return tags;

    const auto* format = input.get();

    // The container's tags, else the audio stream's (Ogg keeps its Vorbis comments there).
    const AVDictionary* sources[] { format->metadata, nullptr };

    for (unsigned int i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            sources[1] = format->streams[i]->metadata;
            break;
        }

    // The fallback is per key: a title may come from the container and the artists from the audio
    // stream, but one key's values are never merged from both. Without an audio stream the second
    // source is null, which av_dict_get takes as an empty dictionary.
    const auto first = [&] (const char* key) -> std::vector<std::string>
    {
        for (const auto* source : sources)
            if (auto values = valuesOf (source, key); ! values.empty())
                return values;

        return {};
    };

    if (const auto titles = first ("title"); ! titles.empty())    tags.title = titles.front();
    if (const auto albums = first ("album"); ! albums.empty())    tags.album = albums.front();
    tags.artists = first ("artist");
    tags.albumArtists = first ("album_artist");

    // "3" or "3/12".
    if (const auto tracks = first ("track"); ! tracks.empty())
        tags.trackNumber = juce::jmax (0, juce::String (tracks.front()).getIntValue());

    // Pictures come as streams of their own: the front cover, else the first.
    const AVStream* picture = nullptr;

    for (unsigned int i = 0; i < format->nb_streams; ++i)
    {
        const auto* s = format->streams[i];

        if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || s->attached_pic.size <= 0
            || (size_t) s->attached_pic.size > maxCoverBytes || extensionOf (s->attached_pic.data, s->attached_pic.size) == nullptr)
            continue;

        const auto* comment = av_dict_get (s->metadata, "comment", nullptr, 0);

        // The first usable picture is held until one marked as front cover replaces it: back,
        // front, artist gives the front. Of several front covers the last wins.
        if (picture == nullptr || (comment != nullptr && std::strcmp (comment->value, "Cover (front)") == 0))
            picture = s;
    }

    if (picture != nullptr)
    {
        tags.cover.replaceAll (picture->attached_pic.data, (size_t) picture->attached_pic.size);
        // Never null here, as the loop passed over pictures without a known extension; a
        // std::string can't be assigned null.
        tags.coverExtension = extensionOf (picture->attached_pic.data, picture->attached_pic.size);
    }

    return tags;
}
