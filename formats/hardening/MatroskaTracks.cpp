/*
 * Walks the element tree of a Matroska file down to each track entry and adds up the codec data
 * stored compressed. readElement() decodes one element's header and clips its range to the
 * parent's, forEachChild() steps from one sibling to the next, and nested lambdas pick out the ids
 * that matter at each level. The walks inside the segment draw on one budget, so a file can't buy
 * more work by nesting. They also move the same stream, which is why each read sets its position
 * first.
 */
#include "formats/hardening/MatroskaTracks.h"

namespace
{
    enum : juce::uint32
    {
        ebmlHeader = 0x1A45DFA3, segment = 0x18538067, tracks = 0x1654AE6B, cluster = 0x1F43B675,
        trackEntry = 0xAE, codecPrivate = 0x63A2, contentEncodings = 0x6D80, contentEncoding = 0x6240,
        encodingScope = 0x5032, encodingType = 0x5033, compression = 0x5034, compressionAlgorithm = 0x4254
    };

    // The order matters: checkTrack takes a value above lzo as no compressor, which lets header
    // stripping (3) through.
    enum { zlib = 0, bzip2 = 1, lzo = 2 };

    // More elements than the headers of a real file hold: the walk stops there.
    constexpr int maxElements = 100000;

    struct Element
    {
        juce::uint32 id = 0;
        juce::int64 start = 0, end = 0; // of its data; an unknown size runs to its parent's end
    };

    /** A variable-length number: an element id keeps its length marker, a size doesn't. */
    bool readNumber (juce::InputStream& stream, int maxLength, bool keepMarker, juce::uint64& value, bool& allOnes)
    {
        // The leading zero bits of the first byte give the length. 0x42 is 0100 0010 in binary, so
        // two bytes: followed by 0x86, it is 0x4286 as an id, or 0x286 = 646 as a size with the
        // marker removed.
        const auto first = (int) (unsigned char) stream.readByte();
        int length = 1;

        while (length <= maxLength && (first & (0x80 >> (length - 1))) == 0)
            ++length;

        // A first byte without a marker bit within maxLength isn't a number this caller accepts.
        if (length > maxLength || stream.isExhausted())
            return false;

        const auto marker = 0x80 >> (length - 1);
        value = (juce::uint64) (keepMarker ? first : (first & (marker - 1)));
        // Value bits that are all ones are how EBML writes an unknown size: the single byte 0xFF,
        // for example.
        allOnes = (first & (marker - 1)) == marker - 1;

        for (int i = 1; i < length; ++i)
        {
            const auto byte = (unsigned char) stream.readByte();
            value = (value << 8) | byte;
            allOnes = allOnes && byte == 0xff;
        }

        return true;
    }

    bool readElement (juce::InputStream& stream, juce::int64 position, juce::int64 parentEnd, Element& element)
    {
        juce::uint64 id = 0, size = 0;
        bool ignored = false, unknownSize = false;

        if (! stream.setPosition (position) || ! readNumber (stream, 4, true, id, ignored) || ! readNumber (stream, 8, false, size, unknownSize))
            return false;

        element.id = (juce::uint32) id;
        element.start = stream.getPosition();
        // A size past the parent's end is cut to it, so a child never reaches outside its parent.
        // The comparison is made before adding, and a size has 56 bits at most, so the cast keeps
        // its value.
        element.end = unknownSize || size > (juce::uint64) (parentEnd - element.start) ? parentEnd : element.start + (juce::int64) size;
        // Refuses an element whose own header runs over the parent's end; for the others, end is
        // never before start.
        return element.start <= parentEnd;
    }

    // Big-endian, from the first eight bytes at most. An empty element gives 0.
    juce::uint64 readUnsigned (juce::InputStream& stream, const Element& element)
    {
        juce::uint64 value = 0;

        if (stream.setPosition (element.start))
            for (auto i = element.start; i < juce::jmin (element.end, element.start + 8); ++i)
                value = (value << 8) | (unsigned char) stream.readByte();

        return value;
    }

    /** Calls `visit` for each child of the range, until it returns false or the children end. */
    template <typename Visit>
    bool forEachChild (juce::InputStream& stream, juce::int64 start, juce::int64 end, int& budget, Visit&& visit)
    {
        // The end of a child lies past its header, so each step moves forward even over empty
        // elements. The budget is the caller's, and what nested walks use is gone for the outer
        // ones too.
        for (auto position = start; position < end; --budget)
        {
            Element child;

            if (budget <= 0 || ! readElement (stream, position, end, child) || ! visit (child))
                return false;

            position = child.end;
        }

        return true;
    }

    // Without a ContentCompression, FFmpeg takes zlib.
    struct Encoding { juce::uint64 scope = 1, type = 0, algorithm = zlib; };
}

bool MatroskaTracks::codecDataIsBounded (juce::InputStream& stream)
{
    const auto fileLength = stream.getTotalLength();
    int budget = maxElements;
    Element head;

    // Another format, or a file too short for a header, isn't this check's concern and passes.
    if (! readElement (stream, 0, fileLength, head) || head.id != ebmlHeader)
        return true;

    juce::int64 compressedCodecData = 0;
    bool bounded = true;

    // Gathers the size and the encodings first and judges them after the walk, as the codec data
    // may stand before or after its encodings in the entry.
    const auto checkTrack = [&] (const Element& track)
    {
        juce::int64 privateSize = 0;
        std::vector<Encoding> encodings;

        forEachChild (stream, track.start, track.end, budget, [&] (const Element& e)
        {
            if (e.id == codecPrivate)
                privateSize = e.end - e.start;

            if (e.id == contentEncodings)
                forEachChild (stream, e.start, e.end, budget, [&] (const Element& encoding)
                {
                    if (encoding.id != contentEncoding)
                        return true;

                    // The defaults of Encoding stand for fields the file leaves out. The reference
                    // stays valid because nothing is added to the vector until this encoding's
                    // fields are read.
                    auto& found = encodings.emplace_back();
                    return forEachChild (stream, encoding.start, encoding.end, budget, [&] (const Element& field)
                    {
                        if (field.id == encodingScope)     found.scope = readUnsigned (stream, field);
                        if (field.id == encodingType)      found.type = readUnsigned (stream, field);

                        if (field.id == compression)
                            forEachChild (stream, field.start, field.end, budget, [&] (const Element& c)
                            {
                                if (c.id == compressionAlgorithm)
                                    found.algorithm = readUnsigned (stream, c);

                                return true;
                            });

                        return true;
                    });
                });

            return true;
        });

        for (const auto& e : encodings)
        {
            // Compression (type 0) of the codec data (scope bit 2) by a real compressor.
            if (e.type != 0 || (e.scope & 2) == 0 || e.algorithm > lzo)
                continue;

            // Refused whatever its size; clearing the flag also ends the walks over the remaining
            // tracks.
            if (e.algorithm == bzip2)
                bounded = false;

            // Added once for each compressing encoding: 40000 bytes under two zlib layers count as
            // 80000, over the limit of 65536.
            compressedCodecData += privateSize;
        }
    };

    // The tracks come before the first cluster, which is as far as FFmpeg reads to open.
    for (auto position = head.end; position < fileLength && bounded;)
    {
        Element top;

        // An unreadable element ends the search, and the answer rests on what was found up to
        // there.
        if (! readElement (stream, position, fileLength, top))
            break;

        if (top.id == segment)
        {
            forEachChild (stream, top.start, top.end, budget, [&] (const Element& e)
            {
                if (e.id == tracks)
                    forEachChild (stream, e.start, e.end, budget, [&] (const Element& t)
                    {
                        if (t.id == trackEntry)
                            checkTrack (t);

                        return bounded;
                    });

                // Returning false at a cluster ends the walk, so tracks behind it aren't counted.
                return e.id != cluster && bounded;
            });
            // The first segment decides; what follows it isn't looked at.
            break;
        }

        position = top.end;
    }

    // Out of budget: more elements than any real file's headers hold.
    return bounded && budget > 0 && compressedCodecData <= maxCompressedCodecData;
}
