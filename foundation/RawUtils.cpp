/*
 * Changes the byte order of a value in place by reversing its bytes.
 */
#include "RawUtils.h"

#include <algorithm>

namespace Utils {
namespace Raw {

void ReverseEndianImpl(unsigned char* bytes, size_t count)
{
    if (count < 2)
        return;
    std::reverse(bytes, bytes + count);
}

} // namespace Raw
} // namespace Utils
