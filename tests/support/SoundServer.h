#pragma once

#include "support/TestProcess.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <memory>

struct SessionBus;

/** A desktop sound server of the test's own, headless, with null sinks to play into and
    their monitors to record from: PulseAudio, or PipeWire with WirePlumber and its
    PulseAudio service. Everything runs in a private runtime folder (and, for PipeWire, on
    a private session bus), so nothing else on the machine hears it or is heard. */
class SoundServer
{
public:
    enum class Kind { pulseAudio, pipeWire };

    SoundServer (Kind kind, const juce::File& folder);
    ~SoundServer();

    static const char* nameOf (Kind kind)   { return kind == Kind::pulseAudio ? "PulseAudio" : "PipeWire"; }

    /** True once the server answers and its sinks "sinkA" (the default), "sinkB" and "sinkC" exist. */
    bool isReady() const noexcept           { return ready; }
    const std::string& whatWentWrong() const noexcept   { return problem; }

    void kill();
    void start();

    /** What a client needs to reach this server and no other. */
    std::map<std::string, std::string> environment() const;

    /** pactl's output, or empty if it failed. */
    std::string pactl (const std::vector<std::string>& args) const;

    /** A property of the first playback stream with the given application name, or empty. */
    std::string streamProperty (const std::string& application, const std::string& property) const;

    /** A line of `pactl list sink-inputs` for that stream ("Corked", "Sink"), or empty. */
    std::string streamField (const std::string& application, const std::string& field) const;

    /** The server's index for that stream, or empty. */
    std::string streamIndex (const std::string& application) const;

    /** The state `pactl list sinks short` gives a sink (RUNNING, IDLE, SUSPENDED). */
    std::string sinkState (const std::string& sink) const;
    int sinkIndex (const std::string& sink) const;
    double sinkRate (const std::string& sink) const;
    int sourceIndex (const std::string& source) const;

    /** Records a sink's monitor until finish(). */
    class Recording
    {
    public:
        /** At parecord's own rate (44.1 kHz), or at the one given. */
        Recording (const SoundServer& server, const juce::File& file, const std::string& sink = "sinkA", double rate = 0.0);
        juce::AudioBuffer<float> finish (double* sampleRate = nullptr);

    private:
        juce::File file;
        std::unique_ptr<TestProcess> recorder;
    };

private:
    std::string shortListLine (const std::string& what, const std::string& name) const;
    std::string sinkList (const std::string& sink) const;
    void createSinks();

    Kind kind;
    juce::File folder, runtime;
    std::map<std::string, std::string> env;
    std::unique_ptr<SessionBus> bus;
    std::vector<std::unique_ptr<TestProcess>> processes;
    bool ready = false;
    std::string problem;
};
