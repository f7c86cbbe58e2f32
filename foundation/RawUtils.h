#pragma once

#include <cstddef>

namespace Utils {
namespace Raw {

// Reverses count bytes in place (nothing for 0 or 1).
void ReverseEndianImpl(unsigned char* bytes, size_t count);

} // namespace Raw
} // namespace Utils
