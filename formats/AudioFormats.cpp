#include "formats/AudioFormats.h"
#include "formats/DecoderAudioFormat.h"
#include "formats/Mpg123AudioFormatReader.h"
#include "formats/SndfileAudioFormatReader.h"

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new DecoderAudioFormat ("Sound file", ".wav .wave .bwf .rf64 .aif .aiff .aifc .flac .ogg .oga .opus",
                                                    [] (juce::InputStream* s) { return SndfileAudioFormatReader::open (s); }),
                            true);
    manager.registerFormat (new DecoderAudioFormat ("MPEG audio file", ".mp3 .mp2 .mp1 .mpga",
                                                    [] (juce::InputStream* s) { return Mpg123AudioFormatReader::open (s); }),
                            false);
}
