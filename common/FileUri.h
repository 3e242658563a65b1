#pragma once

#include <string>

/** A local path as a file:// URI. */
class FileUri
{
public:
    /** Every byte of the path that may not stand in a URI path is percent-encoded, so the
        URI holds any name, UTF-8 or not, and gives back exactly its bytes. */
    static std::string of (const char* pathBytes);
};
