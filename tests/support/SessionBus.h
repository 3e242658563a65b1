#pragma once

#include "support/TestProcess.h"
#include <juce_core/juce_core.h>

/** A session bus of the test's own: a dbus-daemon in the test's folder. */
struct SessionBus
{
    SessionBus (const juce::File& folder)
        : addressFile (folder.getChildFile ("bus-address")),
          daemon ({ "dbus-daemon", "--session", "--nofork", "--print-address" }, {}, addressFile.getFullPathName().toStdString())
    {
        // The address is the line it prints (its warnings share the file).
        waitUntil ([this]
        {
            const auto text = addressFile.loadFileAsString();
            address = text.fromFirstOccurrenceOf ("unix:", true, false).upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
            return text.contains ("\n") && ! address.empty();
        }, 10000);
    }

    std::map<std::string, std::string> environment() const    { return { { "DBUS_SESSION_BUS_ADDRESS", address } }; }

    /** gdbus's answer, or empty if the call failed. */
    std::string call (const std::string& name, const std::string& method, std::vector<std::string> args = {}) const
    {
        std::vector<std::string> command { "gdbus", "call", "--session", "-d", name, "-o", "/org/mpris/MediaPlayer2", "-m", method };
        command.insert (command.end(), args.begin(), args.end());
        const auto [code, out] = runCommand (command, environment());
        return code == 0 ? juce::String (out).trim().toStdString() : std::string();
    }

    std::string get (const std::string& name, const std::string& interface, const std::string& property) const
    {
        return call (name, "org.freedesktop.DBus.Properties.Get", { interface, property });
    }

    juce::File addressFile;
    TestProcess daemon;
    std::string address;
};
