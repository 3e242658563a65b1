#pragma once

#include "device/PulseConnection.h"
#include "device/QueuedOutput.h"

/** Stereo output to the sound server's default sink through its own API: a stream named
    for the program (its icon, the music role), a buffer of a few hundred milliseconds so
    that a busy machine doesn't break the sound (what the player changes, it drops at once), and a stream that rests (corked) while nothing
    plays, so that the server may suspend the sound card.

    The audio callback runs on the connection's mainloop thread, in fixed blocks. */
class PulseAudioIODevice  : public juce::AudioIODevice,
                            public QueuedOutput
{
public:
    PulseAudioIODevice (const juce::String& deviceName, double serverRate);
    ~PulseAudioIODevice() override;

    // The stream is corked as soon as what was played before the rest has been heard.
    void setResting (bool shouldRest) override;
    bool isResting() override;
    // The stream's media.name and media.title, and media.artist if there is one.
    void setMediaName (const juce::String& title, const juce::String& artist) override;
    double dropQueued (const std::function<void()>& change) override;
    // The server's queue and its sink's, as the server last told; 0 while corked.
    double getLatencySeconds() override;
    // On the mainloop thread.
    void setFailureCallback (std::function<void()> onFailure) override;

    juce::StringArray getOutputChannelNames() override      { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override       { return {}; }
    juce::Array<double> getAvailableSampleRates() override  { return { serverRate }; }
    juce::Array<int> getAvailableBufferSizes() override     { return { 256, 512, 1024, 2048 }; }
    int getDefaultBufferSize() override                     { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                  { return stream != nullptr; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override                    { return lastError; }

    int getCurrentBufferSizeSamples() override              { return blockFrames; }
    double getCurrentSampleRate() override                  { return rate; }
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override                { return latencyFrames; }
    int getInputLatencyInSamples() override                 { return 0; }

private:
    static void streamStateChanged (pa_stream*, void*);
    static void writeRequested (pa_stream*, size_t bytes, void*);
    void fill (size_t bytes);
    void renderBlock();
    void setCorked (bool shouldCork);
    void fail();
    double latencyNow() const;

    const double serverRate;
    std::unique_ptr<PulseConnection> connection;
    pa_stream* stream = nullptr;
    juce::WaitableEvent streamSettled, neverReadTold;
    std::atomic<juce::int64> neverRead { -1 }; // frames written that the server never read, once corked
    std::atomic<bool> failed { false };
    juce::String lastError, mediaTitle, mediaArtist;

    double rate = 0.0;
    int blockFrames = 0, latencyFrames = 0;
    juce::AudioBuffer<float> block;
    juce::HeapBlock<float> interleaved;

    // Shared with the mainloop thread, under the mainloop's lock.
    juce::AudioIODeviceCallback* callback = nullptr;
    bool restWanted = false, corked = true;
    int framesSinceRestWanted = 0;
    juce::int64 framesSinceFlush = 0; // what the server holds can be no more than this
    std::function<void()> failureCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseAudioIODevice)
};
