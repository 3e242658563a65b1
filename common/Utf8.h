#pragma once

#include <string>

/** Text from outside (file names, tags) as valid UTF-8. */
class Utf8
{
public:
    /** The bytes as UTF-8, each byte of an invalid sequence replaced with U+FFFD: the bus
        refuses a whole message over one bad string, and names and tags are bytes. */
    static std::string valid (const char* text);
};
