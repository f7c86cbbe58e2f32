#include "Definitions.h"

namespace VoskLink {

const char* libraryVersion()
{
    return "MacOS-2.2.1";
}

} // namespace VoskLink
