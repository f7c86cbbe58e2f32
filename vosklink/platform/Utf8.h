#pragma once

// UTF-8 checks and conversions for texts that devices hand over.

#include <cstddef>
#include <cstdint>
#include <string>

namespace VoskLink::Sys {

// Strict: no overlong forms, surrogates or values above U+10FFFF.
bool validUtf8(const uint8_t* data, size_t length);
inline bool validUtf8(const std::string& text)
{
    return validUtf8(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A wide string as hidapi hands it over; invalid code points become U+FFFD.
std::string wideToUtf8(const wchar_t* text);

} // namespace VoskLink::Sys
