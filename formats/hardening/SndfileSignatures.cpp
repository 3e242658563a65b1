#include "formats/hardening/SndfileSignatures.h"
#include "formats/hardening/Id3v2.h"

bool SndfileSignatures::startsLikeOne (juce::InputStream& stream)
{
    char head[12] {};

    if (stream.read (head, 12) != 12)
        return false;

    const auto starts = [&] (const char* magic, int offset = 0) { return std::memcmp (head + offset, magic, std::strlen (magic)) == 0; };

    if (starts ("fLaC"))
        return true;

    // FLAC may follow an ID3v2 tag; MP3 is read elsewhere.
    if (starts ("ID3"))
    {
        char magic[4] {};
        return stream.setPosition (Id3v2::tagSize (reinterpret_cast<const unsigned char*> (head)))
            && stream.read (magic, 4) == 4 && std::memcmp (magic, "fLaC", 4) == 0;
    }

    if (starts ("FORM") && (starts ("AIFF", 8) || starts ("AIFC", 8) || starts ("8SVX", 8) || starts ("16SV", 8)))
        return true;

    if ((starts ("RIFF") || starts ("RF64") || starts ("BW64")) && starts ("WAVE", 8))
        return true;

    // The other containers libsndfile reads that people keep audio in: Sun/NeXT AU (either
    // byte order), Apple CAF, Sony Wave64, Creative VOC, NIST SPHERE, IRCAM and PAF.
    static constexpr unsigned char wave64[] { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11 };
    static constexpr unsigned char ircam[][4] { { 0x64, 0xa3, 0x01, 0x00 }, { 0x00, 0x01, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x02, 0x00 }, { 0x00, 0x02, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x03, 0x00 }, { 0x00, 0x03, 0xa3, 0x64 },
                                                { 0x64, 0xa3, 0x04, 0x00 }, { 0x00, 0x04, 0xa3, 0x64 } };

    if (starts (".snd") || starts ("dns.") || starts ("caff") || starts ("Creative Voi") || starts ("NIST_1A")
        || starts (" paf") || starts ("fap ") || std::memcmp (head, wave64, sizeof (wave64)) == 0)
        return true;

    return std::any_of (std::begin (ircam), std::end (ircam), [&] (const unsigned char* magic) { return std::memcmp (head, magic, 4) == 0; });
}
