/*
 * Builds the URI byte by byte, keeping letters, digits and path punctuation and writing others as
 * two hex digits: a space (0x20) becomes %20.
 */
#include "common/FileUri.h"
#include <cctype>
#include <cstring>

std::string FileUri::of (const char* pathBytes)
{
    std::string uri ("file://");
    static constexpr char hex[] = "0123456789ABCDEF";

    for (const auto* p = reinterpret_cast<const unsigned char*> (pathBytes); *p != 0; ++p)
    {
        if (std::isalnum (*p) || std::strchr ("/-._~!$&'()*+,;=:@", *p) != nullptr)
            uri += (char) *p;
        else
            uri += { '%', hex[*p >> 4], hex[*p & 15] };
    }

    return uri;
}
