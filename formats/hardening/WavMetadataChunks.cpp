#include "formats/hardening/WavMetadataChunks.h"

std::vector<juce::int64> WavMetadataChunks::find (juce::InputStream& stream)
{
    char head[12] {};

    if (! stream.setPosition (0) || stream.read (head, 12) != 12 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return {};

    // The header ends where the audio data starts; without a data chunk there is nothing
    // to play, and the whole file counts as header.
    const auto fileLength = stream.getTotalLength();
    auto headerEnd = fileLength;

    for (juce::int64 position = 12; position + 8 <= fileLength;)
    {
        char id[4] {};

        if (! stream.setPosition (position) || stream.read (id, 4) != 4)
            break;

        const auto size = (juce::int64) (juce::uint32) stream.readInt();

        if (std::memcmp (id, "data", 4) == 0)
        {
            headerEnd = position + 8;
            break;
        }

        position += 8 + size + (size & 1);
    }

    // Every "LIST" and "INFO" at an even offset of the header, nested ones and ones behind
    // broken chunk sizes included: metadata the player never reads.
    std::vector<juce::int64> found;
    juce::HeapBlock<char> buffer (65536 + 4);

    for (juce::int64 start = 12; start < headerEnd; start += 65536)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) 65536 + 3, headerEnd - start);

        if (! stream.setPosition (start))
            break;

        const auto got = stream.read (buffer.get(), wanted);

        for (int i = 0; i + 4 <= got && i < 65536; i += 2)
            if (std::memcmp (buffer.get() + i, "LIST", 4) == 0 || std::memcmp (buffer.get() + i, "INFO", 4) == 0)
                if (found.push_back (start + i); found.size() > maxChunks)
                    return found;
    }

    return found;
}
