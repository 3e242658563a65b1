/*
 * Builds one DecoderAudioFormat per decoding library, pairing the extensions ReadableFormats lists
 * for that library with a function that opens a stream through its reader.
 */
#include "formats/AudioFormats.h"
#include "formats/decoders/DecoderAudioFormat.h"
#include "formats/decoders/FfmpegAudioFormatReader.h"
#include "formats/decoders/Mpg123AudioFormatReader.h"
#include "formats/ReadableFormats.h"
#include "formats/decoders/SndfileAudioFormatReader.h"

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    // The manager takes ownership of each format, so nothing here deletes them. The last argument
    // marks the manager's default format, which only this first one is.
    manager.registerFormat (new DecoderAudioFormat ("Sound file", ReadableFormats::extensionsFor (ReadableFormats::Reader::sndfile),
                                                    [] (juce::InputStream* s) { return SndfileAudioFormatReader::open (s); }),
                            true);
    // Ahead of FFmpeg, so a stream this reader accepts never gets that far.
    manager.registerFormat (new DecoderAudioFormat ("MPEG audio file", ReadableFormats::extensionsFor (ReadableFormats::Reader::mpg123),
                                                    [] (juce::InputStream* s) { return Mpg123AudioFormatReader::open (s); }),
                            false);
    // Last: it takes only what the readers above refuse.
    manager.registerFormat (new DecoderAudioFormat ("FFmpeg file", ReadableFormats::extensionsFor (ReadableFormats::Reader::ffmpeg),
                                                    [] (juce::InputStream* s) { return FfmpegAudioFormatReader::open (s); }),
                            false);
}
