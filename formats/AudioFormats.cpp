#include "formats/AudioFormats.h"
#include "formats/DecoderAudioFormat.h"
#include "formats/FfmpegAudioFormatReader.h"
#include "formats/Mpg123AudioFormatReader.h"
#include "formats/SndfileAudioFormatReader.h"

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new DecoderAudioFormat ("Sound file", ".wav .wave .bwf .rf64 .aif .aiff .aifc .flac "
                                                                  ".au .snd .caf .w64 .voc .8svx .iff .nist .sph .ircam .sf .paf",
                                                    [] (juce::InputStream* s) { return SndfileAudioFormatReader::open (s); }),
                            true);
    manager.registerFormat (new DecoderAudioFormat ("MPEG audio file", ".mp3 .mp2 .mp1 .mpga",
                                                    [] (juce::InputStream* s) { return Mpg123AudioFormatReader::open (s); }),
                            false);
    // Last: it takes only what the readers above refuse.
    manager.registerFormat (new DecoderAudioFormat ("FFmpeg file", ".ogg .oga .opus .spx .m4a .m4b .mp4 .aac .alac .wma .asf .ac3 .eac3 "
                                                                   ".mka .mkv .webm .wv .ape .mpc .tta .dts .amr .ra .mov .avi",
                                                    [] (juce::InputStream* s) { return FfmpegAudioFormatReader::open (s); }),
                            false);
}
